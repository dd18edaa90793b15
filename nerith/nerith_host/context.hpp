#pragma once
// The thread's current-context slot and its table of open runtimes. Entering a runtime puts its id,
// world and resources into the slot; every checked operation reads them from there.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ecs::raw {
class World;
}

namespace nerith_host {

class RuntimeResources;

// Names one runtime for the life of the process; 0 names none.
struct RuntimeId {
  std::uint64_t value = 0;
  friend bool operator==(RuntimeId, RuntimeId) = default;
};
std::string debug_string(RuntimeId id);  // "RuntimeId(7)"

struct CurrentContext {
  std::shared_ptr<RuntimeResources> resources;
  RuntimeId id;
  ecs::raw::World* world = nullptr;
};

// Makes the runtime the thread's current context; gives the slot's previous content.
std::optional<CurrentContext> enter_context(RuntimeId id, ecs::raw::World* world,
                                            std::shared_ptr<RuntimeResources> resources);
// Puts saved content back, dropping what it replaces.
void restore_context(std::optional<CurrentContext> saved);

// Enters on construction and restores the saved content on destruction, also when unwinding.
class ContextGuard {
 public:
  ContextGuard(RuntimeId id, ecs::raw::World* world, std::shared_ptr<RuntimeResources> resources)
      : saved_(enter_context(id, world, std::move(resources))) {}
  ~ContextGuard() { restore_context(std::move(saved_)); }
  ContextGuard(const ContextGuard&) = delete;
  ContextGuard& operator=(const ContextGuard&) = delete;

 private:
  std::optional<CurrentContext> saved_;
};

// Reads of the slot, each a short shared borrow.
std::optional<CurrentContext> current_context();  // a copy of the slot's content; none when none is entered
bool context_is_active();
RuntimeId current_runtime_id();                         // 0 when none is entered
std::shared_ptr<RuntimeResources> current_resources();  // null when none is entered
ecs::raw::World& current_world();  // stops with "ECS operations require RuntimeContext::run" when none

bool runtime_is_open(RuntimeId id);
void open_runtime_insert(RuntimeId id);
void open_runtime_remove(RuntimeId id);

}  // namespace nerith_host
