/*
 * Turns plain records of lights into a short list of haze sources and gives each class its volume
 * numbers, without touching the engine's world. The caller passes each volumetric light through
 * classify_haze_light and hands the survivors to select_haze_sources, which sorts and thins them.
 * haze_active gates that path.
 */
#include "app/look/atmosphere/haze_choice.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/frame/float_order.hpp"
#include "app/world/lights/light_mapping.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::atmosphere {

namespace {

// The reaches are squared to match length_squared: 81 is 9 units from the focus, 9 is 3 units
// between sources.
constexpr float kLeastIntensity = 1000.0f, kReachSquared = 81.0f, kSpacingSquared = 9.0f;
constexpr std::uint8_t kEntityMissile = 5, kLightSkip = 0x01;
constexpr std::uint32_t kTownPortal = 10, kRedPortal = 65;
constexpr std::uint8_t kWindow = 1, kDoorway = 2, kTorch = 3;

// The id of the core entity that owns the light, when the frame names one.
std::optional<std::uint32_t> owner_of(const HazeLight& light, const SceneState& scene) {
  // A spell's missile wins over the core light's owner. An index past this frame's light list
  // gives no owner instead of a read out of bounds.
  if (light.spell_owner) return light.spell_owner;
  if (light.game_light && *light.game_light < scene.lights.size()) return scene.lights[*light.game_light].owner;
  return std::nullopt;
}

}  // namespace

LocalFogConfig local_fog_config(std::optional<std::string_view> value) {
  if (!value) return {};
  std::string_view v = *value;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!v.empty() && space(v.front())) v.remove_prefix(1);
  while (!v.empty() && space(v.back())) v.remove_suffix(1);
  // Letters are lowered by hand for ASCII only, so the locale plays no part: " High " is trimmed
  // and lowered to "high" and gives 3 volumes of 24 steps.
  std::string lower(v);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "high") return {3, 24};
  if (lower == "off" || lower == "0") return {0, 0};
  return {};
}

LocalFogConfig local_fog_settings() {
  static const LocalFogConfig config = [] {
    const char* v = std::getenv("SKARVENDEL_LOCAL_FOG");
    return local_fog_config(v ? std::optional<std::string_view>(v) : std::nullopt);
  }();
  return config;
}

bool haze_active(const LocalFogConfig& config, const HostOptions* options, std::uint8_t render_mode,
                 const SceneState* scene) {
  if (config.max_volumes == 0) return false;
  // A reduced render upscaled by a filter leaves the haze off ("--upscale" says so).
  if (options && options->upscale != Upscaler::Native && options->render_scale < 1.0f) return false;
  // A true result guarantees that the scene is not null, and update_local_haze dereferences it on
  // that promise.
  return render_mode == 0 && scene && scene->in_game == 1 && scene->level_revision != 0;
}

float haze_ambient_intensity(bool rt_active) { return rt_active ? 0.15f : 0.0f; }

// The tests run from the most to the least specific: portal by owner, then environment spill, then
// warm game light. A light that passes none of them gets no haze.
std::optional<HazeCandidate> classify_haze_light(const HazeLight& light, const SceneState& scene, engine::Vec3 focus) {
  const float d = (light.position - focus).length_squared();
  // The comparisons are written negated so that a NaN intensity or distance is turned away too.
  if (!(light.intensity > kLeastIntensity) || !(d < kReachSquared)) return std::nullopt;
  HazeCandidate c{light.entity, light.position, HazeClass::Flame, 0, d};
  // Portals are tested first and keep the starting priority of 0, whatever markers the light also
  // carries.
  if (const auto owner = owner_of(light, scene)) {
    const bool portal = std::any_of(scene.entities.begin(), scene.entities.end(), [&](const HostEntity& e) {
      return e.id == *owner && e.kind == kEntityMissile && (e.type == kTownPortal || e.type == kRedPortal);
    });
    if (portal) {
      c.haze = HazeClass::Portal;
      return c;
    }
  }
  if (light.spill) {
    // A spill whose anchor is gone stops here and does not fall through to the game light test.
    if (!light.spill_anchor_kind) return std::nullopt;
    const std::uint8_t kind = *light.spill_anchor_kind;
    // Kinds from the torch upward become flames of priority 1. Windows and doorways become beams
    // of priority 0, and a kind below the window is a beam of priority 1.
    if (kind >= kTorch) {
      c.priority = 1;
    } else {
      c.haze = HazeClass::Beam;
      c.priority = kind == kWindow || kind == kDoorway ? 0 : 1;
    }
    return c;
  }
  if (light.game_light && *light.game_light < scene.lights.size()) {
    const HostLight& l = scene.lights[*light.game_light];
    // Warm game lights come last with priority 2, so they fill only the places that portals and
    // spills leave.
    if (!(l.owned & kLightSkip) && l.radius > 0 && l.red >= 161 && lights::is_warm(l)) {
      c.priority = 2;
      return c;
    }
  }
  return std::nullopt;
}

std::vector<HazeCandidate> select_haze_sources(std::vector<HazeCandidate> candidates, std::uint32_t max_volumes) {
  // Nearer sources win within a priority. The total order key keeps the comparison valid for every
  // float, and the entity bits settle equal distances, so the same candidates give the same order
  // each frame.
  std::stable_sort(candidates.begin(), candidates.end(), [](const HazeCandidate& a, const HazeCandidate& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    const auto da = total_order_key(a.distance_squared), db = total_order_key(b.distance_squared);
    if (da != db) return da < db;
    return a.source.bits < b.source.bits;
  });
  std::vector<HazeCandidate> chosen;
  for (const HazeCandidate& c : candidates) {
    if (chosen.size() >= max_volumes) break;
    // Only sources already taken crowd a candidate. With candidates in the order x = 0, 2, 4 on
    // one line, 2 is dropped as too near 0, yet 4 is taken because 2 never was. A gap of exactly 3
    // units counts as crowded.
    const bool crowded = std::any_of(chosen.begin(), chosen.end(), [&](const HazeCandidate& s) {
      return (s.position - c.position).length_squared() <= kSpacingSquared;
    });
    if (!crowded) chosen.push_back(c);
  }
  return chosen;
}

HazeVolumeShape haze_volume_shape(HazeClass haze) {
  HazeVolumeShape s;
  switch (haze) {
    case HazeClass::Portal:
      s.local = {{0, 0.08f, 0}, engine::Quat::identity(), {2.6f, 2.4f, 2.0f}};
      s.density_factor = 0.018f;
      s.scattering = 0.24f;
      s.asymmetry = 0.08f;
      break;
    case HazeClass::Flame:
      s.local = {{0, 0.38f, 0.12f}, engine::Quat::identity(), {1.45f, 2.2f, 1.45f}};
      s.density_factor = 0.062f;
      s.scattering = 0.3f;
      s.asymmetry = 0.08f;
      break;
    case HazeClass::Beam:
      // The rotation is 0.24 rad round x, as sin(0.12) = 0.1197, which dips the beam's +z end by
      // about 14 degrees.
      s.local = {{0, -0.48f, 1.35f}, {0.1197122f, 0, 0, 0.9928086f}, {1.25f, 1.3f, 3.2f}};
      s.density_factor = 0.055f;
      s.scattering = 0.38f;
      s.asymmetry = 0.28f;
      s.beam_texture = true;
      break;
  }
  return s;
}

}  // namespace skarvendel_host::app::atmosphere
