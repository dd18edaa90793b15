/*
 * Checks the record that describes one HD 2D frame to the host: its layers, the images they use,
 * three maps, translation tables and the palette. The fixture sets up a small pack on disk, a
 * palette with two lit colours and a Stand full of made-up sources, which the record code reaches
 * through registered callbacks. PrepareHdFrame collects from those sources and BuildHdFrame then
 * hands out the finished record, so a test changes its inputs, prepares and builds in that order.
 * Image registration and path building are tested apart from the layers.
 */
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/back_buffer.hpp"
#include "host_interface/hd_frame_record.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/sprite_atlas_frame.hpp"
#include "palette/palette.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_sprite_index.hpp"
#include "view/lighting.hpp"

namespace morvellian {
namespace {

// The tests change this to switch the render mode that TestMode reports. 2 is the mode that
// records layers, and SetUp puts it back before each test.
uint32_t Mode = 2;
uint32_t TestMode()
{
	return Mode;
}

// What the HD modules hand over in the tests: a tile set, sprites, interface layers and the three maps.
struct Stand {
	HdTileSetSource tiles;
	std::vector<HdTileQuadSource> quads;
	std::vector<HdSpriteDrawSource> sprites;
	std::vector<uint8_t> spriteVisible;
	HdUiSheetFrameSource sheet, indexedSheet;
	std::vector<HdUiLayerSource> ui;
	std::vector<uint16_t> tileMap, spriteMap, uiMap;
	std::vector<uint8_t> translations;
	// Refers to the members above: the tile set is a pointer, and the tile map handed out is later
	// checked to be the vector's own memory. The vectors must therefore not be resized or moved
	// while a frame is in use.
	HdFrameInputs inputs;
	// Counted by the callbacks, so a test can tell that a step was skipped and not merely without
	// effect.
	int closed = 0, resets = 0;
	bool closedWorld = false;
	int closedWidth = 0, closedHeight = 0;
};
// The source callbacks are lambdas without captures, so they find the running test's data through
// this pointer. SetUp sets it, and TearDown clears it after the last callback.
Stand *S = nullptr;

class HdFrameRecordTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The size has to be requested before the display is created; the same 64 x 48 comes back
		// later in the closing callback.
		SetHostRequestedSize(64, 48);
		InitEmbeddedDisplay();
		// The process id keeps test processes that run at the same time out of each other's
		// folder.
		pack = std::filesystem::temp_directory_path() / ("hd_frame_pack_" + std::to_string(::getpid()));
		std::filesystem::create_directories(pack);
		std::ofstream(pack / "sprites.txt") << "\n";
		std::filesystem::create_directories(pack / "tiles");
		// The content is not a real picture. The record takes the page size from the tile set's
		// own description, and the file is opened just to show that the path leads to it.
		std::ofstream(pack / "tiles" / "town_0.png") << "page";
		SelectHdPack(pack.string(), false);
		// Stops here if the pack does not count as a 2D pack, since without one every layer test
		// would fail for a reason hard to see.
		ASSERT_NE(IsHdPackLoaded() & HdPack2D, 0U);
		Mode = 2;
		SetHostRenderModeSource(TestMode);

		// Two lit colours: 10 twice as bright as 20. Shade 3 turns all black, shade 7 takes 20 up to 10 (a
		// gain, counted as 1), shade 15 takes 10 down to 20; the others leave both.
		LogicalPalette = {};
		LogicalPalette[10] = { 200, 200, 200, 255 };
		LogicalPalette[20] = { 100, 100, 100, 255 };
		// The shown palette starts equal to the logical one, which means full brightness. The fade
		// test lowers this one alone.
		SystemPalette = LogicalPalette;
		for (auto &table : ShadeTables) {
			std::fill(std::begin(table), std::end(table), 0);
			table[10] = 10;
			table[20] = 20;
		}
		ShadeTables[3][10] = ShadeTables[3][20] = 0;
		ShadeTables[7][20] = 10;
		// A shade's light factor is the mean of the ratios over the lit colours. Here colour 10
		// falls from 200 to 100, a ratio of 0.5, and colour 20 keeps 1, so the factor is (0.5 + 1)
		// / 2 = 0.75.
		ShadeTables[15][10] = 20;

