/*
 * Registers the frame-rate value and its two systems. The resource is created before they are
 * added, because both take it as a parameter.
 */
#include "app/fps/fps.hpp"

namespace skarvendel_host::app::fps {

void set_up_render_fps(ecs::ResMut<RenderFps> fps) {
  RenderFps& value = fps.get_mut();
  value.label = std::string(kRenderFpsLabel);
  // Clearing the rate means no number is present after start-up.
  value.frames_per_second.reset();
}

void update_render_fps(ecs::Res<RenderFps>) {}

void FpsPlugin::build(engine::App& app) {
  app.init_resource<RenderFps>();
  app.add_systems(engine::Startup, ecs::system(&set_up_render_fps, "skarvendel_host::app::fps::set_up_render_fps"));
  app.add_systems(engine::Update, ecs::system(&update_render_fps, "skarvendel_host::app::fps::update_render_fps"));
}

}  // namespace skarvendel_host::app::fps
