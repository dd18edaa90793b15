// The anchor lights' point lights and the order in which candidate anchor lights enter the budget.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/world/lights/light_order.hpp"
#include "nerith_look/light_weighting.hpp"

namespace skarvendel_host::app::lights {
namespace {

using engine::Vec3;

// A transform that moves without turning or scaling, so an offset along its axes is simply added
// to the position.
engine::Affine3 at(Vec3 t) { return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, t}; }

// Builds a candidate without a town well part, so its light comes from the description alone. The
// index matters to the tests, because ties in the ranking are settled by entity.
CandidateLight anchor(std::uint32_t index, std::uint8_t kind, Vec3 where, std::array<float, 3> colour = {1, 1, 1},
                      float size = 2.0f) {
  return {ecs::Entity::from_parts(index, 1), {colour, size, kind}, at(where), std::nullopt};
}

TEST(AnchorLights, LumensAndRangeByKind) {
  struct Case {
    std::uint8_t kind;
    std::array<float, 3> colour;
    float size;
    bool dim;
    float lumens, range;
  };
  // The plain ranges are 0.9 times the size, held between 0.5 and 5.8: size 2 gives 1.8 and size 3
  // gives 2.7, while 0.1 would give 0.09 and is raised to 0.5, and 100 would give 90 and is cut to
  // 5.8. For kind 0 the size leaves the lumens at 12000.
  const Case cases[] = {
      {0, {1, 1, 1}, 2, false, 12000, 1.8f},       {1, {1, 1, 1}, 2, false, 28000, 1.8f},
      {1, {0.9f, 0.2f, 0}, 2, false, 84000, 2.3f},  // a red flame: three times, reaching further
      {1, {0.8f, 0.2f, 0}, 2, false, 28000, 1.8f},  // red must exceed 0.8
      {2, {1, 1, 1}, 2, false, 60000, 1.8f},       {3, {1, 1, 1}, 2, true, 26000, 1.8f},
      {3, {1, 1, 1}, 2, false, 36000, 1.8f},       {4, {1, 1, 1}, 3, false, 9900, 2.7f},
      {5, {1, 1, 1}, 2, false, 5000, 1.8f},        {0, {1, 1, 1}, 0.1f, false, 12000, 0.5f},
      {0, {1, 1, 1}, 100, false, 12000, 5.8f},
  };
  for (const Case& c : cases) {
    // The description takes colour, size and kind in that order, unlike the case's own fields.
    const engine::PointLight p = anchor_point_light({c.colour, c.size, c.kind}, c.dim);
    EXPECT_FLOAT_EQ(p.intensity, c.lumens) << int{c.kind};
    EXPECT_FLOAT_EQ(p.range, c.range) << int{c.kind};
    EXPECT_EQ(p.radius, 0.15f);
    EXPECT_FALSE(p.shadows_enabled);
    EXPECT_EQ(p.shadow_depth_bias, 0.08f);
    EXPECT_EQ(p.shadow_normal_bias, 0.6f);
    EXPECT_EQ(p.shadow_map_near_z, 0.1f);
  }
  // The first number picks the light, 0 for the well's own and 1 for the paving bounce. The second
  // is the height, which moves the light and is tested through its position further down.
  const engine::PointLight primary = town_well_point_light({0, 1.5f});
  EXPECT_EQ(primary.intensity, 65000.0f);
  EXPECT_EQ(primary.range, 4.4f);
  EXPECT_EQ(primary.radius, 0.12f);
  EXPECT_EQ(primary.color, engine::Color::srgb(0.18f, 0.58f, 1.0f));
  const engine::PointLight bounce = town_well_point_light({1, 0});
  EXPECT_EQ(bounce.intensity, 20000.0f);
  EXPECT_EQ(bounce.range, 2.6f);
  EXPECT_EQ(bounce.radius, 0.3f);
  EXPECT_EQ(bounce.color, engine::Color::srgb(0.34f, 0.65f, 1.0f));
}

TEST(AnchorLights, KindFactorsAndTheRankingOrder) {
  EXPECT_EQ(light_kind_factor(0), 1.0f);
  EXPECT_EQ(light_kind_factor(1), 1.35f);
  EXPECT_EQ(light_kind_factor(2), 1.5f);
  EXPECT_EQ(light_kind_factor(5), 1.0f);
  const ecs::Entity a = ecs::Entity::from_parts(1, 1), b = ecs::Entity::from_parts(2, 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(compare_light_candidates(2, b, 1, a));
  EXPECT_TRUE(compare_light_candidates(1, a, 1, b)) << "equal scores: the lower entity first";
  EXPECT_FALSE(compare_light_candidates(1, b, 1, a));
  // Under an ordinary comparison the two zeros would tie and the lower entity, a, would win. A NaN
  // would be neither above nor below anything, which breaks the strict ordering that sorting
  // relies on.
  EXPECT_TRUE(compare_light_candidates(0.0f, b, -0.0f, a)) << "total order: +0 above -0";
  EXPECT_TRUE(compare_light_candidates(nan, b, 1e30f, a)) << "total order: a positive NaN above every number";
}

TEST(AnchorLights, CandidatesOrderedByImportanceKindAndPreference) {
  const Vec3 viewer{0, 0, 0};
  // Entity 7 is listed before entity 3 on purpose. Both are equally far from the viewer with the
  // same description, so only the entity rule can put 3 first.
  std::vector<CandidateLight> lights = {
      anchor(7, 0, {1, 0, 0}),
      anchor(3, 0, {-1, 0, 0}),  // the same score as entity 7: entity order
      anchor(5, 2, {0, 0, 1}),   // kind 2, preferred
      anchor(9, 1, {0, 1, 0}),
  };
  lights.push_back({ecs::Entity::from_parts(11, 1), {{1, 1, 1}, 1, 0}, at({0, 0, 3}), v2a_env::TownWellLight{0, 2}});
  lights.push_back({ecs::Entity::from_parts(12, 1), {{1, 1, 1}, 1, 2}, at({0, 0, 3}), v2a_env::TownWellLight{1, 0}});
  // The preferred set holds whole entity bits, index and generation together, so an index alone
  // would not match.
  const std::unordered_set<std::uint64_t> preferred = {ecs::Entity::from_parts(5, 1).bits};
  const auto ordered = order_candidate_lights(lights, viewer, preferred, false);
  ASSERT_EQ(ordered.size(), lights.size());

  // Kind 0 has factor 1 and entity 7 is not preferred, so its score must equal the bare importance
  // exactly.
  const float plain =
      nerith_look::light_importance_at(anchor_point_light(lights[0].description, false), {1, 0, 0}, viewer);
  const float kind2 =
      nerith_look::light_importance_at(anchor_point_light(lights[2].description, false), {0, 0, 1}, viewer);
  float score_of_5 = 0, score_of_7 = 0, score_of_12 = 0;
  for (const OrderedLight& o : ordered) {
    if (o.entity.index() == 5) score_of_5 = o.score;
    if (o.entity.index() == 7) score_of_7 = o.score;
    if (o.entity.index() == 12) score_of_12 = o.score;
  }
  EXPECT_EQ(score_of_7, plain);
  EXPECT_FLOAT_EQ(score_of_5, kind2 * 2.25f) << "a preferred kind-2 light: 1.5 x 1.5";
  // The paving bounce hangs 1.9, 0.7, 1.3 along the transform's axes and takes its description's kind factor.
  const float bounce =
      nerith_look::light_importance_at(town_well_point_light({1, 0}), {1.9f, 0.7f, 4.3f}, viewer) * 1.5f;
  EXPECT_EQ(score_of_12, bounce);
  EXPECT_EQ(candidate_light_position(lights[4]), (Vec3{0, 2, 3})) << "the well's own light: its height up the Y axis";

  // Checking neighbours is enough: if each light ranks before the next, the whole list is in
  // order.
  for (std::size_t i = 1; i < ordered.size(); ++i)
    EXPECT_TRUE(
        compare_light_candidates(ordered[i - 1].score, ordered[i - 1].entity, ordered[i].score, ordered[i].entity));
  std::size_t at3 = 0, at7 = 0;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (ordered[i].entity.index() == 3) at3 = i;
    if (ordered[i].entity.index() == 7) at7 = i;
  }
  EXPECT_EQ(at7, at3 + 1) << "equal scores keep entity order";
  EXPECT_TRUE(order_candidate_lights({}, viewer, preferred, false).empty());
}

}  // namespace
}  // namespace skarvendel_host::app::lights