		S = &stand;
		stand.tiles.scale = 1;
		stand.tiles.setIndex = -1;
		stand.tiles.pages = { { "tiles\\town_0.png", 2048, 1024 } };
		// The second image names page 9 while there is just one page, so a quad can name a valid
		// image and still have nothing to draw.
		stand.tiles.images = { { 0, { 64, 0, 128, 96 } }, { 9, { 0, 0, 1, 1 } } };
		// After the destination come the light level and the transparent flag. Quads 1 and 2 are
		// dropped, so five of the seven reach the record under their own numbers 0, 3, 4, 5 and 6.
		stand.quads = {
			{ 0, { 10, 20, 32, 24 }, 0, false },
			{ 5, {}, 0, false }, // no such image
			{ 1, {}, 0, false }, // its page is missing
			{ 0, {}, 3, true },
			{ 0, {}, 7, false },
			{ 0, {}, 15, false },
			{ 0, {}, 20, false },
		};
		// Starts the index afresh, so the two clips below get the numbers 0 and 1 that the sprites
		// use.
		ResetHdSpriteIndex();
		RegisterHdClip({ "monsters\\zombie\\walk.png", "", 10, 4, 32, 48, 0, 0, false });
		// With 0 columns no cell of the sheet can be worked out, so a sprite that uses this clip
		// is left out.
		RegisterHdClip({ "flat", "hd/flat.png", 10, 0, 32, 48, 0, 0, false });
		HdSpriteDrawSource first;
		first.clip = 0;
		first.frame = 9;
		first.left = 5;
		first.top = 6;
		first.width = 8;
		first.height = 12;
		// The last two capture values are the size of the area the sprite is drawn in, and they
		// come back as its clip.
		first.capture[2] = 64;
		first.capture[3] = 48;
		first.light = 15;
		first.shadow = true;
		first.outline = 10;
		first.tint[2] = 0.5F;
		first.baseline = 17;
		HdSpriteDrawSource bright = first;
		// Past the clip's 10 frames, so the last one, number 9, has to be shown.
		bright.frame = 12;
		bright.fullbright = true;
		bright.shadow = false;
		bright.outline = -1;
		HdSpriteDrawSource noColumns = first;
		noColumns.clip = 1;
		HdSpriteDrawSource unknown = first;
		unknown.clip = 5;
		HdSpriteDrawSource hidden = first;
		HdSpriteDrawSource pastThePage = first;
		pastThePage.frame = 1;
		stand.sprites = { first, bright, noColumns, unknown, hidden, pastThePage };
		// Five entries for six sprites: the fifth hides its sprite, and the sixth has no entry and
		// counts as visible. With the clip that has no columns and the unknown clip dropped as
		// well, sprites 0, 1 and 5 remain.
		stand.spriteVisible = { 1, 1, 1, 1, 0 };

		stand.sheet = { 3, "ui\\panel.png", 512, 256, false, { 1, 2, 3, 4 } };
		stand.indexedSheet = { 4, "hd/ui/font.png", 256, 256, true, { 5, 6, 7, 8 } };
		// Of these five, the first is switched off and the third lacks its sheet frame, so the
		// numbers 1, 3 and 4 remain. A sheet number of -1 makes a layer a plain fill with its own
		// colour.
		stand.ui = {
			{ false, 3, 0, &stand.sheet, -1, {}, {}, 1 },
			{ true, -1, 0x80112233, nullptr, -1, { 0, 0, 64, 10 }, { 0, 0, 64, 10 }, 0.5F },
			{ true, 3, 0, nullptr, -1, {}, {}, 1 }, // no sheet frame
			{ true, 3, 0, &stand.sheet, -1, { 1, 1, 2, 2 }, { 0, 0, 4, 4 }, 1 },
			{ true, 4, 0, &stand.indexedSheet, 1, {}, {}, 0.25F },
		};
		stand.tileMap.assign(8, 7);
		stand.spriteMap.assign(7, 1); // short of 4 x 2
		stand.uiMap.assign(4, 2);
		// Room for two tables of 256 entries. Index 256 is the first entry of the second table, so
		// finding 99 there shows that both were taken over.
		stand.translations.assign(512, 0);
		stand.translations[256] = 99;

