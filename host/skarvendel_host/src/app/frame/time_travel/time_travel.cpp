/*
 * Turns time commands into changes of `CoreTimeline`, whose two fields together say whether the
 * core may tick: live, held, or stepping towards a target. `apply_time_command` handles pausing,
 * stepping and going live by setting these fields, and sends backward steps and seeks through
 * `go_back` to the checkpoints. `after_core_tick` must follow each driven tick, since it is what
 * ends a step. The tick returned by `apply_time_command` is the one to go on from, as a restore
 * changes it.
 */
#include "app/frame/time_travel/time_travel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace skarvendel_host::app::time_travel {

std::string time_command_name(const TimeCommand& command) {
  switch (command.kind) {
    case TimeCommand::Kind::TogglePause: return "TogglePause";
    case TimeCommand::Kind::Step: return fmt::format("Step({})", command.steps);
    case TimeCommand::Kind::SeekFraction: return fmt::format("SeekFraction({})", command.fraction);
    case TimeCommand::Kind::Live: return "Live";
    case TimeCommand::Kind::Resume: return "Resume";
  }
  // Reached only by a value outside the enumerators.
  return "TogglePause";
}

// A step keeps `paused` set and adds a target, so `paused` alone does not mean that the core is
// held.
bool timeline_paused(const CoreTimeline& timeline) { return timeline.paused && !timeline.step_until; }

void pause_timeline(CoreTimeline& timeline) {
  timeline.paused = true;
  // A target left behind would keep the core ticking although `paused` is set.
  timeline.step_until.reset();
}

namespace {

// Goes back to the retained checkpoint `target` of `range` (the checkpoints kept before going back); a
// failure leaves the game and the timeline as they were.
std::uint32_t go_back(CoreTimeline& timeline, CoreCheckpoints& checkpoints,
                      std::pair<std::uint32_t, std::uint32_t> range, std::uint32_t tick, std::uint32_t target,
                      DebugPanel& panel) {
  // The restore comes first and the timeline is paused only once it has worked, so a failure
  // during a running step lets that step go on.
  if (auto restored = checkpoints.restore(target); !restored) {
    panel.text = fmt::format("time travel: cannot go back from core tick {} to {}: {}; the game stays at core tick {}",
                             tick, target, restored.error(), tick);
    return tick;
  }
  pause_timeline(timeline);
  panel.text = fmt::format("time travel: back from core tick {} to {} (checkpoints {}..{})", tick, target, range.first,
                           range.second);
  return target;
}

}  // namespace

std::uint32_t apply_time_command(CoreTimeline& timeline, const TimeCommand& command, std::uint32_t tick,
                                 DebugPanel& panel, CoreCheckpoints* checkpoints) {
  using Kind = TimeCommand::Kind;
  std::uint32_t now = tick;
  // No checkpoint source and a source with nothing kept both end as an empty range and get the
  // same answer below.
  const auto range = checkpoints ? checkpoints->range() : std::nullopt;
  switch (command.kind) {
    case Kind::TogglePause:
      // During a step this is false, so the toggle stops the step and holds the core instead of
      // going live.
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
        if (!range) {
          panel.text =
              fmt::format("time travel: cannot step back from core tick {}: no core checkpoints are kept", tick);
          break;
        }
        // 64 bits keep the sum from wrapping: tick 3 with -5 steps gives -2, which is then raised
        // to the oldest checkpoint.
        const std::int64_t wanted = std::int64_t{tick} + command.steps;
        // Bounding the value first also makes the cast valid. With checkpoints 20 to 80 and tick
        // 50, -40 steps want 10 and get 20, while -5 want 45 and get the kept tick nearest to it.
        const std::uint32_t target = wanted < std::int64_t{range->first} ? range->first
                                     : wanted > std::int64_t{range->second}
                                         ? range->second
                                         : checkpoints->nearest(static_cast<std::uint32_t>(wanted));
        now = go_back(timeline, *checkpoints, *range, tick, target, panel);
        break;
      }
      timeline.paused = true;
      // Three steps from tick 50 set the target 53; `paused` stays set, so the core is held again
      // as soon as the target is cleared.
      timeline.step_until = tick + static_cast<std::uint32_t>(command.steps);
      panel.text = fmt::format("time travel: stepping from core tick {} to {}", tick, *timeline.step_until);
      break;
    case Kind::SeekFraction: {
      if (!range) {
        panel.text = fmt::format("time travel: cannot seek to {} at core tick {}: no core checkpoints are kept",
                                 command.fraction, tick);
        break;
      }
      // `clamp` would pass a NaN through, so anything not finite becomes 0, the oldest checkpoint;
      // 1.7 becomes 1, the newest.
      const double f = std::isfinite(command.fraction) ? std::clamp(double{command.fraction}, 0.0, 1.0) : 0.0;
      // With checkpoints 20 to 80, a fraction of 0.51 gives 50.6, which rounds to 51; `nearest`
      // then picks a tick that is really kept.
      const double point = range->first + f * (range->second - range->first);
      now = go_back(timeline, *checkpoints, *range, tick,
                    checkpoints->nearest(static_cast<std::uint32_t>(std::lround(point))), panel);
      break;
    }
    case Kind::Live:
    case Kind::Resume:
      timeline.paused = false;
      timeline.step_until.reset();
      panel.text = fmt::format("time travel: live from core tick {}", tick);
      break;
  }
  // Refused commands break out to here as well, so their message is shown too.
  panel.shown = true;
  return now;
}

void after_core_tick(CoreTimeline& timeline, std::uint32_t tick) {
  // `>=` also ends a step whose target was passed.
  if (timeline.step_until && tick >= *timeline.step_until) timeline.step_until.reset();
}

}  // namespace skarvendel_host::app::time_travel
