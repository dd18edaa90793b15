// The HD tiles as the world drawing offers its pieces and as the host's HD frame record hands them over:
// tile layers of the pack's page images, the viewport as their clip and the draw-order map; and a hero
// with HD art queued in place of its classic sprite, with the occlusion mask of what is painted over it; and
// the full-view tint, which the HD frame undoes so that the tinted view is not taken for interface.
#include "host_interface/hd_tile_services.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/back_buffer.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/hd_frame_record.hpp"
#include "host_interface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_sprite_index.hpp"
#include "level_mesh/hd_tiles.hpp"
#include "players/player.hpp"
#include "utils/display.hpp"
#include "world_view/game_frame.hpp"
#include "world_view/hd_view_services.hpp"

namespace morvellian {
namespace {

uint32_t Hd2DMode()
{
	return 2;
}

class HdTileServicesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		SetHostRequestedSize(64, 48);
		InitEmbeddedDisplay();
		pack = std::filesystem::temp_directory_path() / ("hd_tile_services_" + std::to_string(::getpid()));
		std::filesystem::create_directories(pack);
		std::ofstream(pack / "sprites.txt") << "clip warrior/light/sword_shield/town_stand/s hd/hero.png 8 4 64 128 32 120 1\n";
		std::ofstream(pack / "tiles-town.txt") << "scale 2\natlas 0 tiles/town.png 256 128\npiece 5 floor 0 64 0 128 64 0 -32\n";
		SelectHdPack(pack.string(), false);
		SetHostRenderModeSource(Hd2DMode);
		EmbeddedFlag = true;
		ResetHdTileSets();
		ResetHdSpriteIndex();
		CurrentLevelType = DTYPE_TOWN;
	}
	void TearDown() override
	{
		ResetHdFrameState();
		ResetHdTileSets();
		ResetHdSpriteIndex();
		EmbeddedFlag = false;
		SelectHdPack("", true);
		SetHostRenderModeSource(nullptr);
		ShutdownDisplay();
		std::filesystem::remove_all(pack);
	}

	std::filesystem::path pack;
};

TEST_F(HdTileServicesTest, TheHdFrameListsTheOfferedPiecesAsTileLayersWithTheirOrderMap)
{
	SDL_Surface *buffer = GetBackBufferSdlSurface();
	ASSERT_NE(buffer, nullptr);
	const Surface world(buffer, SDL_Rect { 0, 0, 64, 40 });
	HdViewServices &hd = GetHdViewServices();
	hd.HdTilesBeginFrame(world, true);
	ASSERT_TRUE(hd.IsHdTileLayerActive());
	hd.HdTilesOfferFloor({ 3, 4 }, 5, { 10, 20 }, 0);
	hd.HdTilesOfferFloor({ 3, 5 }, 6, { 10, 30 }, 0); // no HD images: stays classic
	hd.HdTilesEndContent(world);
	static_cast<uint8_t *>(buffer->pixels)[44 * buffer->pitch + 3] = 200; // the interface, below the view

	PrepareHdFrame(true);
	const HdFrameRecord &record = *BuildHdFrame(true);
	ASSERT_EQ(record.layerCount, 1U);
	const HdLayerRecord &layer = record.layers[0];
	EXPECT_EQ(layer.kind, 0);
	EXPECT_FLOAT_EQ(layer.source[0], 64);
	EXPECT_FLOAT_EQ(layer.source[2], 128);
	EXPECT_FLOAT_EQ(layer.destination[0], 10);
	EXPECT_FLOAT_EQ(layer.destination[1], 4);
	EXPECT_FLOAT_EQ(layer.destination[2], 64);
	EXPECT_FLOAT_EQ(layer.destination[3], 32);
	EXPECT_EQ(layer.clip[3], 40);
	const HdImageRecord *image = nullptr;
	for (uint32_t i = 0; i < record.imageCount; ++i)
		image = record.images[i].id == layer.imageId ? &record.images[i] : image;
	ASSERT_NE(image, nullptr);
	EXPECT_STREQ(image->packPath, "hd/tiles/town.png");
	EXPECT_EQ(image->width, 256);
	ASSERT_NE(record.tileMap.pixels, nullptr);
	EXPECT_EQ(record.tileMap.width, 64);
	EXPECT_EQ(record.tileMap.height, 48);

	// The view's rows are the world's; the interface row below it is not in the world snapshot, and the
	// frame's own pixels inside the view did not change, so nothing is marked there.
	EXPECT_EQ(record.tileMap.pixels[20 * 64 + 10], 0);

	// A reset of the HD frame drops the tile layers.
	ResetHdFrameState();
	PrepareHdFrame(true);
	EXPECT_EQ(BuildHdFrame(true)->layerCount, 0U);
}

TEST_F(HdTileServicesTest, InterfacePixelsOverTheViewAreMarkedOverEveryQuad)
{
	SDL_Surface *buffer = GetBackBufferSdlSurface();
	const Surface world(buffer, SDL_Rect { 0, 0, 64, 40 });
	HdViewServices &hd = GetHdViewServices();
	hd.HdTilesBeginFrame(world, true);
	hd.HdTilesOfferFloor({ 3, 4 }, 5, { 10, 20 }, 0);
	hd.HdTilesEndContent(world);
	auto *pixels = static_cast<uint8_t *>(buffer->pixels);
	pixels[12 * buffer->pitch + 12] = static_cast<uint8_t>(pixels[12 * buffer->pitch + 12] + 1); // a cursor over the view
	PrepareHdFrame(true);
	const HdFrameRecord &record = *BuildHdFrame(true);
	ASSERT_EQ(record.layerCount, 1U);
	ASSERT_NE(record.tileMap.pixels, nullptr);
	EXPECT_EQ(record.tileMap.pixels[12 * 64 + 12], 65535);
	EXPECT_EQ(record.tileMap.pixels[12 * 64 + 13], 0);
}

