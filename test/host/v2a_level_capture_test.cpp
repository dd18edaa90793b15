// The environment's level capture: the content generations, vertices equal bit for bit, and the level
// dump into the named folder.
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

// Uploads differ only in their revision unless the atlas is left out, so two of them carry equal
// content. The pending value has to be nonzero: the dump test below sets it to 0 to show that
// capture_level then skips the upload.
level::LevelUpload upload_of(std::uint32_t revision, bool with_atlas = true) {
  level::LevelUpload u;
  u.vertices = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(1, 0, 1)};
  u.indices = {0, 1, 2};
  if (with_atlas) {
    // Four bytes a pixel give 16 bytes. The atlas-size case relies on this: it declares 4 x 1 over
    // the same 16 bytes, so the dimensions change and the data does not.
    u.atlas.assign(2 * 2 * 4, 200);
    u.atlas_width = u.atlas_height = 2;
  }
  u.revision = revision;
  u.pending = 1;
  return u;
}

SceneState scene_of(std::uint8_t type = 1, std::uint8_t number = 3) {
  SceneState s;
  s.level_type = type;
  s.level_number = number;
  return s;
}

TEST(LevelCapture, TheGenerationChangesOnlyWithTheContent) {
  CapturedLevel c;
  capture_into(c, upload_of(5), scene_of());
  EXPECT_EQ(c.generation, 1u);
  EXPECT_TRUE(c.fresh);
  EXPECT_EQ(c.revision, 5u);
  EXPECT_EQ(c.level_type, 1);
  EXPECT_EQ(c.level_number, 3);

  // Cleared by hand because the second capture has to set it again: fresh follows every capture,
  // while the generation moves only when the content differs.
  c.fresh = false;
  capture_into(c, upload_of(6), scene_of());
  EXPECT_EQ(c.generation, 1u) << "the same content again";
  EXPECT_EQ(c.revision, 6u);
  EXPECT_TRUE(c.fresh);

  struct Case {
    const char* name;
    // A plain function pointer is enough because no case captures anything. Each case edits either
    // the upload or the scene and leaves the other as the fixture made it.
    void (*change)(level::LevelUpload&, SceneState&);
  };
  const Case cases[] = {
      {"the level number", [](level::LevelUpload&, SceneState& s) { s.level_number = 4; }},
      {"the level type", [](level::LevelUpload&, SceneState& s) { s.level_type = 2; }},
      {"one atlas pixel", [](level::LevelUpload& u, SceneState&) { u.atlas[5] = 7; }},
      {"the atlas size", [](level::LevelUpload& u, SceneState&) { u.atlas_width = 4, u.atlas_height = 1; }},
      {"one index", [](level::LevelUpload& u, SceneState&) { u.indices[2] = 0; }},
      {"one vertex bit (-0.0)", [](level::LevelUpload& u, SceneState&) { u.vertices[0] = vertex(-0.0f, 0, 0); }},
      {"the open floor",
       [](level::LevelUpload&, SceneState& s) {
         s.rolling_origin = RollingOrigin{3, -4};
       }},
      {"the open floor value", [](level::LevelUpload&, SceneState& s) { s.sector_seed = 9; }},
  };
  // The two captures above left the generation at 1. Each case then adds two, one for the change
  // and one for the way back, so the eight cases end at 17.
  std::uint64_t generation = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Revisions 7 and 8 differ from each other and from the earlier ones, but as shown above a
    // revision is not content, so the increments come from the case's change alone.
    level::LevelUpload u = upload_of(7);
    SceneState s = scene_of();
    k.change(u, s);
    capture_into(c, u, s);
    EXPECT_EQ(c.generation, ++generation);
    capture_into(c, upload_of(8), scene_of());  // back to the first content: another change
    EXPECT_EQ(c.generation, ++generation);
  }
  SceneState open = scene_of();
  open.rolling_origin = RollingOrigin{3, -4};
  open.sector_seed = 11;
  capture_into(c, upload_of(9), open);
  EXPECT_EQ(c.open_floor, (std::pair<std::int64_t, std::int64_t>{3, -4}));
  EXPECT_EQ(c.open_floor_value, 11u);
}

