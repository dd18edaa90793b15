// The wall-mounted scenery's candidate places over small synthetic levels: wall lines and their merged
// spans, niche anchors, topology sockets with their caps and spacings, and sconce anchors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/look/v2a_env_art/wall_sockets.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

using engine::Vec3;

struct Level {
  LevelGeometry geometry;
  std::vector<std::uint64_t> walls;
  LevelTopology topology;

  // A wall 2 high along x at z from x0 to x1 (or along z at x from z0 to z1).
  void wall(bool along_x, float at, float from, float to) {
    const auto first = static_cast<std::uint32_t>(geometry.positions.size());
    for (const auto& [a, y] : {std::pair{from, 0.0f}, {to, 0.0f}, {to, 2.0f}, {from, 2.0f}})
      geometry.positions.push_back(along_x ? Vec3{a, y, at} : Vec3{at, y, a});
    const auto t = static_cast<std::uint64_t>(geometry.indices.size() / 3);
    geometry.indices.insert(geometry.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    walls.insert(walls.end(), {t, t + 1});
  }
  void floor_rows(int from, int to) {
    for (int r = from; r <= to; ++r)
      for (int c = 0; c < 112; ++c) topology.floor_cells[static_cast<std::size_t>(r * 112 + c)] = 1;
  }
  WallInputs inputs() const { return {walls, topology}; }
  std::vector<TopologySocket> sockets(TopologySocketKind kind) const {
    std::vector<TopologySocket> out;
    for (const TopologySocket& s : find_topology_sockets(geometry, inputs()))
      if (s.kind == kind || (kind == TopologySocketKind::Pier && s.kind == TopologySocketKind::ChippedPier))
        out.push_back(s);
    return out;
  }
};

float nearest_pair(const std::vector<TopologySocket>& sockets) {
  float best = 1e9f;
  for (std::size_t i = 0; i < sockets.size(); ++i)
    for (std::size_t j = i + 1; j < sockets.size(); ++j)
      best = std::min(best, (sockets[i].position - sockets[j].position).length());
  return best;
}

TEST(WallLines, NoWallsGiveNothingAndTouchingSpansMerge) {
  Level empty;
  empty.floor_rows(0, 111);
  EXPECT_TRUE(collect_wall_lines(empty.geometry, empty.inputs()).empty());
  EXPECT_TRUE(find_niche_anchors(empty.geometry, empty.inputs()).empty());
  EXPECT_TRUE(find_topology_sockets(empty.geometry, empty.inputs()).empty());
  EXPECT_TRUE(find_wall_sconce_anchors(empty.geometry, empty.inputs()).empty());

  Level level;
  level.wall(true, 10.0f, 10.0f, 20.0f);
  level.wall(true, 10.0f, 20.02f, 30.0f);  // touches within 0.02
  level.wall(true, 10.0f, 30.05f, 40.0f);  // 0.05 apart: a span of its own
  level.wall(false, 5.0f, 1.0f, 3.0f);
  level.wall(false, 6.0f, 1.0f, 1.05f);  // too short
  // Triangles that run past the index list or name a missing vertex are skipped.
  level.walls.push_back(1000);
  level.geometry.indices.insert(level.geometry.indices.end(), {0, 1, 999});
  level.walls.push_back(level.geometry.indices.size() / 3 - 1);
  const auto lines = collect_wall_lines(level.geometry, level.inputs());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (WallLine{5.0f, false, {{1.0f, 3.0f}}})) << "lines along z first";
  EXPECT_EQ(lines[1], (WallLine{10.0f, true, {{10.0f, 30.0f}, {30.05f, 40.0f}}}));
}