		HdFrameInputs &in = stand.inputs;
		in.tileSet = &stand.tiles;
		in.tileQuads = stand.quads;
		in.tileViewport[2] = 64;
		in.tileViewport[3] = 40;
		// The 4 x 2 size needs the 8 values assigned above. The area of nines must not come
		// through, because a tile map is sent with its own extent instead.
		in.tileMap = { stand.tileMap, 4, 2, { 9, 9, 9, 9 } };
		in.sprites = stand.sprites;
		in.spriteVisible = stand.spriteVisible;
		in.spriteMap = { stand.spriteMap, 4, 2, { 1, 1, 2, 1 } };
		in.spriteScale = 0;
		in.uiActive = true;
		in.uiLayers = stand.ui;
		in.uiMap = { stand.uiMap, 2, 2, { 1, 1, 1, 1 } };
		in.translations = stand.translations;

		// The three callbacks close the layer lists, reset the sources and hand over the inputs.
		// The last returns a pointer into the stand, so nothing is copied at that point.
		SetHdFrameSources({ [](bool world, const uint8_t *, int, int width, int height) {
			                   S->closed++;
			                   S->closedWorld = world;
			                   S->closedWidth = width;
			                   S->closedHeight = height;
		                   },
		    [] { S->resets++; }, []() -> const HdFrameInputs * { return &S->inputs; } });
	}
	void TearDown() override
	{
		// Comes first because it still calls the reset callback, which writes through S. The
		// sources are removed next, and S is cleared at the very end.
		ResetHdFrameState();
		SetHdFrameSources({});
		ResetHdSpriteIndex();
		// Lets go of the pack before its folder is deleted below.
		SelectHdPack("", true);
		SetHostRenderModeSource(nullptr);
		ShutdownDisplay();
		std::filesystem::remove_all(pack);
		S = nullptr;
	}

	// Searches the record's image list by id and gives null for an id that is not listed. The
	// result points into that list and is not a copy.
	static const HdImageRecord *Image(const HdFrameRecord &record, int32_t id)
	{
		for (uint32_t i = 0; i < record.imageCount; i++)
			if (record.images[i].id == id)
				return &record.images[i];
		return nullptr;
	}
	// A map that is not available is sent with every field zero, so a host can test the pixel
	// pointer alone.
	static bool MapIsZero(const HdMapRecord &m)
	{
		return m.pixels == nullptr && m.width == 0 && m.height == 0 && m.area[0] == 0 && m.area[1] == 0 && m.area[2] == 0 && m.area[3] == 0;
	}

	std::filesystem::path pack;
	Stand stand;
};

// Preparing a frame in these cases must not even close the layer lists, and the serial stays as it
// was. The palette is still filled in, since the host needs it in every mode.
TEST_F(HdFrameRecordTest, OtherRenderModesAndNoPackGiveNoLayersNoViewsButThePalette)
{
	SystemPalette[20] = { 1, 2, 3, 0 };
	const struct {
		const char *what;
		uint32_t mode;
		bool pack;
	} cases[] = { { "3D world", 0, true }, { "Original graphics", 1, true }, { "HD 2D without a pack", 2, false } };
	// The case without a pack has to stay last, because it unloads the pack and nothing in this
	// test loads it again.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Mode = c.mode;
		if (!c.pack)
			SelectHdPack("", true);
		const uint32_t serial = BuildHdFrame(true)->serial;
		PrepareHdFrame(true);
		const HdFrameRecord &r = *BuildHdFrame(true);
		EXPECT_EQ(r.serial, serial);
		EXPECT_EQ(stand.closed, 0);
		EXPECT_EQ(r.layerCount, 0U);
		EXPECT_EQ(r.layers, nullptr);
		EXPECT_TRUE(MapIsZero(r.tileMap));
		EXPECT_TRUE(MapIsZero(r.spriteMap));
		EXPECT_TRUE(MapIsZero(r.interfaceMap));
		EXPECT_EQ(r.translations, nullptr);
		EXPECT_EQ(r.translationCount, 0U);
		EXPECT_FLOAT_EQ(r.spriteScale, 1);
		ASSERT_NE(r.palette, nullptr);
		// The palette holds four bytes a colour, so entry 20 starts at byte 80.
		EXPECT_EQ(r.palette[20 * 4 + 0], 1);
		EXPECT_EQ(r.palette[20 * 4 + 2], 3);
		EXPECT_EQ(r.palette[20 * 4 + 3], 255) << "alpha is always opaque";
		EXPECT_EQ(r.palette[10 * 4 + 1], 200);
	}
}

