// The ReSTIR reservoir reuse in its CPU form: last frame's reservoir enters the temporal merge with its
// confidence capped, dropped when its light was despawned and renumbered when its light moved in the
// scene's light list (the translations the scene's light table keeps); a reset or a dissimilar
// surface lets the fresh reservoir through unchanged; a stored-radiance sample whose shift Jacobian
// leaves [1/8, 8] is never taken by the other surface; a directly seen emitter is black from behind.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "varnel/realtime/restir.hpp"
#include "varnel/scene/binder/lights.hpp"

namespace {

using namespace varnel::realtime;
using engine::Vec2;
using engine::Vec3;
using engine::Vec4;
namespace sampling = varnel::scene::sampling;
namespace lights = varnel::scene::binder::lights;

varnel::scene::brdf::ResolvedMaterial grey() {
  varnel::scene::brdf::ResolvedMaterial m;
  m.base_color = {0.5f, 0.5f, 0.5f};
  m.perceptual_roughness = 0.8f;
  m.roughness = 0.64f;
  m.reflectance = 0.5f;
  return m;
}

// One emitter point (light 0) above the floor y = -1 and a clear view everywhere.
restir::MergeScene open_scene() {
  restir::MergeScene s;
  s.resolve_light = [](sampling::LightSample l) {
    sampling::ResolvedLightSample r;
    if ((l.light_id >> 16u) != 0) return r;
    r.world_position = {2, 1, 0, 1};
    r.world_normal = Vec3{-1, -1, 0}.normalize_or_zero();
    r.radiance = {4, 4, 4};
    r.inverse_pdf = 1;
    return r;
  };
  s.light_source_count = 1;
  s.visibility = [](Vec3, Vec4, bool) { return 1.0f; };
  s.dfg = [](float pr, float nv) { return Vec2{1.0f - 0.3f * pr, 0.05f + 0.1f * nv}; };
  s.camera_position = {0.3f, 2.0f, 0.4f};
  return s;
}

restir::NeighborInfo surface_at(Vec3 p, Reservoir r) {
  restir::NeighborInfo n;
  n.reservoir = r;
  n.world_position = p;
  n.world_normal = {0, 1, 0};
  n.material = grey();
  return n;
}

Reservoir light_reference(std::uint32_t light, std::uint32_t triangle, float confidence, float weight) {
  Reservoir r;
  r.light_sample = {(light << 16u) | triangle, 77u};
  r.confidence_weight = confidence;
  r.unbiased_contribution_weight = weight;
  return r;
}

Reservoir stored_radiance(Vec3 point, Vec3 normal, Vec3 radiance, float confidence, float weight,
                          std::uint32_t seed = 0) {
  Reservoir r;
  r.sample_point_world_position[0] = point.x, r.sample_point_world_position[1] = point.y;
  r.sample_point_world_position[2] = point.z;
  const auto e = mirror::octahedral_encode({normal.x, normal.y, normal.z});
  r.sample_point_world_normal[0] = e.x, r.sample_point_world_normal[1] = e.y;
  r.radiance[0] = radiance.x, r.radiance[1] = radiance.y, r.radiance[2] = radiance.z;
  r.confidence_weight = confidence;
  r.unbiased_contribution_weight = weight;
  r.light_sample = {NULL_LIGHT_ID, seed};
  return r;
}

bool same_bytes(const Reservoir& a, const Reservoir& b) { return std::memcmp(&a, &b, sizeof(Reservoir)) == 0; }

TEST(RestirMerge, HistoryEntersCappedAndAResetOrADissimilarSurfaceLetsTheFreshReservoirThrough) {
  const auto scene = open_scene();
  const std::vector<std::uint32_t> identity{0};
  const Reservoir fresh = light_reference(0, 3, 1, 0.7f);
  const auto canonical = surface_at({0, -1, 0}, fresh);
  const auto previous = surface_at({0.05f, -1, 0}, {});
  const Reservoir history = light_reference(0, 3, 40, 0.6f);
  struct Case {
    bool reset, dissimilar;
    float loaded_confidence;
  } cases[] = {{false, false, 8}, {true, false, 0}, {false, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "reset " << c.reset << ", dissimilar " << c.dissimilar);
    const auto neighbour = restir::load_temporal_reservoir(c.reset, c.dissimilar, history, previous, identity, 8.0f);
    EXPECT_EQ(neighbour.reservoir.confidence_weight, c.loaded_confidence);
    std::uint32_t rng = 5;
    const auto merged = restir::merge_reservoirs(scene, canonical, neighbour, scene.camera_position, false, rng);
    if (c.loaded_confidence == 0) {
      EXPECT_TRUE(same_bytes(merged.merged, fresh)) << "the fresh reservoir is changed by an empty neighbour";
      EXPECT_EQ(rng, 5u) << "an empty neighbour draws nothing";
      EXPECT_GT(merged.radiance.x, 0.0f);
      EXPECT_EQ(merged.sample_position, (Vec4{2, 1, 0, 1}));
    } else {
      EXPECT_EQ(merged.merged.confidence_weight, 9.0f) << "confidence 40 enters the merge as the cap, 8";
      EXPECT_GT(merged.merged.unbiased_contribution_weight, 0.0f);
    }
  }
}

TEST(RestirMerge, ADespawnedLightsReferenceIsDroppedAndAMovedOneRenumbered) {
  // Three emitters; the first is despawned, so the third takes its id.
  lights::SceneLights table;
  const auto key = [](std::uint32_t i) {
    return lights::LightKey{lights::LightKind::EmissiveMesh, ecs::Entity::from_parts(i, 1)};
  };
  for (std::uint32_t i = 0; i < 3; ++i) table.set_light_source(key(i), 2, i);
  table.update_lights({});
  table.advance_light_frame(false);
  table.remove_light_source(key(0));
  table.update_lights({});
  const auto& translations = table.previous_frame_light_id_translations().elements();

  struct Case {
    std::uint32_t light_id, want;  // the history's id and the id the merge sees (NULL: dropped)
  } cases[] = {
      {(0u << 16u) | 7u, NULL_LIGHT_ID},     // despawned
      {(2u << 16u) | 5u, (0u << 16u) | 5u},  // moved from 2 to 0, same triangle
      {(1u << 16u) | 9u, (1u << 16u) | 9u},  // unchanged
      {(9u << 16u) | 1u, NULL_LIGHT_ID},     // past the table: dropped, never read
      {NULL_LIGHT_ID, NULL_LIGHT_ID},        // stored radiance is not a light reference
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "light id 0x" << c.light_id);
    Reservoir history = c.light_id == NULL_LIGHT_ID ? stored_radiance({0, 1, 0}, {0, -1, 0}, {1, 1, 1}, 3, 1)
                                                    : light_reference(c.light_id >> 16u, c.light_id & 0xFFFFu, 3, 1);
    const auto got = restir::history_reservoir(history, translations, 8.0f);
    EXPECT_EQ(got.light_sample.light_id, c.want);
    if (c.want == NULL_LIGHT_ID && c.light_id != NULL_LIGHT_ID) {
      EXPECT_TRUE(same_bytes(got, restir::empty_reservoir()));
    } else {
      EXPECT_EQ(got.light_sample.seed, history.light_sample.seed);
      EXPECT_EQ(got.confidence_weight, 3.0f);
    }
  }
}

