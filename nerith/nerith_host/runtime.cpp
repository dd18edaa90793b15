// Runtime creation, ticking and closing.
#include "nerith_host/runtime.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

#include "nerith_flecs/os_hooks.hpp"
#include "nerith_host/fixture_records.hpp"
#include "nerith_host/stop.hpp"

namespace nerith_host {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::atomic<std::uint64_t>& id_counter() {
  // Starts at 1, so ids count up from there unless runtime_id_counter_exchange sets another value.
  static std::atomic<std::uint64_t> counter{1};
  return counter;
}

// Held around world creation, and around world destruction with the open-table update after it.
std::mutex& world_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string_view runtime_error_name(RuntimeError e) {
  switch (e) {
    case RuntimeError::InvalidFixedStep: return "InvalidFixedStep";
    case RuntimeError::InitializationFailed: return "InitializationFailed";
    case RuntimeError::RuntimeIdsExhausted: return "RuntimeIdsExhausted";
    case RuntimeError::Closed: return "Closed";
    case RuntimeError::Stopped: return "Stopped";
    case RuntimeError::WrongRuntime: return "WrongRuntime";
    case RuntimeError::StaleEntity: return "StaleEntity";
    case RuntimeError::InvalidName: return "InvalidName";
    case RuntimeError::NameAlreadyExists: return "NameAlreadyExists";
    case RuntimeError::EntityCreationFailed: return "EntityCreationFailed";
    case RuntimeError::TickOverflow: return "TickOverflow";
    case RuntimeError::CallbackFailed: return "CallbackFailed";
  }
  // Reached only by a value outside the enumerators.
  return "Closed";
}

float step_seconds(FixedStep step) {
  // A step of 0 seconds and 500000000 nanoseconds gives 0.5.
  return static_cast<float>(step.seconds) + static_cast<float>(step.nanoseconds) / 1000000000.0f;
}

void defer_epoch_advance() {
  auto epoch = runtime_resource(kDeferEpochKey);
  // Stops the program instead of wrapping, since a wrapped epoch would repeat earlier values.
  if (epoch->value == kMax) stop("defer epoch exhausted");
  ++epoch->value;
}

std::uint64_t defer_epoch() { return runtime_resource(kDeferEpochKey)->value; }

std::optional<std::string> take_runtime_slot() {
  auto slot = runtime_resource(kCallbackFailureKey);
  // Leaves the slot empty, so a failure is reported by one tick and not again by the next.
  return std::exchange(slot->text, std::nullopt);
}

namespace detail {
std::uint64_t runtime_id_counter_exchange(std::uint64_t value) { return id_counter().exchange(value); }
}  // namespace detail

// Moving the world pointer leaves the source without a world, so its destructor finds nothing to
// close.
RuntimeContext::RuntimeContext(RuntimeContext&& o) noexcept
    : last_failure(std::move(o.last_failure)),
      fixed_step(o.fixed_step),
      names(std::move(o.names)),
      resources(std::move(o.resources)),
      id(o.id),
      world(std::move(o.world)),
      tick(o.tick),
      stopped(o.stopped) {}

RuntimeContext& RuntimeContext::operator=(RuntimeContext&& o) noexcept {
  if (this != &o) {
    // The old world is closed first, while its own id and resources are still in place. Without
    // the self-assignment test this would close the very world being assigned.
    runtime_state_drop(*this);
    last_failure = std::move(o.last_failure);
    fixed_step = o.fixed_step;
    names = std::move(o.names);
    resources = std::move(o.resources);
    id = o.id;
    world = std::move(o.world);
    tick = o.tick;
    stopped = o.stopped;
  }
  return *this;
}

RuntimeContext::~RuntimeContext() { runtime_state_drop(*this); }

std::expected<RuntimeContext, RuntimeError> runtime_new(std::uint64_t seconds, std::uint32_t nanoseconds) {
  nerith_flecs::install_os_hooks();
  const FixedStep step{seconds, nanoseconds};
  const float s = step_seconds(step);
  if (std::isinf(s) || s == 0.0f) return std::unexpected(RuntimeError::InvalidFixedStep);

  std::uint64_t value = id_counter().load();
  // A compare-and-swap loop rather than a plain add, so the counter cannot pass its maximum and
  // wrap. A failed exchange reloads value and the limit is tested again. From 5, the caller gets
  // id 5 and the counter becomes 6.
  do {
    if (value == kMax) return std::unexpected(RuntimeError::RuntimeIdsExhausted);
  } while (!id_counter().compare_exchange_weak(value, value + 1));
  const RuntimeId id{value};

  std::unique_ptr<ecs::raw::World> world;
  {
    std::lock_guard lock(world_lock());
    world = std::unique_ptr<ecs::raw::World>(new (std::nothrow) ecs::raw::World());
  }
  if (!world) return std::unexpected(RuntimeError::InitializationFailed);
  // Registered only once the world exists, so the failure return above leaves no entry behind.
  // runtime_state_drop removes it.
  open_runtime_insert(id);

  RuntimeContext runtime;
  runtime.fixed_step = step;
  runtime.resources = std::make_shared<RuntimeResources>();
  runtime.id = id;
  runtime.world = std::move(world);
  return runtime;
}

std::expected<bool, RuntimeError> runtime_tick(RuntimeContext& runtime) {
  if (!runtime.world) return std::unexpected(RuntimeError::Closed);
  if (runtime.stopped) return std::unexpected(RuntimeError::Stopped);
  if (runtime.tick == kMax) return std::unexpected(RuntimeError::TickOverflow);
  const float s = step_seconds(runtime.fixed_step);
  bool keep_running = false;
  std::optional<std::string> failure;
  {
    // Resources can be reached only while the runtime is entered, so the failure slot is also read
    // before this scope ends.
    ContextGuard guard(runtime.id, runtime.world.get(), runtime.resources);
    defer_epoch_advance();
    {
      // The inner scope gives the fixture borrow back before progress runs; a system asking for
      // the fixture runtime would otherwise stop the program.
      auto fixture = runtime_resource(kFixtureRuntimeKey);
      if (fixture->replay_depth == 0 && fixture->tick != kMax) ++fixture->tick;
    }
    keep_running = runtime.world->progress(s);
    // Advanced on both sides of progress, so the epoch during the step differs from the one before
    // and the one after.
    defer_epoch_advance();
    failure = take_runtime_slot();
  }
  if (failure) {
    // A failed tick is not counted in runtime.tick, though the fixture tick may already have
    // moved. Later calls return Stopped.
    runtime.stopped = true;
    runtime.last_failure = std::move(failure);
    return std::unexpected(RuntimeError::CallbackFailed);
  }
  ++runtime.tick;
  // When progress returns false the tick still counts and the result is false, not an error; the
  // next call is refused.
  runtime.stopped = !keep_running;
  return keep_running;
}

void runtime_state_drop(RuntimeContext& runtime) {
  runtime.names.clear();
  // Taking the world out makes a second call, or one on a moved-from runtime, return early.
  std::unique_ptr<ecs::raw::World> world = std::move(runtime.world);
  if (!world) return;
  ContextGuard guard(runtime.id, world.get(), runtime.resources);
  {
    // The map is emptied before any value is destroyed, so the store is not borrowed while
    // destructors run. The world still exists at this point, and a resource still borrowed stops
    // the program.
    RuntimeResources::Map taken = runtime.resources->take_all();
    taken.clear();  // drops every resource while the runtime is still entered
  }
  std::lock_guard lock(world_lock());
  // The context guard is still in force here, so code run by the world's destruction finds the
  // runtime entered.
  world.reset();
  open_runtime_remove(runtime.id);
}

}  // namespace nerith_host
