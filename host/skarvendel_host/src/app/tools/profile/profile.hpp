#pragma once
// "--profile": the render statistics in the log, one line every kWindowFrames frames: the host's wall
// time per frame over the window, the GPU time per frame and per pass (the renderer's timestamp
// queries on one frame in gpu::kSampledPassTiming, so that timing does not slow every frame; averaged
// over the timed frames of the window the GPU finished), the shadow maps drawn and kept, and the
// pipelines being compiled; where the ray-traced scene is kept, what its CPU work took a frame (its
// hierarchies built, its skinned proxies posed and refitted, its top level packed and sent).
//   profile: frames 121-240: 31.2 ms a frame; GPU 28.4 ms over 15 frames: main 24.1, shadow_point_0_0 0.4, ...;
//   shadow maps drawn 0, kept 1062; pipelines 41, 0 compiling; ray-traced scene CPU ms a frame: hierarchies
//   0.00, refits 0.00, top level 0.48
// Where the device cannot time passes the GPU part says so. A second line gives the window's longest frame:
//   profile: frames 121-240: longest frame 40.3 ms
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "gpu/renderer.hpp"

namespace skarvendel_host::app::profile {

inline constexpr std::uint32_t kWindowFrames = 120;

// One window of frames: the wall time, and each timed frame once (by its serial).
class ProfileWindow {
 public:
  void add_frame(double wall_ms) {
    ++frames_;
    wall_ms_ += wall_ms;
    longest_ms_ = std::max(longest_ms_, wall_ms);
  }
  // The longest frame's wall time in the window (a level's arrival shows there, not in the mean).
  double longest_ms() const { return longest_ms_; }
  // The renderer's latest finished timings; a frame already counted is not counted again.
  void add_timings(const gpu::FrameTimings& t);
  // One frame's CPU time of a stage of work outside the frame loop's own (by its label).
  void add_cpu(std::string_view label, double ms);
  std::uint32_t frames() const { return frames_; }
  // The line's measurements (without the frame numbers and what follows the GPU part).
  std::string summary(bool gpu_timing) const;
  // The CPU stages' milliseconds a frame over the window ("hierarchies 0.10, top level 0.48"); empty
  // when none was added.
  std::string cpu_summary() const;
  // Starts the next window; the last timed frame stays known so that it is not counted twice.
  void reset();

 private:
  std::uint32_t frames_ = 0, timed_ = 0;
  double wall_ms_ = 0, gpu_ms_ = 0, longest_ms_ = 0;
  std::vector<std::pair<std::string, double>> passes_;  // summed, in the order first met
  std::vector<std::pair<std::string, double>> cpu_;     // the same for the CPU stages
  std::uint64_t last_serial_ = 0;
};

struct ProfilePlugin : engine::NamedPlugin<ProfilePlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::profile::ProfilePlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::profile