TEST(RestirMerge, AStoredRadianceSampleWhoseJacobianLeavesTheLimitsIsNeverTaken) {
  const auto scene = open_scene();
  // The other surface's sample is the point S straight above both surfaces, facing down: the shift's
  // Jacobian is (distance of the other to S)^2 / (distance of the canonical to S)^2.
  const Vec3 s{0, 0, 0}, down{0, -1, 0};
  struct Case {
    float other_distance, canonical_distance;
    bool ever_taken;
  } cases[] = {{1.0f, std::sqrt(10.0f), false},  // J = 0.1
               {3.0f, 1.0f, false},              // J = 9
               {std::sqrt(2.0f), 1.0f, true},    // J = 2
               {1.0f, std::sqrt(7.0f), true}};   // J = 1/7
  for (const auto& c : cases) {
    const float j = restir::jacobian({0, -c.canonical_distance, 0}, {0, -c.other_distance, 0}, s, down);
    SCOPED_TRACE(testing::Message() << "Jacobian " << j);
    const auto canonical = surface_at({0, -c.canonical_distance, 0}, light_reference(0, 0, 1, 0.5f));
    const auto other = surface_at({0, -c.other_distance, 0}, stored_radiance(s, down, {3, 3, 3}, 4, 1));
    for (bool spatial : {false, true}) {
      int taken = 0;
      for (std::uint32_t k = 0; k < 2000; ++k) {
        std::uint32_t rng = k * 7919u;
        const auto m = restir::merge_reservoirs(scene, canonical, other, scene.camera_position, spatial, rng);
        if (m.merged.light_sample.light_id == NULL_LIGHT_ID) ++taken;
        EXPECT_EQ(m.merged.confidence_weight, 5.0f);
      }
      EXPECT_EQ(taken > 0, c.ever_taken) << (spatial ? "spatial" : "temporal") << " form: taken " << taken;
    }
  }
  EXPECT_EQ(restir::limited_jacobian(0.125f), 0.125f);
  EXPECT_EQ(restir::limited_jacobian(8.0f), 8.0f);
  EXPECT_EQ(restir::limited_jacobian(0.1f), 0.0f);
  EXPECT_EQ(restir::limited_jacobian(9.0f), 0.0f);
  // A receiver behind the sample point's surface gives no finite shift.
  EXPECT_EQ(restir::jacobian({0, 1, 0}, {0, -1, 0}, s, down), 0.0f);
}

