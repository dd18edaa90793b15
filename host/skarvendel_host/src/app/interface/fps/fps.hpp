#pragma once
// The host's own render frame rate, in a small label in the top right corner ("Application render FPS").
// `FpsPlugin` keeps the measured value (`RenderFps`) and the counter, spawns the label at start-up
// (`set_up_render_fps`, which calls `spawn_fps_label`) and refreshes it every frame (`update_render_fps`,
// which calls `update_fps_label`):
//   - the rate is frames / seconds over windows of at least half a second of normal, positive frame times;
//     the label reads "FPS …" until the first window fills, then "FPS n";
//   - it shows unless "--fps off" was given; while the core is attached, the core's own option decides.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.hpp"

namespace skarvendel_host::app::fps {

inline constexpr std::string_view kRenderFpsLabel = "Application render FPS";

// The frame-rate value the display reads: its label once set up, no rate until one is measured.
struct RenderFps {
  std::string label;
  std::optional<double> frames_per_second;
};

struct FrameCounter {
  bool has_value = false;
  double fps = 0;
  double elapsed = 0;
  std::uint32_t frames = 0;
};

// On the label entity.
struct FpsLabel {};

// One frame of `seconds` into the counter; true when a window filled and the rate was measured.
bool count_frame(FrameCounter& counter, double seconds);
// "FPS n" with the rate rounded, or "FPS …" before the first window.
std::string fps_label_text(const FrameCounter& counter);

void spawn_fps_label(ecs::World& world);
void update_fps_label(ecs::World& world);

void set_up_render_fps(ecs::World& world);
void update_render_fps(ecs::World& world);

struct FpsPlugin : engine::NamedPlugin<FpsPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::fps::FpsPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::fps
