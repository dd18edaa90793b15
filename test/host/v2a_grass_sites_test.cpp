// Grass sites: where they grow (flat dry grass or moss inside the outer ring) and what keeps them out.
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

// Holds the four inputs of scatter_grass_sites at an open baseline: floor everywhere, one grass
// layer, scale 1 and no entities. A test changes one field and calls scatter() again, so a
// difference from the baseline comes from that field.
struct GrassScene {
  LevelAnalysis analysis;
  std::vector<v2a_env::GroundLayer> layers = std::vector<v2a_env::GroundLayer>(1);
  v2a_env::EnvFile contract;
  std::vector<::HostEntity> entities;
  GrassScene() {
    std::fill(analysis.floor.begin(), analysis.floor.end(), std::uint8_t{1});
    layers[0].material = "grass";
    contract.scale = 1.0f;
  }
  std::vector<GrassSite> scatter() const { return scatter_grass_sites(analysis, layers, contract, entities); }
};

// Distance is measured in x and z, and a site exactly at the radius does not count as within it.
bool any_site_within(const std::vector<GrassSite>& sites, float x, float z, float radius) {
  return std::any_of(sites.begin(), sites.end(),
                     [&](const GrassSite& g) { return std::hypot(g.x - x, g.z - z) < radius; });
}

TEST(GrassSites, SitesGrowOnFlatDryGrassOrMossInsideTheOuterRing) {
  GrassScene scene;
  LogCapture log;
  const std::vector<GrassSite> sites = scene.scatter();
  // Without this guard the per-site checks below would pass on an empty list.
  ASSERT_GT(sites.size(), 100u);
  EXPECT_TRUE(
      log.contains(fmt::format("V2A grass: {} authored-surface clump sites; at most 640 rendered", sites.size())))
      << log.text();
  for (const GrassSite& g : sites) {
    // The offset inside a cell stays between 0.18 and 0.78, so the floor of a coordinate gives
    // back its cell: a site of cell 1 lies at 1.18 to 1.78. Cells 1 to 110 leave the outer ring
    // bare.
    const float c = std::floor(g.x), d = std::floor(g.z);
    ASSERT_TRUE(c >= 1 && c <= 110 && d >= 1 && d <= 110) << g.x << " " << g.z;
    EXPECT_GE(g.x - c, 0.18f - 1e-4f);
    EXPECT_LE(g.x - c, 0.78f + 1e-4f);
    EXPECT_LE(g.variant, 5u);
    // The ground is at height 0 here, so this is the bare lift of a site above its ground.
    EXPECT_FLOAT_EQ(g.y, 0.006f);
    EXPECT_TRUE(g.yaw >= 0 && g.yaw < 2 * std::numbers::pi_v<float>);
    EXPECT_TRUE(g.scale >= 0.72f - 1e-5f && g.scale <= 1.28f + 1e-5f);
  }
  EXPECT_EQ(scene.scatter(), sites) << "the scatter depends on nothing but its inputs";

  // The ground layer decides: moss grows grass too, dirt none, and none without floor or on water.
  scene.layers[0].material = "moss_rock";
  // The same list, order included: the material decides whether a cell grows grass, not where its
  // clump lands.
  EXPECT_EQ(scene.scatter(), sites);
  scene.layers[0].material = "a1_dirt";
  EXPECT_TRUE(scene.scatter().empty());
  scene.layers[0].material = "grass";
  std::fill(scene.analysis.water.begin(), scene.analysis.water.end(), std::uint8_t{1});
  EXPECT_TRUE(scene.scatter().empty());
  // The water has to go again, or the height checks below would compare empty lists.
  std::fill(scene.analysis.water.begin(), scene.analysis.water.end(), std::uint8_t{0});

  // A raised block of cells and its probe margin stay bare; a slight rise of 0.03 still grows grass.
  for (int d = 40; d < 60; ++d)
    for (int c = 40; c < 60; ++c) scene.analysis.height[std::size_t(d) * kGridSize + std::size_t(c)] = 0.05f;
  // Cells 40 to 59 cover 40 to 60, and the bare area reaches 0.24 further on each side, hence
  // 39.76 and 60.24.
  for (const GrassSite& g : scene.scatter())
    EXPECT_FALSE(g.x > 39.76f && g.x < 60.24f && g.z > 39.76f && g.z < 60.24f) << g.x << " " << g.z;
  // Filling the whole grid also levels the raised block, so no step is left and the full number of
  // sites returns.
  std::fill(scene.analysis.height.begin(), scene.analysis.height.end(), 0.03f);
  const std::vector<GrassSite> raised = scene.scatter();
  ASSERT_EQ(raised.size(), sites.size());
  // 0.03 of ground plus the lift of 0.006.
  EXPECT_FLOAT_EQ(raised[0].y, 0.036f);
}

