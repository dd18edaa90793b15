// The level analysis over small hand-built levels: triangle classes, the ground layer grid and its
// smoothing, places under the priority, hidden cells, card scatter points, bridge crossings and the written
// town entry.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <unistd.h>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/capture.hpp"
#include "app/look/v2a_env_art/decor.hpp"
#include "app/look/v2a_env_art/details.hpp"
#include "app/look/v2a_env_art/grass.hpp"
#include "app/look/v2a_env_art/ground.hpp"
#include "app/look/v2a_env_art/mesh_builders.hpp"
#include "app/look/v2a_env_art/models.hpp"
#include "app/look/v2a_env_art/soot.hpp"
#include "app/look/v2a_env_art/detail_rules.hpp"
#include "app/look/v2a_env_art/town_places.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/look/v2a_env_art/wall_sockets.hpp"
#include "engine/render/world_query.hpp"
#include "app/look/v2a_env_art/v2a_env_art.hpp"
#include "fixtures/v2a_manifest/manifest_writer.hpp"
#include "log_capture.hpp"
#include "v2a_env_art_fixture.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

using namespace v2a_env_art_fixture;

// Rows that carry two flags pin the order of the rules, and rows on either side of a limit pin the
// height and slope bands. Except for 0x20, which must be on all three corners, one flagged corner
// is enough to decide the class.
TEST(LevelAnalysisClasses, TheFirstMatchingRuleDecides) {
  using C = TriangleClass;
  struct Case {
    const char* name;
    std::array<Vec3, 3> p;
    std::array<std::uint32_t, 3> flags;
    C expected;
  };
  // NaN stands for "same height as the first corner". So flat(0.3f) is level at 0.3, while flat(0,
  // 0.02f) has corner heights 0, 0.02 and 0 and is too uneven for ground.
  auto flat = [](float y0, float y1 = NAN, float y2 = NAN) {
    if (std::isnan(y1)) y1 = y0;
    if (std::isnan(y2)) y2 = y0;
    return std::array<Vec3, 3>{{{0, y0, 0}, {1, y1, 0}, {1, y2, 1}}};
  };
  const std::array<Vec3, 3> wall{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}};
  // Collinear corners enclose no area, so this row must end as Other even though all its heights
  // are 0, where a proper triangle would be ground.
  const std::array<Vec3, 3> line{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
  const Case cases[] = {
      {"flat at 0.0005", flat(0.0005f, 0.01f, 0.015f), {0, 0, 0}, C::Ground},
      {"flat at 0.3", flat(0.3f), {0, 0, 0}, C::Raised},
      {"flat at 0.5", flat(0.5f), {0, 0, 0}, C::Raised},
      {"flat at 0.6", flat(0.6f), {0, 0, 0}, C::Other},
      {"a step of 0.02", flat(0, 0.02f), {0, 0, 0}, C::Other},
      {"a wall", wall, {0, 0, 0}, C::Other},
      {"degenerate", line, {0, 0, 0}, C::Other},
      {"0x20 on all three, with 0x1", flat(0), {0x21, 0x20, 0x20}, C::Excluded},
      {"0x20 on two", flat(0), {0x20, 0x20, 0}, C::Ground},
      {"0x20000 and 0x10", flat(0), {0x20000, 0x10, 0}, C::Stair},
      {"0x1 and 0x8", flat(0), {0, 0x1, 0x8}, C::KeptA},
      {"0x8", wall, {0x8, 0, 0}, C::Overlay},
      {"0x10", flat(0), {0, 0, 0x10}, C::Water},
      {"0x10000", flat(0), {0x10000, 0, 0}, C::KeptB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_triangle(c.p, c.flags), c.expected);
  }
}

