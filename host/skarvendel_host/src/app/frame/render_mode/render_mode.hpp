#pragma once
// The render mode and the classic view's scaling. `RenderModePlugin` decides the mode at start-up (from
// "--render-mode", else the core's own), logs it, keeps the core in step with every later change of
// `RenderMode` and shows the 3D world root only in the 3D view while the scene asks for the 3D world.
// The core driver copies the core's mode back into `RenderMode` after every tick, so that a change made
// in the core reaches the host too. `ClassicScaling` comes from "--integer-scaling"; `layer_area` places the
// classic interface layer in a view by it (the overlay draws the layer there, the pointer maps into it).
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/engine.hpp"

namespace skarvendel_host::app {
struct SceneState;
struct WorldRoot;
}  // namespace skarvendel_host::app

namespace skarvendel_host::app::render_mode {

struct RenderMode {
  std::uint8_t mode = 0;  // 0 the 3D world view, 1 classic, 2 HD 2D
  friend bool operator==(const RenderMode&, const RenderMode&) = default;
};
inline constexpr std::uint8_t kRender3d = 0, kRenderClassic = 1, kRenderHd2d = 2;

// The host draws the 3D world: mode 0, or no mode at all.
inline bool is_3d(const RenderMode* mode) { return mode == nullptr || mode->mode == kRender3d; }

// The mode's name in the log.
std::string_view render_mode_name(std::uint8_t mode);
// The core's numbering as the host takes it: 1 and 2 as they are, anything else the 3D view.
inline std::uint8_t mode_from_core(std::uint32_t core_mode) {
  return core_mode == kRenderClassic || core_mode == kRenderHd2d ? static_cast<std::uint8_t>(core_mode) : kRender3d;
}

struct ClassicScaling {
  std::uint8_t fit = 1;  // 1 the classic view is fitted into the window (fractional scale), 0 integer scale
};

// Where an interface layer of ui_width x ui_height pixels sits in a view of `view` logical pixels:
// centred, scaled by the largest factor that fits, rounded down to a whole factor when `integer_scaling`
// holds and the factor is at least 1. A ui side of 0 covers the view.
struct LayerArea {
  engine::Vec2 offset, area;
};
LayerArea layer_area(engine::Vec2 view, std::int32_t ui_width, std::int32_t ui_height, bool integer_scaling);

// The core sync step's memory: the last mode it handled, none at first.
struct RenderModeSync {
  std::optional<std::uint8_t> handled;
};

struct RenderModePlugin : engine::NamedPlugin<RenderModePlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::render_mode::RenderModePlugin";
  void build(engine::App& app) override;
};

// The three steps: the start-up decision, the core sync and the world root's visibility.
void start_render_mode(ecs::World& world);
void sync_render_mode_with_core(ecs::World& world);
void show_world_for_render_mode(ecs::OptRes<RenderMode> mode, ecs::OptRes<SceneState> scene,
                                ecs::Query<ecs::Mut<engine::Visibility>, ecs::With<WorldRoot>> roots);

}  // namespace skarvendel_host::app::render_mode
