#pragma once
// The input script ("--script PATH", "--script-follow") as the rest of the host sees it. `ScriptPlugin`
// loads the script at start-up into `ScriptRunner` (runner.hpp) and runs its steps frame by frame in
// `ScriptSystems`, after the host's input systems. `ScriptRunState` tells other modules whether a script
// drives the game (a missing one counts as inactive); `ScriptTickTarget` is the exact core-tick stop
// that the core driver checks before and after every tick.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/script_state.hpp"
#include "engine/engine.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::time_travel {
struct CoreTimeline;
}

namespace skarvendel_host::app::script {

struct ScriptTickTarget {
  std::optional<std::string> failure;
  bool armed = false;
  std::uint32_t target = 0;
  bool reached = false;
  std::uint32_t frozen_at = 0;
};

// The core driver's check of the armed target against the core tick: pauses the timeline when the tick
// meets the target; the message of a target that was missed or cannot be met.
std::expected<void, std::string> check_script_tick_target(ScriptTickTarget& target, std::uint32_t tick,
                                                          time_travel::CoreTimeline* timeline);

// While a "state hash" runs: the last tick the core may reach in the next frame (the one after the tick
// hashed last, or after the tick it started at), since the hash takes the state a frame ends in, one tick at
// a time.
std::optional<std::uint32_t> hashed_tick_limit(const ecs::World& world);

// Before the app is built: the script the options name must read and parse (in follow mode a missing file
// is fine, it is created empty). The error is "script PATH: REASON".
std::expected<void, std::string> check_script_file(const HostOptions& options);

struct ScriptPlugin : engine::NamedPlugin<ScriptPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::script::ScriptPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::script
