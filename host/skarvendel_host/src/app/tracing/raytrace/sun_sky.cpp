/*
 * Drives the sun and the sky light from the same inputs: the scene look chosen for the level, the
 * world's lighting overrides and whether ray tracing is applied. The sun is spawned once and then
 * adjusted in place through set_if_neq. The sky needs new cube images for a change, so
 * update_sky_light compares its inputs with SkyLightMemory and returns early when they match.
 */
#include "app/tracing/raytrace/sun_sky.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "app/tracing/raytrace/ambient_fill_services.hpp"
#include "app/tracing/raytrace/sky_cubemap_services.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"
#include "nerith_rt/lib.hpp"

namespace skarvendel_host::app::raytrace {

namespace {

// The overrides' values: sky intensity, exposure, sun direction x y z, sun intensity; a field counts
// only with its flag bit and a look that takes the environment pack's lighting.
bool counts(const look::SceneLook& look, const world_extras::PlacementLighting& o, std::uint32_t bit) {
  // Callers pair bit 1 with values[0], bit 4 with values[2] to values[4], and bit 8 with
  // values[5].
  return look.pack_environment && (o.flags & bit) != 0;
}

engine::Color linear(const look::Rgba& c) { return engine::Color::linear_rgba(c[0], c[1], c[2], c[3]); }

engine::Handle<engine::Image> add_sky_cube(ecs::World& world, const look::GradientColors& palette) {
  return world.resource_mut<engine::Assets<engine::Image>>().add(
      gradient_cube_map(linear(palette[0]), linear(palette[1]), linear(palette[2]), kSkyFaceSize));
}

float rotation_angle(engine::Quat a, engine::Quat b) {
  // A quaternion and its negative describe the same rotation, hence the absolute value; the cap at
  // 1 keeps rounding from pushing acos out of its domain into NaN.
  const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return 2.0f * std::acos(std::min(d, 1.0f));
}

}  // namespace

// update_rt_sun later changes only visibility, illuminance, colour and transform, so the shadow
// and lightmap settings given here stay in force.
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
    const float e = look.sun_elevation * std::numbers::pi_v<float> / 180.0f;
    const float a = look.sun_azimuth * std::numbers::pi_v<float> / 180.0f;
    // Elevation 30 and azimuth 90 degrees give about (0.87, 0.5, 0); azimuth 0 at the horizon
    // gives (0, 0, -1).
    d = {std::sin(a) * std::cos(e), std::sin(e), -std::cos(a) * std::cos(e)};
  }
  const float length = d.length();
  // Covers a zero override vector as well as NaN or infinite components, so the division below
  // always has a positive finite length.
  if (!std::isfinite(length) || length <= 0.0f) return {0, 1, 0};
  return d * (1.0f / length);
}

float rt_sky_intensity(const look::SceneLook& look, const world_extras::PlacementLighting& overrides, bool town,
                       bool applied) {
  float intensity = look.sky_intensity;
  // The override scales the look's intensity instead of replacing it: 1.7 in town is 1.7 / 0.85 =
  // 2 times, while 0.3 elsewhere would be 10 times and is held at 8.
  if (counts(look, overrides, 1)) intensity *= std::clamp(overrides.values[0] / (town ? 0.85f : 0.03f), 0.05f, 8.0f);
  if (!applied) intensity *= 0.15f;
  return intensity;
}

void update_rt_sun(ecs::World& world) {
  const auto* state = world.get_resource<RtState>();
  const auto* scene = world.get_resource<SceneState>();
  const auto* settings = world.get_resource<look::LookSettings>();
  if (!state || !scene || !settings) return;
  const bool applied = state->applied_on;
  // Every other directional light: hidden while ray tracing is applied, else inherited.
  const engine::Visibility raster = applied ? engine::Visibility::Hidden : engine::Visibility::Inherited;
  // Excluding RtSun keeps this pass from undoing the visibility that the second pass sets. It runs
  // in every level, so outside town with ray tracing applied no directional light is shown at all.
  engine::render::detail::for_each<ecs::Mut<engine::Visibility>, ecs::With<engine::DirectionalLight>,
                                   ecs::Without<RtSun>>(world, [&](auto visibility) { visibility.set_if_neq(raster); });
  const auto* extras = world.get_resource<world_extras::WorldExtras>();
  const world_extras::PlacementLighting overrides = extras ? extras->lighting : world_extras::PlacementLighting{};
  const look::SceneLook& look = look::scene_look(*settings, scene->level_type, scene->level_revision);
  const bool shown = scene->level_type == 0 && applied;
  engine::render::detail::for_each<ecs::Mut<engine::Visibility>, ecs::Mut<engine::DirectionalLight>,
                                   ecs::Mut<engine::Transform>, ecs::With<RtSun>>(world, [&](auto item) {
    auto& [visibility, light, transform] = item;
    visibility.set_if_neq(shown ? engine::Visibility::Inherited : engine::Visibility::Hidden);
    // A hidden sun keeps its old light and transform; they are brought up to date in the same pass
    // that shows it again.
    if (!shown) return;
    engine::DirectionalLight d = light.get();
    // An override of 2 gives 50000 here, in place of the look's own value.
    d.illuminance = counts(look, overrides, 8) ? overrides.values[5] * 25000.0f : look.sun_lux;
    d.color = engine::Color::srgb(look.sun_color[0], look.sun_color[1], look.sun_color[2]);
    light.set_if_neq(d);
    // The light is placed 30 units from the origin along the direction, and its rotation is
    // derived from that position and the origin.
    const engine::Vec3 at = rt_sun_direction(look, overrides) * 30.0f;
    const engine::Quat rotation = camera::look_rotation(at, {0, 0, 0});
    // Differences of up to 0.0001 radians are ignored, which spares the transform a change for
    // rounding noise; the position is held back along with the rotation.
    if (rotation_angle(rotation, transform.get().rotation) > 0.0001f)
      transform.set_if_neq(engine::Transform{at, rotation, {1, 1, 1}});
  });
}