TEST(LevelAnalysisClasses, ColourDistanceSeparatesBrightnessAndChroma) {
  // Equal colours must give exactly zero, whatever the brightness and chroma terms weigh.
  EXPECT_FLOAT_EQ(colour_distance({100, 100, 100}, {100, 100, 100}), 0.0f);
  // Brightness (mean + 1) over 128, squared, and four times the squared chroma differences.
  const double grey = 63.0 / 64.0 - 191.0 / 192.0;
  // The means plus one are 64 and 192, so brightness is 0.5 against 1.5 and adds 1.0. Even greys
  // differ slightly in chroma, because 63/64 is not 191/192; three channels times four give the
  // factor 12.
  EXPECT_NEAR(colour_distance({63, 63, 63}, {191, 191, 191}), 1.0 + 12.0 * grey * grey, 1e-5);
  // Both means are 85, so brightness adds nothing. Red and blue each differ by 255/86, and two
  // channels times four give the factor 8.
  EXPECT_NEAR(colour_distance({255, 0, 0}, {0, 0, 255}), 8.0 * (255.0 / 86.0) * (255.0 / 86.0), 1e-3);
  // The means are close, about 87 and 90, so nearly all of the distance, roughly 5.8, comes from
  // chroma. A red and a brown of like brightness must still stay apart.
  EXPECT_GT(colour_distance({200, 30, 30}, {120, 90, 60}), 0.25f);
}

// Consecutive triangle indices in ascending order, for comparison with the analysis lists:
// range(4, 2) is {4, 5}. A count of zero gives an empty list.
std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t count) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t t = from; t < from + count; ++t) out.push_back(t);
  return out;
}

// 5 x 5 cells at (10, 10) drawn from a map: F floor, W water, X wall, S stairs, D floor of another colour,
// R raised floor, '.' nothing.
TEST(LevelAnalysisCases, AFiveByFiveLevelIsClassedCellByCell) {
  // Indexed as rows[z][x], so a string is one row along x and the strings follow each other along
  // z.
  const char* rows[5] = {"FFFFF", "FWWWF", "FSXDF", "FRFFF", "FF.FF"};
  LevelSketch s;
  std::map<char, std::vector<std::uint64_t>> triangles;
  for (int z = 0; z < 5; ++z)
    for (int x = 0; x < 5; ++x) {
      const char k = rows[z][x];
      // The triangle count before this cell is drawn. Whatever the branches below append lies from
      // here to the new end, and the loop at the bottom files it under the cell's letter. A '.'
      // appends nothing.
      const std::uint64_t first = s.level.indices.size() / 3;
      const int cx = 10 + x, cz = 10 + z;
      if (k == 'F') s.quad(cx, cz, 0, kDirt);
      if (k == 'W') s.quad(cx, cz, 0, kBlue, kFlagWater);
      if (k == 'X') s.wall(cx, cz, kStone);
      if (k == 'S') s.quad(cx, cz, 0, kStone, kFlagStair);
      if (k == 'D') s.quad(cx, cz, 0, kRed);
      if (k == 'R') s.quad(cx, cz, 0.2f, kDirt);
      for (std::uint64_t t = first; t < s.level.indices.size() / 3; ++t) triangles[k].push_back(t);
    }
  EnvLevel entry;
  // The order matters: a.layer holds indices into this list, so 0 is the dirt and 1 the riverbank
  // in the checks below.
  entry.ground = {layer("a1_dirt", kDirt), layer("a1_riverbank", kBlue)};
  entry.walls = "stone";
  entry.water = v2a_env::WaterSpec{};
  const LevelAnalysis a = analyze_level(s.finish(), entry, Priority::V2a, {});

  for (int z = 0; z < 5; ++z)
    for (int x = 0; x < 5; ++x) {
      SCOPED_TRACE(std::string("cell ") + rows[z][x] + " at " + std::to_string(x) + "," + std::to_string(z));
      const char k = rows[z][x];
      const std::size_t c = cell(10 + x, 10 + z);
      // Water counts as floor and so does the odd-coloured cell, but stairs, walls and raised
      // quads do not.
      EXPECT_EQ(a.floor[c], (k == 'F' || k == 'D' || k == 'W') ? 1 : 0);
      EXPECT_EQ(a.water[c], k == 'W' ? 1 : 0);
      EXPECT_EQ(a.layer[c], k == 'W' ? 1 : 0) << "water takes the bank layer, nothing dry ever does";
    }
  EXPECT_EQ(a.stair_triangles, triangles['S']);
  EXPECT_EQ(a.wall_triangles, triangles['X']);
  // The red floor is still a floor cell of layer 0, yet its triangles go to the decal list and not
  // to the kept ones.
  EXPECT_EQ(a.decal_triangles, triangles['D']);
  EXPECT_EQ(a.kept_triangles, triangles['R']) << "ground, water, stairs and walls all leave the classic mesh";
  ASSERT_EQ(a.layer_colours.size(), 2u);
  // Seventeen F cells show dirt and the value is still 1, so this is not a cell count.
  EXPECT_EQ(a.layer_colours[0].present, 1u);
  EXPECT_EQ(a.layer_colours[1].present, 0u) << "water cells do not count";
  EXPECT_EQ(a.hidden_triangles, 0u);
  EXPECT_EQ(a, analyze_level(s.level, entry, Priority::V2a, {})) << "equal inputs, equal results";

  // Without ground layers, walls or water the classic mesh keeps everything but the walls' nothing.
  const LevelAnalysis plain = analyze_level(s.level, EnvLevel{}, Priority::V2a, {});
  // The same level now keeps its water, stairs and wall as well: a triangle leaves the classic
  // mesh only when the entry has something to take its place.
  EXPECT_EQ(plain.kept_triangles, range(0, s.level.indices.size() / 3));
  EXPECT_TRUE(plain.stair_triangles.empty());
  EXPECT_TRUE(plain.decal_triangles.empty());
  EXPECT_TRUE(plain.layer_colours.empty());
  EXPECT_TRUE(std::all_of(plain.layer.begin(), plain.layer.end(), [](std::uint8_t l) { return l == 0; }));
}

