// The script's waits, time-travel commands, exact tick stops and exit. A wait is checked once per frame
// while it is at the cursor and completes on the first frame its condition holds.
#include "app/tools/script/runner_internal.hpp"

#include "app/frame/brightness_calibration.hpp"
#include "app/frame/time_travel/core_mirror.hpp"
#include "app/frame/time_travel/time_travel.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::script {

namespace {

// In game with a level. The 3D level art that *wait ingame* also waits for in the 3D view is built by the
// environment module, which this build does not have: its state counts as absent, so the level is ready.
bool in_level(const SceneState* scene) { return scene && scene->in_game && scene->level_revision != 0; }

}  // namespace

Outcome run(Frame& f, const command::WaitInGame&) { return in_level(f.scene) ? Outcome::Completed : Outcome::Waiting; }

Outcome run(Frame& f, const command::WaitLevel& c) {
  const bool there = f.scene && f.scene->in_game && static_cast<std::int32_t>(f.scene->level_number) == c.level;
  return there ? Outcome::Completed : Outcome::Waiting;
}

Outcome run(Frame& f, const command::WaitSync&) {
  return f.scene && f.scene->core_loading ? Outcome::Completed : Outcome::Waiting;
}

Outcome run(Frame& f, const command::WaitMenu&) {
  return f.scene && !f.scene->in_game ? Outcome::Completed : Outcome::Waiting;
}

Outcome run(Frame& f, const command::WaitUi& c) {
  const bool any = (f.ui_word & c.mask) != 0;
  return any == c.set ? Outcome::Completed : Outcome::Waiting;
}

// Without a calibration the wait lasts; an error on it ends the run; it is done once the reference
// picture is loaded (its preview is made in the same frame), so without the picture's file it lasts.
Outcome run(Frame& f, const command::WaitBrightness&) {
  const auto* calibration = f.world.get_resource<brightness::BrightnessCalibrationState>();
  if (!calibration) return Outcome::Waiting;
  if (!calibration->error_text) return calibration->reference_loaded ? Outcome::Completed : Outcome::Waiting;
  module_logger(kModule)->error("script: brightness preview failed: {}", *calibration->error_text);
  return f.exit_with_failure();
}

Outcome run(Frame& f, const command::WaitTick& c) {
  auto* timeline = f.world.get_resource_mut<time_travel::CoreTimeline>();
  if (!timeline) return f.fail_tick_target("wait tick requires the core time-travel mirror");
  if (const auto* target = f.world.get_resource<ScriptTickTarget>(); target && target->failure)
    return f.fail_tick_target(*target->failure);
  const std::uint32_t t = f.scene ? f.scene->tick : 0;
  const bool paused = time_travel::timeline_paused(*timeline);
  if (c.tick < t)
    return f.fail_tick_target(fmt::format("wait tick {}: actual core tick {} has passed the target", c.tick, t));
  if (c.tick > t && paused)
    return f.fail_tick_target(fmt::format("wait tick {}: simulation is paused early at {}", c.tick, t));
  return paused && t == c.tick ? Outcome::Completed : Outcome::Waiting;
}

Outcome run(Frame& f, const command::Time& c) {
  auto* timeline = f.world.get_resource_mut<time_travel::CoreTimeline>();
  auto* panel = f.world.get_resource_mut<time_travel::DebugPanel>();
  if (!timeline || !panel) return Outcome::Completed;
  using Kind = time_travel::TimeCommand::Kind;
  static constexpr Kind kKinds[] = {Kind::TogglePause, Kind::Step, Kind::SeekFraction, Kind::Live, Kind::Resume};
  const time_travel::TimeCommand command{kKinds[std::min<std::size_t>(c.operation, 4)], c.steps, c.position};
  const auto checkpoints = time_travel::core_checkpoints(f.world);
  time_travel::apply_time_command(*timeline, command, f.scene ? f.scene->tick : 0, *panel, checkpoints.get());
  module_logger(kModule)->info("script: time {}: {}", time_travel::time_command_name(command), panel->text);
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::TimeStop& c) {
  auto* timeline = f.world.get_resource_mut<time_travel::CoreTimeline>();
  if (!timeline) return f.fail_tick_target("time stop requires the core time-travel mirror");
  const std::uint32_t t = f.scene ? f.scene->tick : 0;
  const bool paused = time_travel::timeline_paused(*timeline);
  if (c.tick < t) return f.fail_tick_target(fmt::format("cannot stop at core tick {}: already at {}", c.tick, t));
  if (c.tick > t && paused)
    return f.fail_tick_target(fmt::format("cannot reach core tick {}: simulation is paused at {}", c.tick, t));
  if (auto* target = f.world.get_resource_mut<ScriptTickTarget>())
    *target = ScriptTickTarget{std::nullopt, true, c.tick};
  module_logger(kModule)->info("script: armed core tick stop {} from {}", c.tick, t);
  return Outcome::Completed;
}

Outcome run(Frame& f, const command::Exit&) {
  f.world.write_message(engine::AppExit::success());
  return Outcome::Completed;
}

}  // namespace skarvendel_host::app::script