TEST_F(HdFrameRecordTest, AFrameListsTilesSpritesAndInterfaceLayersWithTheirImages)
{
	const uint32_t serial = BuildHdFrame(true)->serial;
	PrepareHdFrame(true);
	EXPECT_EQ(stand.closed, 1);
	EXPECT_TRUE(stand.closedWorld);
	EXPECT_EQ(stand.closedWidth, 64);
	EXPECT_EQ(stand.closedHeight, 48);
	const HdFrameRecord &r = *BuildHdFrame(true);
	EXPECT_EQ(r.serial, serial + 1);
	// Five tiles, three sprites and three interface layers. The order of the list is the world
	// first and the interface on top, with each group in its source order.
	ASSERT_EQ(r.layerCount, 11U);
	std::vector<int> kinds, indices;
	for (uint32_t i = 0; i < r.layerCount; i++) {
		kinds.push_back(r.layers[i].kind);
		indices.push_back(r.layers[i].index);
	}
	EXPECT_EQ(kinds, (std::vector<int> { 0, 0, 0, 0, 0, 1, 1, 1, 3, 2, 2 }));
	EXPECT_EQ(indices, (std::vector<int> { 0, 3, 4, 5, 6, 0, 1, 5, 1, 3, 4 })) << "skipped quads, sprites and layers keep their numbers out";

	// Tiles: the page of a negative set index is set 0's; the light follows the quad's level.
	const HdLayerRecord &tile = r.layers[0];
	// The top byte is the kind, 1 for a tile page, and the lower 24 bits are the index, here page
	// 0 of set 0.
	EXPECT_EQ(tile.imageId, 0x01000000);
	const HdImageRecord *page = Image(r, tile.imageId);
	ASSERT_NE(page, nullptr);
	EXPECT_STREQ(page->packPath, "hd/tiles/town_0.png");
	EXPECT_EQ(page->width, 2048);
	EXPECT_EQ(page->kind, 1);
	// The host opens the file path as it stands.
	EXPECT_EQ(std::string(page->filePath), (pack / "tiles" / "town_0.png").string());
	std::string pageText;
	std::ifstream(page->filePath) >> pageText;
	EXPECT_EQ(pageText, "page") << page->filePath;
	EXPECT_FLOAT_EQ(tile.source[0], 64);
	EXPECT_FLOAT_EQ(tile.source[3], 96);
	EXPECT_FLOAT_EQ(tile.destination[1], 20);
	EXPECT_EQ(tile.clip[3], 40);
	EXPECT_EQ(tile.translation, -1);
	EXPECT_FLOAT_EQ(tile.tint[0], 1);
	const struct {
		int layer;
		float light;
		float opacity;
		int flags;
	} lights[] = {
		{ 0, 1.0F, 1, 0 },    // level 0 is fully lit
		{ 1, 0.0F, 0.5F, 1 }, // shade 3 is black; transparent
		{ 2, 1.0F, 1, 0 },    // a brighter shade counts as 1
		{ 3, 0.75F, 1, 0 },   // shade 15 halves colour 10 and keeps 20
		{ 4, 0.75F, 1, 0 },   // level 20 uses shade 15
	};
	for (const auto &l : lights) {
		SCOPED_TRACE(l.layer);
		EXPECT_FLOAT_EQ(r.layers[l.layer].light, l.light);
		EXPECT_FLOAT_EQ(r.layers[l.layer].opacity, l.opacity);
		EXPECT_EQ(r.layers[l.layer].flags, l.flags);
	}

	// Sprites: 10 frames in 4 columns of 32 x 48 make a sheet of 128 x 144; frame 9 is in column 1, row 2.
	const HdLayerRecord &sprite = r.layers[5];
	const HdImageRecord *sheet = Image(r, sprite.imageId);
	ASSERT_NE(sheet, nullptr);
	EXPECT_EQ(sprite.imageId, 0);
	EXPECT_EQ(sheet->width, 128);
	EXPECT_EQ(sheet->height, 144);
	EXPECT_STREQ(sheet->packPath, "hd/monsters/zombie/walk.png") << "the clip's name stands for its empty path";
	const float cell[] = { 32, 96, 32, 48 };
	EXPECT_TRUE(std::equal(std::begin(cell), std::end(cell), sprite.source));
	EXPECT_TRUE(std::equal(std::begin(cell), std::end(cell), r.layers[6].source)) << "frame 12 of 10 shows the last";
	EXPECT_FLOAT_EQ(r.layers[7].source[0], 32) << "frame 1";
	EXPECT_FLOAT_EQ(r.layers[7].source[1], 0);
	EXPECT_FLOAT_EQ(sprite.destination[0], 5);
	EXPECT_FLOAT_EQ(sprite.destination[3], 12);
	EXPECT_EQ(sprite.clip[2], 64);
	// Flags are separate bits that can be combined. 2 and 8 stand together for this sprite's
	// shadow and outline, 4 marks fullbright, 1 a transparent tile and 16 an indexed sheet.
	EXPECT_EQ(sprite.flags, 2 | 8);
	EXPECT_EQ(sprite.colour, 0xFFC8C8C8U) << "palette entry 10 as R, G, B, 255";
	EXPECT_FLOAT_EQ(sprite.light, 0.75F);
	EXPECT_FLOAT_EQ(sprite.tint[2], 0.5F);
	EXPECT_FLOAT_EQ(sprite.extra, 17);
	EXPECT_EQ(r.layers[6].flags, 4);
	EXPECT_EQ(r.layers[6].colour, 0U);
	EXPECT_FLOAT_EQ(r.layers[6].light, 1.0F) << "fullbright";

	// Interface: the fill, the sheet and the indexed sheet with its translation table.
	const HdLayerRecord &fill = r.layers[8];
	// A fill uses no image, yet its 0 is also the id of the first sprite clip. The layer's kind
	// has to be looked at before the id means anything.
	EXPECT_EQ(fill.imageId, 0);
	EXPECT_EQ(fill.colour, 0x80112233U);
	EXPECT_FLOAT_EQ(fill.opacity, 0.5F);
	EXPECT_FLOAT_EQ(fill.destination[2], 64);
	const HdLayerRecord &panel = r.layers[9];
	EXPECT_EQ(panel.imageId, 0x02000003);
	EXPECT_STREQ(Image(r, panel.imageId)->packPath, "hd/ui/panel.png");
	EXPECT_EQ(panel.flags, 0);
	// The source rectangle comes from the sheet frame, { 1, 2, 3, 4 }, while the clip comes from
	// the layer itself.
	EXPECT_FLOAT_EQ(panel.source[3], 4);
	EXPECT_EQ(panel.clip[2], 4);
	const HdLayerRecord &font = r.layers[10];
	EXPECT_EQ(font.flags, 16);
	EXPECT_EQ(font.translation, 1);
	EXPECT_FLOAT_EQ(font.opacity, 0.25F);
	EXPECT_EQ(Image(r, font.imageId)->indexed, 1);
	EXPECT_STREQ(Image(r, font.imageId)->packPath, "hd/ui/font.png");

	// Views: the tile map covers itself, a sprite map short of its size is none, the interface map keeps its area.
	EXPECT_EQ(r.tileMap.pixels, stand.tileMap.data());
	EXPECT_EQ(r.tileMap.width, 4);
	EXPECT_EQ(r.tileMap.area[0], 0);
	EXPECT_EQ(r.tileMap.area[2], 4);
	EXPECT_EQ(r.tileMap.area[3], 2);
	EXPECT_TRUE(MapIsZero(r.spriteMap));
	EXPECT_EQ(r.interfaceMap.area[0], 1);
	EXPECT_EQ(r.interfaceMap.height, 2);
	ASSERT_EQ(r.translationCount, 2U);
	EXPECT_NE(r.translations, stand.translations.data()) << "the record owns its copy";
	EXPECT_EQ(r.translations[256], 99);
	EXPECT_FLOAT_EQ(r.spriteScale, 1) << "a scale of 0 is sent as 1";

	// Out of a level only the interface is recorded.
	stand.inputs.spriteScale = 2;
	// The source scale was just set to 2, so the 1 expected below is the value for a frame without
	// a world and not the replacement for a zero scale.
	PrepareHdFrame(false);
	EXPECT_FALSE(stand.closedWorld);
	const HdFrameRecord &menu = *BuildHdFrame(false);
	ASSERT_EQ(menu.layerCount, 3U);
	EXPECT_EQ(menu.layers[0].kind, 3);
	EXPECT_TRUE(MapIsZero(menu.tileMap));
	EXPECT_FLOAT_EQ(menu.spriteScale, 1);
	EXPECT_EQ(menu.interfaceMap.width, 2);

	// A restored state or a new render mode drops the prepared frame.
	PrepareHdFrame(true);
	// Calls the reset callback once and forgets the prepared layers; the record stays empty until
	// the next frame is prepared.
	ResetHdFrameState();
	EXPECT_EQ(stand.resets, 1);
	EXPECT_EQ(BuildHdFrame(true)->layerCount, 0U);
}

