// The water's static proxy against Embree: a ray cast straight down meets it 0.021 below the river's rest
// height everywhere inside the shore, and misses it on the dry land round the river.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/look/water/chunk_geometry.hpp"
#include "embree_scene.hpp"

namespace skarvendel_host::app::water {
namespace {

TEST(WaterProxyEmbree, ARayStraightDownMeetsTheProxyJustBelowTheRiverInsideTheShore) {
  // A winding band of water six cells wide across a 24 x 24 grid.
  constexpr std::size_t kSide = 24;
  River river{std::vector<std::uint8_t>(kSide * kSide, 0), std::vector<float>(kSide * kSide, -0.2f), kSide};
  const auto water = [&](int x, int z) {
    if (x < 0 || z < 0 || x >= int{kSide} || z >= int{kSide}) return false;
    return river.mask[static_cast<std::size_t>(z) * kSide + static_cast<std::size_t>(x)] != 0;
  };
  for (std::size_t z = 0; z < kSide; ++z)
    for (std::size_t x = 0; x < kSide; ++x) {
      const double centre = 12.0 + 5.0 * std::sin(static_cast<double>(z) * 0.4);
      if (std::fabs(static_cast<double>(x) + 0.5 - centre) < 3.0) river.mask[z * kSide + x] = 1;
    }
  const std::vector<ChunkMesh> chunks = build_river_chunks(river, 4);
  ASSERT_FALSE(chunks.empty());
  std::vector<std::array<float, 9>> proxy;
  for (const ChunkMesh& chunk : chunks) {
    const std::vector<engine::Vec3> p = proxy_positions(chunk, kRiverAmplitude);
    for (std::size_t i = 0; i + 2 < chunk.indices.size(); i += 3) {
      const engine::Vec3 a = p[chunk.indices[i]], b = p[chunk.indices[i + 1]], c = p[chunk.indices[i + 2]];
      proxy.push_back({a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
    }
  }
  const host_test::EmbreeScene scene(proxy);
  constexpr float kProxyHeight = kRiverHeight - 0.021f;
  const auto height_below = [&](float x, float z) -> std::optional<float> {
    const auto hit = scene.cast({x, 1.0f, z}, {0, -1, 0}, 2.0f);
    if (!hit) return std::nullopt;
    return 1.0f - hit->distance;
  };

  // Inside the shore: under the centroid of every triangle of the drawn surface.
  std::size_t checked = 0;
  for (const ChunkMesh& chunk : chunks)
    for (std::size_t i = 0; i + 2 < chunk.indices.size(); i += 3) {
      const engine::Vec3 a = chunk.positions[chunk.indices[i]], b = chunk.positions[chunk.indices[i + 1]],
                         c = chunk.positions[chunk.indices[i + 2]];
      const float x = (a.x + b.x + c.x) / 3.0f, z = (a.z + b.z + c.z) / 3.0f;
      const auto y = height_below(x, z);
      ASSERT_TRUE(y) << "no proxy under the water at " << x << "," << z;
      EXPECT_NEAR(*y, kProxyHeight, 1e-5f) << x << "," << z;
      ++checked;
    }
  EXPECT_GT(checked, 1000u);

  // A quarter-cell lattice: every point of a cell whose neighbours are all water lies over the proxy; every
  // point of a cell two cells from any water lies over none.
  for (int z = 0; z < int{kSide}; ++z)
    for (int x = 0; x < int{kSide}; ++x) {
      bool all_water = true, any_water = false;
      for (int dz = -2; dz <= 2; ++dz)
        for (int dx = -2; dx <= 2; ++dx) {
          const bool w = water(x + dx, z + dz);
          any_water = any_water || w;
          if (std::abs(dx) <= 1 && std::abs(dz) <= 1) all_water = all_water && w;
        }
      if (!all_water && any_water) continue;
      for (float fz = 0.125f; fz < 1.0f; fz += 0.25f)
        for (float fx = 0.125f; fx < 1.0f; fx += 0.25f) {
          const auto y = height_below(static_cast<float>(x) + fx, static_cast<float>(z) + fz);
          if (all_water) {
            ASSERT_TRUE(y) << "no proxy in the open water at " << x + fx << "," << z + fz;
            EXPECT_NEAR(*y, kProxyHeight, 1e-5f);
          } else {
            EXPECT_FALSE(y) << "a proxy on dry land at " << x + fx << "," << z + fz;
          }
        }
    }
}

}  // namespace
}  // namespace skarvendel_host::app::water
