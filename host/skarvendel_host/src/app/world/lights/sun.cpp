// The raster sun, and the plain scene lighting used while no look settings exist: a sunlit town and a
// dark dungeon, overridden per level by the 3D pack's world extras.
#include <cmath>

#include "app/world/camera/camera.hpp"
#include "app/world/lights/lights.hpp"
#include "app/world/lights/sun.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/scene_state.hpp"
#include "app/world/world_extras/world_extras.hpp"

namespace skarvendel_host::app::lights {

void spawn_sun(ecs::Commands commands) {
  engine::DirectionalLight light;
  light.color = engine::Color::srgb(1.0f, 0.92f, 0.8f);
  // The sun spawns dark. It stays at 0 lux until apply_scene_light_fallback, or another writer of
  // the light, gives it an illuminance.
  light.illuminance = 0.0f;
  light.shadows_enabled = true;
  light.shadow_depth_bias = 0.02f;
  light.shadow_normal_bias = 1.8f;
  light.affects_lightmapped_mesh_diffuse = true;
  const engine::Vec3 at{-20, 30, 10};
  commands.spawn(Sun{}, engine::Name("Sun"), light,
                 engine::Transform{at, camera::look_rotation(at, {0, 0, 0}), {1, 1, 1}});
}

SceneLightFallback scene_light_fallback(const SceneState& scene, const world_extras::PlacementLighting& lighting) {
  // Level type 0 alone does not make a town: while the revision is still 0, the scene gets the
  // dark values, 0 lux and 350 ambient.
  const bool town = scene.level_type == 0 && scene.level_revision != 0;
  const auto& v = lighting.values;  // sky intensity, exposure, sun direction x y z, sun intensity
  SceneLightFallback f;
  // Bit 8 makes the sun intensity a multiplier of the town's 25000 lux, whatever the level type:
  // 0.5 gives 12500 lux, even in a dungeon.
  f.sun_lux = (lighting.flags & 8) ? v[5] * 25000.0f : (town ? 25000.0f : 0.0f);
  if (lighting.flags & 4) {
    const engine::Vec3 d{v[2], v[3], v[4]};
    // The direction is scaled to 30 units from the origin: (0, 3, 4) has length 5, so the factor
    // is 6 and the sun stands at (0, 18, 24). A zero vector makes the inverse infinite and a NaN
    // keeps it NaN; both fall back to straight overhead.
    const float inverse = 1.0f / d.length();
    const engine::Vec3 at = std::isfinite(inverse) && inverse > 0.0f ? d * (inverse * 30.0f) : engine::Vec3{0, 30, 0};
    f.sun_transform = engine::Transform{at, camera::look_rotation(at, {0, 0, 0}), {1, 1, 1}};
  }
  f.ambient = (lighting.flags & 1) ? v[0] * 1800.0f : (town ? 1500.0f : 350.0f);
  // Each doubling of the exposure lowers the EV by one: 1 gives 9.7, 2 gives 8.7. The floor of
  // 0.01 keeps the logarithm finite for zero or negative input and caps the result near 16.3.
  if (lighting.flags & 2) f.ev100 = 9.7f - std::log2(std::fmax(v[1], 0.01f));
  return f;
}

void apply_scene_light_fallback(
    ecs::OptRes<look::LookSettings> look, ecs::OptRes<SceneState> scene, ecs::OptRes<world_extras::WorldExtras> extras,
    ecs::OptResMut<engine::AmbientLight> ambient_resource, ecs::Query<ecs::Mut<engine::AmbientLight>> ambients,
    ecs::Query<ecs::Mut<engine::DirectionalLight>, ecs::Mut<engine::Transform>, ecs::With<Sun>> suns,
    ecs::Query<ecs::Mut<engine::Exposure>> exposures) {
  if (look || !scene || !extras) return;
  if (!scene.res().is_changed() && !extras.res().is_changed()) return;
  const SceneLightFallback f = scene_light_fallback(*scene, extras->lighting);
  for (auto [light, transform] : suns) {
    // A NaN always differs; the shadow flag is written only with a changed illuminance.
    if (!(light->illuminance == f.sun_lux)) {
      auto& l = light.get_mut();
      l.illuminance = f.sun_lux;
      l.shadows_enabled = f.sun_lux > 0.0f;
    }
    if (f.sun_transform) transform.get_mut() = *f.sun_transform;
  }
  // Ambient light can be a world resource or a component on entities, so one helper serves both
  // and writes only a brightness that differs.
  auto set_ambient = [&](auto& ambient) {
    if (!(ambient->brightness == f.ambient)) ambient.get_mut().brightness = f.ambient;
  };
  if (ambient_resource) set_ambient(*ambient_resource);
  for (auto ambient : ambients) set_ambient(ambient);
  if (f.ev100)
    for (auto exposure : exposures)
      if (!(exposure->ev100 == *f.ev100)) exposure.get_mut().ev100 = *f.ev100;
}

}  // namespace skarvendel_host::app::lights
