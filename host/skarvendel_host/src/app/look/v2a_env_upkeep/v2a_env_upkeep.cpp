/*
 * Registers two independent per-frame systems: one hides or shows placement meshes according to
 * the environment state, the other overwrites the orbit camera with a fixed view taken from an
 * environment variable.
 */
#include "app/look/v2a_env_upkeep/v2a_env_upkeep.hpp"

#include <cstdlib>
#include <optional>

#include "app/world/camera/camera.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"
#include "app/world/world_extras/world_extras.hpp"

namespace skarvendel_host::app::v2a_env_upkeep {

namespace {

using v2a_env::CameraOverride;
using v2a_env::V2aEnvState;

// HD pack placements under converted structures are hidden while those have priority; this system owns
// the visibility of every placement mesh.
void apply_placement_priority(
    ecs::Res<V2aEnvState> state,
    ecs::Query<const engine::Transform&, ecs::Mut<engine::Visibility>, ecs::With<world_extras::PlacementMesh>>
        placements) {
  for (auto [t, visibility] : placements) {
    const bool covered = v2a_env::placement_covered(*state, t.translation.x, t.translation.z);
    // Both outcomes are written, so a mesh comes back once it is no longer covered.
    visibility.set_if_neq(covered ? engine::Visibility::Hidden : engine::Visibility::Inherited);
  }
}

struct CameraOverrideState {
  bool read = false;
  std::optional<CameraOverride> value;
};

// SKARVENDEL_CAMERA, read once, holds the orbit camera fixed every frame.
void apply_camera_override(ecs::OptResMut<camera::CameraRig> rig, ecs::Local<CameraOverrideState> local) {
  if (!local->read) {
    // Set before the lookup, so an unset variable is not looked up again and a change made later
    // in the run has no effect.
    local->read = true;
    if (const char* text = std::getenv("SKARVENDEL_CAMERA")) local->value = v2a_env::camera_override_from(text);
  }
  // While there is no rig the parsed value stays in the local state and applies as soon as one
  // exists.
  if (!local->value || !rig) return;
  constexpr float kRadiansPerDegree = 0.017453292f;
  auto& r = (*rig).get_mut();
  r.free_orbit = true;
  r.distance = local->value->distance;
  // The override is in degrees and the rig in radians: 45 becomes about 0.785.
  r.pitch = local->value->pitch_degrees * kRadiansPerDegree;
  r.yaw = local->value->yaw_degrees * kRadiansPerDegree;
}

}  // namespace

void V2aEnvUpkeepPlugin::build(engine::App& app) {
  // The run condition keeps the system from running without the V2aEnvState resource it requires.
  app.add_systems(engine::Update, ecs::system(&apply_placement_priority,
                                              "skarvendel_host::app::v2a_env_upkeep::apply_placement_priority")
                                      .after<v2a_env::EnvSwitches>()
                                      .run_if(ecs::resource_exists<V2aEnvState>()));
  app.add_systems(engine::Update,
                  ecs::system(&apply_camera_override, "skarvendel_host::app::v2a_env_upkeep::apply_camera_override"));
}

}  // namespace skarvendel_host::app::v2a_env_upkeep
