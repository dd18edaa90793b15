#pragma once
// The core's timeline as the host steers it: the core driver ticks the core only while the timeline is
// live or stepping, so a paused timeline holds the game at one core tick. `apply_time_command` pauses,
// steps, resumes and goes live, and writes its result into the debug panel. Going back (a step below 1,
// a seek) needs core checkpoints, which the core does not keep yet: such a command leaves the timeline
// as it is and says so in the panel.
#include <cstdint>
#include <optional>
#include <string>

namespace skarvendel_host::app::time_travel {

// The host's debug panel: a text and whether it is shown.
struct DebugPanel {
  std::string text;
  bool shown = false;
};

struct TimeCommand {
  enum class Kind : std::uint8_t { TogglePause, Step, SeekFraction, Live, Resume };
  Kind kind = Kind::TogglePause;
  std::int32_t steps = 0;  // Step
  float fraction = 0;      // SeekFraction
};
// "TogglePause", "Step(3)", "SeekFraction(0.5)", "Live", "Resume".
std::string time_command_name(const TimeCommand& command);

struct CoreTimeline {
  bool paused = false;
  std::optional<std::uint32_t> step_until;  // while paused: tick the core until this core tick
};

// True while the timeline holds the core paused (paused and not stepping).
bool timeline_paused(const CoreTimeline& timeline);
// Pauses the timeline where the core stands (a running step ends).
void pause_timeline(CoreTimeline& timeline);
// Applies the command at core tick `tick`, writes its result into the panel and shows it.
void apply_time_command(CoreTimeline& timeline, const TimeCommand& command, std::uint32_t tick, DebugPanel& panel);
// After each driven core tick: a step that reached its tick stands paused again.
void after_core_tick(CoreTimeline& timeline, std::uint32_t tick);

}  // namespace skarvendel_host::app::time_travel
