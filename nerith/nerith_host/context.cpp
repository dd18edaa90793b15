// Per-thread current-context slot and open-runtime table.
#include "nerith_host/context.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "nerith_host/resources.hpp"
#include "nerith_host/stop.hpp"

namespace nerith_host {
namespace {

// Set once the thread's slot was destroyed (thread exit); trivially destructible, so still readable.
thread_local bool t_slot_torn_down = false;

// Holds the thread's one context and a borrow count that catches a write during a read, or any use
// during a write. Its destructor leaves a mark that outlives it, so late use at thread exit can be
// detected.
struct Slot {
  std::optional<CurrentContext> content;
  std::int32_t borrow = 0;  // > 0: shared readers, -1: writer
  ~Slot() { t_slot_torn_down = true; }
};

Slot& slot() {
  // Tested before s is reached, since using a thread_local object after its destruction is
  // undefined.
  if (t_slot_torn_down) stop("the runtime context of this thread is already torn down");
  thread_local Slot s;
  return s;
}

thread_local std::unordered_set<std::uint64_t> t_open;

class SharedRead {
 public:
  explicit SharedRead(Slot& s) : s_(s) {
    if (s_.borrow < 0) stop("runtime context slot is borrowed for writing");
    ++s_.borrow;
  }
  ~SharedRead() { --s_.borrow; }

 private:
  Slot& s_;
};

// The old content is moved out and returned, so its resources stay alive while the slot is marked
// as written; their destructors can run only after borrow is back at 0.
std::optional<CurrentContext> swap_slot(std::optional<CurrentContext> next) {
  Slot& s = slot();
  if (s.borrow != 0) stop("runtime context slot is borrowed");
  s.borrow = -1;
  std::optional<CurrentContext> previous = std::move(s.content);
  s.content = std::move(next);
  s.borrow = 0;
  return previous;
}

}  // namespace

std::string debug_string(RuntimeId id) { return fmt::format("RuntimeId({})", id.value); }

std::optional<CurrentContext> enter_context(RuntimeId id, ecs::raw::World* world,
                                            std::shared_ptr<RuntimeResources> resources) {
  return swap_slot(CurrentContext{std::move(resources), id, world});
}

void restore_context(std::optional<CurrentContext> saved) {
  // The replaced content is dropped when swap_slot has released the slot, so resource destructors may read it.
  swap_slot(std::move(saved));
}

std::optional<CurrentContext> current_context() {
  Slot& s = slot();
  SharedRead read(s);
  // The copy is complete before the guard gives up its borrow, and its shared pointer keeps the
  // resources alive for the caller.
  return s.content;
}

bool context_is_active() { return current_context().has_value(); }

RuntimeId current_runtime_id() {
  const std::optional<CurrentContext> context = current_context();
  return context ? context->id : RuntimeId{};
}

std::shared_ptr<RuntimeResources> current_resources() {
  std::optional<CurrentContext> context = current_context();
  return context ? std::move(context->resources) : nullptr;
}

ecs::raw::World& current_world() {
  Slot& s = slot();
  SharedRead read(s);
  if (!s.content || s.content->world == nullptr) stop("ECS operations require RuntimeContext::run");
  return *s.content->world;
}

// Id 0 is never open. The table belongs to the calling thread, so a runtime listed only in another
// thread's table counts as closed here.
bool runtime_is_open(RuntimeId id) { return id.value != 0 && t_open.contains(id.value); }
void open_runtime_insert(RuntimeId id) { t_open.insert(id.value); }
void open_runtime_remove(RuntimeId id) { t_open.erase(id.value); }

}  // namespace nerith_host
