// The core's per-frame records and small values as the host reads them: the frame and HD frame views
// over well-formed and malformed records, the info text, message, names, held items, item icons and the
// pose table, over the fake interface.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/frame/core/core_readers.hpp"
#include "app/frame/core/frame_views.hpp"
#include "fake_core.hpp"

namespace skarvendel_host::core {
namespace {

// U+FFFD in UTF-8, the character the readers are expected to put in place of bytes that are not
// valid text.
const std::string kReplacement = "\xEF\xBF\xBD";

// Looks for a fragment inside each problem, so the tests fix the key words of a message and leave
// the rest of its wording free.
bool mentions(const RecordProblems& problems, std::string_view text) {
  for (const auto& p : problems)
    if (p.find(text) != std::string::npos) return true;
  return false;
}

// A frame record with every list filled: 2 vertices, 3 indices, a 2 x 1 atlas, 2 entities, 1 light,
// a 2 x 2 interface layer and 1 sound event.
struct FrameFixture {
  LevelMeshVertex vertices[2]{};
  std::uint32_t indices[3] = {0, 1, 0};
  // Two texels by one at four bytes each make 8 bytes, the size the view must work out from the
  // width and height.
  std::uint8_t atlas[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  HostEntity entities[2]{};
  HostLight lights[1]{};
  // 2 x 2 pixels at four bytes each.
  std::uint8_t ui[16]{};
  HostSoundEvent sounds[1]{};
  // The record points into the arrays of this same object. A copied fixture would still point at
  // the arrays of the first, so each test builds its own in place.
  HostFrame frame{};
  FrameFixture() {
    entities[0].id = 1;  // the first hero
    // The low bits hold index 200, the highest one accepted for this kind. The malformed case that
    // adds 1 reaches 201 and loses the entity.
    entities[1].id = (1u << 24) | 200;
    entities[1].kind = 1;  // the last monster of the table
    // The version the view accepts; a record with 6 gives no view.
    frame.version = 7;
    frame.tick = 41;
    frame.levelRevision = 9;
    frame.levelType = 2;
    frame.levelNumber = 5;
    frame.setLevelNumber = 3;
    frame.meshVertices = vertices;
    frame.meshVertexCount = 2;
    frame.meshIndices = indices;
    frame.meshIndexCount = 3;
    frame.atlasPixels = atlas;
    frame.atlasWidth = 2;
    frame.atlasHeight = 1;
    frame.anchorX = 10.5f;
    frame.anchorHeight = 0.25f;
    frame.anchorZ = 20.5f;
    frame.cameraMode = 2;
    frame.entities = entities;
    frame.entityCount = 2;
    frame.lights = lights;
    frame.lightCount = 1;
    frame.uiSerial = 4;
    frame.uiWidth = 2;
    frame.uiHeight = 2;
    frame.uiPixels = ui;
    // uiDirtyY keeps its zero, so the changed area reads as x 1, y 0, width 1, height 2.
    frame.uiDirtyX = 1;
    frame.uiDirtyWidth = 1;
    frame.uiDirtyHeight = 2;
    frame.soundEvents = sounds;
    frame.soundEventCount = 1;
  }
};

TEST(FrameViewTest, AWellFormedRecordGivesEveryFieldAtItsOffset) {
  FrameFixture f;
  RecordProblems problems;
  auto v = view_core_frame(&f.frame, &problems);
  ASSERT_TRUE(v);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(v->version, 7u);
  EXPECT_EQ(v->tick, 41u);
  EXPECT_EQ(v->level_revision, 9u) << "offset 8 carries the level revision";
  EXPECT_EQ(v->level_type, 2);
  EXPECT_EQ(v->level_number, 5);
  EXPECT_EQ(v->set_level, 3);
  // The same address means the view borrows the vertices and copies nothing, so the record's
  // arrays must outlive the view.
  EXPECT_EQ(v->mesh_vertices.data(), f.vertices);
  EXPECT_EQ(v->mesh_vertices.size(), 2u);
  EXPECT_EQ(v->mesh_indices.size(), 3u);
  EXPECT_EQ(v->atlas_pixels.size(), 8u);
  EXPECT_EQ(v->camera_anchor.x, 10.5f);
  EXPECT_EQ(v->camera_anchor.height, 0.25f);
  EXPECT_EQ(v->camera_anchor.z, 20.5f);
  EXPECT_EQ(v->camera_anchor.camera_mode, 2);
  EXPECT_EQ(v->entities.size(), 2u);
  EXPECT_EQ(v->lights.size(), 1u);
  EXPECT_EQ(v->ui_generation, 4u);
  EXPECT_EQ(v->ui_pixels.size(), 16u);
  EXPECT_EQ(v->ui_dirty, (std::array<std::uint32_t, 4>{1, 0, 1, 2}));
  EXPECT_EQ(v->sound_events.size(), 1u);
}

// Each row spoils one part of a good record, and the other parts must survive. The atlas row works
// out as 65536 x 16384 x 4 = 2^32 bytes, one more than 32 bits can hold; a 32-bit product would
// wrap to 0 and look like an empty atlas. A zero side or a zero count is a valid empty part and
// names no problem.
TEST(FrameViewTest, MalformedRecordsGiveNoViewOrAnEmptyPartAndNameTheDefect) {
  struct Case {
    const char* name;
    // Some rows write through const_cast because the record's list pointer is const. The array
    // behind it belongs to the fixture and is not const, so the write is well defined.
    std::function<void(HostFrame&)> spoil;
    bool view;                                          // a view at all
    std::function<bool(const HostFrameView&)> emptied;  // the part left empty
    const char* problem;                                // empty: no problem is named
  };
  // Fills the column for the row that gives no view, where the check is not called.
  const auto none = [](const HostFrameView&) { return true; };
  // clang-format off
  const Case cases[] = {
      {"another version", [](HostFrame& f) { f.version = 6; }, false, none, "version 6"},
      {"entities: null list with a count", [](HostFrame& f) { f.entities = nullptr; }, true,
       [](const HostFrameView& v) { return v.entities.empty() && v.lights.size() == 1; }, "entities"},
      {"entities: an unknown kind", [](HostFrame& f) { const_cast<HostEntity*>(f.entities)[0].kind = 7; }, true,
       [](const HostFrameView& v) { return v.entities.size() == 1 && v.entities[0].kind == 1; }, "unknown kind"},
      {"entities: a position that is not a number",
       [](HostFrame& f) { const_cast<HostEntity*>(f.entities)[1].z = std::numeric_limits<float>::quiet_NaN(); }, true,
       [](const HostFrameView& v) { return v.entities.size() == 1 && v.entities[0].kind == 0; }, "not a number"},
      {"entities: a monster past the table", [](HostFrame& f) { const_cast<HostEntity*>(f.entities)[1].id += 1; }, true,
       [](const HostFrameView& v) { return v.entities.size() == 1; }, "past its table"},
      {"entities: index 0", [](HostFrame& f) { const_cast<HostEntity*>(f.entities)[0].id = 0; }, true,
       [](const HostFrameView& v) { return v.entities.size() == 1; }, "past its table"},
      {"lights: a count past any list", [](HostFrame& f) { f.lightCount = std::uint64_t{1} << 40; }, true,
       [](const HostFrameView& v) { return v.lights.empty() && v.entities.size() == 2; }, "lights"},
      {"sound events: null list, count 5", [](HostFrame& f) { f.soundEvents = nullptr; f.soundEventCount = 5; }, true,
       [](const HostFrameView& v) { return v.sound_events.empty(); }, "sound events"},
      {"sound events: count 0 with a list", [](HostFrame& f) { f.soundEventCount = 0; }, true,
       [](const HostFrameView& v) { return v.sound_events.empty(); }, ""},
      {"mesh vertices: null with a count", [](HostFrame& f) { f.meshVertices = nullptr; }, true,
       [](const HostFrameView& v) { return v.mesh_vertices.empty() && v.mesh_indices.size() == 3; }, "level mesh vertices"},
      {"atlas: a size past 32 bits", [](HostFrame& f) { f.atlasWidth = 65536; f.atlasHeight = 16384; }, true,
       [](const HostFrameView& v) { return v.atlas_pixels.empty(); }, "level atlas"},
      {"atlas: a zero side", [](HostFrame& f) { f.atlasHeight = 0; }, true,
       [](const HostFrameView& v) { return v.atlas_pixels.empty(); }, ""},
      {"interface layer: pixels missing", [](HostFrame& f) { f.uiPixels = nullptr; }, true,
       [](const HostFrameView& v) { return v.ui_pixels.empty() && v.ui_width == 2; }, "interface layer"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each row keeps one row's damage out of the next.
    FrameFixture f;
    c.spoil(f.frame);
    RecordProblems problems;
    auto v = view_core_frame(&f.frame, &problems);
    // Must come before the view is read. A mismatch ends the whole test here, so the later rows do
    // not run.
    ASSERT_EQ(v.has_value(), c.view);
    if (v) {
      EXPECT_TRUE(c.emptied(*v));
    }
    // Tests the first character: an empty text stands for a row that must name no problem.
    if (*c.problem) {
      // Exactly one entry: the defect is named once, and the parts left intact add nothing.
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_TRUE(mentions(problems, c.problem)) << problems[0];
    } else {
      EXPECT_TRUE(problems.empty());
    }
  }
  RecordProblems problems;
  EXPECT_FALSE(view_core_frame(nullptr, &problems));
  EXPECT_TRUE(mentions(problems, "no frame record"));
}

// An HD frame of two images, one layer, a 3 x 2 tile map, a palette and two translation tables.
struct HdFixture {
  HostHdImageRecord images[2]{};
  HostHdLayerRecord layers[1]{};
  // 3 x 2 texels, matching the sides given to the tile map below.
  std::uint16_t tiles[6]{};
  std::uint8_t palette[1024]{};
  // Two tables of 256 bytes; the view must multiply the count by 256 to reach 512.
  std::uint8_t tables[512]{};
  HostHdFrame frame{};
  HdFixture() {
    frame.serial = 12;
    frame.imageGeneration = 3;
    frame.images = images;
    frame.imageCount = 2;
    frame.layers = layers;
    frame.layerCount = 1;
    // The sprite map is left zeroed on purpose of the test: null texels with zero sides must read
    // as an empty map and not as a defect.
    frame.tileMap = {tiles, 3, 2, {0, 0, 3, 2}};
    frame.palette = palette;
    frame.translations = tables;
    frame.translationCount = 2;
    frame.spriteScale = 4.0f;
  }
};

// The oversized rows pass 32 bits by their product alone: 70000 x 70000 is 4,900,000,000 texels,
// and 0x01000000 tables of 256 bytes make 2^32 bytes. The refused tile map still reports its width
// of 70000, so a reader must go by the texels and not by the sides. A missing palette leaves that
// part empty without a problem.
TEST(HdFrameViewTest, ViewsFollowTheRecordAndMalformedPartsStayEmpty) {
  {
    HdFixture f;
    RecordProblems problems;
    auto v = view_core_hd_frame(&f.frame, &problems);
    ASSERT_TRUE(v);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(v->header, (std::array<std::uint32_t, 2>{12, 3}));
    EXPECT_EQ(v->images.size(), 2u);
    EXPECT_EQ(v->layers.size(), 1u);
    EXPECT_EQ(v->tile_map.texels.size(), 6u);
    EXPECT_EQ(v->tile_map.area, (std::array<std::int32_t, 4>{0, 0, 3, 2}));
    EXPECT_TRUE(v->sprite_map.texels.empty()) << "an all-zero map is an empty one";
    EXPECT_EQ(v->palette.size(), 1024u);
    EXPECT_EQ(v->blocks.size(), 512u);
    EXPECT_EQ(v->scale, 4.0f);
  }
  struct Case {
    const char* name;
    std::function<void(HostHdFrame&)> spoil;
    std::function<bool(const HdFrameView&)> emptied;
    const char* problem;
  };
  // clang-format off
  const Case cases[] = {
      {"no palette", [](HostHdFrame& f) { f.palette = nullptr; }, [](const HdFrameView& v) { return v.palette.empty(); }, ""},
      {"tile map past 32 bits", [](HostHdFrame& f) { f.tileMap.width = 70000; f.tileMap.height = 70000; },
       [](const HdFrameView& v) { return v.tile_map.texels.empty() && v.tile_map.width == 70000; }, "HD tile map"},
      {"tables past 32 bits", [](HostHdFrame& f) { f.translationCount = 0x01000000; },
       [](const HdFrameView& v) { return v.blocks.empty(); }, "HD translation tables"},
      {"layers without a list", [](HostHdFrame& f) { f.layers = nullptr; },
       [](const HdFrameView& v) { return v.layers.empty() && v.images.size() == 2; }, "HD layers"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HdFixture f;
    c.spoil(f.frame);
    RecordProblems problems;
    auto v = view_core_hd_frame(&f.frame, &problems);
    // Unlike a frame of another version, each of these damaged records still gives a view.
    ASSERT_TRUE(v);
    EXPECT_TRUE(c.emptied(*v));
    // The conditional needs the dereference: it asks whether the text is empty, not whether the
    // pointer is null.
    EXPECT_EQ(problems.size(), *c.problem ? 1u : 0u);
    if (*c.problem) {
      EXPECT_TRUE(mentions(problems, c.problem));
    }
  }
  // The problem list may be left out, and a null record must then still be answered with no view.
  EXPECT_FALSE(view_core_hd_frame(nullptr));
}

// The fake core keeps its state between calls, so it is reset before each test; otherwise a
// message or icon set by one test would be seen by the next.
class CoreReadersTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_core::reset(); }
};

TEST_F(CoreReadersTest, InfoTextIsCutAtItsNulOrTakenWholeAndRepaired) {
  auto& s = fake_core::state();
  // 0xFF cannot occur in UTF-8, so this one byte must come back as one replacement character.
  s.info_text = "Gold: 12\xFF";
  s.info_flags = 3;
  auto info = read_core_info_text();
  EXPECT_EQ(info.text, "Gold: 12" + kReplacement);
  EXPECT_EQ(info.colour_flags, 3u);

  s.info_text = "ab";
  // Makes the fake leave no NUL in the buffer. The reader must then stop at the buffer's end, and
  // the result is 1024 bytes long although the text set here has two.
  s.info_fills_buffer = true;
  info = read_core_info_text();
  EXPECT_EQ(info.text.size(), 1024u) << "a buffer filled to its end is read whole";
}

TEST_F(CoreReadersTest, EmptyTextsAreNoneAndHeldItemsEmpty) {
  auto& s = fake_core::state();
  // Nothing has been set since the reset, so these three show that an empty answer from the core
  // becomes no value instead of an empty string.
  EXPECT_FALSE(take_core_message());
  EXPECT_FALSE(read_core_hero_name());
  EXPECT_FALSE(core_hd_pack_dir());
  s.message = "skarvendel://join/abc";
  // 0xC3 opens a two-byte sequence that the end of the text cuts off; the loose byte is replaced
  // and the name before it kept.
  s.hero_name = "Aldric\xC3";
  s.hd_dir = "/packs/hd";
  EXPECT_EQ(take_core_message(), "skarvendel://join/abc");
  EXPECT_FALSE(take_core_message()) << "the core hands its message over once";
  EXPECT_EQ(read_core_hero_name(), "Aldric" + kReplacement);
  EXPECT_EQ(core_hd_pack_dir(), "/packs/hd");

  // The key pairs entity 7 with slot 0, which the reader returns as the weapon. The shield's slot
  // has no entry, so the fake answers null for it.
  s.held_items[{7, 0}] = "Short_Staff";
  auto held = read_equipped_item_names(7);
  EXPECT_EQ(held.weapon, "Short_Staff");
  EXPECT_EQ(held.shield, "") << "a null answer is an empty name";
}

TEST_F(CoreReadersTest, TheGraphicsReportLinesReachTheCoreOneKeyALine) {
  GraphicsFacts facts;
  facts.window_width = 1280;
  facts.window_height = 720;
  facts.drawable_width = 2560;
  facts.drawable_height = 1440;
  facts.vsync = true;
  // The line feed would let an adapter name add a second windowWidth line to the report. The text
  // builder must turn it into a space.
  facts.gpu_name = "llvmpipe (LLVM 15.0.6, 256 bits)\nwindowWidth=1";
  facts.gpu_driver = "Mesa 22.3.6";
  // Written in decimal in the report: 0x10005 is 65536 + 5 = 65541.
  facts.gpu_vendor_id = 0x10005;
  facts.gpu_api = "vulkan";
  // Fields not set above are still written, as fullscreen=0, upscale=off and rayTracing=off, so
  // the number of lines does not depend on the facts.
  const std::string text = graphics_report_text(facts);
  EXPECT_EQ(text,
            "windowWidth=1280\nwindowHeight=720\ndrawableWidth=2560\ndrawableHeight=1440\nfullscreen=0\n"
            "frameLimit=vsync\nupscale=off\nrayTracing=off\ngpuName=llvmpipe (LLVM 15.0.6, 256 bits) windowWidth=1\n"
            "gpuDriver=Mesa 22.3.6\ngpuVendorId=65541\ngpuApi=vulkan\n")
      << "a line feed in the adapter's name starts no line of its own";
  set_core_graphics_report(text);
  EXPECT_EQ(fake_core::state().graphics_report, text);
  // The fake answers with the number of lines it received. Twelve keys give 12; a line feed kept
  // in the name would have made 13.
  EXPECT_EQ(read_core_graphics_report_json(), "{\"lines\":12}");
}

// An icon is taken when both sides are 1 to 256 and both answers equal width x height x 4. The 257
// rows state a matching 1028 bytes, so the side limit alone refuses them. A 2 x 2 icon needs 16
// bytes: 17 in the first answer or 12 in the second refuses it.
TEST_F(CoreReadersTest, ItemIconsAreTakenOnlyAtTheirStatedSize) {
  struct Case {
    const char* name;
    // The core is asked twice, first for the size and then to fill the buffer, and the fake can
    // give a different answer each time.
    std::uint32_t width, height, size_answer, fill_answer;
    bool taken;
  };
  const Case cases[] = {
      {"256 x 256", 256, 256, 262144, 262144, true},      {"1 x 1", 1, 1, 4, 4, true},
      {"257 wide", 257, 1, 257 * 4, 257 * 4, false},      {"257 high", 1, 257, 257 * 4, 257 * 4, false},
      {"one byte too many", 2, 2, 17, 17, false},         {"zero width", 0, 4, 0, 0, false},
      {"the second answer differs", 2, 2, 16, 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the icon of the previous row, since all rows use key 5.
    fake_core::reset();
    fake_core::state().icons[5] = {c.width, c.height, c.size_answer, c.fill_answer};
    auto icon = read_item_icon(5);
    ASSERT_EQ(icon.has_value(), c.taken);
    // A refused icon has nothing more to check, and reading it below would be undefined.
    if (!icon) continue;
    EXPECT_EQ(icon->width, c.width);
    EXPECT_EQ(icon->height, c.height);
    // Widening the first factor to size_t makes the whole product size_t, so it is not worked out
    // in 32 bits.
    ASSERT_EQ(icon->rgba.size(), std::size_t{c.width} * c.height * 4);
    EXPECT_EQ(icon->rgba[1], 8) << "filled by the core's second answer";
  }
  EXPECT_FALSE(read_item_icon(99)) << "an unknown key";
}

TEST(PoseTableTest, CandidatesAreTrimmedAndTheLastPoseOfAnEntityWins) {
  // Entity 1 comes first and last in this list, so the table shows which of its two poses is kept.
  HostPlayerAnimation poses[4]{};
  // The text is split at semicolons, each piece is trimmed and empty pieces are dropped. The
  // trailing semicolon thus adds no third name after "town_walk" and "walk".
  poses[0] = {1, 1, {}, 0.25f, -1.0f, {}, "town_walk; walk;"};
  poses[1] = {2, 0, {}, 0.5f, 0.4f, {}, " ;  ; "};
  poses[2] = {3, 7, {}, 1.0f, -1.0f, {}, nullptr};
  poses[3] = {1, 0, {}, 0.75f, -1.0f, {}, "attack"};
  PoseTable table;
  // An entity missing from the new poses; it must be gone after the refresh, or poses of departed
  // entities would pile up.
  table[99] = PoseEntry{{"old"}, 0, false};
  refresh_pose_table(table, poses);
  EXPECT_EQ(table.size(), 3u) << "the old table is replaced";
  // The later pose replaces the earlier one whole: its 0.75 and its zero loop byte are taken too,
  // and neither "town_walk" nor "walk" is merged in.
  EXPECT_EQ(table.at(1), (PoseEntry{{"attack"}, 0.75f, false}));
  EXPECT_EQ(table.at(2), (PoseEntry{{}, 0.5f, false})) << "only separators and spaces give no candidates";
  EXPECT_EQ(table.at(3), (PoseEntry{{}, 1.0f, true})) << "a null text gives none; any non-zero byte loops";

  // With the first pose alone, nothing overrides entity 1, so its split names can be checked.
  refresh_pose_table(table, std::span(poses, 1));
  EXPECT_EQ(table.at(1).clips, (std::vector<std::string>{"town_walk", "walk"}));
}

}  // namespace
}  // namespace skarvendel_host::core
