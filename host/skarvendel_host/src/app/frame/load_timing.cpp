/*
 * Collects named durations and notes from any thread into process-wide lists and drains them into
 * one line of text. In the main world a start mark opens the frame and each later mark records the
 * time since the mark before it. In the render world a start time is stored in a resource and
 * later systems measure from it. The marks are installed once at setup and only while the switch
 * is on; the recording functions check the same switch themselves.
 */
#include "app/frame/load_timing.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "engine/render/render.hpp"
#include "files/utf8.hpp"

namespace skarvendel_host::app::loading {

namespace {

struct TimingList {
  std::mutex mutex;
  std::vector<LoadTiming> entries;
};
struct NoteList {
  std::mutex mutex;
  std::vector<std::string> notes;
};
// The time of the latest mark, shared by the start mark and all stage marks; empty until the first
// mark of the process.
struct LastMark {
  std::mutex mutex;
  std::optional<LoadClock::time_point> at;
};

// The lists are function-local statics, so they are built at first use, even when several threads
// arrive together.
TimingList& timings() {
  static TimingList list;
  return list;
}
NoteList& notes() {
  static NoteList list;
  return list;
}
LastMark& last_mark() {
  static LastMark mark;
  return mark;
}

double ms_between(LoadClock::time_point from, LoadClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Moves the mark without recording, so the time between the end of one frame's last stage and this
// point is not charged to "s_first".
void mark_frame_start() {
  std::lock_guard lock(last_mark().mutex);
  last_mark().at = LoadClock::now();
}

void mark_stage(const char* name) {
  // The time is taken before the lock, so waiting for it does not lengthen the stage.
  const auto now = LoadClock::now();
  std::optional<LoadClock::time_point> previous;
  {
    std::lock_guard lock(last_mark().mutex);
    // Reading the old mark and setting the new one is one step under the lock. The inner scope
    // ends before record_load_timing takes the timing list's lock.
    previous = std::exchange(last_mark().at, now);
  }
  if (previous) record_load_timing(name, ms_between(*previous, now));
}

// The render world's frame start.
struct RenderFrameStart {
  std::optional<LoadClock::time_point> at;
};

void mark_render_start(ecs::ResMut<RenderFrameStart> start) { start.get_mut().at = LoadClock::now(); }

// The render durations share one starting point, so they overlap: "render_frame" contains the time
// already reported as "render_until_draw", and they must not be added up.
void record_since_render_start(const RenderFrameStart& start, const char* name) {
  if (start.at) record_load_timing(name, ms_between(*start.at, LoadClock::now()));
}
void record_render_prepare(ecs::Res<RenderFrameStart> start) {
  record_since_render_start(*start, "render_prepare_assets");
}
void record_render_until_draw(ecs::Res<RenderFrameStart> start) {
  record_since_render_start(*start, "render_until_draw");
}
void record_render_frame(ecs::Res<RenderFrameStart> start, ecs::OptRes<engine::RenderDevice> device,
                         ecs::Local<std::size_t> seen) {
  record_since_render_start(*start, "render_frame");
  // Without a renderer the frame is still timed, but seen stays as it was, so the pipelines are
  // reported by a later run.
  if (!device || !(*device).renderer) return;
  if (auto note = new_pipelines_note((*device)->pipeline_labels(), *seen)) add_load_note(std::move(*note));
}

// Lets a string literal be a template argument. N counts the closing NUL, which is copied too, so
// text can be passed on as a C string.
template <std::size_t N>
struct MarkName {
  char text[N];
  constexpr MarkName(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// Each name gets its own function, which gives the scheduler a plain system without parameters
// that still knows its stage.
template <MarkName Name>
void mark_named_stage() {
  mark_stage(Name.text);
}

// The mark is a schedule of its own placed right after the measured one. Whatever the main order
// runs between two marks is counted in the later mark.
template <MarkName Name>
void add_stage_mark(engine::App& app, const engine::ScheduleLabel& after) {
  const ecs::ScheduleLabel label = timing_mark(Name.text);
  if (!app.world().resource_mut<engine::MainScheduleOrder>().insert_after(after, label))
    throw std::logic_error(fmt::format("load timing: the schedule {} is not in the main order", after.debug_name()));
  app.add_systems(label, ecs::system(&mark_named_stage<Name>, "skarvendel_host::app::loading::mark_stage"));
}

}  // namespace

bool load_timing_switch(const char* value) {
  // This rule differs from the host's other switches: "off" and "00" turn timing on, while text
  // that is not valid UTF-8 leaves it off.
  return value != nullptr && files::is_valid_utf8(value) && std::string_view(value) != "0";
}

bool load_timing_enabled() {
  static const bool enabled = load_timing_switch(std::getenv("SKARVENDEL_LOAD_TIMING"));
  return enabled;
}

void record_load_timing(std::string_view name, double milliseconds) {
  if (!load_timing_enabled()) return;
  std::lock_guard lock(timings().mutex);
  timings().entries.push_back({std::string(name), milliseconds});
}

void add_load_note(std::string text) {
  if (!load_timing_enabled()) return;
  std::lock_guard lock(notes().mutex);
  notes().notes.push_back(std::move(text));
}

std::optional<LoadTimer> start_load_timer(std::string_view name) {
  if (!load_timing_enabled()) return std::nullopt;
  return LoadTimer{std::string(name), LoadClock::now()};
}

void finish_load_timer(const LoadTimer& timer) {
  record_load_timing(timer.name, ms_between(timer.start, LoadClock::now()));
}

void record_load_lap(LoadClock::time_point& held, std::string_view name) {
  if (!load_timing_enabled()) return;
  const auto now = LoadClock::now();
  record_load_timing(name, ms_between(held, now));
  // The end of this lap is the start of the next, from the same clock reading, so consecutive laps
  // leave no gap.
  held = now;
}

std::vector<LoadTiming> take_load_timings() {
  std::lock_guard lock(timings().mutex);
  // The list is swapped out under the lock, and the caller works on its own copy without holding
  // up recording threads.
  return std::exchange(timings().entries, {});
}

std::string load_timing_text(std::span<const LoadTimingEntry> entries, std::span<const std::string> others) {
  std::string out;
  const auto piece = [&](const std::string& text) {
    if (!out.empty()) out += ' ';
    out += text;
  };
  for (const LoadTimingEntry& e : entries)
    piece(e.occurrences > 1 ? fmt::format("{}={:.1f}ms(x{})", e.name, e.milliseconds, e.occurrences)
                            : fmt::format("{}={:.1f}ms", e.name, e.milliseconds));
  for (const std::string& text : others) piece(text);
  return out;
}

std::string take_load_timing_summary() {
  const std::vector<LoadTiming> timings = take_load_timings();
  std::vector<LoadTimingEntry> entries;
  for (const LoadTiming& t : timings) {
    // A linear search keeps the order of first appearance: a 1.5, b 2, a 2 becomes "a=3.5ms(x2)
    // b=2.0ms".
    auto it = std::find_if(entries.begin(), entries.end(), [&](const LoadTimingEntry& e) { return e.name == t.name; });
    if (it == entries.end()) it = entries.insert(entries.end(), LoadTimingEntry{t.name});
    it->milliseconds += t.milliseconds;
    ++it->occurrences;
  }
  std::vector<std::string> notes_taken;
  {
    // The notes are drained in a second step, so a note added after the timings were taken still
    // appears in this summary.
    std::lock_guard lock(notes().mutex);
    notes_taken = std::exchange(notes().notes, {});
  }
  return load_timing_text(entries, notes_taken);
}

std::vector<std::string> pipeline_tally_texts(std::span<const PipelineTally> tallies) {
  std::vector<std::string> out;
  out.reserve(tallies.size());
  for (const PipelineTally& t : tallies) out.push_back(fmt::format("{} x{}", t.label, t.count));
  return out;
}

std::optional<std::string> new_pipelines_note(const std::vector<std::string>& labels, std::size_t& seen) {
  const std::size_t n = labels.size();
  std::optional<std::string> note;
  if (n > seen) {
    std::vector<PipelineTally> counts;
    // Only labels from index seen onward are new, which relies on the list growing at its end:
    // with seen 2 and five labels, indices 2 to 4 are tallied.
    for (std::size_t i = seen; i < n; ++i) {
      const std::string label = labels[i].empty() ? "?" : labels[i];
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.label == label; });
      if (it == counts.end())
        counts.push_back({label, 1});
      else
        ++it->count;
    }
    note = fmt::format("new_pipelines={} [{}]", n - seen, fmt::join(pipeline_tally_texts(counts), ", "));
  }
  // Updated even when nothing is new; a list that became shorter gives no note, and later growth
  // is measured from its new length.
  seen = n;
  return note;
}

ecs::ScheduleLabel timing_mark(std::string_view name) { return ecs::ScheduleLabel::custom("TimingMark", name); }

void add_load_timing_marks(engine::App& app) {
  if (!load_timing_enabled()) return;
  // An app without a render sub-app gets the main-world marks alone.
  if (auto* sub = app.render_app()) {
    auto& rw = sub->world();
    rw.init_resource<RenderFrameStart>();
    auto& render = rw.schedules().entry(engine::Render);
    render.add_systems(ecs::system(&mark_render_start).in_set(engine::RenderSet::ExtractCommands));
    render.add_systems(ecs::system(&record_render_prepare).in_set(engine::RenderSet::PrepareMeshes));
    render.add_systems(ecs::system(&record_render_until_draw).in_set(engine::RenderSet::PrepareBindGroups));
    render.add_systems(ecs::system(&record_render_frame).in_set(engine::RenderSet::Cleanup));
  }
  const ecs::ScheduleLabel start = timing_mark("start");
  // The start mark must precede First, or "s_first" would be measured from the previous frame's
  // last mark.
  if (!app.world().resource_mut<engine::MainScheduleOrder>().insert_before(engine::First, start))
    throw std::logic_error("load timing: the First schedule is not in the main order");
  app.add_systems(start, ecs::system(&mark_frame_start, "skarvendel_host::app::loading::mark_frame_start"));
  add_stage_mark<"s_first">(app, engine::First);
  add_stage_mark<"s_pre_update">(app, engine::PreUpdate);
  add_stage_mark<"s_fixed">(app, engine::RunFixedMainLoop);
  add_stage_mark<"s_update">(app, engine::Update);
  add_stage_mark<"s_spawn_scene">(app, engine::SpawnScene);
  add_stage_mark<"s_post_update">(app, engine::PostUpdate);
  add_stage_mark<"s_last">(app, engine::Last);
}

}  // namespace skarvendel_host::app::loading