TEST(TopologySockets, DoorRevealsNeedTheThreeTilesAcrossOpen) {
  Level level;
  level.floor_rows(0, 111);  // floor on both sides: no piers, cornices or niches
  level.wall(true, 10.0f, 10.0f, 20.0f);
  level.wall(true, 10.0f, 21.2f, 30.0f);
  const auto reveals = level.sockets(TopologySocketKind::DoorReveal);
  ASSERT_EQ(reveals.size(), 1u);
  EXPECT_NEAR(reveals[0].position.x, 20.6f, 1e-5f);
  EXPECT_EQ(reveals[0].normal, (Vec3{0, 0, 1}));
  EXPECT_EQ(find_topology_sockets(level.geometry, level.inputs()).size(), 1u);
  EXPECT_TRUE(find_niche_anchors(level.geometry, level.inputs()).empty()) << "floor on both sides";
  const auto sconces = find_wall_sconce_anchors(level.geometry, level.inputs());
  ASSERT_FALSE(sconces.empty());
  for (const WallAnchor& a : sconces) {
    EXPECT_EQ(a.normal, (Vec3{0, 0, 1})) << "facing the + side";
    EXPECT_FLOAT_EQ(a.position.y, 1.6f);
  }
  level.topology.blocked_cells[9 * 112 + 20] = 1;
  EXPECT_TRUE(level.sockets(TopologySocketKind::DoorReveal).empty());

  // A gap outside 0.9-1.8 or a span under 2.2 gives none.
  Level other;
  other.floor_rows(0, 111);
  other.wall(true, 10.0f, 10.0f, 20.0f);
  other.wall(true, 10.0f, 22.0f, 30.0f);
  other.wall(true, 30.0f, 10.0f, 12.1f);
  other.wall(true, 30.0f, 13.0f, 20.0f);
  EXPECT_TRUE(other.sockets(TopologySocketKind::DoorReveal).empty());
}

TEST(TopologySockets, EveryKindIsCappedAndSpaced) {
  // Door reveals every 3.7 along one wall: spaced 5.0 and at most eight.
  Level doors;
  doors.floor_rows(0, 111);
  for (int i = 0; i < 25; ++i) doors.wall(true, 20.0f, 1.0f + 3.7f * i, 3.5f + 3.7f * i);
  const auto reveals = doors.sockets(TopologySocketKind::DoorReveal);
  EXPECT_EQ(reveals.size(), 8u);
  EXPECT_GE(nearest_pair(reveals), 5.0f);
  EXPECT_NEAR(reveals[0].position.x, 3.5f + 0.6f, 1e-4f) << "the first gap's reveal wins over the next";

  // Short spans facing the floor on one side: a cornice each (at most 32) and piers 2.0 apart, thinned to
  // 2.8 and at most 40 over two such walls.
  Level runs;
  runs.floor_rows(50, 111);
  runs.floor_rows(0, 29);
  for (int i = 0; i < 54; ++i) {
    runs.wall(true, 50.0f, 1.0f + 2.0f * i, 2.5f + 2.0f * i);
    runs.wall(true, 30.0f, 1.0f + 2.0f * i, 2.5f + 2.0f * i);
  }
  const auto cornices = runs.sockets(TopologySocketKind::Cornice);
  EXPECT_EQ(cornices.size(), 32u);
  const auto piers = runs.sockets(TopologySocketKind::Pier);
  EXPECT_EQ(piers.size(), 40u);
  EXPECT_GE(nearest_pair(piers), 2.8f);
  for (const TopologySocket& p : piers) {
    EXPECT_EQ(p.kind == TopologySocketKind::ChippedPier, p.seed % 5 == 0);
    EXPECT_EQ(p.normal.z, p.position.z > 40.0f ? 1.0f : -1.0f) << "into the room";
  }
}

TEST(WallAnchors, NichesAndSconces) {
  // One long wall with floor before it: two niche anchors 12 apart at 0.72, with flank piers and cornices.
  Level level;
  level.floor_rows(50, 111);
  level.wall(true, 50.0f, 5.0f, 105.0f);
  const auto niches = find_niche_anchors(level.geometry, level.inputs());
  ASSERT_EQ(niches.size(), 2u);
  for (const WallAnchor& n : niches) {
    EXPECT_FLOAT_EQ(n.position.y, 0.72f);
    EXPECT_NEAR(n.position.z, 50.18f, 1e-5f);
    EXPECT_EQ(n.normal, (Vec3{0, 0, 1}));
  }
  EXPECT_GE((niches[0].position - niches[1].position).length(), 12.0f);
  const auto sockets = find_topology_sockets(level.geometry, level.inputs());
  // Each niche gets its cornice (2 x 0.9 + 0.6 wide), which keeps the span's own cornice away; of its flank
  // piers 1.8 apart the spacing keeps one.
  const auto cornices = level.sockets(TopologySocketKind::Cornice);
  ASSERT_EQ(cornices.size(), 2u);
  for (const TopologySocket& c : cornices) EXPECT_FLOAT_EQ(c.width, 2.4f);
  EXPECT_GE(std::count_if(sockets.begin(), sockets.end(), [](const TopologySocket& s) { return s.seed == 17; }), 1);
  // Raised floor within 2.8 of every walk point keeps niches away.
  Level raised = level;
  for (float x = 5.0f; x < 106.0f; x += 2.0f) raised.geometry.positions.push_back({x, 0.2f, 50.5f});
  EXPECT_TRUE(find_niche_anchors(raised.geometry, raised.inputs()).empty());
  EXPECT_TRUE(find_wall_sconce_anchors(raised.geometry, raised.inputs()).empty());

  // Eleven long walls with floor everywhere: sconce candidates enough for more than 64; 64 come back, 5.2 apart.
  Level many;
  many.floor_rows(0, 111);
  for (int i = 0; i < 11; ++i) many.wall(true, 5.0f + 10.0f * i, 1.0f, 111.0f);
  const auto sconces = find_wall_sconce_anchors(many.geometry, many.inputs());
  EXPECT_EQ(sconces.size(), 64u);
  for (std::size_t i = 0; i < sconces.size(); ++i)
    for (std::size_t j = i + 1; j < sconces.size(); ++j)
      EXPECT_GE((sconces[i].position - sconces[j].position).length(), 5.2f);
  EXPECT_EQ(find_wall_sconce_anchors(many.geometry, many.inputs()), sconces) << "the same level, the same anchors";
}