// The brightness is the shown palette measured against the logical one, for instance 100 of 200
// and 50 of 100, both 0.5. It multiplies the light from the shade tables, so level 15 gives 0.75 *
// 0.5 = 0.375. Fills and indexed sheets keep a light of 1.
TEST_F(HdFrameRecordTest, DimmedAndFadedPalettesScaleTheLightOfLitLayers)
{
	const struct {
		const char *what;
		uint8_t shown10, shown20;
		float brightness;
	} palettes[] = { { "half", 100, 50, 0.5F }, { "faded out", 0, 0, 0.0F } };
	for (const auto &p : palettes) {
		SCOPED_TRACE(p.what);
		SystemPalette[10] = { p.shown10, p.shown10, p.shown10, 255 };
		SystemPalette[20] = { p.shown20, p.shown20, p.shown20, 255 };
		PrepareHdFrame(true);
		const HdFrameRecord &r = *BuildHdFrame(true);
		ASSERT_EQ(r.layerCount, 11U);
		EXPECT_FLOAT_EQ(r.layers[0].light, p.brightness) << "tile at full light";
		EXPECT_FLOAT_EQ(r.layers[3].light, 0.75F * p.brightness) << "tile at level 15";
		EXPECT_FLOAT_EQ(r.layers[5].light, 0.75F * p.brightness) << "sprite";
		EXPECT_FLOAT_EQ(r.layers[6].light, p.brightness) << "fullbright sprite";
		EXPECT_FLOAT_EQ(r.layers[8].light, 1) << "fill";
		EXPECT_FLOAT_EQ(r.layers[9].light, p.brightness) << "sheet";
		EXPECT_FLOAT_EQ(r.layers[10].light, 1) << "indexed sheet";
	}
	// Without any logical colour the brightness is 1.
	LogicalPalette = {};
	SystemPalette = {};
	PrepareHdFrame(true);
	const HdFrameRecord &r = *BuildHdFrame(true);
	EXPECT_FLOAT_EQ(r.layers[9].light, 1);
	EXPECT_FLOAT_EQ(r.layers[3].light, 0) << "no lit colour: every shade's factor is 0";
}