TEST(LevelCapture, EqualVerticesAreEqualBitForBit) {
  // A comparison with == would fail both ways here: a NaN differs from itself and 0.0f equals
  // -0.0f. Comparing the stored bits gives the opposite answers, which the first two checks
  // demand.
  const float nan = std::nanf("");
  EXPECT_TRUE(vertices_equal(std::vector{vertex(nan, 0, 0)}, std::vector{vertex(nan, 0, 0)}));
  EXPECT_FALSE(vertices_equal(std::vector{vertex(0.0f, 0, 0)}, std::vector{vertex(-0.0f, 0, 0)}));
  EXPECT_FALSE(vertices_equal(std::vector{vertex(0, 0, 0)}, std::vector{vertex(0, 0, 0), vertex(0, 0, 0)}));
  EXPECT_TRUE(vertices_equal({}, {}));
}

class LevelDump : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side out of each other's folder. Nothing
  // is created here, so the dump has to make the folder itself.
  void SetUp() override { root = fs::temp_directory_path() / ("skarvendel-level-dump-" + std::to_string(getpid())); }
  void TearDown() override {
    // Done in TearDown and not at the end of the test, because a failed ASSERT returns early and
    // the variable would stay set for later tests in the process.
    unsetenv("SKARVENDEL_DUMP_LEVEL");
    fs::remove_all(root);
  }
  fs::path root;
};

TEST_F(LevelDump, EveryCaptureIsWrittenToTheNamedFolder) {
  // Neither level of this path exists, so the dump must create the parents too.
  const fs::path folder = root / "not" / "there";
  setenv("SKARVENDEL_DUMP_LEVEL", folder.c_str(), 1);
  ecs::World world;
  world.insert_resource(upload_of(7));
  world.insert_resource(scene_of(1));
  world.insert_resource(CapturedLevel{});
  {
    LogCapture log;
    capture_level(world);
    EXPECT_TRUE(log.contains("dumped level to " + (folder / "level_t1_r7").string())) << log.text();
  }
  // Three vertices of 40 bytes and three 32-bit indices, with no header: 120 and 12 bytes.
  EXPECT_EQ(fs::file_size(folder / "level_t1_r7.verts"), 3u * 40u);
  EXPECT_EQ(fs::file_size(folder / "level_t1_r7.idx"), 3u * 4u);
  ASSERT_TRUE(fs::exists(folder / "level_t1_r7.png"));
  EXPECT_EQ(world.resource<CapturedLevel>().generation, 1u);

  // Without an atlas there is no image; a mesh already uploaded is not captured again.
  world.insert_resource(upload_of(8, false));
  capture_level(world);
  EXPECT_TRUE(fs::exists(folder / "level_t1_r8.verts"));
  EXPECT_FALSE(fs::exists(folder / "level_t1_r8.png"));
  // With pending at 0 the new revision 9 must be neither dumped nor stored, so CapturedLevel still
  // holds 8.
  world.resource_mut<level::LevelUpload>().pending = 0;
  world.resource_mut<level::LevelUpload>().revision = 9;
  capture_level(world);
  EXPECT_FALSE(fs::exists(folder / "level_t1_r9.verts"));
  EXPECT_EQ(world.resource<CapturedLevel>().revision, 8u);

  // Without the variable only the dump stops. The capture itself goes on, which the stored
  // revision 10 proves.
  unsetenv("SKARVENDEL_DUMP_LEVEL");
  world.insert_resource(upload_of(10));
  capture_level(world);
  EXPECT_FALSE(fs::exists(folder / "level_t1_r10.verts"));
  EXPECT_EQ(world.resource<CapturedLevel>().revision, 10u);
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
