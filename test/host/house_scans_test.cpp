// The house scans over GLB files of known geometry written by the converter's GLB builder: the cottage body
// box and its anchors, the doorway gap search along the wall, and the refusals.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/look/v2a_env_art/house_scans.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "log_capture.hpp"
#include "v2a_convert/node_tools.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

namespace fs = std::filesystem;
using fixtures::gltf_scenes::house_glb;
using fixtures::gltf_scenes::HouseWall;
using fixtures::gltf_scenes::WallGap;
using v2a_env::EnvModel;
using v2a_env::LocalLightKind;

class HouseScans : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("house_scans_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  // A house 10 x 8 model units (x -5..5, z -4..4), 4 high, its front wall at z = 4.
  static EnvModel house(std::optional<float> socket_x) {
    EnvModel m{"house.glb", {-5, 0, -4}, {5, 4, 4}, {}};
    if (socket_x) {
      m.contract.emplace();
      m.contract->sockets.push_back({"doorway_spill", {*socket_x, 1.9f, 4.18f}, {0, 0, 1}, "doorway", {}});
    }
    return m;
  }
  fs::path dir;
};

TEST_F(HouseScans, TheCottageBodyIsFoundByItsNodeNames) {
  const HouseWall wall;
  const auto body = write("body.glb", house_glb("frontcottages_cottage_01", {-3, 0, -2}, {3, 3, 2}, wall, {1, 0, 0}));
  const auto anchors = scan_cottage_body_anchors(body);
  ASSERT_TRUE(anchors);
  // The boxes of the body node and its wall child, moved by the translation: x -4..6, y 0..4, z -2..4.
  ASSERT_EQ(anchors->size(), 2u);
  EXPECT_EQ((*anchors)[0].kind, LocalLightKind::Window);
  EXPECT_FLOAT_EQ((*anchors)[0].at[0], 6 + 0.18f);  // the wall child, moved too, reaches x = 6 and z = 4
  EXPECT_FLOAT_EQ((*anchors)[0].at[1], 1.9f);
  EXPECT_EQ((*anchors)[1].kind, LocalLightKind::Doorway);
  EXPECT_FLOAT_EQ((*anchors)[1].at[2], 4 + 0.18f);

  EXPECT_FALSE(scan_cottage_body_anchors(write("front.glb", house_glb("front", {-3, 0, -2}, {3, 3, 2}, wall))))
      << "\"_front\" needs its underscore";
  EXPECT_FALSE(scan_cottage_body_anchors(dir / "missing.glb"));
  EXPECT_FALSE(scan_cottage_body_anchors(write("junk.glb", {'g', 'l', 'T', 'F', 0, 0})));

  // The bounds rule alone: the light height is held to 1.0..1.9.
  EXPECT_FLOAT_EQ(anchors_from_bounds({0, 0, 0}, {2, 5, 2})[0].at[1], 1.9f);
  EXPECT_FLOAT_EQ(anchors_from_bounds({0, 0, 0}, {2, 1, 2})[0].at[1], 1.0f);
}

TEST_F(HouseScans, TheDoorwayIsTheGapNearestTheSocket) {
  HouseWall wall;
  wall.gaps = {{-1.0f, 1.2f, 2.6f}, {2.0f, 1.2f, 2.6f}};
  const auto path = write("two.glb", house_glb("house", {-5, 0, -4}, {5, 4, 4}, wall));
  const auto opening = scan_doorway_opening(path, house(1.8f));
  ASSERT_TRUE(opening);
  EXPECT_NEAR(opening->threshold[0], 2.0f, 0.06f);
  EXPECT_FLOAT_EQ(opening->threshold[1], 0.02f);
  EXPECT_FLOAT_EQ(opening->threshold[2], 4.0f);  // the socket's depth less 0.18
  EXPECT_EQ(opening->normal, (v2a_env::Vec3{0, 0, 1}));
  EXPECT_NEAR(opening->width, 1.2f - 0.05f - 0.08f, 1e-4f);
  EXPECT_NEAR(opening->height, 2.6f - 0.05f, 0.051f);
  EXPECT_FLOAT_EQ(opening->throat, std::min(std::max(0.65f * opening->width, 0.65f), 1.4f));

  // Without a doorway socket the +Z face of the footprint is scanned with the target 0: the gap at -1.0.
  const auto centred = scan_doorway_opening(path, house(std::nullopt));
  ASSERT_TRUE(centred);
  EXPECT_NEAR(centred->threshold[0], -1.0f, 0.06f);
  EXPECT_FLOAT_EQ(centred->threshold[2], 4.0f);
}

TEST_F(HouseScans, GapWidthsAndTheLintelHeight) {
  struct Case {
    const char* what;
    WallGap gap;
    std::optional<float> width, height;  // the opening's, none: no opening
  };
  const Case cases[] = {
      // Samples run every 0.05 from -4.7: this gap leaves 0.30 free and blocks 1.05, exactly 0.75.
      {"a run of exactly 0.75 m", {0.645f, 0.75f, 3.0f}, 0.75f - 0.08f, std::nullopt},
      {"a run of 3.7 m", {2.12f, 3.7f, 3.0f}, std::nullopt, std::nullopt},
      {"a lintel at 2.12 m", {0.6f, 1.0f, 2.12f}, std::nullopt, 2.10f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HouseWall wall;
    wall.gaps = {c.gap};
    const auto opening =
        scan_doorway_opening(write("gap.glb", house_glb("house", {-5, 0, -4}, {5, 4, 4}, wall)), house(c.gap.centre));
    if (!c.width && !c.height) {
      EXPECT_FALSE(opening);
      continue;
    }
    ASSERT_TRUE(opening);
    if (c.width) {
      EXPECT_NEAR(opening->width, *c.width, 1e-5f);
    }
    if (c.height) {
      EXPECT_NEAR(opening->height, *c.height, 1e-5f);
    }
  }
}

TEST_F(HouseScans, AnAccessorPastItsBufferIsRefusedWithOneWarning) {
  HouseWall wall;
  wall.gaps = {{0.0f, 1.2f, 2.6f}};
  const auto path = write("long.glb", house_glb("house", {-5, 0, -4}, {5, 4, 4}, wall, {0, 0, 0}, true));
  LogCapture log;
  EXPECT_FALSE(scan_doorway_opening(path, house(0.0f)));
  EXPECT_EQ(log.count("an accessor lies past the binary chunk"), 1u) << log.text();
}

TEST(HouseScanFixtures, TheHouseFilesPassTheValidator) {
  if (auto missing = v2a_test::validator_missing("gltf-validator")) GTEST_SKIP() << *missing;
  HouseWall wall;
  wall.gaps = {{-1.0f, 1.2f, 2.6f}, {2.0f, 1.2f, 2.12f}};
  const auto run = v2a_test::run_script("validate_gltf.mjs",
                                        house_glb("frontcottages_cottage_01", {-5, 0, -4}, {5, 4, 4}, wall), ".glb");
  const auto report = nlohmann::json::parse(run.output, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << run.output;
  for (const auto& m : report["messages"]) EXPECT_NE(m["severity"], 0) << m.dump();
}

TEST(FindDoorwayGap, AWallWithoutTrianglesHasNoCandidateAndNaNBoundsNoSamples) {
  // Every sample free but the last: one run from lo to hi, too close to the ends to count.
  EXPECT_FALSE(find_doorway_gap({}, -1.0f, 1.0f, 0.0f));
  EXPECT_FALSE(find_doorway_gap({}, 0.0f, std::nanf(""), 0.0f));
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
