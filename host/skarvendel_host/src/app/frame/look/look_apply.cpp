/*
 * Derives what the renderer needs from the look settings: projection, effects, shadow maps and
 * cascades, scene light, hero light and a frame-time report. The functions keep no state of their
 * own; callers pass in what must last between frames, such as the light's position, the crowded
 * flag and the frame statistics. The nominal camera distance, half the view height over the
 * tangent of half the field of view, recurs in projection, focus and cascades. focus_distance
 * supplies the value that look_cascades takes as its focus.
 */
#include "app/frame/look/look_apply.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "app/frame/look/look_presets.hpp"

namespace skarvendel_host::app::look {

namespace {

// Clamps first and rounds up after, so high must be a power of two for the result to stay within
// it: with 256 and 8192, 3000 gives 4096 and 9000 gives 8192.
std::uint32_t next_power_of_two(std::uint64_t v, std::uint64_t low, std::uint64_t high) {
  return static_cast<std::uint32_t>(std::bit_ceil(std::clamp(v, low, high)));
}

// clamp(camera.fov, 1, 120) in radians and tan of its half.
std::pair<float, float> fov_and_tan(const CameraLook& camera) {
  // A NaN field of view is used as the narrowest one.
  const float degrees = std::isnan(camera.fov) ? 1.0f : std::clamp(camera.fov, 1.0f, 120.0f);
  const float fov = degrees * kDegreesToRadians;
  return {fov, std::tan(fov * 0.5f)};
}

}  // namespace

bool town_scene(bool game_running, std::uint8_t level_type) { return game_running && level_type == 0; }

// While no game runs the dungeon look applies, whatever the level type says.
const SceneLook& active_scene(const LookSettings& settings, bool game_running, std::uint8_t level_type) {
  return town_scene(game_running, level_type) ? settings.town : settings.dungeon;
}

LookProjection look_projection(const CameraLook& camera, std::optional<float> rig_distance, bool view_override) {
  const auto [fov, t] = fov_and_tan(camera);
  const float h = camera.view_height * 0.5f;
  LookProjection p;
  p.fov_y = fov;
  if (!view_override) {
    float d = h / t;
    // The rig can only shorten the distance, which pulls the near plane in; a NaN nominal distance
    // gives way to the rig's.
    if (rig_distance) d = std::isnan(d) ? *rig_distance : std::min(*rig_distance, d);
    p.near = std::clamp(d * 0.25f, 0.1f, 20.0f);
  }
  // The far plane ignores the rig: view height 20 at 60 degrees has a nominal distance of about
  // 17.3, so far is about 304.
  p.far = h / t * 6.0f + 200.0f;
  return p;
}

LookEffects decide_look_effects(const LookSettings& settings, bool reduced_effects, bool fallback) {
  LookEffects e;
  if (reduced_effects) {
    e.antialiasing = AntiAliasing::Smaa;
  } else if (settings.rt_active) {
    e.antialiasing = AntiAliasing::Taa;
  } else {
    e.antialiasing = settings.antialiasing;
    // SSAO is not combined with MSAA.
    e.ssao = settings.ssao && e.antialiasing != AntiAliasing::Msaa;
    e.contact_shadows = settings.contact_shadows;
  }
  // The fallback comes last and leaves ssao as decided from the configured mode, so going from
  // MSAA to SMAA here does not turn it on.
  if (fallback) e.antialiasing = AntiAliasing::Smaa;
  return e;
}

bool msaa_fallback(const LookSettings& settings, bool calibration, bool survivors_run, bool in_game,
                   std::uint64_t target_pixels) {
  // The limit starts at two million pixels: 1920x1080 (2,073,600) passes it, 1600x900 (1,440,000)
  // does not.
  return !calibration && survivors_run && in_game && target_pixels > 1'999'999 &&
         settings.antialiasing == AntiAliasing::Msaa && !settings.rt_active;
}

int ssao_quality_level(std::string_view quality) {
  if (quality == "low") return 0;
  if (quality == "high") return 2;
  if (quality == "ultra") return 3;
  return 1;
}

std::uint32_t directional_shadow_map_size(const ShadowLook& shadows) {
  return next_power_of_two(shadows.directional_map_size, 256, 8192);
}

std::uint32_t point_shadow_map_size(const ShadowLook& shadows) {
  return next_power_of_two(shadows.point_map_size, 128, 4096);
}

std::int32_t focus_distance(const LookSettings& settings, std::optional<float> rig_distance) {
  const auto [fov, t] = fov_and_tan(settings.camera);
  const float d = rig_distance && std::isfinite(*rig_distance) ? *rig_distance : settings.camera.view_height * 0.5f / t;
  // The result is half the camera distance in whole units, and look_cascades doubles it again: 17
  // becomes 9 here and 18 there.
  const float half = std::round(d * 0.5f);
  if (std::isnan(half)) return 0;
  // The upper bound is the largest float below 2^31, so the cast stays in range.
  return static_cast<std::int32_t>(std::clamp(half, -2147483648.0f, 2147483520.0f));
}

LookCascades look_cascades(const LookSettings& settings, bool view_override, std::int32_t focus) {
  const auto [fov, t] = fov_and_tan(settings.camera);
  const ShadowLook& s = settings.shadows;
  float h = 0, g = 1;
  std::uint64_t n = s.cascades;
  if (!view_override) {
    h = 2.0f * static_cast<float>(focus);
    // g is the actual distance relative to the nominal one, at least 0.25, and scales the shadow
    // distances with the zoom. Focus 9 against a nominal 17.3 gives h 18 and g about 1.04.
    g = std::max(h / std::max(settings.camera.view_height * 0.5f / t, 1.0f), 0.25f);
  } else if (n < 4) {
    n = 3;
  }
  LookCascades c;
  c.count = n == 0 ? 1 : static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 4));
  const float minimum = h - 30.0f * g;
  // Written as a comparison so that a NaN also ends at 0.1.
  c.minimum_distance = minimum > 0.1f ? minimum : 0.1f;
  c.maximum_distance = view_override ? h + std::max(s.max_distance, 60.0f) : h + s.max_distance * g;
  c.first_cascade_far = s.first_cascade_far * g + h;
  c.overlap_proportion = 0.2f;
  return c;
}