// Two counters are watched: the generation covers the whole image list, and the revision belongs
// to a single image. A host can use them to load again just what changed.
TEST_F(HdFrameRecordTest, RegisteringAnImageBumpsItsRevisionOnlyWhenPathOrSizeChange)
{
	auto generation = [] { return BuildHdFrame(false)->imageGeneration; };
	// Returns a copy, so a description taken early can be compared after the image was registered
	// anew. An unknown id gives an empty record.
	auto record = [](int32_t id) {
		const HdFrameRecord &r = *BuildHdFrame(false);
		for (uint32_t i = 0; i < r.imageCount; i++)
			if (r.images[i].id == id)
				return r.images[i];
		return HdImageRecord {};
	};
	const uint32_t start = generation();
	// 0x7123456 loses its top digit to the 24-bit mask and becomes 0x123456; kind 2 then goes into
	// the top byte.
	const int32_t id = RegisterHdImage(2, 0x7123456, "ui\\sheet_a.png", 10, 20, false);
	EXPECT_EQ(id, 0x02123456) << "the index is masked to 24 bits";
	EXPECT_EQ(generation(), start + 1);
	const HdImageRecord added = record(id);
	EXPECT_EQ(added.revision, 1);
	EXPECT_EQ(added.kind, 2);
	EXPECT_STREQ(added.packPath, "hd/ui/sheet_a.png");

	// The path is written differently from the first call but names the same image, so it must be
	// brought to its final form before it is compared.
	for (int frame = 0; frame < 3; frame++)
		EXPECT_EQ(RegisterHdImage(2, 0x123456, "hd/ui/sheet_a.png", 10, 20, false), id);
	EXPECT_EQ(generation(), start + 1) << "the same image every frame changes nothing";
	RegisterHdImage(2, 0x123456, "ui/sheet_a.png", 10, 20, true);
	EXPECT_EQ(generation(), start + 1) << "the indexed flag alone changes nothing";
	EXPECT_EQ(record(id).indexed, 0);

	const struct {
		const char *what;
		const char *file;
		int32_t width, height;
	} changes[] = { { "width", "ui/sheet_a.png", 11, 20 }, { "height", "ui/sheet_a.png", 11, 21 }, { "path", "ui/sheet_b.png", 11, 21 } };
	int32_t revision = 1;
	uint32_t expected = start + 1;
	for (const auto &c : changes) {
		SCOPED_TRACE(c.what);
		RegisterHdImage(2, 0x123456, c.file, c.width, c.height, true);
		// The repeated call must find nothing new; a second bump here would make the host load the
		// image for nothing.
		RegisterHdImage(2, 0x123456, c.file, c.width, c.height, true);
		EXPECT_EQ(generation(), ++expected) << "bumped once";
		const HdImageRecord changed = record(id);
		EXPECT_EQ(changed.revision, ++revision);
		EXPECT_EQ(changed.width, c.width);
		EXPECT_EQ(changed.indexed, 1) << "refreshed with the change";
	}
	EXPECT_STREQ(record(id).packPath, "hd/ui/sheet_b.png");
	// The early copy holds a bare pointer to its path. The old text must stay in memory after the
	// image gets a new one, because a host may still be reading it.
	EXPECT_STREQ(added.packPath, "hd/ui/sheet_a.png") << "an old path stays valid";
}

