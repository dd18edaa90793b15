#pragma once
// The frame-rate module's registration: `FpsPlugin` keeps the "Application render FPS" value and its two
// systems, `set_up_render_fps` at start-up and `update_render_fps` every frame. What the frame-rate display
// shows and when is not built yet; the update system leaves the value as it is.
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

void set_up_render_fps(ecs::ResMut<RenderFps> fps);
void update_render_fps(ecs::Res<RenderFps> fps);

struct FpsPlugin : engine::NamedPlugin<FpsPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::fps::FpsPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::fps
