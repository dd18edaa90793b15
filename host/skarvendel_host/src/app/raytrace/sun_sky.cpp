/*
 * Drives the sun of the ray-traced town and derives its direction and the sky intensity from the
 * scene look and the placement overrides. The sun is spawned once, hidden and dark; the per-frame
 * update then finds it by its RtSun marker and swaps it with the other directional lights.
 * Components are written only when their value differs, so an unchanged scene does not mark them
 * as changed.
 */
#include "app/raytrace/sun_sky.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/camera/camera.hpp"
#include "app/rt_config.hpp"
#include "app/scene_state.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::raytrace {

namespace {

// The overrides' values: sky intensity, exposure, sun direction x y z, sun intensity; a field counts
// only with its flag bit and a look that takes the environment pack's lighting.
bool counts(const look::SceneLook& look, const world_extras::PlacementLighting& o, std::uint32_t bit) {
  return look.pack_environment && (o.flags & bit) != 0;
}

// A quaternion and its negative are the same rotation, hence the absolute dot product; the cap at
// 1 keeps rounding from making acos return NaN.
float rotation_angle(engine::Quat a, engine::Quat b) {
  const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return 2.0f * std::acos(std::min(d, 1.0f));
}

}  // namespace

void spawn_rt_sun(ecs::Commands commands) {
  engine::DirectionalLight light;
  light.color = engine::Color::white();
  light.illuminance = 0.0f;
  light.shadows_enabled = false;
  light.shadow_depth_bias = 0.02f;
  light.shadow_normal_bias = 1.8f;
  light.affects_lightmapped_mesh_diffuse = true;
  commands.spawn(RtSun{}, engine::Name("RT sun"), light, engine::Transform{}, engine::Visibility::Hidden);
}

engine::Vec3 rt_sun_direction(const look::SceneLook& look, const world_extras::PlacementLighting& overrides) {
  engine::Vec3 d;
  if (counts(look, overrides, 4)) {
    d = {overrides.values[2], overrides.values[3], overrides.values[4]};
  } else {
    // With elevation 0, azimuth 0 points to -z and azimuth 90 to +x.
    const float e = look.sun_elevation * std::numbers::pi_v<float> / 180.0f;
    const float a = look.sun_azimuth * std::numbers::pi_v<float> / 180.0f;
    d = {std::sin(a) * std::cos(e), std::sin(e), -std::cos(a) * std::cos(e)};
  }
  const float length = d.length();
  // An all-zero or non-finite override has no direction, so the sun is put straight overhead
  // rather than dividing by zero.
  if (!std::isfinite(length) || length <= 0.0f) return {0, 1, 0};
  return d * (1.0f / length);
}

float rt_sky_intensity(const look::SceneLook& look, const world_extras::PlacementLighting& overrides, bool town,
                       bool applied) {
  float intensity = look.sky_intensity;
  // The override acts as a ratio to a reference that depends on the place: 1.7 in town doubles the
  // look's intensity, while 0.3 elsewhere gives 10 and is clamped to 8.
  if (counts(look, overrides, 1)) intensity *= std::clamp(overrides.values[0] / (town ? 0.85f : 0.03f), 0.05f, 8.0f);
  if (!applied) intensity *= 0.15f;
  return intensity;
}

void update_rt_sun(ecs::World& world) {
  const auto* state = world.get_resource<RtState>();
  const auto* scene = world.get_resource<SceneState>();
  const auto* settings = world.get_resource<look::LookSettings>();
  // Without these resources nothing is touched, so the lights keep the visibility they last had.
  if (!state || !scene || !settings) return;
  const bool applied = state->applied_on;
  // Every other directional light: hidden while ray tracing is applied, else inherited.
  const engine::Visibility raster = applied ? engine::Visibility::Hidden : engine::Visibility::Inherited;
  engine::render::detail::for_each<ecs::Mut<engine::Visibility>, ecs::With<engine::DirectionalLight>,
                                   ecs::Without<RtSun>>(world, [&](auto visibility) { visibility.set_if_neq(raster); });
  const auto* extras = world.get_resource<world_extras::WorldExtras>();
  const world_extras::PlacementLighting overrides = extras ? extras->lighting : world_extras::PlacementLighting{};
  const look::SceneLook& look = look::scene_look(*settings, scene->level_type, scene->level_revision);
  // Outside level type 0 this sun stays hidden even while ray tracing is applied, and the loop
  // above has then hidden the other directional lights as well.
  const bool shown = scene->level_type == 0 && applied;
  engine::render::detail::for_each<ecs::Mut<engine::Visibility>, ecs::Mut<engine::DirectionalLight>,
                                   ecs::Mut<engine::Transform>, ecs::With<RtSun>>(world, [&](auto item) {
    auto& [visibility, light, transform] = item;
    visibility.set_if_neq(shown ? engine::Visibility::Inherited : engine::Visibility::Hidden);
    // A hidden sun keeps its old light and transform; both are brought up to date in the same pass
    // that shows it again.
    if (!shown) return;
    engine::DirectionalLight d = light.get();
    d.illuminance = counts(look, overrides, 8) ? overrides.values[5] * 25000.0f : look.sun_lux;
    d.color = engine::Color::srgb(look.sun_color[0], look.sun_color[1], look.sun_color[2]);
    light.set_if_neq(d);
    const engine::Vec3 at = rt_sun_direction(look, overrides) * 30.0f;
    const engine::Quat rotation = camera::look_rotation(at, {0, 0, 0});
    // The comparison is with the stored rotation, not last frame's target, so a slow drift adds up
    // until it passes the threshold and is written.
    if (rotation_angle(rotation, transform.get().rotation) > 0.0001f)
      transform.set_if_neq(engine::Transform{at, rotation, {1, 1, 1}});
  });
}

}  // namespace skarvendel_host::app::raytrace
