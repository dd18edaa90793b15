#pragma once
// The host's settled frame-time windows, logged with --rt-perf or --profile: frame times are collected in
// windows of 2 s while a level is shown and the picture is really produced (the window visible and not
// covered, or offscreen); any change of visibility, level, ray tracing, quality or output size restarts the
// window after two settling frames. Each full window logs a host-profile line (the core's stage timings)
// and an rt-perf line (frames, mean, p50 and p95 frame and GPU-wait times, counts).
//   perf_figures      mean, p50 (element at count / 2) and p95 (element at (count - 1) x 0.95) of a list
//                     sorted ascending; all 0 for an empty list
//   step_perf_window  one frame of the window: occlusion, visibility, configuration, sampling; says whether
//                     a visibility line is due and whether a window filled (else the frame's core timings and
//                     GPU waits are discarded)
//   perf_report_lines the two lines of a full window
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/window/window.hpp"

namespace skarvendel_host::app::raytrace {

struct PerfFigures {
  double mean = 0, p50 = 0, p95 = 0;
};
PerfFigures perf_figures(std::vector<double> samples);

inline constexpr std::uint8_t kPerfVisible = 0, kPerfOccluded = 1, kPerfOffscreen = 2, kPerfUndecided = 255;

struct PerfWindow {
  std::vector<double> frames;  // milliseconds
  std::uint32_t scene_key = 0;
  std::uint8_t rt = 2;  // 2 not yet seen
  std::uint8_t quality = 0;
  std::uint32_t width = 0, height = 0;
  double seconds = 0;
  std::uint8_t visibility = kPerfUndecided;
  std::uint8_t settle = 0;
  std::set<std::uint64_t> occluded;  // window entities
};

struct PerfFrameInput {
  double delta_seconds = 0;
  std::vector<std::pair<std::uint64_t, bool>> occlusion_events;  // window, occluded
  std::vector<std::pair<std::uint64_t, bool>> primary_windows;   // window, its visible flag
  bool offscreen = false;
  std::uint32_t scene_key = 0;
  bool in_level = false;
  bool rt_on = false;
  std::uint8_t quality = 0;
  std::uint32_t width = 0, height = 0;
};

struct PerfStep {
  std::optional<std::string> visibility_line;
  bool report = false;   // a window filled: report its frames (the samples are still in the window)
  bool discard = false;  // the frame was not measured: drop the core timings and GPU waits it gathered
};
PerfStep step_perf_window(PerfWindow& window, const PerfFrameInput& in);

struct PerfReport {
  std::vector<double> frames, gpu_waits, core_tick, snapshot, checkpoint;
  bool rt_perf = false, rt_on = false;
  std::uint8_t quality = 0, level = 0, level_type = 0, visibility = kPerfVisible;
  std::uint32_t width = 0, height = 0;
  std::size_t monsters = 0, light_proxies = 0;
  std::uint32_t skinned_proxies = 0, skinned_proxies_total = 0, skinned_vertices = 0;
};
// The host-profile line, then the rt-perf line.
std::pair<std::string, std::string> perf_report_lines(const PerfReport& report);

// The frame's window-occlusion events, gathered for `update_raytrace_perf`.
struct PerfOcclusionEvents {
  std::vector<std::pair<std::uint64_t, bool>> events;
};
void collect_window_occlusion(ecs::MessageReader<engine::WindowOccluded> events,
                              ecs::ResMut<PerfOcclusionEvents> gathered);
// The window of the frame, its visibility line and its report.
void update_raytrace_perf(ecs::World& world);

}  // namespace skarvendel_host::app::raytrace
