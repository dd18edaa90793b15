#pragma once
// A runtime: one entity world with its own id, a fixed step, a tick count, its resources and a
// stopped/closed state. Code reaches the world only while the runtime is entered on the thread, by
// `RuntimeContext::run` or `runtime_tick`.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "ecs/raw/world.hpp"
#include "nerith_host/context.hpp"
#include "nerith_host/resources.hpp"

namespace nerith_host {

enum class RuntimeError : std::uint8_t {
  InvalidFixedStep = 0,
  InitializationFailed = 1,
  RuntimeIdsExhausted = 2,
  Closed = 3,
  Stopped = 4,
  WrongRuntime = 5,
  StaleEntity = 6,
  InvalidName = 7,
  NameAlreadyExists = 8,
  EntityCreationFailed = 9,
  TickOverflow = 10,
  CallbackFailed = 11,
};
std::string_view runtime_error_name(RuntimeError e);

struct FixedStep {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};
float step_seconds(FixedStep step);

// Runtime resources of this module.
struct CallbackFailure {
  std::optional<std::string> text;
};
struct DeferEpoch {
  std::uint64_t value = 0;
};
inline constexpr RuntimeResourceKey<CallbackFailure> kCallbackFailureKey{[] { return CallbackFailure{}; }};
inline constexpr RuntimeResourceKey<DeferEpoch> kDeferEpochKey{[] { return DeferEpoch{}; }};

// Adds one to the defer epoch; stops with "defer epoch exhausted" at its maximum.
void defer_epoch_advance();
std::uint64_t defer_epoch();
// Takes the callback failure text out of its slot. Needs an entered runtime.
std::optional<std::string> take_runtime_slot();

class RuntimeContext {
 public:
  RuntimeContext() = default;
  RuntimeContext(RuntimeContext&& o) noexcept;
  RuntimeContext& operator=(RuntimeContext&& o) noexcept;
  RuntimeContext(const RuntimeContext&) = delete;
  RuntimeContext& operator=(const RuntimeContext&) = delete;
  ~RuntimeContext();

  // Runs `code` with the runtime entered; gives its result, or Closed, Stopped or CallbackFailed.
  template <class F>
  auto run(F&& code) -> std::expected<std::invoke_result_t<F>, RuntimeError>;

  std::optional<std::string> last_failure;
  FixedStep fixed_step;
  std::unordered_map<std::string, std::array<std::uint8_t, 16>> names;
  std::shared_ptr<RuntimeResources> resources;
  RuntimeId id;
  std::unique_ptr<ecs::raw::World> world;  // null once closed
  std::uint64_t tick = 0;
  bool stopped = false;
};

std::expected<RuntimeContext, RuntimeError> runtime_new(std::uint64_t seconds, std::uint32_t nanoseconds);
// One fixed step; gives false when the world asked to quit (the runtime is stopped afterwards).
std::expected<bool, RuntimeError> runtime_tick(RuntimeContext& runtime);
// Closes the runtime: its resources are dropped and its world destroyed. Closing twice is harmless.
void runtime_state_drop(RuntimeContext& runtime);

namespace detail {
// The process-wide id counter, for tests that need it at a given value.
std::uint64_t runtime_id_counter_exchange(std::uint64_t value);
}  // namespace detail

template <class F>
auto RuntimeContext::run(F&& code) -> std::expected<std::invoke_result_t<F>, RuntimeError> {
  using R = std::invoke_result_t<F>;
  if (!world) return std::unexpected(RuntimeError::Closed);
  if (stopped) return std::unexpected(RuntimeError::Stopped);
  ContextGuard guard(id, world.get(), resources);
  if constexpr (std::is_void_v<R>) {
    std::forward<F>(code)();
    if (auto failure = take_runtime_slot()) {
      stopped = true;
      last_failure = std::move(failure);
      return std::unexpected(RuntimeError::CallbackFailed);
    }
    return {};
  } else {
    R result = std::forward<F>(code)();
    if (auto failure = take_runtime_slot()) {
      stopped = true;
      last_failure = std::move(failure);
      return std::unexpected(RuntimeError::CallbackFailed);
    }
    return result;
  }
}

}  // namespace nerith_host
