/*
 * Settles the render mode once at start-up, then in every update brings the core to it before the
 * 3D world is shown or hidden. The steps meet in the `RenderMode` resource, and `RenderModeSync`
 * remembers the last handled mode so that an unchanged one costs no core call. `layer_area` is
 * plain geometry and touches none of this state.
 */
#include "app/frame/render_mode/render_mode.hpp"

#include <algorithm>
#include <cmath>

#include "app/frame/core_frame.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::render_mode {

namespace {
constexpr std::string_view kModule = "app::render_mode";
}  // namespace

LayerArea layer_area(engine::Vec2 view, std::int32_t ui_width, std::int32_t ui_height, bool integer_scaling) {
  if (ui_width <= 0 || ui_height <= 0) return {{0, 0}, view};
  const float uw = static_cast<float>(ui_width), uh = static_cast<float>(ui_height);
  const float sx = view.x / uw, sy = view.y / uh;
  // A NaN factor leaves the choice to the other side. A 1000 x 700 view of a 320 x 240 layer gives
  // 3.125 and about 2.917, so 2.917 is taken; integer scaling makes it 2, the area 640 x 480 and
  // the offset 180, 110.
  float s = std::isnan(sx) ? sy : std::isnan(sy) ? sx : std::min(sx, sy);
  // Below 1 the floor would be 0 and the layer would vanish, so a small view keeps its fractional
  // factor.
  if (s >= 1.0f && integer_scaling) s = std::floor(s);
  const engine::Vec2 area{uw * s, uh * s};
  return {{(view.x - area.x) / 2.0f, (view.y - area.y) / 2.0f}, area};
}

std::string_view render_mode_name(std::uint8_t mode) {
  switch (mode) {
    case kRenderClassic: return "Classic";
    case kRenderHd2d: return "HD 2D";
    default: return "3D Ascend Update";
  }
}

void start_render_mode(ecs::World& world) {
  const auto* options = world.get_resource<HostOptions>();
  const std::optional<std::uint8_t> asked = options ? options->render_mode : std::nullopt;
  std::uint8_t mode = asked.value_or(kRender3d);
  // With a running core an explicit option overrides the core's mode, otherwise the core's mode is
  // adopted; without one the option or the 3D view stands.
  if (core_running(world)) {
    if (asked) {
      const std::uint32_t value = mode;
      HostSetRenderMode(&value);
    } else {
      std::uint32_t core_mode = 0;
      HostGetRenderMode(&core_mode);
      mode = mode_from_core(core_mode);
    }
  }
  module_logger(kModule)->info("render mode: {}", render_mode_name(mode));
  world.insert_resource(RenderMode{mode});
  world.insert_resource(ClassicScaling{static_cast<std::uint8_t>(options && options->integer_scaling ? 0 : 1)});
}

void sync_render_mode_with_core(ecs::World& world) {
  const auto* mode = world.get_resource<RenderMode>();
  if (!mode || !core_running(world)) return;
  auto& sync = world.resource_mut<RenderModeSync>();
  // An empty `handled` equals no mode, so the first run always passes this test.
  if (sync.handled == mode->mode) return;
  const std::uint32_t value = mode->mode;
  if (!sync.handled) {
    std::uint32_t core_mode = 0;
    HostGetRenderMode(&core_mode);
    if (mode_from_core(core_mode) != mode->mode) HostSetRenderMode(&value);
  } else {
    HostSetRenderMode(&value);
  }
  sync.handled = mode->mode;
}

void show_world_for_render_mode(ecs::OptRes<RenderMode> mode, ecs::OptRes<SceneState> scene,
                                ecs::Query<ecs::Mut<engine::Visibility>, ecs::With<WorldRoot>> roots) {
  if (!mode) return;
  // A missing scene hides the world, as `shown` below needs both the 3D mode and a scene in game.
  if (!mode.res().is_changed() && !(scene && scene.res().is_changed())) return;
  const bool shown = mode->mode == kRender3d && scene && scene->in_game != 0;
  const engine::Visibility wanted = shown ? engine::Visibility::Visible : engine::Visibility::Hidden;
  for (auto visibility : roots) visibility.set_if_neq(wanted);
}

void RenderModePlugin::build(engine::App& app) {
  // The sync step takes this resource without testing for it, so it has to exist before the first
  // update.
  app.init_resource<RenderModeSync>();
  app.add_systems(engine::Startup,
                  ecs::system(&start_render_mode, "skarvendel_host::app::render_mode::start_render_mode"));
  app.add_systems(
      engine::Update,
      ecs::chain(
          ecs::system(&sync_render_mode_with_core, "skarvendel_host::app::render_mode::sync_render_mode_with_core"),
          ecs::system(&show_world_for_render_mode, "skarvendel_host::app::render_mode::show_world_for_render_mode")));
}

}  // namespace skarvendel_host::app::render_mode
