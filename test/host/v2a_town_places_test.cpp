// The town's houses clear of the towners: the built-in towner table, and covering placements that shift or
// shrink off them.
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

TEST(TownPlaces, TheBuiltInTableGivesTheTwelveTownersAndAHeaderWithoutAColumnNone) {
  const std::vector<TownerPosition> positions = town_towner_positions();
  ASSERT_EQ(positions.size(), 12u);
  EXPECT_EQ(positions.front(), (TownerPosition{62.5f, 63.5f}));
  EXPECT_EQ(positions.back(), (TownerPosition{59.5f, 20.5f}));
  EXPECT_TRUE(town_towner_positions("type\tposition_x\ty\nA\t1\t2").empty());
  EXPECT_EQ(town_towner_positions("position_y\tposition_x\r\n 3 \t4\r\nx\t1\n\n7\t8"),
            (std::vector<TownerPosition>{{4.5f, 3.5f}, {8.5f, 7.5f}}));
  EXPECT_FALSE(parse_towner_position("1", 0, 1).has_value());
  EXPECT_EQ(parse_towner_position("a\t2\t5", 1, 2), (TownerPosition{2.5f, 5.5f}));
}

v2a_env::EnvFile box_contract() {
  v2a_env::EnvFile contract;
  contract.scale = 1.0f;
  for (const char* name : {"cottage_a", "ruin_house_b", "cathedral", "cathedral_west", "well"}) {
    v2a_env::EnvModel m;
    m.bounds_min = {-1, 0, -1};
    m.bounds_max = {1, 2, 1};
    contract.models[name] = m;
  }
  return contract;
}

TEST(TownPlaces, CoveringPlacementsShiftWithinThreeTilesOrShrinkInSteps) {
  const v2a_env::EnvFile contract = box_contract();
  struct Case {
    const char* name;
    v2a_env::Place place;
    std::vector<TownerPosition> towners;
    std::array<float, 2> at;
    float scale;
  };
  // A 2 x 2 footprint at (20, 20): its edges at 19 and 21, a towner covered inside 18.5 .. 21.5.
  const std::vector<Case> cases = {
      {"a towner exactly 0.5 outside is not covered", placed("cottage_a", "h", 20, 20), {{21.5f, 20}}, {20, 20}, 1},
      {"a hair inside is, and the shortest shift clears it",
       placed("cottage_a", "h", 20, 20),
       {{21.49f, 20}},
       {21.49f - 0.51f - 21.0f + 20.0f, 20},
       1},
      {"other models are left alone", placed("well", "w", 20, 20), {{20, 20}}, {20, 20}, 1},
      {"a name that only begins with cathedral is left alone",
       placed("cathedral_west", "c", 20, 20),
       {{20, 20}},
       {20, 20},
       1},
      {"the cathedral itself is considered",
       placed("cathedral", "c", 20, 20),
       {{20.2f, 20}},
       {20.2f - 0.51f - 1.0f, 20},
       1},
      {"ruined houses are considered",
       placed("ruin_house_b", "r", 20, 20),
       {{20, 19.2f}},
       {20, 19.2f + 0.51f + 1.0f},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<v2a_env::Place> places{c.place};
    clear_town_placements(places, contract, 1.0f, c.towners);
    EXPECT_NEAR(places[0].at[0], c.at[0], 1e-5f);
    EXPECT_NEAR(places[0].at[1], c.at[1], 1e-5f);
    EXPECT_NEAR(places[0].scale, c.scale, 1e-6f);
  }
}

TEST(TownPlaces, AShiftOfExactlyThreeIsTakenLongerShrinksAndNothingClearingRestores) {
  v2a_env::EnvFile contract = box_contract();
  const auto half_width = [&](float w) {
    contract.models["cottage_a"].bounds_min = {-w, 0, -w};
    contract.models["cottage_a"].bounds_max = {w, 2, w};
  };
  const auto clear = [&](std::vector<TownerPosition> towners) {
    std::vector<v2a_env::Place> places{placed("cottage_a", "house", 20, 20)};
    clear_town_placements(places, contract, 1.0f, towners);
    return places[0];
  };
  // A towner at the centre: each of the four equal shifts is 1.51 tiles; the first in order goes to -x.
  LogCapture log;
  v2a_env::Place moved = clear({{20, 20}});
  EXPECT_NEAR(moved.at[0], 18.49f, 1e-5f);
  EXPECT_EQ(moved.at[1], 20.0f);
  EXPECT_TRUE(log.contains("V2A town: house moved [20, 20] -> [18.49, 20], scale 1.000 -> 1.000, clear of towners"))
      << log.text();

  // Half-width 2.5 and a towner 0.01 off the centre: the shortest shift is exactly 3.0 tiles, and is taken.
  half_width(2.5f);
  moved = clear({{20.01f, 20}});
  EXPECT_EQ(moved.at, (std::array<float, 2>{17, 20}));
  EXPECT_EQ(moved.scale, 1.0f);
  // Half-width 2.6: 3.1 tiles is too far; shrinking cannot free a towner at the centre, so it is restored.
  half_width(2.6f);
  LogCapture warned;
  moved = clear({{20.01f, 20}});
  EXPECT_EQ(moved.at, (std::array<float, 2>{20, 20}));
  EXPECT_EQ(moved.scale, 1.0f);
  EXPECT_TRUE(warned.contains("V2A town: house still covers a towner")) << warned.text();

  // Half-width 8 and a towner 5 tiles out: every shift is over 3 tiles; at 0.95^12 the footprint frees it.
  half_width(8.0f);
  LogCapture shrunk;
  moved = clear({{25, 20}});
  EXPECT_EQ(moved.at, (std::array<float, 2>{20, 20}));
  EXPECT_NEAR(moved.scale, std::pow(0.95f, 12.0f), 1e-5f);
  EXPECT_TRUE(shrunk.contains("V2A town: house moved [20, 20] -> [20, 20], scale 1.000 -> 0.540")) << shrunk.text();
  // 4.5 tiles out is freed only by the last step, 0.95^14 (below half the size); 4.3 not even then.
  EXPECT_NEAR(clear({{24.5f, 20}}).scale, std::pow(0.95f, 14.0f), 1e-5f);
  EXPECT_EQ(clear({{24.3f, 20}}).scale, 1.0f);
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