TEST(LevelAnalysisCases, BadIndicesAndAnEmptyAtlasTakeNoPart) {
  LevelSketch s;
  s.quad(20, 20, 0, kDirt);
  s.quad(21, 20, 0, kRed, kFlagWater);
  CapturedLevel level = s.finish();
  // The two quads make triangles 0 to 3. The added 0, 1, 999 becomes triangle 4 and must be
  // dropped before any vertex is read; 4, 5 never completes a triangle.
  level.indices.insert(level.indices.end(), {0, 1, 999, 4, 5});  // a triangle past the vertices, two strays
  EnvLevel entry;
  entry.ground = {layer("dirt", kDirt), layer("red", kRed)};
  LevelAnalysis a = analyze_level(level, entry, Priority::V2a, {});
  EXPECT_EQ(a.kept_triangles, range(2, 2)) << "water stays without a water spec; the bad triangle is in no list";

  // With no atlas width there is no colour to sample. Cells then fall back to layer 0, no layer
  // counts as present, and no floor can be told apart as a decal.
  level.atlas_width = 0;
  a = analyze_level(level, entry, Priority::V2a, {});
  EXPECT_EQ(a.layer[cell(20, 20)], 0);
  EXPECT_EQ(a.layer[cell(21, 20)], 0) << "no bank layer";
  EXPECT_EQ(a.layer_colours[0].present, 0u);
  EXPECT_TRUE(a.decal_triangles.empty());
}

