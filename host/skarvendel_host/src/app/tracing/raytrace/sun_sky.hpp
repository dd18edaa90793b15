#pragma once
// The ray-tracing sun: one directional light ("RT sun", marker RtSun) that lights the ray-traced town,
// driven by the scene look (or the world's lighting overrides), while every other directional light
// hides as long as ray tracing is applied. The sky: a small generated cube on the main camera as its
// environment light, in a running game's 3D view (raster and ray-traced alike).
//   spawn_rt_sun        start-up: the hidden sun, illuminance 0, no shadows
//   update_rt_sun       every frame
//   rt_sun_direction    toward the sun: the override direction, else (sin a cos e, sin e, -cos a cos e)
//                       from the look's elevation e and azimuth a; (0, 1, 0) when it cannot be normalised
//   rt_sky_intensity    the sky light's intensity (override scaled against its reference, clamped to
//                       0.05..8, x 0.15 while ray tracing is not applied)
//   update_sky_light    every frame: the main camera's engine::EnvironmentMapLight, a gradient cube of
//                       32 texels a face from RtConfig's palette in town (reference 0.85) or the fixed
//                       dark palette elsewhere (reference 0.03), its diffuse map with the look's ambient
//                       fill added while ray tracing is not applied; rebuilt only when the ray-tracing
//                       state, town or not, the override sky value, RtConfig or LookSettings changed;
//                       removed outside a running game's 3D view.
#include <array>
#include <optional>

#include "app/frame/look/look_presets.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/world/world_extras/world_extras.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::raytrace {

void spawn_rt_sun(ecs::Commands commands);
void update_rt_sun(ecs::World& world);
void update_sky_light(ecs::World& world);

// The sky palette outside town: zenith, horizon, ground (linear RGBA).
inline constexpr look::GradientColors kDarkSkyPalette{
    {{0.40f, 0.44f, 0.47f, 1.0f}, {0.29f, 0.32f, 0.34f, 1.0f}, {0.04f, 0.045f, 0.05f, 1.0f}}};
inline constexpr std::uint32_t kSkyFaceSize = 32;

// What update_sky_light last put on the camera, and what it was built from.
struct SkyLightMemory {
  struct Applied {
    float override_sky = 0.0f;  // 0 when none counts
    bool town = false;
    bool applied_on = false;
    engine::Handle<engine::Image> diffuse, specular;
  };
  std::optional<Applied> applied;
  // RtConfig (palette, scale, quality, request) and LookSettings as the system last saw them.
  struct Config {
    std::array<look::Rgba, 3> palette;
    float settings_scale = 1.0f;
    std::uint8_t quality = 0;
    bool enabled = false;
    friend bool operator==(const Config&, const Config&) = default;
  };
  std::optional<Config> config;
  std::optional<look::LookSettings> look;
  std::uint64_t rebuilds = 0;  // cubes built since start
};

engine::Vec3 rt_sun_direction(const look::SceneLook& look, const world_extras::PlacementLighting& overrides);
float rt_sky_intensity(const look::SceneLook& look, const world_extras::PlacementLighting& overrides, bool town,
                       bool applied);

}  // namespace skarvendel_host::app::raytrace