// Bays need rock behind the wall: rows below 10 are rock, the room's floor lies above.
TEST(MasonryBays, WholeBaysBackedByRockAtMostEightAndApart) {
  struct Case {
    const char* what;
    std::vector<std::array<float, 3>> walls;  // along x: z, x0, x1
    std::vector<int> rock_rows;               // rows cleared of floor
    std::size_t bays;
  };
  const std::vector<Case> cases = {
      {"nine whole bays give eight", {{10.0f, 10.0f, 34.3f}}, {}, 8},
      {"a span short of a whole bay gives none", {{10.0f, 10.0f, 12.6f}}, {}, 0},
      {"one whole bay", {{10.0f, 10.0f, 12.7f}}, {}, 1},
      {"two bays 2.0 apart give one", {{10.0f, 10.0f, 12.7f}, {12.0f, 10.0f, 12.7f}}, {11}, 1},
      {"floor on both sides gives none", {{10.0f, 10.0f, 34.3f}}, {-1}, 0},
  };
  for (const Case& c : cases) {
    Level level;
    level.floor_rows(10, 111);
    for (const int r : c.rock_rows)
      if (r >= 0)
        for (int x = 0; x < 112; ++x) level.topology.floor_cells[static_cast<std::size_t>(r * 112 + x)] = 0;
    if (!c.rock_rows.empty() && c.rock_rows[0] < 0) level.floor_rows(0, 111);
    for (const auto& w : c.walls) level.wall(true, w[0], w[1], w[2]);
    const auto bays = find_masonry_bays(level.geometry, level.inputs());
    ASSERT_EQ(bays.size(), c.bays) << c.what;
    for (const MasonryBay& b : bays) {
      EXPECT_TRUE(b.along_x) << c.what;
      EXPECT_EQ(b.half_x, 1.3f);
      EXPECT_EQ(b.half_z, 0.24f);
      if (c.rock_rows.empty()) {
        EXPECT_NEAR(b.z, 9.74f, 1e-5f) << c.what << ": on the rock side, 0.26 off the wall";
      }
    }
  }
  // A bay centre within 2.5 of raised floor is left out.
  Level level;
  level.floor_rows(10, 111);
  level.wall(true, 10.0f, 10.0f, 12.7f);
  level.geometry.positions.push_back({11.35f, 0.2f, 11.0f});
  EXPECT_TRUE(find_masonry_bays(level.geometry, level.inputs()).empty());
  // A wall along z with rock at x < 10 turns the bay 90 degrees.
  Level side;
  for (int r = 0; r < 112; ++r)
    for (int x = 10; x < 112; ++x) side.topology.floor_cells[static_cast<std::size_t>(r * 112 + x)] = 1;
  side.wall(false, 10.0f, 20.0f, 22.7f);
  const auto turned = find_masonry_bays(side.geometry, side.inputs());
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_FALSE(turned[0].along_x);
  EXPECT_NEAR(turned[0].x, 9.74f, 1e-5f);
  EXPECT_NEAR(turned[0].z, 21.35f, 1e-5f);
  EXPECT_EQ(turned[0].half_x, 0.24f);
  EXPECT_EQ(turned[0].half_z, 1.3f);
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
