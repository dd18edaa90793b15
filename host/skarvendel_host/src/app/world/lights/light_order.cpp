/*
 * Builds point lights for level art anchors and the town well, and sorts candidates by their
 * importance to the viewer. order_candidate_lights scores the same light that
 * candidate_point_light returns, at the place candidate_light_position gives, so brightness, range
 * and position all feed the ranking.
 */
#include "app/world/lights/light_order.hpp"

#include <algorithm>

#include "app/frame/float_order.hpp"
#include "nerith_look/light_weighting.hpp"

namespace skarvendel_host::app::lights {

engine::PointLight anchor_point_light(const v2a_env::EnvironmentLightAnchor& anchor, bool kind3_dim) {
  engine::PointLight light;
  light.shadows_enabled = false;
  const auto& c = anchor.color;
  light.color = engine::Color::srgb(c[0], c[1], c[2]);
  light.radius = 0.15f;
  const float size = anchor.size;
  // Kind 1 takes the default 28000 lumens in the switch; the tripling afterwards makes a red flame
  // 84000.
  const bool red_flame = anchor.kind == 1 && c[0] > 0.8f && c[1] < 0.3f;
  switch (anchor.kind) {
    case 0: light.intensity = 12000.0f; break;
    case 2: light.intensity = 60000.0f; break;
    case 3: light.intensity = kind3_dim ? 26000.0f : 36000.0f; break;
    case 4: light.intensity = 1100.0f * size * size; break;
    case 5: light.intensity = 1250.0f * size * size; break;
    default: light.intensity = 28000.0f; break;
  }
  if (red_flame) light.intensity *= 3.0f;
  // Size 4 reaches 3.6, or 4.6 as a red flame; size 10 stops at 5.8. Kinds 4 and 5 take their
  // lumens from the unclamped size.
  light.range = std::clamp(size * (red_flame ? 1.15f : 0.9f), 0.5f, 5.8f);
  return light;
}

engine::PointLight town_well_point_light(const v2a_env::TownWellLight& well) {
  engine::PointLight light;
  light.shadows_enabled = false;
  if (well.kind == 0) {
    light.color = engine::Color::srgb(0.18f, 0.58f, 1.0f);
    light.intensity = 65000.0f;
    light.range = 4.4f;
    light.radius = 0.12f;
  } else {
    // The paving bounce; its colour follows the kind's lowest bit.
    light.color = (well.kind & 1) ? engine::Color::srgb(0.34f, 0.65f, 1.0f) : engine::Color::srgb(0.18f, 0.58f, 1.0f);
    light.intensity = 20000.0f;
    light.range = 2.6f;
    light.radius = 0.3f;
  }
  return light;
}

float light_kind_factor(std::uint8_t kind) { return kind == 1 ? 1.35f : kind == 2 ? 1.5f : 1.0f; }

// Comparing total order keys keeps the sort's ordering strict even with NaN scores, which a plain
// float comparison would not. The entity tie-break makes equal scores sort the same way each time.
bool compare_light_candidates(float score_a, ecs::Entity a, float score_b, ecs::Entity b) {
  const std::int32_t ka = total_order_key(score_a), kb = total_order_key(score_b);
  if (ka != kb) return ka > kb;
  return a < b;
}

// The offset goes through the transform, so it turns and scales with the well.
engine::Vec3 candidate_light_position(const CandidateLight& light) {
  if (!light.well) return light.transform.translation;
  const engine::Vec3 offset =
      light.well->kind == 0 ? engine::Vec3{0, light.well->height, 0} : engine::Vec3{1.9f, 0.7f, 1.3f};
  return light.transform.transform_point(offset);
}

// A well entry replaces the anchor's light, yet the ranking still takes its kind factor from the
// description.
engine::PointLight candidate_point_light(const CandidateLight& light, bool kind3_dim) {
  return light.well ? town_well_point_light(*light.well) : anchor_point_light(light.description, kind3_dim);
}

std::vector<OrderedLight> order_candidate_lights(std::span<const CandidateLight> lights, engine::Vec3 viewer,
                                                 const std::unordered_set<std::uint64_t>& preferred, bool kind3_dim) {
  std::vector<OrderedLight> out;
  out.reserve(lights.size());
  // No candidate is dropped, not even at score 0; cutting the list is left to the caller. A
  // preferred light scoring 80 counts as 120 and passes one at 100.
  for (const CandidateLight& c : lights) {
    float score =
        nerith_look::light_importance_at(candidate_point_light(c, kind3_dim), candidate_light_position(c), viewer) *
        light_kind_factor(c.description.kind);
    if (preferred.contains(c.entity.bits)) score *= 1.5f;
    out.push_back({c.entity, score});
  }
  std::sort(out.begin(), out.end(), [](const OrderedLight& a, const OrderedLight& b) {
    return compare_light_candidates(a.score, a.entity, b.score, b.entity);
  });
  return out;
}

}  // namespace skarvendel_host::app::lights