// A 3 x 3 block at (30..32, 30..32) around a centre of layer 1; `ring` names each neighbour's layer
// (row by row, the centre skipped), '-' leaves that neighbour out.
std::uint8_t smoothed_centre(const char* ring, std::uint32_t passes) {
  // The digit in `ring` indexes this table, so its order has to match the layers given to
  // entry.ground below.
  const std::array<std::array<std::uint8_t, 4>, 4> colours{{kDirt, kRed, kMoss, kStone}};
  LevelSketch s;
  int i = 0;
  for (int z = 0; z < 3; ++z)
    for (int x = 0; x < 3; ++x) {
      // The centre is drawn without advancing i, so `ring` needs exactly eight characters.
      if (x == 1 && z == 1) {
        s.quad(31, 31, 0, colours[1]);
        continue;
      }
      const char k = ring[i++];
      if (k != '-') s.quad(30 + x, 30 + z, 0, colours[k - '0']);
    }
  EnvLevel entry;
  entry.ground = {layer("l0", kDirt), layer("l1", kRed), layer("l2", kMoss), layer("l3", kStone)};
  entry.ground_smooth = passes;
  return analyze_level(s.finish(), entry, Priority::V2a, {}).layer[cell(31, 31)];
}

TEST(LevelAnalysisCases, SmoothingTakesAMajorityOfMoreThanFourVotes) {
  EXPECT_EQ(smoothed_centre("22222222", 0), 1) << "no pass: the raw colour match";
  EXPECT_EQ(smoothed_centre("22222222", 1), 2);
  // Five votes for layer 2 against three for layer 3, just over the limit.
  EXPECT_EQ(smoothed_centre("22233322", 1), 2);
  // Layer 2 has four votes, layer 3 three, and the missing neighbour casts none, so the centre
  // keeps its own layer 1.
  EXPECT_EQ(smoothed_centre("2223332-", 1), 1) << "four votes are not enough";
}

v2a_env::Place hiding(const v2a_env::IVec4& rect) {
  v2a_env::Place p;
  p.model = "house";
  p.hide = {rect};
  return p;
}

// One raised quad in each listed cell; places with the given rectangles.
LevelAnalysis hidden_run(const std::vector<std::array<int, 2>>& cells, const std::vector<v2a_env::IVec4>& rects,
                         Priority priority = Priority::V2a, std::vector<CellPoint> placements = {}) {
  LevelSketch s;
  // The height 0.25 falls in the raised band, which stays in the classic mesh without any layers,
  // so only hiding can lower the kept count.
  for (const auto& c : cells) s.quad(c[0], c[1], 0.25f, kDirt);
  EnvLevel entry;
  for (const auto& r : rects) entry.place.push_back(hiding(r));
  return analyze_level(s.finish(), entry, priority, placements);
}

TEST(LevelAnalysisCases, PlacesYieldToPackPlacementsAndHideTheirCells) {
  // Rectangles clipped to the grid, both ends inclusive: two triangles per covered quad.
  const std::vector<std::array<int, 2>> cells = {{0, 0}, {2, 2}, {3, 2}, {110, 5}, {111, 6}, {109, 5}, {111, 7}};
  // The first rectangle covers (0, 0) and (2, 2) but not (3, 2); the second covers (110, 5) and
  // (111, 6) but neither (109, 5) nor (111, 7). Four quads go and three stay, giving 8 and 6
  // triangles.
  LevelAnalysis a = hidden_run(cells, {{-3, -3, 2, 2}, {110, 5, 130, 6}});
  EXPECT_EQ(a.hidden_triangles, 8u);
  EXPECT_EQ(a.kept_triangles.size(), 6u);
  EXPECT_EQ(a.hide_rects.size(), 2u);

  const v2a_env::IVec4 rect{2, 3, 4, 5};
  struct Case {
    Priority priority;
    CellPoint input;
    std::size_t kept;
  };
  // Cells 2 to 4 by 3 to 5 span 2.0 to 5.0 in x and 3.0 to 6.0 in z. A placement on that border
  // still drops the place under Pack, and 5.01 is just outside. Under V2a the placements have no
  // say.
  const Case cases[] = {
      {Priority::V2a, {5.0f, 6.0f}, 1},
      {Priority::Pack, {5.0f, 6.0f}, 0},  // on the far corner of the inclusive range
      {Priority::Pack, {5.01f, 6.0f}, 1},
      {Priority::Pack, {2.0f, 3.0f}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.input[0]) + (c.priority == Priority::Pack ? " pack" : " v2a"));
    a = hidden_run({{3, 4}}, {rect}, c.priority, {c.input});
    EXPECT_EQ(a.places.size(), c.kept);
    EXPECT_EQ(a.hide_rects.size(), c.kept);
    // Cell (3, 4) lies inside the rectangle, so its two triangles are hidden exactly when the
    // place survives; a dropped place must not leave a hole.
    EXPECT_EQ(a.hidden_triangles, 2u * c.kept);
  }

  // An open floor keeps no places and hides nothing.
  LevelSketch s;
  s.quad(0, 0, 0.25f, kDirt);
  s.level.open_floor = std::pair<std::int64_t, std::int64_t>{-7, 12};
  EnvLevel entry;
  // The first rectangle of the run above, which does hide cell (0, 0) when the floor is not open.
  entry.place.push_back(hiding({-3, -3, 2, 2}));
  a = analyze_level(s.finish(), entry, Priority::V2a, {});
  EXPECT_TRUE(a.places.empty());
  EXPECT_EQ(a.hidden_triangles, 0u);
  EXPECT_EQ(a.grid_offset, (std::array<float, 2>{-7.0f, 12.0f}));
}

