// The game state commands: the core's checkpoint of the running game saved to a file below the script's
// folder, loaded back from one, and hashed after each core tick, so that two runs can be compared tick by
// tick. A failure is logged and ends the run with status 1.
#include <fmt/format.h>

#include <vector>

#include "app/tools/script/runner_internal.hpp"
#include "app/frame/log.hpp"
#include "app/frame/run_output.hpp"

namespace skarvendel_host::app::script {

namespace {

std::uint32_t tick_of(const Frame& f) { return f.scene ? f.scene->tick : 0; }

Outcome fail_state(Frame& f, std::string_view form, std::string_view path, std::string_view reason) {
  module_logger(kModule)->error("script: state {} {}: {}", form, path, reason);
  f.runner.state_hashing.reset();
  return f.exit_with_failure();
}

// The state as the core takes it now, or nothing when it takes none.
std::optional<std::vector<std::uint8_t>> take_state() {
  const std::uint32_t size = HostSaveState(nullptr, 0);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  if (HostSaveState(bytes.data(), size) != size) return std::nullopt;
  return bytes;
}

Outcome save_state(Frame& f, const command::State& c) {
  const auto state = take_state();
  if (!state) return fail_state(f, "save", c.path, "the game core took no state (no level runs, or multiplayer)");
  if (auto written = write_run_output(f.runner.output_root, c.path, std::span(*state)); !written)
    return fail_state(f, "save", c.path, written.error());
  module_logger(kModule)->info("script: state save {} tick={} ({} bytes)", c.path, tick_of(f), state->size());
  return Outcome::Completed;
}

Outcome load_state(Frame& f, const command::State& c) {
  const auto bytes = read_run_input(f.runner.output_root, c.path);
  if (!bytes) return fail_state(f, "load", c.path, bytes.error());
  if (!HostLoadState(bytes->data(), static_cast<std::uint32_t>(bytes->size())))
    return fail_state(f, "load", c.path, "the game core refused the state (its log says why)");
  module_logger(kModule)->info("script: state load {} tick={} ({} bytes)", c.path, tick_of(f), bytes->size());
  return Outcome::Completed;
}

// One frame of a running hash: each frame after which the core ticked once more adds a line. The first
// tick may carry any number (the frame count of a game just loaded from a state is its own); after it, a
// frame in which the core ran more than one tick cannot be hashed tick by tick. A tick whose state the core
// does not take fails the blocking hash; one beside the steps writes "none" for it.
Outcome advance_hash(Frame& f, StateHashing& hashing, std::string_view path, std::uint32_t count) {
  const std::uint32_t tick = tick_of(f);
  if (tick == hashing.tick) return Outcome::Waiting;
  if (hashing.written != 0 && tick != hashing.tick + 1)
    return fail_state(f, "hash", path,
                      fmt::format("the core went from tick {} to {} in one frame", hashing.tick, tick));
  const auto state = take_state();
  std::uint8_t digest[32]{};
  if (state && HostHashState(state->data(), static_cast<std::uint32_t>(state->size()), digest)) {
    for (const std::uint8_t byte : digest) hashing.text += fmt::format("{:02x}", byte);
  } else if (hashing.beside) {
    // A hash beside the steps goes on through level changes, whose ticks take no state.
    hashing.text += "none";
  } else {
    return fail_state(f, "hash", path, fmt::format("the game core took no state at tick {}", tick));
  }
  hashing.text += '\n';
  hashing.tick = tick;
  ++hashing.written;
  if (auto written = write_run_output(f.runner.output_root, path, hashing.text); !written)
    return fail_state(f, "hash", path, written.error());
  if (hashing.written < count) return Outcome::Waiting;
  module_logger(kModule)->info("script: state hash {}: {} ticks to {}", path, hashing.written, tick);
  f.runner.state_hashing.reset();
  return Outcome::Completed;
}

// Starts on the frame it reaches the cursor, and waits there until its last line; one beside the steps
// completes at once and is advanced by the runner (`advance_beside_hash`). One hash runs at a time.
Outcome hash_state(Frame& f, const command::State& c) {
  auto& hashing = f.runner.state_hashing;
  if (!hashing) {
    hashing = StateHashing{tick_of(f), 0, {}, c.beside, c.beside ? c.path : std::string(), c.count};
    return c.beside ? Outcome::Completed : Outcome::Waiting;
  }
  if (hashing->beside) return fail_state(f, "hash", c.path, fmt::format("{} is still being hashed", hashing->path));
  return advance_hash(f, *hashing, c.path, c.count);
}

}  // namespace

Outcome run(Frame& f, const command::State& c) {
  using Operation = command::State::Operation;
  switch (c.operation) {
    case Operation::Save: return save_state(f, c);
    case Operation::Load: return load_state(f, c);
    case Operation::Hash: return hash_state(f, c);
  }
  return Outcome::Completed;
}

void advance_beside_hash(Frame& f) {
  auto& hashing = f.runner.state_hashing;
  if (!hashing || !hashing->beside) return;
  const std::string path = hashing->path;
  advance_hash(f, *hashing, path, hashing->count);
}

}  // namespace skarvendel_host::app::script
