// The water's requests, chunk geometry, clock, budget and switches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "app/look/water/chunk_geometry.hpp"
#include "app/look/water/scene_report.hpp"
#include "app/look/water/surface.hpp"
#include "app/look/water/water_clock.hpp"

namespace skarvendel_host::app::water {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(WaterRequest, BasinsAndRiversCleanTheirInputs) {
  const WaterSurface a = WaterSurface::basin(kNaN, 1.0f, 10.0f, -1.0f, kNaN);
  EXPECT_FLOAT_EQ(std::get<BasinShape>(a.shape).radius, 0.02f);
  EXPECT_FLOAT_EQ(std::get<BasinShape>(a.shape).depth, 0.5f);
  EXPECT_EQ(a.emissive, engine::Color::linear_rgba(8.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(a.roughness, 0.18f);
  EXPECT_FALSE(a.bed.has_value());

  const WaterSurface b = WaterSurface::basin(2.0f, 0.001f, 0, 0, 0);
  EXPECT_FLOAT_EQ(std::get<BasinShape>(b.shape).radius, 1.5f);
  EXPECT_FLOAT_EQ(std::get<BasinShape>(b.shape).depth, 0.005f);
  EXPECT_NEAR(b.deep_color.r, 0.00194f, 1e-5f);
  EXPECT_NEAR(b.deep_color.g, 0.00657f, 1e-5f);
  EXPECT_NEAR(b.deep_color.b, 0.01532f, 1e-5f);
  EXPECT_EQ(b.deep_color.a, 1.0f);

  // Sizes that disagree give an empty river that keeps its colour and roughness.
  const std::vector<std::uint8_t> one{1}, none{0}, four(4, 1);
  const std::vector<float> flat1{0.0f}, flat3(3, 0.0f), flat4(4, 0.0f);
  const std::vector<std::uint8_t> big(129 * 129, 1);
  const std::vector<float> big_heights(129 * 129, 0.0f);
  struct Size {
    std::span<const std::uint8_t> mask;
    std::span<const float> heights;
    std::size_t side;
  };
  for (const Size& c : {Size{{}, {}, 0}, Size{big, big_heights, 129}, Size{four, flat3, 2}}) {
    const WaterSurface r = WaterSurface::river(c.mask, c.mask, c.heights, c.side, 1.0f, 0.0f, 0.0f, 1.0f);
    const River& river = std::get<River>(r.shape);
    EXPECT_EQ(river.side, 0u) << c.side;
    EXPECT_TRUE(river.mask.empty() && river.heights.empty());
    EXPECT_EQ(r.deep_color, engine::Color::linear_rgba(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(r.roughness, 0.42f);
  }

  // A cell is water only where both masks say so; a non-finite height becomes 0 in that cell only.
  const WaterSurface land = WaterSurface::river(one, none, flat1, 1, 0.2f, 0.2f, 0.2f, 0.3f);
  EXPECT_EQ(std::get<River>(land.shape).mask, std::vector<std::uint8_t>{0});
  const std::vector<float> heights{kInf, 0.25f, kNaN, -0.5f};
  const WaterSurface r = WaterSurface::river(four, four, heights, 2, 1.5f, kNaN, -0.2f, kNaN);
  EXPECT_EQ(std::get<River>(r.shape).heights, (std::vector<float>{0.0f, 0.25f, 0.0f, -0.5f}));
  EXPECT_EQ(r.deep_color, engine::Color::linear_rgba(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(r.emissive, engine::Color::linear_rgba(0.0f, 0.0f, 0.0f, 1.0f));

  struct Rough {
    float in, out;
  };
  for (const Rough& c : {Rough{kNaN, 0.18f}, Rough{1.0f, 0.42f}, Rough{0.0f, 0.14f}, Rough{0.3f, 0.3f}})
    EXPECT_FLOAT_EQ(WaterSurface::river(four, four, flat4, 2, 0, 0, 0, c.in).roughness, c.out) << c.in;

  struct Bed {
    float in, out;
  };
  for (const Bed& c : {Bed{0.0f, 0.05f}, Bed{kInf, 3.75f}, Bed{kNaN, 3.75f}, Bed{100.0f, 100.0f}}) {
    const WaterSurface bed = WaterSurface::with_bed(r, {}, c.in);
    ASSERT_TRUE(bed.bed.has_value());
    EXPECT_FLOAT_EQ(bed.bed->second, c.out) << c.in;
    EXPECT_FLOAT_EQ(bed.roughness, r.roughness);
  }
}

River grid(std::size_t side, std::vector<std::uint8_t> mask) {
  return {std::move(mask), std::vector<float>(side * side, -1.0f), side};
}

std::size_t triangles(const std::vector<ChunkMesh>& chunks) {
  std::size_t n = 0;
  for (const ChunkMesh& c : chunks) n += c.indices.size() / 3;
  return n;
}

TEST(WaterBuild, TheShorelineRoundsACellAndClosesTheGridEdge) {
  // One water cell in the middle of land: a small patch inside the cell that does not reach its corners.
  std::vector<std::uint8_t> mask(9 * 9, 0);
  mask[4 * 9 + 4] = 1;
  const std::vector<ChunkMesh> patch = build_river_chunks(grid(9, mask), 4);
  ASSERT_EQ(patch.size(), 1u);
  ASSERT_GT(triangles(patch), 0u);
  float area = 0;
  for (std::size_t t = 0; t < patch[0].indices.size(); t += 3) {
    const engine::Vec3 a = patch[0].positions[t], b = patch[0].positions[t + 1], c = patch[0].positions[t + 2];
    area += 0.5f * std::fabs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z));
    for (const engine::Vec3& p : {a, b, c}) {
      EXPECT_GT(p.x, 4.0f);
      EXPECT_LT(p.x, 5.0f);
      EXPECT_GT(p.z, 4.0f);
      EXPECT_LT(p.z, 5.0f);
      EXPECT_FLOAT_EQ(p.y, 0.03f) << "every river vertex lies at 0.03";
    }
    // Every triangle faces up.
    EXPECT_GT((c.x - a.x) * (b.z - a.z) - (c.z - a.z) * (b.x - a.x), 0.0f);
  }
  EXPECT_GT(area, 0.05f);
  EXPECT_LT(area, 0.6f) << "a rounded patch, not the whole cell";

  // Water up to the grid's edge is still closed by a shore along the edge: the outside counts as land, so the
  // water there is as shallow as beside a land cell, and deep in the middle. The bed lies at the surface, so
  // the depth comes from the shore distance alone.
  River edge = grid(8, std::vector<std::uint8_t>(64, 1));
  edge.heights.assign(64, 0.03f);
  const std::vector<ChunkMesh> full = build_river_chunks(edge, 4);
  ASSERT_EQ(full.size(), 1u);
  for (std::size_t i = 0; i < full[0].positions.size(); ++i) {
    const engine::Vec3 p = full[0].positions[i];
    EXPECT_GE(p.x, 0.0f);
    EXPECT_LE(p.x, 8.0f);
    const float depth = full[0].colors[i].x;
    if (p.x == 0.0f || p.z == 8.0f) {
      EXPECT_LT(depth, 0.2f) << p.x << "," << p.z;
    }
    if (std::fabs(p.x - 4.0f) < 0.3f && std::fabs(p.z - 4.0f) < 0.3f) {
      EXPECT_GT(depth, 0.8f);
    }
  }
  EXPECT_TRUE(build_river_chunks(grid(8, std::vector<std::uint8_t>(64, 0)), 4).empty()) << "no water, no chunk";
  EXPECT_TRUE(build_river_chunks(River{}, 4).empty());
}

TEST(WaterBuild, ChunksSubdivisionsBasinsAndProxies) {
  // 24 x 24 water: the middle chunk lies wholly inside the shore, so every sub-square is two triangles.
  const std::vector<ChunkMesh> fine = build_river_chunks(grid(24, std::vector<std::uint8_t>(24 * 24, 1)), 4);
  const std::vector<ChunkMesh> coarse = build_river_chunks(grid(24, std::vector<std::uint8_t>(24 * 24, 1)), 2);
  ASSERT_EQ(fine.size(), 9u);
  ASSERT_EQ(coarse.size(), 9u);
  EXPECT_EQ(fine[4].center, (engine::Vec3{12.0f, 0.03f, 12.0f}));
  EXPECT_EQ(fine[4].indices.size() / 3, 8u * 8u * 16u * 2u);
  EXPECT_EQ(coarse[4].indices.size() / 3, 8u * 8u * 4u * 2u) << "a quarter of the sub-squares";
  // A cut chunk keeps its centre 4 cells from its first cell.
  const std::vector<ChunkMesh> cut = build_river_chunks(grid(10, std::vector<std::uint8_t>(100, 1)), 2);
  ASSERT_EQ(cut.size(), 4u);
  EXPECT_EQ(cut[3].center, (engine::Vec3{12.0f, 0.03f, 12.0f}));

  const ChunkMesh basin = build_basin_chunk({0.5f, 0.1f}, 4);
  EXPECT_EQ(basin.indices.size() / 3, 528u);
  EXPECT_EQ(build_basin_chunk({0.5f, 0.1f}, 2).indices.size() / 3, 160u);
  for (const engine::Vec3& p : basin.positions) EXPECT_EQ(p.y, 0.0f);
  EXPECT_EQ(basin.colors.front(), (engine::Vec4{0.1f, 0, 0, 1})) << "the centre: full depth and pin";

  const ChunkSummary river = finish_chunk(fine[4], false);
  EXPECT_EQ(river.triangles, 2048u);
  EXPECT_NEAR(river.bounds_min.y, 0.03f - 0.018f, 1e-6f);
  EXPECT_NEAR(river.bounds_max.y, 0.03f + 0.018f, 1e-6f);
  EXPECT_NEAR(proxy_positions(fine[4], river.amplitude).front().y, 0.009f, 1e-6f);
  const ChunkSummary bowl = finish_chunk(basin, true);
  EXPECT_NEAR(proxy_positions(basin, bowl.amplitude).front().y, -0.011f, 1e-6f);
  EXPECT_FLOAT_EQ(bowl.amplitude, 0.008f);
  // The sample is the centroid of the triangle nearest (17.5, 0.03, 23.5): inside chunk (2, 2) of the grid.
  const ChunkSummary far = finish_chunk(fine[8], false);
  EXPECT_NEAR(far.sample.x, 17.5f, 0.2f);
  EXPECT_NEAR(far.sample.z, 23.5f, 0.2f);

  // Flow: along the contour, one way downstream, (0.6, -0.8) without a direction.
  struct Flow {
    float fx, fz;
    engine::Vec2 out;
  };
  for (const Flow& c : {Flow{0, 0, {0.6f, -0.8f}}, Flow{kNaN, 1, {0.6f, -0.8f}}, Flow{0, 2, {0, -1}},
                        Flow{3, 0, {1, 0}}, Flow{-3, 0, {1, 0}}})
    EXPECT_EQ(river_flow(c.fx, c.fz), c.out) << c.fx << "," << c.fz;
  for (const engine::Vec2& flow : fine[4].uv1) EXPECT_GE(0.6f * flow.x - 0.8f * flow.y, 0.0f);
}

TEST(WaterClockTest, FollowsTheTicksHoldsWhilePausedAndResynchronisesOnJumps) {
  WaterClock clock;
  step_water_clock(clock, 100, 1, false, 0.02f);
  EXPECT_FLOAT_EQ(clock.clock_seconds, 5.0f) << "a first frame is a jump: no interpolation";
  EXPECT_FLOAT_EQ(clock.previous_clock_seconds, clock.clock_seconds);
  // Paused: the tick stays, the interpolation grows to 0.05 at most.
  for (int frame = 0; frame < 10; ++frame) step_water_clock(clock, 100, 1, false, 0.02f);
  EXPECT_FLOAT_EQ(clock.clock_seconds, 100 * 0.05f + 0.05f);
  // Held by the time-travel view: no interpolation.
  step_water_clock(clock, 100, 1, true, 0.02f);
  EXPECT_FLOAT_EQ(clock.clock_seconds, 5.0f);
  // Four ticks on is no jump: the previous time is the last frame's.
  step_water_clock(clock, 104, 1, false, 0.02f);
  EXPECT_FLOAT_EQ(clock.previous_clock_seconds, 5.0f);
  EXPECT_FLOAT_EQ(clock.clock_seconds, 5.2f);
  struct Jump {
    std::uint32_t tick, revision;
  };
  // Five skipped ticks, a tick back and a new level revision resynchronise without motion.
  for (const Jump& j : {Jump{109, 1}, Jump{50, 1}, Jump{51, 2}}) {
    step_water_clock(clock, j.tick, j.revision, false, 0.02f);
    EXPECT_FLOAT_EQ(clock.clock_seconds, static_cast<float>(j.tick) * 0.05f) << j.tick;
    EXPECT_FLOAT_EQ(clock.previous_clock_seconds, clock.clock_seconds) << j.tick;
  }
}

TEST(WaterBudget, NearChunksOfShownSurfacesWithinTheBudget) {
  const engine::Vec3 focus{0, 0, 0};
  // A centre exactly 26 units away is not drawn; just inside is.
  std::vector<ChunkCandidate> edge{{1, {26, 0, 0}, false, true}, {2, {25.99f, 0, 0}, false, true}};
  EXPECT_EQ(select_water_chunks(edge, focus, true, 24), (std::vector<bool>{false, true}));
  // 30 equal river candidates keep the 24 smallest ids; 6 basins keep the 4 nearest, besides the rivers.
  std::vector<ChunkCandidate> many;
  for (std::uint64_t id = 30; id > 0; --id) many.push_back({id, {3, 0, 4}, false, true});
  for (std::uint64_t id = 0; id < 6; ++id) many.push_back({100 + id, {static_cast<float>(id), 0, 0}, true, true});
  const std::vector<bool> picked = select_water_chunks(many, focus, true, 24);
  for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(picked[i], many[i].entity <= 24) << many[i].entity;
  for (std::size_t i = 30; i < 36; ++i) EXPECT_EQ(picked[i], many[i].entity < 104) << many[i].entity;
  EXPECT_EQ(std::count(picked.begin(), picked.begin() + 30, true), 24);
  // The low budget; a hidden surface's chunks and inactive water draw nothing.
  const std::vector<bool> low = select_water_chunks(many, focus, true, 16);
  EXPECT_EQ(std::count(low.begin(), low.begin() + 30, true), 16);
  EXPECT_EQ(select_water_chunks({{1, {0, 0, 0}, false, false}}, focus, true, 24), std::vector<bool>{false});
  EXPECT_EQ(select_water_chunks(edge, focus, false, 24), (std::vector<bool>{false, false}));
}

TEST(WaterSwitches, WaterWavesAndFoamFromTheirValues) {
  struct Case {
    const char *water, *waves, *foam;
    std::uint32_t subdivisions, budget;
    bool enabled, wave, foamy;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 4, 24, true, true, true}, {"LOW", nullptr, nullptr, 2, 16, true, true, true},
      {"false", "", "yes", 4, 24, true, true, true},        {"OFF", "off", "0", 4, 24, false, false, false},
      {"0", "OfF", "1", 4, 24, false, false, true},         {"low ", "no", nullptr, 4, 24, true, true, true},
  };
  for (const Case& c : cases) {
    const WaterSettings s = water_settings(c.water, c.waves, c.foam);
    const char* name = c.water ? c.water : "(unset)";
    EXPECT_EQ(s.subdivisions, c.subdivisions) << name;
    EXPECT_EQ(s.river_chunk_budget, c.budget) << name;
    EXPECT_EQ(s.enabled, c.enabled) << name;
    EXPECT_EQ(s.waves, c.wave) << name;
    EXPECT_EQ(s.foam, c.foamy) << name;
  }
}

TEST(WaterReport, TheSidecarObjectInKeyOrderWithNullsForAbsentAndNonFiniteValues) {
  WaterSceneStats stats;
  stats.enabled = stats.animation_enabled = true;
  stats.clock_seconds = 0.05f;
  stats.max_wave_height_tiles = kNaN;
  stats.basin_chunks.push_back({528, {-1, -0.008f, -1}, {1, 0.008f, 1}, {0, 0, 0}, true});
  const nlohmann::json empty = water_report(stats);
  EXPECT_TRUE(empty["river_world_bounds"].is_null()) << "a frame without river chunks";
  EXPECT_EQ(empty["river_chunks"], nlohmann::json::array());
  EXPECT_TRUE(empty["max_wave_height_tiles"].is_null());
  EXPECT_EQ(empty["clock_seconds"].get<double>(), static_cast<double>(0.05f)) << "widened, not rounded";
  EXPECT_EQ(empty["schema"], 1);
  EXPECT_FALSE(empty.contains("surfaces"));
  EXPECT_EQ(empty["basin_chunks"][0]["triangles"], 528);
  EXPECT_EQ(empty["basin_chunks"][0]["bounds_max_world"], nlohmann::json::parse("[1.0, 0.00800000037997961, 1.0]"));
  EXPECT_EQ(empty.dump().find("\"animation_enabled\""), 1u) << "keys in ascending byte order";

  stats.river_chunks.push_back({20, {0, 0, 0}, {8, 1, 8}, {4, 0.03f, 4}, false});
  stats.river_world_bounds = std::pair{engine::Vec3{0, 0, 0}, engine::Vec3{8, 1, 8}};
  const nlohmann::json river = water_report(stats);
  EXPECT_EQ(river["river_world_bounds"]["max"], nlohmann::json::parse("[8.0, 1.0, 8.0]"));
  EXPECT_EQ(river["river_chunks"][0]["visible"], false);
  EXPECT_EQ(river["clock_authority"], "native_tick_20hz_with_render_interpolation");
}

}  // namespace
}  // namespace skarvendel_host::app::water