TEST(GrassSites, KeepOutsClearRectanglesPropsBridgesAndPeople) {
  GrassScene scene;
  // Taken before the first keep-out is added, as the reference for what may disappear.
  const std::vector<GrassSite> all = scene.scatter();
  // The far corner names a cell that is itself hidden: cells 10 to 20 cover 10 to 21, and a margin
  // of 0.8 gives the 9.2 and 21.8 checked below.
  scene.analysis.hide_rects.push_back({10, 10, 20, 20});
  v2a_env::Place forge;
  forge.model = "forge";
  forge.at = {60, 60};
  v2a_env::Place house;
  house.model = "house";
  house.at = {80, 30};
  house.yaw = 90;
  house.scale = 2;
  scene.analysis.places = {forge, house};
  // The house gets its keep-out from these bounds. The forge has no entry here and is expected to
  // clear a circle of radius 4.2 all the same.
  scene.contract.models["house"] = v2a_env::EnvModel{"h.glb", {-2, 0, -1}, {2, 3, 1}, std::nullopt};
  scene.analysis.bridges.push_back({30, 80, 0});
  ::HostEntity towner{}, monster{};
  towner.kind = 2;
  towner.x = 90;
  towner.z = 90;
  monster.kind = 1;
  monster.x = 95;
  monster.z = 95;
  scene.entities = {towner, monster};
  const std::vector<GrassSite> kept = scene.scatter();
  ASSERT_LT(kept.size(), all.size());
  for (const GrassSite& g : kept) {
    EXPECT_FALSE(g.x >= 9.2f && g.x <= 21.8f && g.z >= 9.2f && g.z <= 21.8f) << "hidden rectangle " << g.x;
    // The house turned 90 degrees and doubled: 2 across x, 4 along z, grown by 0.7.
    EXPECT_FALSE(std::fabs(g.x - 80) < 2.7f && std::fabs(g.z - 30) < 4.7f) << "house " << g.x << " " << g.z;
  }
  EXPECT_FALSE(any_site_within(kept, 60, 60, 4.2f)) << "forge";
  EXPECT_FALSE(any_site_within(kept, 30, 80, 2.6f)) << "bridge";
  EXPECT_FALSE(any_site_within(kept, 90, 90, 1.2f)) << "towner";
  // Only those: every other site of the open scatter is still there, the monster's included.
  for (const GrassSite& g : all) {
    const bool hidden = g.x >= 9.2f && g.x <= 21.8f && g.z >= 9.2f && g.z <= 21.8f;
    const bool near_house = std::fabs(g.x - 80) < 2.7f && std::fabs(g.z - 30) < 4.7f;
    const bool near = std::hypot(g.x - 60, g.z - 60) < 4.2f || std::hypot(g.x - 30, g.z - 80) < 2.6f ||
                      std::hypot(g.x - 90, g.z - 90) < 1.2f;
    if (!hidden && !near_house && !near) {
      // Sites are compared whole, so a keep-out may neither move a surviving clump nor change its
      // variant, turn or scale.
      EXPECT_NE(std::find(kept.begin(), kept.end(), g), kept.end()) << g.x << " " << g.z;
    }
  }
  // The two results are compared with each other because the open scatter need not have a site
  // near (95, 95) at all.
  EXPECT_TRUE(any_site_within(all, 95, 95, 1.2f) == any_site_within(kept, 95, 95, 1.2f)) << "monsters keep nothing out";
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