// The alpha of the colour is dropped; only red, green and blue describe the class.
v2a_env::CardClass card(std::array<std::uint8_t, 4> c, float spacing, float min_coverage = 0.03f) {
  v2a_env::CardClass k;
  k.color = {float(c[0]), float(c[1]), float(c[2])};
  k.models = {"tree"};
  k.spacing = spacing;
  k.min_coverage = min_coverage;
  return k;
}

TEST(LevelAnalysisCases, CardPointsTakeTheBestCoverageAndKeepTheirSpacing) {
  struct Overlay {
    int x, z;
    std::array<std::uint8_t, 4> colour;
    bool half;  // half the cell clear: coverage 0.5
  };
  struct Case {
    const char* name;
    std::vector<Overlay> cells;
    std::vector<std::vector<CellPoint>> expected;
  };
  // The outer list of expected points follows entry.cards, moss first and stone second, and a
  // point sits at its cell's centre. With a spacing of 1.5, moss cells 1 apart compete and cells 2
  // apart both stay. Spacing does not act between classes.
  const Case cases[] = {
      {"the higher coverage wins", {{40, 40, kMoss, true}, {41, 40, kMoss, false}}, {{{41.5f, 40.5f}}, {}}},
      {"equal coverage: the earlier cell", {{41, 40, kMoss, false}, {40, 40, kMoss, false}}, {{{40.5f, 40.5f}}, {}}},
      {"another class 1.0 apart",
       {{40, 40, kMoss, false}, {41, 40, kStone, false}},
       {{{40.5f, 40.5f}}, {{41.5f, 40.5f}}}},
      {"beyond the spacing", {{40, 40, kMoss, false}, {42, 40, kMoss, false}}, {{{40.5f, 40.5f}, {42.5f, 40.5f}}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LevelSketch s;
    for (const Overlay& o : c.cells)
      s.quad(o.x, o.z, 0, o.colour, kFlagOverlay, o.half ? std::optional(kClear) : std::nullopt);
    EnvLevel entry;
    entry.cards = {card(kMoss, 1.5f), card(kStone, 1.5f)};
    const LevelAnalysis a = analyze_level(s.finish(), entry, Priority::V2a, {});
    EXPECT_EQ(a.card_points, c.expected);
    EXPECT_TRUE(a.kept_triangles.empty()) << "overlay art of card cells leaves the classic mesh";
  }

  // The approach margin of a structure's rectangle: (4.5, 4.5) lies inside (5, 5, 6, 6)'s, not (6, 6, 7, 7)'s.
  for (const auto& [rect, points] :
       {std::pair{v2a_env::IVec4{5, 5, 6, 6}, std::size_t{0}}, std::pair{v2a_env::IVec4{6, 6, 7, 7}, std::size_t{1}}}) {
    LevelSketch s;
    // Neither rectangle covers this cell, so hiding cannot explain a missing point. The centre is
    // 0.5 short of the first rectangle on both axes and 1.5 short of the second.
    s.quad(4, 4, 0, kMoss, kFlagOverlay);
    EnvLevel entry;
    entry.cards = {card(kMoss, 1.5f)};
    entry.place.push_back(hiding(rect));
    EXPECT_EQ(analyze_level(s.finish(), entry, Priority::V2a, {}).card_points[0].size(), points);
  }

  // Below the class's least coverage no point, but the overlay still leaves the classic mesh.
  LevelSketch s;
  // Half the cell is clear, so its coverage of 0.5 misses the 0.9 asked for below.
  s.quad(40, 40, 0, kMoss, kFlagOverlay, kClear);
  EnvLevel entry;
  entry.cards = {card(kMoss, 1.5f, 0.9f)};
  const LevelAnalysis a = analyze_level(s.finish(), entry, Priority::V2a, {});
  EXPECT_TRUE(a.card_points[0].empty());
  EXPECT_TRUE(a.kept_triangles.empty());
}

TEST(LevelAnalysisCases, ADryCrossingOfARiverIsOneBridge) {
  struct Case {
    std::vector<int> crossings;
    std::vector<BridgeCandidate> expected;
  };
  const Case cases[] = {
      {{50}, {{50.5f, 11.75f, 0}}},
      {{50, 53}, {{50.5f, 11.75f, 0}, {53.5f, 11.75f, 0}}},
  };
  for (const Case& c : cases) {
    LevelSketch s;
    // Three rows of water run along x, and a listed column is dry across all three. Each such
    // column expects its own bridge at the column's middle, even with only two water columns
    // between them.
    for (int x = 1; x <= 110; ++x)
      for (int z = 10; z <= 12; ++z) {
        const bool dry = std::find(c.crossings.begin(), c.crossings.end(), x) != c.crossings.end();
        s.quad(x, z, 0, dry ? kDirt : kBlue, dry ? 0 : kFlagWater);
      }
    EnvLevel entry;
    entry.bridge = v2a_env::BridgeSpec{};
    EXPECT_EQ(analyze_level(s.finish(), entry, Priority::V2a, {}).bridges, c.expected);
    // The same river without a bridge spec must give no candidates, so the spec alone switches the
    // search on.
    entry.bridge.reset();
    EXPECT_TRUE(analyze_level(s.level, entry, Priority::V2a, {}).bridges.empty());
  }
}

// The level entry as the converter writes it: the fixture manifest's town, read through the contract reader.
TEST(LevelAnalysisCases, TheWrittenContractsTownEntryIsAnalysed) {
  const auto file = v2a_env::read_env_file(fixtures::v2a_manifest::to_text(fixtures::v2a_manifest::env_manifest()));
  ASSERT_TRUE(file) << file.error().message;
  // A reference into `file`, which has to outlive it; at() throws if the manifest has no town.
  const EnvLevel& town = file->levels.at("town");
  LevelSketch s;
  s.quad(20, 20, 0, kMoss);
  s.quad(21, 20, 0, kBlue, kFlagWater);
  s.wall(22, 20, kStone);
  const LevelAnalysis a = analyze_level(s.finish(), town, Priority::V2a, {});
  EXPECT_EQ(a.layer_colours.size(), town.ground.size());
  // The two floor quads take triangles 0 to 3, so the wall is 4 and 5.
  EXPECT_EQ(a.wall_triangles, range(4, 2)) << "the town has walls";
  EXPECT_TRUE(a.kept_triangles.empty()) << "and water";
  // No placements are passed and the floor is not open, so nothing can drop a place.
  EXPECT_EQ(a.places.size(), town.place.size());
  // One list per card class, even though this level has no overlay art to fill them.
  EXPECT_EQ(a.card_points.size(), town.cards.size());
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
