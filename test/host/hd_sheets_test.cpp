// HD sprite sheets: the halving and mip chain of a sheet image, the HD frames the core reports and how
// an entity resolves to them, and the streaming of sheets (two loads at a time, in key order, queued
// sheets dropped when no longer wanted, sheets forgotten 900 frames after their last use).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/world/art/entity_art.hpp"
#include "app/world/art/hd_sheets.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/game_entity.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::art {
namespace {

std::vector<std::uint8_t> pixels(std::initializer_list<std::array<std::uint8_t, 4>> list) {
  std::vector<std::uint8_t> out;
  for (const auto& p : list) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Halving weights each colour by its alpha and rounds the average. build_sheet_mips halves a sheet
// once where it can, then fills clear pixels near opaque ones and adds the smaller levels.
TEST(HdSheetImages, HalvingAndMipLevels) {
  // The hidden colour 9 must not survive: with an alpha sum of 0 the output is all zero.
  auto [clear, w0, h0] = downsample_half(pixels({{9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}}), 2, 2);
  EXPECT_EQ(clear, pixels({{0, 0, 0, 0}}));
  auto [solid, w1, h1] =
      downsample_half(pixels({{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}, {41, 0, 0, 255}}), 2, 2);
  EXPECT_EQ(solid, pixels({{25, 0, 0, 255}})) << "(101 x 255 + 510) / 1020, alpha (1020 + 2) / 4";
  // Colour is 200 x 255 / 255 = 200, where a plain average would give 50 and a dark fringe. Alpha
  // is (255 + 2) / 4 = 64.
  auto [weighted, w2, h2] = downsample_half(pixels({{200, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}), 2, 2);
  EXPECT_EQ(weighted, pixels({{200, 0, 0, 64}})) << "clear pixels add no colour";

  const engine::Image one = build_sheet_mips(pixels({{1, 2, 3, 255}}), 1, 1);
  EXPECT_EQ(one.mip_level_count, 1u);
  EXPECT_EQ(one.size.width, 1u);
  // The two levels are 3 x 1 and 1 x 1, so the data holds 3 + 1 pixels of four bytes.
  const engine::Image row = build_sheet_mips(pixels({{1, 0, 0, 255}, {2, 0, 0, 255}, {3, 0, 0, 255}}), 3, 1);
  EXPECT_EQ(row.size.width, 3u) << "a one-row image is not halved first";
  EXPECT_EQ(row.mip_level_count, 2u);
  EXPECT_EQ(row.data->size(), (3u + 1u) * 4);
  // After the first halving the levels are 128, 64, 32, 16, 8 and 4; a full chain down to 1 would
  // need eight.
  const engine::Image big = build_sheet_mips(std::vector<std::uint8_t>(256 * 256 * 4, 255), 256, 256);
  EXPECT_EQ(big.size.width, 128u);
  EXPECT_EQ(big.mip_level_count, 6u) << "128 down to 4, no more than six levels";
  EXPECT_EQ(big.sampler, engine::ImageSampler::linear());

  // A clear pixel beside an opaque one takes its colour, alpha still 0; far ones stay as they were.
  std::vector<std::uint8_t> strip(80 * 2 * 4, 0);
  // Makes column 0 opaque in both rows. Its first 2 x 2 block then has two opaque and two clear
  // pixels, so it halves to red 100 with alpha (510 + 2) / 4 = 128.
  for (int y = 0; y < 2; ++y) {
    strip[(y * 80 + 0) * 4 + 0] = 100;
    strip[(y * 80 + 0) * 4 + 3] = 255;
  }
  // 80 x 2 is halved first: 40 x 1 with pixel 0 opaque (alpha 128 after the halving).
  const engine::Image filled = build_sheet_mips(strip, 80, 2);
  // Linear sampling mixes neighbouring texels, so a clear pixel left black would darken the edge
  // of the figure.
  EXPECT_EQ((*filled.data)[4 * 1 + 0], 100) << "the neighbour takes the colour";
  EXPECT_EQ((*filled.data)[4 * 1 + 3], 0);
  EXPECT_EQ((*filled.data)[4 * 39 + 0], 0) << "beyond the next 32-column block nothing is filled";
}

// Describes the second 64 x 128 cell in the top row of a 256 x 256 sheet. The record keeps only
// the path pointer, so the caller's string must outlive it.
HostHdSpriteFrame hd_record(std::uint32_t entity, std::uint32_t sheet, const char* path, float scale = 4.0f) {
  HostHdSpriteFrame r{};
  r.entityId = entity;
  r.sheetId = sheet;
  r.cellX = 64;
  r.cellY = 0;
  r.cellWidth = 64;
  r.cellHeight = 128;
  r.sheetWidth = 256;
  r.sheetHeight = 256;
  r.anchorX = 32;
  r.anchorY = 108;
  r.scale = scale;
  r.tint[0] = r.tint[1] = r.tint[2] = r.tint[3] = 1;
  r.flags = 4;
  r.path = path;
  return r;
}

// Goes through one entity's frames in order: sheet missing, sheet ready, a move to a sheet that is
// not ready, then no record at all. Each step builds on the state left by the one before.
TEST(HdFrames, AnEntityShowsItsHdFrameOnceItsSheetHasLoadedAndKeepsItWhileTheNextLoads) {
  EntityArt art;
  const HostHdSpriteFrame records[] = {hd_record(7, 3, "/hd/a.png"), hd_record(8, 3, nullptr, 0.0f)};
  core::AtlasFrameView frame;
  frame.hd_frames = records;
  update_entity_art(art, frame);
  EXPECT_EQ(art.hd_frames.size(), 1u) << "a scale of 0 is skipped";
  EXPECT_EQ(art.art_generation, 1u);
  EXPECT_EQ(resolve_entity_art(art, 7).kind, ArtKind::None) << "the sheet has not loaded";

  engine::Assets<engine::Image> images;
  const auto handle = images.add(engine::Image{});
  SheetState ready;
  ready.state = handle;
  // Marks the sheet ready by hand, without the loader. A sheet id leads to its key through
  // sheet_keys, and the key leads to the load state.
  art.sheet_states.insert_or_assign(art.sheet_keys.at(3), ready);
  const ResolvedArt hd = resolve_entity_art(art, 7);
  EXPECT_EQ(hd.kind, ArtKind::Hd);
  // The cell is 64 of 256 pixels wide and starts at 64, so scale and offset are both 0.25. Size
  // and anchor are divided by the record's scale of 4: 128 / 4 = 32 and 108 / 4 = 27.
  EXPECT_FLOAT_EQ(hd.uv_scale.x, 0.25f);
  EXPECT_FLOAT_EQ(hd.uv_offset.x, 0.25f);
  EXPECT_FLOAT_EQ(hd.size.y, 32.0f);
  EXPECT_FLOAT_EQ(hd.anchor.y, 27.0f);
  EXPECT_TRUE(hd.frame_flag);

  // The same frame again changes nothing; a ready sheet's frame is retained.
  update_entity_art(art, frame);
  EXPECT_EQ(art.art_generation, 1u);
  EXPECT_TRUE(art.retained_frames.contains(7));
  // The entity moves to a sheet still loading: it keeps showing its retained frame.
  const HostHdSpriteFrame next[] = {hd_record(7, 4, "/hd/b.png")};
  frame.hd_frames = next;
  update_entity_art(art, frame);
  EXPECT_EQ(resolve_entity_art(art, 7).kind, ArtKind::Hd);
  // Still the first sheet's handle, since sheet 4 has no ready image to show.
  EXPECT_EQ(resolve_entity_art(art, 7).image, handle);
  // Gone from the list: the retained frame goes too.
  frame.hd_frames = {};
  update_entity_art(art, frame);
  EXPECT_EQ(resolve_entity_art(art, 7).kind, ArtKind::None);
}

// Runs the streaming function directly on a bare world. Tests call show for each entity, then
// commit once, then stream frame by frame.
class HdStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folder.
    dir = std::filesystem::temp_directory_path() / ("hd_sheets_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    world.insert_resource(engine::Assets<engine::Image>{});
    world.insert_resource(EntityArt{});
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string sheet_file(const std::string& name) {
    const auto path = (dir / name).string();
    auto png =
        engine::encode_png(engine::Image::new_fill(4, 4, {255, 0, 0, 255}, engine::TextureFormat::Rgba8UnormSrgb));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any loader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    return path;
  }
  // Shows entity `id` using sheet `sheet` of `path`.
  void show(std::uint32_t id, std::uint32_t sheet, const std::string& path) {
    // A deque leaves existing elements in place when it grows, so the c_str pointers in earlier
    // records stay valid. A vector could move the strings and leave those pointers dangling.
    paths.push_back(path);
    records.push_back(hd_record(id, sheet, nullptr));
    records.back().path = paths.back().c_str();
    // No visibility propagation runs in this world, so the inherited visibility is set to true by
    // hand.
    world.spawn(entities::GameEntity{id, 1, 0}, engine::Visibility::Inherited, engine::InheritedVisibility{true});
  }
  void commit() {
    core::AtlasFrameView frame;
    frame.hd_frames = records;
    update_entity_art(world.resource_mut<EntityArt>(), frame);
  }
  // Takes a pointer to a SheetState query, such as loading or ready, and counts the sheets for
  // which it holds.
  std::size_t count(bool (SheetState::*what)() const) {
    const auto& states = world.resource<EntityArt>().sheet_states;
    return std::count_if(states.begin(), states.end(), [&](const auto& s) { return (s.second.*what)(); });
  }
  // Runs frames until no sheet is loading.
  void finish_loads() {
    for (int i = 0; i < 2000 && count(&SheetState::loading) > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      entities::stream_shown_hd_sheets(world);
    }
  }
  std::filesystem::path dir;
  ecs::World world;
  std::deque<std::string> paths;
  std::vector<HostHdSpriteFrame> records;
};

// File names run against the sheet ids: sheet 0 is e.png and sheet 4 is a.png. Starting a and b
// first therefore shows that the order comes from the path in the key, not from the id.
TEST_F(HdStreamTest, TwoSheetsLoadAtATimeInKeyOrderAndTheRestWait) {
  for (std::uint32_t i = 0; i < 5; ++i)
    show(10 + i, i, sheet_file(std::string(1, static_cast<char>('e' - i)) + ".png"));
  commit();
  entities::stream_shown_hd_sheets(world);
  const auto& art = world.resource<EntityArt>();
  EXPECT_EQ(count(&SheetState::loading), 2u);
  ASSERT_EQ(art.sheet_queue.size(), 3u);
  EXPECT_EQ(*art.sheet_queue.front().path, (dir / "c.png").string()) << "a and b load first";
  EXPECT_TRUE(art.sheet_states.contains(art.sheet_keys.at(4))) << "sheet 4 is a.png";
  finish_loads();
  // finish_loads stops whenever nothing is loading, so the extra streaming call gives any waiting
  // sheet another chance to start.
  for (int i = 0; i < 20 && count(&SheetState::ready) < 5; ++i) finish_loads(), entities::stream_shown_hd_sheets(world);
  EXPECT_EQ(count(&SheetState::ready), 5u);
  // Sheet 0 is e.png, the last in key order, so its image shows that the queue was worked through
  // to the end.
  EXPECT_TRUE(sheet_image(art, 0));
  const engine::Image* image = world.resource<engine::Assets<engine::Image>>().get(*sheet_image(art, 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size.width, 2u) << "half the file's size";
}

// Sheets a and b take the two loading places, which leaves c and the missing file in the queue for
// the first half of the test.
TEST_F(HdStreamTest, QueuedSheetsLeaveWhenUnwantedAndSheetsAreForgotten900FramesAfterUse) {
  for (std::uint32_t i = 0; i < 3; ++i)
    show(10 + i, i, sheet_file(std::string(1, static_cast<char>('a' + i)) + ".png"));
  show(20, 9, (dir / "missing.png").string());
  commit();
  entities::stream_shown_hd_sheets(world);
  auto& art = world.resource_mut<EntityArt>();
  ASSERT_EQ(art.sheet_queue.size(), 2u);
  // Entity 12 (c.png) leaves the screen: its queued sheet leaves the queue without loading.
  engine::render::detail::for_each<ecs::Entity, const entities::GameEntity&>(world, [&](auto item) {
    auto [e, game] = item;
    // Only Visibility changes here while InheritedVisibility stays true, so streaming has to look
    // at the entity's own setting.
    if (game.id == 12) *world.get_mut<engine::Visibility>(e) = engine::Visibility::Hidden;
  });
  finish_loads();
  entities::stream_shown_hd_sheets(world);
  finish_loads();
  EXPECT_FALSE(art.sheet_states.contains(art.sheet_keys.at(2)));
  EXPECT_TRUE(std::none_of(art.sheet_queue.begin(), art.sheet_queue.end(),
                           [&](const SheetKey& k) { return k == art.sheet_keys.at(2); }));
  // A failed sheet keeps its entry, neither ready nor loading, so at() finds it.
  EXPECT_FALSE(art.sheet_states.at(art.sheet_keys.at(9)).ready()) << "a missing file fails";
  EXPECT_FALSE(art.sheet_states.at(art.sheet_keys.at(9)).loading());

  // Nothing shown from now on: each sheet goes 900 frames after its last use, not before.
  engine::render::detail::for_each<ecs::Mut<engine::Visibility>>(
      world, [](auto v) { v.get_mut() = engine::Visibility::Hidden; });
  // Read after everything is hidden, so the value no longer moves. The loop below runs by the
  // frame counter because finish_loads makes a varying number of calls. With a last use at frame
  // 12 it stops at 911, where the sheet must still exist.
  const std::uint64_t last = art.sheet_states.at(art.sheet_keys.at(0)).last_used;
  while (world.resource<HdSheetStream>().sheet_frame_counter < last + 899) entities::stream_shown_hd_sheets(world);
  EXPECT_TRUE(art.sheet_states.contains(art.sheet_keys.at(0)));
  // One more frame makes the gap exactly 900, and the sheet is dropped in that same call.
  entities::stream_shown_hd_sheets(world);
  EXPECT_FALSE(art.sheet_states.contains(art.sheet_keys.at(0)));
}

}  // namespace
}  // namespace skarvendel_host::app::art