TEST(RestirMerge, TheSpatialFormKeepsACanonicalShareAndTestsTheOtherSurfaceInThisFrame) {
  // Visibility: the previous frame's scene blocks everything, the current one nothing.
  auto scene = open_scene();
  std::vector<bool> asked_previous;
  scene.visibility = [&](Vec3, Vec4, bool previous) {
    asked_previous.push_back(previous);
    return previous ? 0.0f : 1.0f;
  };
  const auto canonical = surface_at({0, -1, 0}, light_reference(0, 0, 1, 0.5f));
  const auto other = surface_at({0.4f, -1, 0.1f}, light_reference(0, 1, 3, 0.8f));
  for (bool spatial : {false, true}) {
    asked_previous.clear();
    std::uint32_t rng = 11;
    const auto m = restir::merge_reservoirs(scene, canonical, other, scene.camera_position, spatial, rng);
    ASSERT_EQ(asked_previous.size(), 2u);
    EXPECT_FALSE(asked_previous[0]) << "the other sample at the canonical surface is tested in this frame";
    EXPECT_EQ(asked_previous[1], !spatial) << "the canonical sample at the other surface";
    EXPECT_EQ(m.merged.confidence_weight, 4.0f);
    EXPECT_GT(m.merged.unbiased_contribution_weight, 0.0f);
  }
  // Both weights zero: the canonical sample with weight 0.
  const auto dark = surface_at({0, -1, 0}, light_reference(0, 0, 1, 0.0f));
  const auto dark_other = surface_at({0.4f, -1, 0.1f}, light_reference(0, 1, 3, 0.0f));
  std::uint32_t rng = 3;
  const auto m = restir::merge_reservoirs(scene, dark, dark_other, scene.camera_position, true, rng);
  EXPECT_EQ(m.merged.light_sample, dark.reservoir.light_sample);
  EXPECT_EQ(m.merged.unbiased_contribution_weight, 0.0f);
}

