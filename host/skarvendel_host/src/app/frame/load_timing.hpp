#pragma once
// Load timing, the loading screen's facility, beside the modules since any module records into it: named
// durations in milliseconds and free notes that host modules record while the switch
// "SKARVENDEL_LOAD_TIMING" is on (set to anything but exactly "0"; read once per process, at first use).
// With the switch off every operation costs one check of a flag and keeps nothing.
// `add_load_timing_marks` cuts the app's frame into measured stages between the engine's main schedules
// ("s_first" ... "s_last") and times the render world's frame ("render_prepare_assets",
// "render_until_draw", "render_frame", with a note of the pipelines made since the last frame); the
// loading screen drains everything once per frame with `take_load_timing_summary`.
// Any thread may record: the timing list, the note list and the last stage mark have a lock each, and no
// operation holds two at once.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"

namespace skarvendel_host::app::loading {

using LoadClock = std::chrono::steady_clock;

struct LoadTiming {
  std::string name;
  double milliseconds = 0;
};

// The switch's rule for a value of the variable (null when unset).
bool load_timing_switch(const char* value);
bool load_timing_enabled();

void record_load_timing(std::string_view name, double milliseconds);
void add_load_note(std::string text);

// A running timer; none while the switch is off.
struct LoadTimer {
  std::string name;
  LoadClock::time_point start;
};
std::optional<LoadTimer> start_load_timer(std::string_view name);
void finish_load_timer(const LoadTimer& timer);
// Records the time since `held` under the name and moves `held` to now; nothing while the switch is off.
void record_load_lap(LoadClock::time_point& held, std::string_view name);

// One name's timings: their total and how often it occurred.
struct LoadTimingEntry {
  std::string name;
  double milliseconds = 0;
  unsigned occurrences = 0;
};
// "name=1.5ms" per entry, "name=3.5ms(x2)" for one that occurred more than once, then the other pieces,
// all joined by single spaces.
std::string load_timing_text(std::span<const LoadTimingEntry> entries, std::span<const std::string> others);

// Drains both lists: the timings grouped by name in the order of each name's first entry, "name=1.5ms"
// for one entry and "name=3.5ms(x2)" for more, then the notes, all joined by single spaces.
std::string take_load_timing_summary();
// Drains the timing list only.
std::vector<LoadTiming> take_load_timings();

// One label of the render-frame trace's pipeline list and how often it was seen.
struct PipelineTally {
  std::string label;
  std::uint64_t count = 0;
};
// "{label} x{count}" per entry, in order: {"sprite", 3} -> "sprite x3"; the trace joins them with ", ".
std::vector<std::string> pipeline_tally_texts(std::span<const PipelineTally> tallies);

// The note of the pipelines made since the last one was counted: "new_pipelines=3 [p x2, ? x1]" with each
// label's count in first-seen order ("?" for a pipeline without a label); none when none is new.
std::optional<std::string> new_pipelines_note(const std::vector<std::string>& labels, std::size_t& seen);

// The schedule of a timing mark.
ecs::ScheduleLabel timing_mark(std::string_view name);
// The stage marks around the main schedules and the render world's timers (only while the switch is on).
void add_load_timing_marks(engine::App& app);

}  // namespace skarvendel_host::app::loading
