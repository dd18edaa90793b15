// The converted models: structures on tall houses, trees and the cathedral only, the cathedral's approach
// box that keeps cards away, and card scatter that is deterministic per point.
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

// Gives each model test an ECS world with one root entity and a contract of three models that
// share the same box. A test hands world, root and contract to the placing functions through an
// EnvModelContext, then reads the result back with spawned().
struct ModelWorld {
  ecs::World world;
  // The initialiser spawns into world, so world has to stay declared above root: members are
  // initialised in declaration order.
  ecs::Entity root = world.spawn(engine::Transform{}, engine::Visibility::Inherited);
  v2a_env::EnvFile contract;
  ModelWorld() {
    contract.scale = 1.0f;
    for (const char* name : {"cottage_a", "tree", "bridge_stone"}) {
      v2a_env::EnvModel m;
      m.glb = std::string("env/models/") + name + ".glb";
      m.bounds_min = {-1, 0, -1};
      // At scale 1 the height of 1.8 lies between the two limits the first test quotes, 1.5 for
      // scattered houses and 2.0 for places, so one model can show both outcomes.
      m.bounds_max = {1, 1.8f, 1};
      contract.models[name] = m;
    }
  }
  // Name -> (has a Structure, yaw in degrees about +Y, streamed path).
  std::map<std::string, std::tuple<bool, float, std::string>> spawned() {
    std::map<std::string, std::tuple<bool, float, std::string>> out;
    // The query asks for a Name and a StreamedScene, so the root, which has neither, stays out of
    // the result.
    engine::render::detail::for_each<ecs::Entity, const engine::Name&, const engine::Transform&,
                                     const v2a_env::StreamedScene&>(world, [&](auto item) {
      auto& [e, name, t, scene] = item;
      // For a turn about Y, rotation.y is the sine and rotation.w the cosine of half the angle,
      // hence the doubling. A quarter turn has both near 0.707; atan2 gives 45 degrees and the
      // result is 90.
      const float yaw = 2.0f * std::atan2(t.rotation.y, t.rotation.w) * 180.0f / 3.14159265f;
      // Entities with equal names overwrite each other here, so the map's size counts distinct
      // names, not entities.
      out[name.value] = {world.get<v2a_env::Structure>(e) != nullptr, yaw, scene.path};
    });
    return out;
  }
};

TEST(EnvModels, StructuresGoOnTallHousesTreesAndTheCathedralOnly) {
  ModelWorld m;
  EnvModelContext ctx{m.world, m.root, m.contract};
  EXPECT_TRUE(spawn_env_model(ctx, "cottage_a", 3, 4, 0, 1, "houses")) << "1.8 > 1.5 for the scatter";
  EXPECT_TRUE(spawn_env_model(ctx, "tree", 3, 4, 0, 1, "trees"));
  EXPECT_FALSE(spawn_env_model(ctx, "unknown", 3, 4, 0, 1, "trees"));
  v2a_env::Place place;
  place.model = "cottage_a";
  place.label = "placed";
  place.at = {8, 9};
  v2a_env::Place missing = place;
  // Only the model name changes in this copy; the label stays "placed", which is why the log line
  // below names castle with that label.
  missing.model = "castle";
  LogCapture log;
  // An unknown model is logged and left out of the count, and the valid place beside it is still
  // spawned.
  EXPECT_EQ(place_structures(ctx, std::vector<v2a_env::Place>{place, missing}), 1u);
  EXPECT_TRUE(log.contains("V2A environment: unknown model castle (placed)")) << log.text();
  auto s = m.spawned();
  EXPECT_TRUE(std::get<0>(s.at("V2A houses cottage_a")));
  EXPECT_FALSE(std::get<0>(s.at("V2A trees tree"))) << "a four-letter name";
  EXPECT_FALSE(std::get<0>(s.at("V2A cottage_a (placed)"))) << "1.8 < 2.0 for a place";
  EXPECT_EQ(std::get<2>(s.at("V2A cottage_a (placed)")), "v2a://env/models/cottage_a.glb");
  // Two scattered models and one place: neither unknown name left an entity behind.
  EXPECT_EQ(s.size(), 3u);

  // Bridges: one per crossing, turned 90 degrees further across a crossing of flag 0; never a Structure.
  LevelAnalysis a;
  // The third value is the crossing's flag. With the spec's 10 degrees, flag 0 gives 10 + 90 = 100
  // and flag 1 stays at 10.
  a.bridges = {{10, 20, 0}, {30, 40, 1}};
  EnvLevel entry;
  entry.bridge = v2a_env::BridgeSpec{"bridge_stone", 2.0f, 10.0f};
  EXPECT_EQ(place_bridges(ctx, entry, a), 2u);
  s = m.spawned();
  ASSERT_TRUE(s.contains("V2A bridge bridge_stone"));
  // Both bridges carry the same name and would collapse into one entry in spawned(), so their yaws
  // are gathered straight from the world.
  std::vector<float> yaws;
  engine::render::detail::for_each<const engine::Name&, const engine::Transform&>(m.world, [&](auto item) {
    auto& [name, t] = item;
    if (name.value == "V2A bridge bridge_stone")
      yaws.push_back(2.0f * std::atan2(t.rotation.y, t.rotation.w) * 180.0f / 3.14159265f);
  });
  // Has to be an ASSERT, since the lines below index two elements.
  ASSERT_EQ(yaws.size(), 2u);
  // Sorting keeps the checks independent of the order in which the query visits the bridges.
  std::sort(yaws.begin(), yaws.end());
  EXPECT_NEAR(yaws[0], 10.0f, 1e-3f);
  EXPECT_NEAR(yaws[1], 100.0f, 1e-3f);
  EXPECT_FALSE(std::get<0>(s.at("V2A bridge bridge_stone")));
}