// The light moved since last frame: the temporal form's cross term at the other (last frame's) surface
// aims at where the light stood then, and the spatial form's at where it stands now; without a
// previous-frame resolution the current place serves.
TEST(RestirMerge, TheTemporalCrossTermAimsAtWhereTheEmitterStoodLastFrame) {
  auto scene = open_scene();
  const Vec4 now{2, 1, 0, 1}, before{2, 1.2f, 0, 1};
  scene.resolve_light_previous_frame = [&](sampling::LightSample l) {
    auto r = scene.resolve_light(l);
    r.world_position = before;
    return r;
  };
  std::vector<Vec4> aimed_at_other;
  scene.visibility = [&](Vec3 origin, Vec4 p, bool) {
    if (origin.x > 0.2f) aimed_at_other.push_back(p);  // rays from the other surface (x 0.4)
    return 1.0f;
  };
  const auto canonical = surface_at({0, -1, 0}, light_reference(0, 0, 1, 0.5f));
  const auto other = surface_at({0.4f, -1, 0.1f}, light_reference(0, 1, 3, 0.8f));
  const auto aim = [&](bool spatial) {
    aimed_at_other.clear();
    std::uint32_t rng = 11;
    restir::merge_reservoirs(scene, canonical, other, scene.camera_position, spatial, rng);
    return aimed_at_other;
  };
  EXPECT_EQ(aim(false), std::vector<Vec4>{before});
  EXPECT_EQ(aim(true), std::vector<Vec4>{now});
  scene.resolve_light_previous_frame = nullptr;
  EXPECT_EQ(aim(false), std::vector<Vec4>{now});
}

TEST(RestirMerge, ADirectlySeenEmitterIsBlackFromBehindAndTheNeighbourPicksStayOnTheScreen) {
  const auto scene = open_scene();
  const float area_pdf = 0.25f;
  // An emitter point at y = 0 above the surface at y = -1: facing up the surface sees its back, facing
  // down its front.
  const auto emitter = [&](Vec3 normal, std::uint32_t seed) {
    return stored_radiance({0, 0, 0}, normal, {2, 2, 2}, 1, 1, seed);
  };
  const std::uint32_t seed = std::bit_cast<std::uint32_t>(area_pdf);
  const Vec3 p{0.2f, -1, 0}, up{0, 1, 0};
  const Vec3 wo = (scene.camera_position - p).normalize_or_zero();
  const auto dfg = scene.dfg(0.8f, std::max(up.dot(wo), 0.0001f));
  const auto target = [&](const Reservoir& r) {
    return restir::reservoir_contribution(scene, r, {}, p, up, wo, grey(), dfg).target_function;
  };
  EXPECT_EQ(target(emitter(up, seed)), 0.0f);
  EXPECT_GT(target(emitter(-up, seed)), 0.0f);
  // Without the seed the same point is plain stored radiance, lit from both sides.
  EXPECT_GT(target(emitter(up, 0)), 0.0f);

  // Reprojection off the screen falls back to the pixel itself before the permutation; every spatial
  // try lies on the screen within the radius.
  const mirror::IVec2 size{64, 32};
  std::uint32_t state = 1234u;
  const std::uint32_t permutation = sampling::rand_u(state);
  EXPECT_EQ(restir::temporal_history_pixel({5, 5}, {0.5f, 0.0f}, size, 1234u),
            mirror::permute_pixel({5, 5}, permutation, size));
  EXPECT_EQ(restir::temporal_history_pixel({5, 5}, {-2.0f / 64.0f, 1.0f / 32.0f}, size, 1234u),
            mirror::permute_pixel({7, 4}, permutation, size));
  std::uint32_t rng = 99;
  for (int k = 0; k < 500; ++k) {
    const auto q = restir::spatial_candidate_pixel({2, 30}, size, rng);
    ASSERT_TRUE(q.x >= 0 && q.y >= 0 && q.x < size.x && q.y < size.y);
    ASSERT_LE(std::hypot(float(q.x - 2), float(q.y - 30)), restir::SPATIAL_REUSE_RADIUS_PIXELS + 1.5f);
  }
}

}  // namespace
