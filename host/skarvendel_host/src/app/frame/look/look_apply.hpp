#pragma once
// What the look settings ask of the 3D view, worked out without the engine: the projection's field of view
// and planes, the effects decision (anti-aliasing, SSAO, contact shadows with the reduced-effects, ray
// tracing and MSAA fallbacks), the shadow map sizes and cascades, the scene lighting (sun, ambient
// brightness, EV100) and the hero light's range, smoothing and the crowded-run hysteresis. The look
// systems apply these values to the cameras and lights.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/frame/look/look_settings.hpp"

namespace skarvendel_host::app::look {

inline constexpr float kDegreesToRadians = 0.017453292f;

// The active scene look: the town while a game world runs on a level of type 0, else the dungeon.
bool town_scene(bool game_running, std::uint8_t level_type);
const SceneLook& active_scene(const LookSettings& settings, bool game_running, std::uint8_t level_type);

// The perspective a look gives: fov = clamp(camera.fov, 1, 120) degrees; unless the view is overridden,
// the near plane clamp(d / 4, 0.1, 20) with d = min(rig distance, h / t) (h = view_height / 2,
// t = tan(fov / 2)); always the far plane h / t x 6 + 200.
struct LookProjection {
  float fov_y = 0;            // radians
  std::optional<float> near;  // none while the view is overridden
  float far = 0;
};
LookProjection look_projection(const CameraLook& camera, std::optional<float> rig_distance, bool view_override);

// The anti-aliasing method, SSAO and contact shadows the cameras get.
struct LookEffects {
  AntiAliasing antialiasing = AntiAliasing::Off;
  bool ssao = false;
  bool contact_shadows = false;
};
// Reduced effects (a non-native upscale below scale 1): SMAA, no SSAO, no contact shadows; else under ray
// tracing TAA with neither; else the settings (no SSAO with MSAA). The MSAA fallback then turns MSAA into
// SMAA.
LookEffects decide_look_effects(const LookSettings& settings, bool reduced_effects, bool msaa_fallback);
// MSAA on a target above 1,999,999 pixels in a Survivors run in a game, without ray tracing or the
// calibration screen, falls back to SMAA.
bool msaa_fallback(const LookSettings& settings, bool calibration, bool survivors_run, bool in_game,
                   std::uint64_t target_pixels);
// "low" 0, "high" 2, "ultra" 3, anything else (capitalised names included) 1.
int ssao_quality_level(std::string_view quality);

// The shadow map edges: the next power of two of clamp(directional_map_size, 256, 8192) and of
// clamp(point_map_size, 128, 4096).
std::uint32_t directional_shadow_map_size(const ShadowLook& shadows);
std::uint32_t point_shadow_map_size(const ShadowLook& shadows);

// The directional cascades for a focus distance F (round(D / 2) of the camera distance D).
struct LookCascades {
  std::uint32_t count = 1;
  float minimum_distance = 0.1f, maximum_distance = 0, first_cascade_far = 0, overlap_proportion = 0.2f;
};
LookCascades look_cascades(const LookSettings& settings, bool view_override, std::int32_t focus_distance);
std::int32_t focus_distance(const LookSettings& settings, std::optional<float> rig_distance);

// The level environment's values the scene may take in place of its own (flags: 0x1 ambient, 0x2
// exposure, 0x4 sun direction, 0x8 sun strength).
struct LevelEnvironment {
  std::uint32_t flags = 0;
  float ambient = 0, exposure = 1;
  std::array<float, 3> sun_direction{0, 1, 0};
  float sun_strength = 0;
};

// The sun, the ambient light and the exposure of the active scene. The raster view's ambient light is 0
// while ray tracing is active; `raster_ambient` is what it is without ray tracing, which the ray-traced
// lighting adds to its result in the dungeons (in the town the traced sky stands for it).
struct SceneLighting {
  float ambient = 0;         // brightness after the environment fill
  float raster_ambient = 0;  // the same without ray tracing
  Rgb ambient_color{};       // sRGB
  float sun_lux = 0;
  Rgb sun_color{};                              // sRGB
  std::array<float, 3> sun_position{0, 30, 0};  // 30 from the origin, looking at it
  float ev100 = 9.7f;
};
SceneLighting scene_lighting(const LookSettings& settings, const SceneLook& scene, const LevelEnvironment* environment,
                             bool survivors_run, std::uint8_t level_number);

// The hero light's range in use for the hero's light radius r (0: none): `range` unchanged without a
// radius, else range x ((r / 10 - 1) x radius_scale + 1) within 2 and 2 x max(range, 2); a range that is
// not a number counts as 2.
float hero_light_range(const HeroLightLook& hero, float light_radius);
// (range in use / max(range, 1))^2.
float hero_light_intensity_factor(const HeroLightLook& hero, float range_in_use);

// Moves `current` toward `target` with weight 1 - e^(-14 dt), or to it at once from farther than 3 units.
std::array<float, 3> follow_light(std::array<float, 3> current, std::array<float, 3> target, float dt);

// The crowded-run hysteresis: entering at 28 monsters, leaving below 20, only in a game in a Survivors run.
bool survivors_crowded(bool was_crowded, bool in_game, bool survivors_run, std::uint32_t monsters);

// The frame-time diagnostic: the look's status text with its vignette, contact-shadow, shadow-map and
// hero-shadow values, and the averages of windows of one unchanged text of at most 5 seconds, whose
// first 30 frames are not measured.
std::string look_frames_text(const LookSettings& settings);
struct LookFrameStats {
  std::string text;
  double accumulated = 0, elapsed = 0;
  std::uint32_t count = 0;
  bool started = false;
};
// One frame: the line to log when a measured window ends ("look frame: 1.23 ms over 40 frames | ...").
std::optional<std::string> step_look_frames(LookFrameStats& stats, const std::string& text, double dt);

}  // namespace skarvendel_host::app::look