void update_sky_light(ecs::World& world) {
  std::vector<ecs::Entity> cameras;
  engine::render::detail::for_each<ecs::Entity, ecs::With<camera::MainCamera>>(
      world, [&](ecs::Entity e) { cameras.push_back(e); });
  // With no main camera or several, nothing is touched, not even the memory.
  if (cameras.size() != 1) return;
  const ecs::Entity cam = cameras.front();
  if (!world.contains_resource<SkyLightMemory>()) world.insert_resource(SkyLightMemory{});
  auto& memory = world.resource_mut<SkyLightMemory>();
  const auto* scene = world.get_resource<SceneState>();
  const auto* mode = world.get_resource<render_mode::RenderMode>();
  const bool active = scene && scene->in_game && mode && mode->mode == render_mode::kRender3d;
  const auto* config = world.get_resource<RtConfig>();
  const auto* state = world.get_resource<RtState>();
  const auto* settings = world.get_resource<look::LookSettings>();
  if (!active || !config || !state || !settings) {
    // The light is removed only if this system recorded putting one on; clearing the record forces
    // a rebuild when the 3D view returns, even with unchanged settings.
    if (memory.applied) {
      world.remove<engine::EnvironmentMapLight>(cam);
      memory.applied.reset();
    }
    return;
  }
  const look::SceneLook& look = look::scene_look(*settings, scene->level_type, scene->level_revision);
  const auto* extras = world.get_resource<world_extras::WorldExtras>();
  const world_extras::PlacementLighting overrides = extras ? extras->lighting : world_extras::PlacementLighting{};
  const bool override_counts = counts(look, overrides, 1);
  // An override that does not count is stored as 0, so changes to its value cause no rebuild.
  const float override_sky = override_counts ? overrides.values[0] : 0.0f;
  const bool town = scene->level_type == 0;
  const bool applied = state->applied_on;
  const look::GradientColors palette =
      town ? look::GradientColors{config->sky_zenith, config->sky_horizon, config->sky_ground} : kDarkSkyPalette;
  const float intensity = rt_sky_intensity(look, overrides, town, applied);

  const SkyLightMemory::Config seen{{config->sky_zenith, config->sky_horizon, config->sky_ground},
                                    config->settings_scale,
                                    config->quality,
                                    config->enabled};
  // The remembered values are optionals, and an empty one equals nothing, so the first run counts
  // as a change.
  const bool inputs_same = memory.config == seen && memory.look == *settings;
  if (!inputs_same) {
    memory.config = seen;
    memory.look = *settings;
  }
  if (memory.applied && inputs_same && memory.applied->override_sky == override_sky && memory.applied->town == town &&
      memory.applied->applied_on == applied)
    return;

  engine::Handle<engine::Image> specular = add_sky_cube(world, palette);
  // Both maps share one cube unless the ambient fill supplies its own palette; then a second cube
  // replaces the diffuse map alone and reflections keep the plain sky.
  engine::Handle<engine::Image> diffuse = specular;
  if (const auto fill = ambient_fill_palette(look, palette, override_counts, override_sky, intensity, applied))
    diffuse = add_sky_cube(world, *fill);
  engine::EnvironmentMapLight light;
  light.diffuse_map = diffuse;
  light.specular_map = specular;
  light.intensity = intensity;
  light.rotation = engine::Quat::identity();
  light.affects_lightmapped_mesh_diffuse = true;
  world.insert(cam, std::move(light));
  // Looked up again because the world has been modified since `memory` was taken.
  auto& after = world.resource_mut<SkyLightMemory>();
  // Recorded only after the light is on the camera, so a filled `applied` means there is one to
  // remove.
  after.applied = SkyLightMemory::Applied{override_sky, town, applied, diffuse, specular};
  ++after.rebuilds;
}

}  // namespace skarvendel_host::app::raytrace