TEST_F(HdTileServicesTest, TheFullViewTintIsUndoneForTheHdFrameAndKeepsTheHellColours)
{
	SDL_Surface *buffer = GetBackBufferSdlSurface();
	const Surface world(buffer, SDL_Rect { 0, 0, 64, 40 });
	auto *pixels = static_cast<uint8_t *>(buffer->pixels);
	for (int y = 0; y < 48; y++)
		for (int x = 0; x < 64; x++)
			pixels[y * buffer->pitch + x] = static_cast<uint8_t>(16 + (x + y) % 32); // colours 16 .. 47
	std::array<uint8_t, 256> table {};
	for (int i = 0; i < 256; i++)
		table[i] = static_cast<uint8_t>(255 - i);
	const uint16_t viewport = GetViewportHeight();
	SetViewportHeight(40);
	HdViewServices &hd = GetHdViewServices();
	for (const int8_t levelType : { static_cast<int8_t>(DTYPE_TOWN), static_cast<int8_t>(DTYPE_HELL) }) {
		SCOPED_TRACE(levelType);
		CurrentLevelType = levelType;
		ResetHdTileSets();
		std::filesystem::copy_file(pack / "tiles-town.txt", pack / "tiles-hell.txt", std::filesystem::copy_options::overwrite_existing);
		const std::vector<uint8_t> before(pixels, pixels + static_cast<size_t>(buffer->pitch) * 48);
		hd.HdTilesBeginFrame(world, true);
		hd.HdTilesOfferFloor({ 3, 4 }, 5, { 10, 20 }, 0);
		hd.HdTilesEndContent(world);
		DrawViewTint(GetBackBufferSurface(), table.data());
		for (int y = 0; y < 48; y++) {
			for (int x = 0; x < 64; x++) {
				const uint8_t was = before[y * buffer->pitch + x];
				const bool tinted = y < 40 && (levelType != DTYPE_HELL || was >= 32);
				ASSERT_EQ(pixels[y * buffer->pitch + x], tinted ? table[was] : was) << x << "," << y;
			}
		}
		pixels[12 * buffer->pitch + 12] = 3; // a cursor over the tinted view
		PrepareHdFrame(true);
		const HdFrameRecord &record = *BuildHdFrame(true);
		ASSERT_EQ(record.layerCount, 1U);
		ASSERT_NE(record.tileMap.pixels, nullptr);
		EXPECT_EQ(record.tileMap.pixels[12 * 64 + 12], 65535) << "the cursor is drawn over every quad";
		size_t overTheWorld = 0;
		for (int y = 0; y < 40; y++)
			for (int x = 0; x < 64; x++)
				overTheWorld += record.tileMap.pixels[y * 64 + x] == 65535 ? 1 : 0;
		EXPECT_EQ(overTheWorld, 1U) << "the tint is not taken for interface drawn over the world";
		for (int y = 0; y < 48; y++)
			std::copy_n(before.data() + y * buffer->pitch, 64, pixels + y * buffer->pitch);
	}
	SetViewportHeight(viewport);
}

TEST_F(HdTileServicesTest, AHeroWithHdArtIsQueuedInsteadOfDrawnAndWhatIsPaintedLaterHidesIt)
{
	SDL_Surface *buffer = GetBackBufferSdlSurface();
	const Surface world(buffer, SDL_Rect { 0, 0, 64, 40 });
	auto *pixels = static_cast<uint8_t *>(buffer->pixels);
	for (int y = 0; y < 40; y++)
		std::fill_n(pixels + y * buffer->pitch, 64, static_cast<uint8_t>(7));
	HdViewServices &hd = GetHdViewServices();
	hd.HdSpritesBeginFrame(world, true);
	Player hero;
	hero._pClass = 0;
	hero._pGfxNum = 0x03;
	hero._pDir = 0;
	Player sorcerer;
	sorcerer._pClass = 2;
	EXPECT_FALSE(hd.DrawHdPlayer(sorcerer, { 0, 30 }, 0)) << "no art of that set: the classic sprite is drawn";
	ASSERT_TRUE(hd.DrawHdPlayer(hero, { 0, 30 }, 0)) << "queued: the classic sprite is skipped";
	// The anchor lies at (32, 19); the frame of 16 x 32 screen pixels covers (24, -11) .. (40, 21).
	// A wall drawn later covers its lower half from row 10 on.
	for (int y = 10; y < 40; y++)
		std::fill_n(pixels + y * buffer->pitch, 64, static_cast<uint8_t>(9));

	PrepareHdFrame(true);
	const HdFrameRecord &record = *BuildHdFrame(true);
	const HdLayerRecord *sprite = nullptr;
	for (uint32_t i = 0; i < record.layerCount; ++i)
		sprite = record.layers[i].kind == 1 ? &record.layers[i] : sprite;
	ASSERT_NE(sprite, nullptr);
	EXPECT_FLOAT_EQ(sprite->destination[0], 24);
	EXPECT_FLOAT_EQ(sprite->destination[1], -11);
	EXPECT_FLOAT_EQ(sprite->destination[2], 16);
	EXPECT_FLOAT_EQ(sprite->destination[3], 32);
	const HdMapRecord &map = record.spriteMap;
	ASSERT_NE(map.pixels, nullptr);
	ASSERT_EQ(map.width, 64);
	EXPECT_EQ(map.pixels[5 * 64 + 30], 0) << "above the wall the hero shows";
	EXPECT_EQ(map.pixels[15 * 64 + 30], 1) << "behind the wall the hero is hidden";
	EXPECT_GT(map.area[2], 0);
}

} // namespace
} // namespace morvellian