SceneLighting scene_lighting(const LookSettings& settings, const SceneLook& scene, const LevelEnvironment* environment,
                             bool survivors_run, std::uint8_t level_number) {
  const bool pack = scene.pack_environment && environment != nullptr;
  // flags stays 0 unless an environment exists and the scene accepts it, so each environment
  // access below is guarded by its bit.
  const std::uint32_t flags = pack ? environment->flags : 0;
  SceneLighting out;
  float a = (flags & 0x1) ? environment->ambient * 1800.0f : scene.ambient;
  if (survivors_run && level_number != 0 && a <= 180.0f) a = 180.0f;
  out.sun_lux = (flags & 0x8) ? environment->sun_strength * 25000.0f : scene.sun_lux;
  std::array<float, 3> d{};
  if (flags & 0x4) {
    d = environment->sun_direction;
  } else {
    const float e = scene.sun_elevation * kDegreesToRadians, az = scene.sun_azimuth * kDegreesToRadians;
    d = {std::sin(az) * std::cos(e), std::sin(e), -std::cos(az) * std::cos(e)};
  }
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Only the direction's angle counts, as the sun is placed 30 units out. A zero or non-finite
  // vector keeps the default position.
  if (std::isfinite(length) && length > 0.0f)
    out.sun_position = {d[0] / length * 30.0f, d[1] / length * 30.0f, d[2] / length * 30.0f};
  // A pack exposure of 2 lowers ev100 by one stop; the floor of 0.01 keeps the logarithm finite.
  const float x = (flags & 0x2) ? std::log2(std::max(environment->exposure, 0.01f)) : 0.0f;
  out.ev100 = 9.7f - (settings.exposure + scene.exposure + x);
  out.raster_ambient = a * (1.0f - std::clamp(scene.ambient_env_fill, 0.0f, 1.0f));
  out.ambient = settings.rt_active ? 0.0f : out.raster_ambient;
  out.ambient_color = scene.ambient_color;
  out.sun_color = scene.sun_color;
  return out;
}

