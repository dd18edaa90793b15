/*
 * Converts core lights into engine point lights and gives the budgets numbers to rank them by. A
 * game light is mapped with the frame's MappingContext, then score_game_light weighs the mapped
 * result at light_position, so a change to a cap or height also shifts the ranking. Spell spills
 * skip that mapping and are built from a table indexed by missile class. Nothing here keeps state
 * between calls; flicker and fades follow from the ticks passed in.
 */
#include "app/world/lights/light_mapping.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/world/lights/light_order.hpp"
#include "nerith_look/light_weighting.hpp"
#include "app/world/scene_routines/scene_routines.hpp"
#include "app/frame/scene_state.hpp"

namespace skarvendel_host::app::lights {

namespace {

bool unowned_or_object(const HostLight& light) { return light.owner == 0 || owner_kind(light.owner) == kOwnerObject; }

engine::Color srgb(const float (&c)[3]) { return engine::Color::srgb(c[0], c[1], c[2]); }

}  // namespace

std::optional<std::uint8_t> missile_light_class(std::uint32_t missile_type) {
  switch (missile_type) {
    case 1:
    case 2:
    case 5:
    case 6:
    case 9:
    case 14:
    case 21:
    case 27:
    case 29:
    case 36:
    case 48:
    case 61:
    case 64:
    case 66:
    case 67:
    case 72:
    case 74:
    case 81:
    case 88:
    case 89:
    case 92:
    case 94:
    case 98:
    case 100:
    case 101:
    case 103:
    case 104:
    case 107: return 0;
    case 4:
    case 8:
    case 11:
    case 12:
    case 15:
    case 23:
    case 42:
    case 52:
    case 56:
    case 70:
    case 75:
    case 76:
    case 84:
    case 90:
    case 91:
    case 99:
    case 102:
    case 105:
    case 106: return 1;
    case 57:
    case 58:
    case 59: return 2;
    case 53:
    case 62:
    case 77: return 3;
    case 13:
    case 26:
    case 34:
    case 63:
    case 68:
    case 69:
    case 78:
    case 79: return 4;
    case 10: return 5;
    case 65: return 6;
    default: return std::nullopt;
  }
}

// The OR only works while the identity key stays below bit 48. The second light of one owner has
// ordinal 1, so its key is the owner's key plus 2^48.
std::vector<std::uint64_t> light_keys(std::span<const HostLight> lights) {
  std::vector<std::uint64_t> keys;
  keys.reserve(lights.size());
  for (const scene_routines::LightIdentity& id : scene_routines::light_identity_keys(lights))
    keys.push_back(id.key | (std::uint64_t{id.occurrence} << 48));
  return keys;
}

// With red at 255, green may be at most 219: 219 + 35 = 254 passes, 220 does not.
bool is_warm(const HostLight& light) { return int{light.green} + 35 < int{light.red} && light.green > light.blue; }

// The first matching branch wins, so a warm object light gets 1.7 even when kLightOwned is set.
// The height is only ever raised: a missile light at 0.2 moves to 0.6, one at 3.0 stays there.
engine::Vec3 light_position(const HostLight& light) {
  float least = 1.2f;
  if (unowned_or_object(light) && is_warm(light))
    least = 1.7f;
  else if (light.owner != 0 && owner_kind(light.owner) == kOwnerMissile)
    least = 0.6f;
  else if (light.owned & kLightOwned)
    least = 2.6f;
  return {light.x, std::max(light.height, least), light.z};
}

// The amplitudes add up to 0.07, so the factor stays within 0.93..1.07 and can't turn a light off.
double flicker_wave(double t, double seed) {
  return 1.0 + 0.045 * std::sin(7.3 * t + seed) + 0.025 * std::sin(2.7 * seed + 17.1 * t);
}

// Twenty ticks make one second of wave time. The seed takes the low 12 bits after folding the
// upper half of the key in; the ordinal lands at bit 16 and up, so lights of one owner flicker in
// step.
float flicker_factor(std::uint64_t key, std::uint32_t tick) {
  return static_cast<float>(flicker_wave(tick * 0.05, static_cast<double>(((key >> 32) ^ key) & 0xFFF) * 0.618034));
}

MappingContext MappingContext::of(const SceneState& scene) {
  MappingContext c;
  // Type 0 alone doesn't mean town: with level_revision at 0 the flag stays false.
  c.town = scene.level_type == 0 && scene.level_revision != 0;
  // emplace keeps the first entry if an entity id occurs twice.
  for (const HostEntity& e : scene.entities)
    if (e.kind == kEntityMissile) c.missile_types.emplace(e.id, e.type);
  return c;
}

// Works in stages whose order matters: base brightness, then missile class, decorative, and last
// the warm cap. A missile with a class returns before the decorative test, and a decorative light
// discards the base brightness, curve and scale.
engine::PointLight point_light_for_core_light(const HostLight& light, const MappingContext& context, bool allow_shadows,
                                              const look::LightCurve* curve, float scale) {
  engine::PointLight p;
  // A NaN, infinite, zero or negative radius gives a dark light with a small positive range. The
  // stages below still run, so a decorative light with such a radius shines all the same.
  if (!(std::isfinite(light.radius) && light.radius > 0.0f)) {
    p.color = engine::Color::white();
    p.intensity = 0.0f;
    p.range = 0.1f;
    p.radius = 0.0f;
    p.shadows_enabled = false;
  } else {
    // Brightness stops growing at radius 16 while range keeps following r1. On the plain mapping
    // at scale 1, radius 20 gives 12000 * 256 = 3072000 lumens and range 26.
    const float r1 = std::max(light.radius, 1.0f);
    const float c = std::min(r1, 16.0f);
    const float s[3] = {light.red / 255.0f, light.green / 255.0f, light.blue / 255.0f};
    p.radius = 0.05f;
    if (curve == nullptr) {
      p.color = srgb(s);
      p.intensity = scale * 12000.0f * c * c;
      p.range = r1 * 1.3f;
      p.shadows_enabled = allow_shadows && p.intensity > 0.0f;
    } else {
      float i = std::pow(c, curve->exponent) * std::max(curve->scale, 0.0f);
      // A cap of 0 or less means no cap. The scale comes after it, so a scale above 1 can exceed
      // max_intensity.
      if (curve->max_intensity > 0.0f) i = std::min(i, curve->max_intensity);
      p.intensity = scale * i;
      const float t = std::clamp(curve->warmth, 0.0f, 1.0f);
      float blended[3];
      for (int k = 0; k < 3; ++k) blended[k] = s[k] + t * (curve->warm_color[k] - s[k]);
      p.color = srgb(blended);
      p.range = std::max(curve->range_scale, 0.0f) * r1;
      if (curve->max_range > 0.0f) p.range = std::min(p.range, curve->max_range);
      p.shadows_enabled = allow_shadows && curve->shadows && p.intensity > 0.0f;
    }
  }
  // Owner 0 means unowned and must not match an entity. The class replaces colour and radius but
  // only lowers the rest: a plain radius 5 light of class 0 drops from 300000 to 120000 lumens and
  // from range 6.5 to 4.
  if (const auto it = context.missile_types.find(light.owner); light.owner != 0 && it != context.missile_types.end()) {
    if (const auto cls = missile_light_class(it->second)) {
      const MissileClass& m = kMissileClasses[*cls];
      p.color = srgb(m.color);
      p.radius = m.radius;
      p.intensity = std::min(p.intensity, m.intensity_cap);
      p.range = std::min(p.range, m.range_cap);
      return p;
    }
  }
  if (light.owned & kLightDecorative) {
    // clamp would pass NaN through, hence the separate test. Radius 3 gives 18000 lumens and range
    // 3.
    const float e = std::isnan(light.radius) ? 1.0f : std::clamp(light.radius, 1.0f, 9.0f);
    p.intensity = 2000.0f * e * e;
    p.range = e;
    p.radius = 0.12f;
    p.shadows_enabled = false;
    return p;
  }
  // Owner 0 also reads as kind 0, so it is tested first; unowned and object lights go on to the
  // warm cap.
  if (light.owner != 0 && owner_kind(light.owner) != kOwnerObject) return p;
  if (is_warm(light)) {
    p.intensity = std::min(p.intensity, context.town ? 36000.0f : 22000.0f);
    p.range = std::min(p.range, 3.8f);
    p.radius = 0.12f;
  }
  return p;
}

// Walks the scene's entities on each call; for many lights of one frame, build the context once
// and use the other overload.
engine::PointLight point_light_for_core_light(const HostLight& light, const SceneState& scene, bool allow_shadows,
                                              const look::LightCurve* curve, float scale) {
  return point_light_for_core_light(light, MappingContext::of(scene), allow_shadows, curve, scale);
}

std::optional<GameLightScore> score_game_light(std::size_t index, const HostLight& light,
                                               const engine::PointLight& mapped, engine::Vec3 focus, float reach,
                                               bool was_lit) {
  const engine::Vec3 at = light_position(light);
  float score = nerith_look::light_importance_at(mapped, at, focus);
  // The bonus for lights already lit keeps two near-equal lights from swapping places: a newcomer
  // needs more than 1.5 times the raw score.
  if (was_lit) score *= 1.5f;
  if (light.owned & kLightDecorative) reach += std::min(std::max(light.radius, 0.0f), 9.0f);
  const engine::Vec3 d = at - focus;
  // Written as negated comparisons so that a NaN score or distance is rejected too. A light
  // exactly at the reach is out.
  if (!(score > 0.0f) || !(d.dot(d) < reach * reach)) return std::nullopt;
  return GameLightScore{score, index};
}

std::optional<LightCandidate> score_light_candidate(const LightCandidateInput& input, engine::Vec3 focus) {
  // Visibility that has not been computed yet counts as visible.
  if ((input.computed_visible && !*input.computed_visible) || input.declared_hidden || input.light == nullptr)
    return std::nullopt;
  // With several flags set, the lowest class wins. The class is returned beside the score and does
  // not change it.
  const std::uint8_t cls = input.hero_light ? 0 : input.spell_light ? 1 : input.environment_spill ? 2 : 3;
  float factor = 1.0f;
  std::uint64_t group = 0;
  if (input.environment_spill && input.anchor_kind) {
    factor = light_kind_factor(*input.anchor_kind);
    group = input.anchor_group;
  }
  const float score = nerith_look::light_importance_at(*input.light, input.position, focus) * factor;
  if (!(score > 0.0f)) return std::nullopt;
  return LightCandidate{input.entity, group, score, cls};
}

namespace {
struct SpellShape {
  float lumens, range, radius, depth;
  std::uint32_t period, linger, fade_in;  // fade_in 0: none
};
// Lumens, range and radius equal the caps and radius in kMissileClasses, and linger repeats
// kLinger in spell_linger_ticks, so change them together. Period and linger are divisors and must
// not be 0.
constexpr SpellShape kSpellShapes[7] = {
    {120000, 4.0f, 0.12f, 0.08f, 11, 4, 2}, {170000, 4.8f, 0.12f, 0.22f, 3, 2, 0},
    {42000, 3.1f, 0.12f, 0.15f, 32, 8, 4},  {150000, 4.4f, 0.12f, 0.05f, 20, 5, 2},
    {65000, 3.6f, 0.12f, 0.1f, 17, 6, 3},   {85000, 4.8f, 0.24f, 0.025f, 40, 6, 5},
    {108000, 4.5f, 0.24f, 0.1f, 29, 7, 4},
};
}  // namespace

std::uint32_t spell_linger_ticks(std::uint8_t light_class) {
  static constexpr std::uint32_t kLinger[7] = {4, 2, 8, 5, 6, 6, 7};
  return kLinger[std::min<std::uint8_t>(light_class, 6)];
}

engine::PointLight spell_light(std::uint8_t light_class, std::uint32_t age, std::uint32_t since) {
  const std::uint8_t cls = std::min<std::uint8_t>(light_class, 6);
  const SpellShape& shape = kSpellShapes[cls];
  const float fade_in = shape.fade_in == 0 ? 1.0f : std::min((age + 1.0f) / shape.fade_in, 1.0f);
  // Squared below, so the light drops quickly: with linger 4, one tick after the missile leaves
  // 0.75 * 0.75 = 0.5625. It reaches 0 when since equals linger.
  const float fade_out = std::clamp(1.0f - static_cast<float>(since) / static_cast<float>(shape.linger), 0.0f, 1.0f);
  // Runs from 0 at age 0 to 1 at half the period. Class 2 at age 16 of 32 is dimmed by its depth
  // of 0.15, from 42000 to 35700 lumens.
  const float wave =
      0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(age % shape.period) / shape.period);
  engine::PointLight p;
  p.color = srgb(kMissileClasses[cls].color);
  p.intensity = fade_out * fade_out * fade_in * (1.0f - wave * shape.depth) * shape.lumens;
  p.range = shape.range;
  p.radius = shape.radius;
  p.shadows_enabled = false;
  return p;
}

}  // namespace skarvendel_host::app::lights