TEST(EnvModels, TheCathedralsApproachBoxKeepsCardsAway) {
  v2a_env::EnvFile contract;
  contract.scale = 1.0f;
  v2a_env::EnvModel cathedral;
  cathedral.glb = "env/models/cathedral.glb";
  cathedral.bounds_max = {1, 5, 1};
  v2a_env::EnvModelContract c;
  c.sockets.push_back({"v1_cathedral_entry", {0, 0, 0}, {0, 0, 0}, "", std::nullopt});
  // The door stands at (1, 0, 2), faces +Z and is 2.0 wide. The box needs this width as well as
  // the entry socket above, as the two refusals further down show.
  c.sockets.push_back({"native_door_aperture", {1, 0, 2}, {0, 0, 1}, "aperture", 2.0f});
  cathedral.contract = c;
  contract.models["cathedral"] = cathedral;
  v2a_env::Place place;
  place.model = "cathedral";
  place.at = {50, 60};
  // A yaw of 90 takes (x, z) to (z, -x), so the door's facing (0, 1) becomes (1, 0), the outward
  // direction expected below.
  place.yaw = 90;
  const auto box = v2a_env::cathedral_approach_box(contract, place);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->outward[0], 1.0f, 1e-6f);
  EXPECT_NEAR(box->outward[1], 0.0f, 1e-6f);
  EXPECT_NEAR(box->across[0], 0.0f, 1e-6f);
  EXPECT_NEAR(box->across[1], -1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(box->half_width, 1.25f);
  // With the centre 1.95 out from the door, a half depth of 2.05 makes the box run from 0.1 behind
  // the door to 4.0 in front of it.
  EXPECT_FLOAT_EQ(box->half_depth, 2.05f);
  // The socket (1, 0, 2) turned by 90 degrees is (2, -1); the centre is 1.95 further out.
  EXPECT_NEAR(box->centre[0], 50 + 2 + 1.95f, 1e-5f);
  EXPECT_NEAR(box->centre[1], 60 - 1, 1e-5f);

  // Each refusal works on its own copy, so exactly one requirement is missing at a time.
  auto without = contract;
  without.models["cathedral"].contract->sockets.erase(without.models["cathedral"].contract->sockets.begin());
  EXPECT_FALSE(v2a_env::cathedral_approach_box(without, place)) << "no entry socket";
  auto unsized = contract;
  unsized.models["cathedral"].contract->sockets[1].width_m.reset();
  EXPECT_FALSE(v2a_env::cathedral_approach_box(unsized, place)) << "a door without width";

  // A rock card right in front of the door is omitted; one far away is planted.
  ModelWorld m;
  m.contract.models["cathedral"] = cathedral;
  v2a_env::EnvModel rock;
  rock.glb = "env/models/rock.glb";
  rock.bounds_min = {-0.2f, 0, -0.2f};
  rock.bounds_max = {0.2f, 0.3f, 0.2f};
  m.contract.models["rock"] = rock;
  EnvModelContext ctx{m.world, m.root, m.contract};
  LevelAnalysis a;
  // The scatter gets the cathedral's position from the analysis and its sockets from the contract,
  // so both must hold it.
  a.places = {place};
  // One inner list per card class, here the rocks. The box spans x 51.9 to 56 and z 57.75 to
  // 60.25, so the first point stays inside even after a shift of 0.4 on either axis.
  a.card_points = {{{53.5f, 59.0f}, {20.5f, 20.5f}}};
  EnvLevel entry;
  v2a_env::CardClass rocks;
  rocks.label = "rocks";
  rocks.models = {"rock"};
  entry.cards = {rocks};
  const CardScatter scatter = scatter_cards(ctx, entry, a, false);
  EXPECT_EQ(scatter.omitted, 1u);
  EXPECT_EQ(scatter.spawned, 1u);
}

TEST(EnvModels, CardScatterIsDeterministicPerPoint) {
  const CellPoint p{40.5f, 41.5f};
  const CardInstance a = card_instance(p, {0.25f, 0.5f}, 3, 4, false);
  EXPECT_EQ(a, card_instance(p, {0.25f, 0.5f}, 3, 4, false));
  EXPECT_LE(std::abs(a.x - p[0]), 0.4f);
  EXPECT_LE(std::abs(a.z - p[1]), 0.4f);
  // The result picks one of the 4 models passed in, so it must stay below that count.
  EXPECT_LT(a.model, 4u);
  EXPECT_GE(a.scale, 0.85f);
  EXPECT_LT(a.scale, 1.15f);
  EXPECT_LT(a.yaw_degrees, 360.0f);
  // Without an open floor the scale follows the point's index in its class, with one its position.
  bool index_matters = false, index_matters_on_open_floor = false;
  // Index 0 is compared with itself and proves nothing. The other nineteen keep one chance match
  // in scale from hiding the dependence on the index.
  for (std::uint32_t n = 0; n < 20; ++n) {
    index_matters |= card_instance(p, {}, n, 4, false).scale != card_instance(p, {}, 0, 4, false).scale;
    // The point is the same in each call, so on an open floor no index may change the scale, not
    // even slightly: the comparison is exact.
    index_matters_on_open_floor |= card_instance(p, {}, n, 4, true).scale != card_instance(p, {}, 0, 4, true).scale;
  }
  EXPECT_TRUE(index_matters);
  EXPECT_FALSE(index_matters_on_open_floor);
}

// The town's grass sites over an all-floor grid of one ground layer.
}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