TEST_F(HdFrameRecordTest, ImagePathsTurnBackslashesAndPutHdInFrontOnce)
{
	const struct {
		const char *file;
		const char *path;
	} cases[] = {
		{ "tiles\\town_0.png", "hd/tiles/town_0.png" },
		{ "hd/tiles/town_0.png", "hd/tiles/town_0.png" },
		{ "hd\\ui\\font.png", "hd/ui/font.png" },
		{ "hd", "hd/hd" },
		{ "hdx/a.png", "hd/hdx/a.png" },
		{ "", "hd/" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(HdImagePath(c.file), c.path) << c.file;
}

// Needs no fixture, because it works on one descriptor without a display or pack. The offset is
// added to the left and top values, 10 - 4 = 6 and 20 + 2.5 = 22.5, and the clip stays where it
// is.
TEST(HdFrameDraws, AnOffsetMovesOnlyTheDestination)
{
	HdLayerRecord draw {};
	draw.imageId = 0x02000003;
	const float source[4] { 1, 2, 3, 4 }, destination[4] { 10, 20, 30, 40 };
	std::copy(std::begin(source), std::end(source), draw.source);
	std::copy(std::begin(destination), std::end(destination), draw.destination);
	draw.clip[2] = 640;
	const HdLayerRecord moved = OffsetHdImage(draw, -4, 2.5F);
	EXPECT_EQ(moved.destination[0], 6);
	EXPECT_EQ(moved.destination[1], 22.5F);
	EXPECT_EQ(moved.destination[2], 30) << "the size stays";
	EXPECT_EQ(moved.destination[3], 40);
	EXPECT_TRUE(std::equal(std::begin(source), std::end(source), moved.source));
	EXPECT_EQ(moved.clip[2], 640);
	EXPECT_EQ(moved.imageId, draw.imageId);
	EXPECT_EQ(draw.destination[0], 10) << "the descriptor given is not changed";
}

} // namespace
} // namespace morvellian
