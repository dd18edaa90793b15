/*
 * Keeps the host's timeline in one of three states, held by two fields: live (not paused), held
 * (paused without a target tick) and stepping (paused with a target tick). Time commands move it
 * between these states and put a message in the debug panel, while the hook after each core tick
 * ends a step once its target is reached.
 */
#include "app/time_travel/time_travel.hpp"

#include <fmt/format.h>

namespace skarvendel_host::app::time_travel {

std::string time_command_name(const TimeCommand& command) {
  switch (command.kind) {
    case TimeCommand::Kind::TogglePause: return "TogglePause";
    case TimeCommand::Kind::Step: return fmt::format("Step({})", command.steps);
    case TimeCommand::Kind::SeekFraction: return fmt::format("SeekFraction({})", command.fraction);
    case TimeCommand::Kind::Live: return "Live";
    case TimeCommand::Kind::Resume: return "Resume";
  }
  return "TogglePause";
}

bool timeline_paused(const CoreTimeline& timeline) { return timeline.paused && !timeline.step_until; }

void pause_timeline(CoreTimeline& timeline) {
  timeline.paused = true;
  timeline.step_until.reset();
}

void apply_time_command(CoreTimeline& timeline, const TimeCommand& command, std::uint32_t tick, DebugPanel& panel) {
  using Kind = TimeCommand::Kind;
  switch (command.kind) {
    case Kind::TogglePause:
      // A running step counts as not paused here, so a toggle during a step stops it at the
      // current tick instead of going live.
      if (timeline_paused(timeline)) {
        timeline.paused = false;
        timeline.step_until.reset();
        panel.text = fmt::format("time travel: live from core tick {}", tick);
      } else {
        pause_timeline(timeline);
        panel.text = fmt::format("time travel: paused at core tick {}", tick);
      }
      break;
    case Kind::Step:
      if (command.steps < 1) {
        panel.text = fmt::format("time travel: cannot step back from core tick {}: no core checkpoints are kept", tick);
        break;
      }
      timeline.paused = true;
      // Counted from the current tick, so Step(3) at tick 100 sets 103; a step given while another
      // runs replaces its target.
      timeline.step_until = tick + static_cast<std::uint32_t>(command.steps);
      panel.text = fmt::format("time travel: stepping from core tick {} to {}", tick, *timeline.step_until);
      break;
    case Kind::SeekFraction:
      panel.text = fmt::format("time travel: cannot seek to {} at core tick {}: no core checkpoints are kept",
                               command.fraction, tick);
      break;
    case Kind::Live:
    case Kind::Resume:
      timeline.paused = false;
      timeline.step_until.reset();
      panel.text = fmt::format("time travel: live from core tick {}", tick);
      break;
  }
  panel.shown = true;
}

void after_core_tick(CoreTimeline& timeline, std::uint32_t tick) {
  // Clearing the target is enough to hold the core again, because `paused` stayed true throughout
  // the step.
  if (timeline.step_until && tick >= *timeline.step_until) timeline.step_until.reset();
}

}  // namespace skarvendel_host::app::time_travel
