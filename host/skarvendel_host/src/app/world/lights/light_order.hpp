#pragma once
// The point lights of the level art's light anchors and the order in which candidate anchor lights enter
// the budget.
//   anchor_point_light      an anchor's light: its colour, radius 0.15, lumens by kind (kind 3 at 26000
//                           with `kind3_dim` set, else 36000; a red kind-1 flame three times as bright and
//                           reaching further), range clamped to 0.5..5.8 tiles; no shadows
//   town_well_point_light   the town well's own light (kind 0) or its bounce on the paving
//   light_kind_factor       how much an anchor's kind weighs in the ranking: 1.35 kind 1, 1.5 kind 2, else 1
//   compare_light_candidates  the ranking's order: higher score first (IEEE total order), then lower entity
//   order_candidate_lights  candidates scored as importance at the viewer x kind factor x preference (1.5
//                           for a preferred entity) and sorted by that order
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "app/assets/v2a_env/light_anchors.hpp"
#include "engine/engine.hpp"
#include "engine/pbr/light.hpp"

namespace skarvendel_host::app::lights {

engine::PointLight anchor_point_light(const v2a_env::EnvironmentLightAnchor& anchor, bool kind3_dim);
engine::PointLight town_well_point_light(const v2a_env::TownWellLight& well);
float light_kind_factor(std::uint8_t kind);
bool compare_light_candidates(float score_a, ecs::Entity a, float score_b, ecs::Entity b);

struct CandidateLight {
  ecs::Entity entity;
  v2a_env::EnvironmentLightAnchor description;
  engine::Affine3 transform;
  std::optional<v2a_env::TownWellLight> well;
};
struct OrderedLight {
  ecs::Entity entity;
  float score = 0;
};
// Where a candidate's light is scored: its transform's translation, the well light's own offset along the
// transform's axes.
engine::Vec3 candidate_light_position(const CandidateLight& light);
engine::PointLight candidate_point_light(const CandidateLight& light, bool kind3_dim);
std::vector<OrderedLight> order_candidate_lights(std::span<const CandidateLight> lights, engine::Vec3 viewer,
                                                 const std::unordered_set<std::uint64_t>& preferred, bool kind3_dim);

}  // namespace skarvendel_host::app::lights
