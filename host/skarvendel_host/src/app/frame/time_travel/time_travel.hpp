#pragma once
// The core's timeline as the host steers it: the core driver ticks the core only while the timeline is
// live or stepping, so a paused timeline holds the game at one core tick. `apply_time_command` pauses,
// steps, resumes and goes live, and writes its result into the debug panel. Going back (a step below 1,
// a seek) restores one of the core checkpoints the mirror keeps; without them, or when the core refuses
// the state, the command leaves the game where it stands and says so in the panel.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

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

// The retained core checkpoints, oldest first, and the way back to one of them.
class CoreCheckpoints {
 public:
  virtual ~CoreCheckpoints() = default;
  virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> range() const = 0;  // oldest, newest tick
  // The retained tick nearest `tick` (the earlier one on a tie).
  virtual std::uint32_t nearest(std::uint32_t tick) const = 0;
  // Restores the checkpoint of `tick`; after success the core stands at that tick.
  virtual std::expected<void, std::string> restore(std::uint32_t tick) = 0;
};

// True while the timeline holds the core paused (paused and not stepping).
bool timeline_paused(const CoreTimeline& timeline);
// Pauses the timeline where the core stands (a running step ends).
void pause_timeline(CoreTimeline& timeline);
// Applies the command at core tick `tick`, writes its result into the panel and shows it. Going back
// pauses the timeline at the restored tick; a restore that fails leaves it as it was. Gives the tick the
// core stands at afterwards.
std::uint32_t apply_time_command(CoreTimeline& timeline, const TimeCommand& command, std::uint32_t tick,
                                 DebugPanel& panel, CoreCheckpoints* checkpoints = nullptr);
// After each driven core tick: a step that reached its tick stands paused again.
void after_core_tick(CoreTimeline& timeline, std::uint32_t tick);

}  // namespace skarvendel_host::app::time_travel
