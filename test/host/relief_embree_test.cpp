// The raised ground's stones against Embree: rays cast straight down onto a patch that the terrain relief
// built meet its mesh where Embree meets the same triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_terrain/relief_scene.hpp"
#include "embree_scene.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::v2a_env::terrain {
namespace {

using v2a_env_art::LevelAnalysis;

// The highest point of the triangles straight above or below (x, z); none where no triangle covers it.
std::optional<float> top_height(const std::vector<std::array<float, 9>>& triangles, float x, float z) {
  // Stays empty until a triangle covers the point, so a hole in the stones is told apart from a
  // surface at height 0.
  std::optional<float> best;
  for (const auto& t : triangles) {
    const float ax = t[0], ay = t[1], az = t[2];
    const float e1x = t[3] - ax, e1y = t[4] - ay, e1z = t[5] - az;
    const float e2x = t[6] - ax, e2y = t[7] - ay, e2z = t[8] - az;
    // Solves (x, z) = a + s * e1 + u * e2 in plan view. With a at the origin, e1 = (2, 1, 0) and
    // e2 = (0, 3, 2), det is 4; the point (0.5, 0.5) gives s = u = 0.25 and a height of 0.25 * 1 +
    // 0.25 * 3 = 1.
    const double det = double(e1x) * e2z - double(e2x) * e1z;
    // A triangle that stands upright or has no area covers nothing in plan view, and dividing by
    // its det would blow up s and u.
    if (std::fabs(det) < 1e-12) continue;
    const double s = ((double(x) - ax) * e2z - (double(z) - az) * e2x) / det;
    const double u = ((double(z) - az) * e1x - (double(x) - ax) * e1z) / det;
    // Edges and corners count as covered, so a point on an edge shared by two triangles is found
    // in either.
    if (s < 0 || u < 0 || s + u > 1) continue;
    const auto h = static_cast<float>(ay + s * e1y + u * e2y);
    // Stones may overlap in plan; a ray from above meets the highest surface first, so that is the
    // one kept.
    if (!best || h > *best) best = h;
  }
  return best;
}

TEST(ReliefEmbree, DownwardRaysMeetThePatchWhereEmbreeDoes) {
  // Cleared so that values from the calling shell can't carry over into the terrain built here.
  unsetenv("SK_V2A_RELIEF");
  unsetenv("SK_V2A_MATERIAL_BENCHMARK");
  ecs::World world;
  world.insert_resource(engine::Assets<engine::Mesh>{});
  world.insert_resource(engine::Assets<engine::StandardMaterial>{});
  world.insert_resource(engine::Assets<engine::Image>{});
  const ecs::Entity parent = world.spawn(engine::Transform{}, engine::Visibility::Inherited);
  LevelAnalysis analysis;
  std::fill(analysis.floor.begin(), analysis.floor.end(), std::uint8_t{1});
  Place cottage;
  cottage.model = "cottage2";
  cottage.at = {40.3f, 30.6f};
  cottage.yaw = 25;
  analysis.places = {cottage};
  EnvModel model;
  model.glb = "c.glb";
  model.bounds_min = {-1, 0, -1};
  model.bounds_max = {1, 2, 1};
  const std::map<std::string, EnvModel> models = {{"cottage2", model}};
  const std::optional<std::filesystem::path> root;
  const CapturedLevel captured;
  std::shared_ptr<const ReliefTemplate> slot;
  const TerrainReliefInputs in{parent,
                               root,
                               0,
                               analysis,
                               captured,
                               models,
                               1.0f,
                               {0, 0, 0},
                               relief_templates(slot),
                               engine::StandardMaterial{},
                               std::nullopt,
                               1.0f,
                               {},
                               {},
                               {}};
  // Exactly one patch must come out of the one cottage, as the loop below gathers the triangles of
  // patch 0 alone.
  ASSERT_EQ(build_terrain_relief(world, in).patches, 1u);

  // The patch's stones in world space.
  std::vector<std::array<float, 9>> triangles;
  engine::render::detail::for_each<const engine::Name&, const engine::Transform&, const ReliefLod&>(
      world, [&](auto item) {
        auto& [name, transform, lod] = item;
        // A prefix match: each entity whose name goes on after the 0 adds its triangles to the
        // same list.
        if (!name.value.starts_with("V2A raised ground patch 0")) return;
        const engine::Mesh& mesh = *world.resource<engine::Assets<engine::Mesh>>().get(lod.near);
        const auto positions = *mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
        const engine::Indices& indices = *mesh.indices();
        // Steps over whole index triples; one or two indices left at the end would be passed over.
        for (std::size_t i = 0; i + 2 < indices.len(); i += 3) {
          std::array<float, 9> t{};
          for (std::size_t k = 0; k < 3; ++k) {
            // Rotation comes first, then translation. The transform's scale is not applied, so the
            // positions hold for entities of scale one.
            const engine::Vec3 p = transform.translation + transform.rotation.rotate(positions[indices.get(i + k)]);
            // Corner k fills floats 3k to 3k + 2 as x, y, z, the layout that top_height reads.
            t[3 * k] = p.x;
            t[3 * k + 1] = p.y;
            t[3 * k + 2] = p.z;
          }
          triangles.push_back(t);
        }
      });
  // With no stones gathered, the bounds below would stay at their float limits and the rays would
  // have nothing to meet.
  ASSERT_GT(triangles.size(), 46u);
  // min_x has to be declared first, because the other three start from it. The first vertex then
  // replaces all four limits.
  float min_x = std::numeric_limits<float>::max(), max_x = -min_x, min_z = min_x, max_z = -min_x;
  for (const auto& t : triangles)
    for (int k = 0; k < 3; ++k) {
      min_x = std::min(min_x, t[3 * k]);
      max_x = std::max(max_x, t[3 * k]);
      min_z = std::min(min_z, t[3 * k + 2]);
      max_z = std::max(max_z, t[3 * k + 2]);
    }

  const host_test::EmbreeScene scene(triangles);
  int hits = 0, compared = 0;
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j) {
      // The fractions keep each ray inside the bounds, off their border: i = 0 samples at 0.0037
      // of the width and i = 99 at 0.9937.
      const float x = min_x + (max_x - min_x) * (static_cast<float>(i) + 0.37f) / 100.0f;
      const float z = min_z + (max_z - min_z) * (static_cast<float>(j) + 0.61f) / 100.0f;
      // The ray starts at height 5 and is 10 long, so it covers heights from 5 down to -5. Its
      // direction has length one, which makes 5 minus the distance the height of the hit.
      const auto hit = scene.cast({x, 5.0f, z}, {0, -1, 0}, 10.0f);
      const auto top = top_height(triangles, x, z);
      if (hit.has_value() != top.has_value()) {
        // Only a ray grazing a shared edge may be counted by one side alone.
        const auto near = top_height(triangles, x + 1e-4f, z + 1e-4f);
        EXPECT_TRUE(hit.has_value() == near.has_value()) << x << ", " << z;
        continue;
      }
      // Counts agreed misses as well as agreed hits; hits alone are counted further down.
      ++compared;
      if (!hit) continue;
      ++hits;
      EXPECT_NEAR(5.0f - hit->distance, *top, 1e-5f) << x << ", " << z;
    }
  // Of the 10000 rays, at most 99 may have been set aside as grazing an edge.
  EXPECT_GT(compared, 9900);
  // Without this, a run in which both sides missed nearly everywhere would still pass.
  EXPECT_GT(hits, 1000);
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env::terrain
