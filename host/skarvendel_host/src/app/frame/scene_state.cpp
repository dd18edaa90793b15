/*
 * Overwrites the scene's frame fields with values from the core's view and leaves the remaining
 * fields, such as `in_game`, untouched.
 */
#include "app/frame/scene_state.hpp"

#include "app/frame/core/frame_views.hpp"

namespace skarvendel_host::app {

void copy_frame_to_scene(SceneState& scene, const core::HostFrameView& view) {
  scene.tick = view.tick;
  scene.level_revision = view.level_revision;
  scene.level_type = view.level_type;
  scene.level_number = view.level_number;
  scene.camera_mode = view.camera_anchor.camera_mode;
  scene.anchor = {view.camera_anchor.x, view.camera_anchor.height, view.camera_anchor.z};
  scene.entities.assign(view.entities.begin(), view.entities.end());
  scene.lights.assign(view.lights.begin(), view.lights.end());
  // The last flagged record wins; without one the hero's former position stays.
  for (const HostEntity& e : view.entities)
    if (e.flags & HostEntityFlagLocalHero) scene.hero_position = {e.x, e.height, e.z};
}

}  // namespace skarvendel_host::app