float hero_light_range(const HeroLightLook& hero, float light_radius) {
  const float g = std::isnan(hero.range) ? 2.0f : hero.range;
  if (light_radius == 0.0f) return g;
  // Radius 10 is neutral. With g 8, radius 15 and scale 0.5 the range is 8 * 1.25 = 10, within the
  // limits 2 and 16.
  const float range = g * ((light_radius / 10.0f - 1.0f) * hero.radius_scale + 1.0f);
  const float high = 2.0f * std::max(g, 2.0f);
  return std::isnan(range) ? 2.0f : std::clamp(range, 2.0f, high);
}

float hero_light_intensity_factor(const HeroLightLook& hero, float range_in_use) {
  const float g = std::isnan(hero.range) ? 2.0f : hero.range;
  const float ratio = range_in_use / std::max(g, 1.0f);
  // Squared, so range 10 against a base of 8 gives 1.5625.
  return ratio * ratio;
}

namespace {
constexpr float kFollowSnapDistance = 1e-4f;
}  // namespace

std::array<float, 3> follow_light(std::array<float, 3> current, std::array<float, 3> target, float dt) {
  const float dx = target[0] - current[0], dy = target[1] - current[1], dz = target[2] - current[2];
  const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Close enough is the target itself: the blend of a value with itself need not round back to it, so a
  // light that has arrived would otherwise move by a rounding step every frame.
  if (!(distance <= 3.0f) || distance <= kFollowSnapDistance) return target;
  // The exponential makes the motion independent of frame rate for a fixed target: two half steps
  // cover the same share as one whole step. At 1/60 s the share is about 0.21.
  const float w = 1.0f - std::exp(-14.0f * dt);
  return {target[0] * w + current[0] * (1.0f - w), target[1] * w + current[1] * (1.0f - w),
          target[2] * w + current[2] * (1.0f - w)};
}

bool survivors_crowded(bool was_crowded, bool in_game, bool survivors_run, std::uint32_t monsters) {
  // Two thresholds prevent flicker: crowding starts at 28 monsters and ends below 20, and counts
  // between keep the former state.
  return in_game && survivors_run && monsters >= (was_crowded ? 20u : 28u);
}

std::string look_frames_text(const LookSettings& s) {
  return fmt::format("{} vignette {:.2f} contact {} shadows {} hero-shadows {}", look_summary(s), s.vignette,
                     s.contact_shadows, s.shadows.directional_map_size, s.dungeon.hero_light.shadows);
}

// A window ends when the text changes or on the first call after more than 5 seconds have built
// up. Its first 30 frames are left out of the average, so 330 frames report the last 300, and a
// window of 30 or fewer gives no line.
std::optional<std::string> step_look_frames(LookFrameStats& stats, const std::string& text, double dt) {
  if (stats.started && stats.text == text && stats.elapsed <= 5.0) {
    ++stats.count;
    stats.elapsed += dt;
    if (stats.count > 30) stats.accumulated += dt;
    return std::nullopt;
  }
  std::optional<std::string> line;
  if (stats.count > 30)
    line = fmt::format("look frame: {:.2f} ms over {} frames | {}", stats.accumulated * 1000.0 / (stats.count - 30),
                       stats.count - 30, stats.text);
  // The line above uses the old text, so the reset must follow it; the current frame counts as the
  // new window's first.
  stats = {text, 0.0, dt, 1, true};
  return line;
}

}  // namespace skarvendel_host::app::look
