#pragma once
// The plain scene lighting of `apply_scene_light_fallback`: the values it gives a level.
#include <optional>

#include "app/world/lights/lights.hpp"
#include "engine/engine.hpp"
#include "engine/render/camera.hpp"

namespace skarvendel_host::app {
struct SceneState;
namespace look {
struct LookSettings;
}
namespace world_extras {
struct PlacementLighting;
struct WorldExtras;
}  // namespace world_extras
}  // namespace skarvendel_host::app

namespace skarvendel_host::app::lights {

struct SceneLightFallback {
  float sun_lux = 0.0f;
  std::optional<engine::Transform> sun_transform;  // only with a sun direction of the world extras
  float ambient = 0.0f;                            // brightness
  std::optional<float> ev100;                      // only with an exposure of the world extras
};
SceneLightFallback scene_light_fallback(const SceneState& scene, const world_extras::PlacementLighting& lighting);

void apply_scene_light_fallback(
    ecs::OptRes<look::LookSettings> look, ecs::OptRes<SceneState> scene, ecs::OptRes<world_extras::WorldExtras> extras,
    ecs::OptResMut<engine::AmbientLight> ambient_resource, ecs::Query<ecs::Mut<engine::AmbientLight>> ambients,
    ecs::Query<ecs::Mut<engine::DirectionalLight>, ecs::Mut<engine::Transform>, ecs::With<Sun>> suns,
    ecs::Query<ecs::Mut<engine::Exposure>> exposures);

}  // namespace skarvendel_host::app::lights
