// The HD tile sets: loading with its log lines, the quads of a frame, their zoom and the limit per
// frame, and the hand-off of a frame's order buffer.
#include "level_mesh/hd_tiles.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/host_interface/log_capture.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "level_mesh/hd_pack.hpp"
#include "utils/paths.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {
namespace {

using test::DataTree;

// Reports the mode in which HD 2D art may be drawn. The source is a function pointer, so the
// constant needs a function around it.
uint32_t Hd2DMode()
{
	return 2;
}

// Five images on one page: a floor for piece 5, three cell images for piece 6 and one for special
// 2. Scale 2 means two image pixels to one screen pixel, so the floor of 128 x 64 with offset -32
// is drawn as 64 x 32, 16 pixels higher.
constexpr const char *TownTiles = "scale 2\n"
                                  "atlas 0 tiles/town.png 4096 4096\n"
                                  "piece 5 floor 0 0 0 128 64 0 -32\n"
                                  "piece 6 cell 0 0 0 8 8 0 0\n"
                                  "piece 6 cell 0 8 0 8 8 0 0\n"
                                  "piece 6 cell 0 16 0 8 8 0 0\n"
                                  "special 2 0 0 64 64 64 0 0\n";

// The surface comes from SDL and has to go back through SDL_FreeSurface, not through delete.
struct SurfaceDeleter {
	void operator()(SDL_Surface *surface) const { SDL_FreeSurface(surface); }
};

// HD tiles need the embedded flag, HD 2D mode and a pack with 2D art, so SetUp arranges all three
// and a test adds just the tile description it wants. The descriptions must be written before
// Begin, because that is when the set of the current level type is loaded.
class HdTilesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		tree.UseFolders("base", "pref", "config");
		// An index with no clips is enough to make the folder a 2D pack, without bringing in a
		// tile description.
		tree.WriteFile("pack/sprites.txt", "\n");
		// Kept apart from the pack folder so that a test can put a description in either place.
		SetAssetsPath(tree.Folder("assets"));
		EmbeddedFlag = true;
		SetHostRenderModeSource(Hd2DMode);
		SelectHdPack(tree.Dir("pack").string(), false);
		// The outcome of a load is remembered for each set, failures included. Without this reset
		// a test would see the result of an earlier one.
		ResetHdTileSets();
		CurrentLevelType = DTYPE_TOWN;
		// One byte per pixel, so tests can write colour indexes straight into the pixels, using
		// pitch for the row step.
		surface.reset(SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 8, SDL_PIXELFORMAT_INDEX8));
		// A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
		// null surface.
		ASSERT_NE(surface, nullptr);
	}
	void TearDown() override
	{
		ResetHdTileAtlas();
		ResetHdTileSets();
		SelectHdPack("", true);
		EmbeddedFlag = false;
		SetHostRenderModeSource(nullptr);
		CurrentLevelType = DTYPE_TOWN;
	}

	// The viewport covers the upper 352 of the 480 rows, which leaves the rows below it to the
	// interface.
	void Begin() { BeginHdTileFrame(surface.get(), { 0, 0, 640, 352 }, true); }

	DataTree tree;
	std::unique_ptr<SDL_Surface, SurfaceDeleter> surface;
};

TEST_F(HdTilesTest, QuadsAreScaledPlacedCulledAndLimited)
{
	tree.WriteFile("pack/tiles-town.txt", TownTiles);
	Begin();
	ASSERT_TRUE(IsHdTileFrameActive());
	EXPECT_EQ(GetHdTileSetIndex(), 0);

	ASSERT_TRUE(AddHdFloorQuads(3, 4, 5, 100, 200, 7));
	ASSERT_EQ(GetHdTileQuads().size(), 1U);
	const HdTileQuad quad = GetHdTileQuads()[0];
	EXPECT_EQ(quad.image, 0U);
	EXPECT_FLOAT_EQ(quad.x, 100);
	// 200 plus the offset of -32 halved by scale 2 gives 184; the size is halved in the same way.
	EXPECT_FLOAT_EQ(quad.y, 184);
	EXPECT_FLOAT_EQ(quad.width, 64);
	EXPECT_FLOAT_EQ(quad.height, 32);
	EXPECT_EQ(quad.light, 7);
	EXPECT_NE(GetActiveTileDescription(), nullptr);

	// Wholly left of the viewport: not listed, still accepted. No images: refused.
	EXPECT_TRUE(AddHdFloorQuads(3, 4, 5, -64, 200, 0));
	// The quad is 64 wide at x -64, so its right edge lies at 0 and nothing of it shows. The call
	// still returns true, because false is the answer for a piece without images.
	EXPECT_EQ(GetHdTileQuads().size(), 1U);
	// Piece 9 is not in the description at all, while piece 5 on the next line has a floor but no
	// cell images.
	EXPECT_FALSE(AddHdFloorQuads(3, 4, 9, 100, 200, 0));
	EXPECT_FALSE(AddHdCellQuads(3, 4, 5, 100, 200, 0, false));
	ASSERT_TRUE(AddHdCellQuads(3, 4, 6, 100, 100, 0, true));
	// The floor quad plus the three images of piece 6.
	EXPECT_EQ(GetHdTileQuads().size(), 4U);
	EXPECT_EQ(GetHdTileQuads()[3].transparent, 1);

	// The limit: an entry of 3 images with 65,532 listed goes whole or not at all.
	while (GetHdTileQuads().size() < 65532)
		ASSERT_TRUE(AddHdFloorQuads(3, 4, 5, 100, 200, 0));
	// Three more would make 65,535, one above the limit of 65,534. Nothing is added, so a cell is
	// never left half listed, and the two single floors below still fit.
	EXPECT_FALSE(AddHdCellQuads(3, 4, 6, 100, 100, 0, false));
	EXPECT_EQ(GetHdTileQuads().size(), 65532U);
	EXPECT_TRUE(AddHdFloorQuads(3, 4, 5, 100, 200, 0));
	EXPECT_TRUE(AddHdFloorQuads(3, 4, 5, 100, 200, 0));
	EXPECT_EQ(GetHdTileQuads().size(), MaxHdTileQuads);
	EXPECT_FALSE(AddHdFloorQuads(3, 4, 5, 100, 200, 0));

	// A reset drops the quads and the description until the next frame begins.
	ResetHdTileAtlas();
	EXPECT_TRUE(GetHdTileQuads().empty());
	EXPECT_EQ(GetActiveTileDescription(), nullptr);
	EXPECT_FALSE(AddHdFloorQuads(3, 4, 5, 100, 200, 0));
}

TEST_F(HdTilesTest, ZoomDoublesQuadsAtTwiceTheSize)
{
	tree.WriteFile("pack/tiles-town.txt", TownTiles);
	Begin();
	ASSERT_TRUE(AddHdFloorQuads(0, 0, 5, 10, 36, 0));
	// The world pass ends before the zoom, and the order buffer still holds a world snapshot
	// afterwards.
	EndHdWorldPass();
	ZoomHdTileFrame(640, 0, 8, 0, 0);
	const HdTileQuad quad = GetHdTileQuads()[0];
	// Before the zoom the quad stands at 10, 20 (36 less the halved offset of 16) with a size of
	// 64 x 32. Position and size are both doubled.
	EXPECT_FLOAT_EQ(quad.x, 20);
	EXPECT_FLOAT_EQ(quad.y, 40);
	EXPECT_FLOAT_EQ(quad.width, 128);
	EXPECT_FLOAT_EQ(quad.height, 64);
	EXPECT_TRUE(GetHdTileOrderBuffer().hasWorldSnapshot());
}

TEST_F(HdTilesTest, ASpecialWithoutImagesOrdersTheClassicSpecialAndOverlaysDropOtherSizes)
{
	tree.WriteFile("pack/tiles-town.txt", TownTiles);
	Begin();
	ASSERT_TRUE(AddHdFloorQuads(3, 4, 5, 100, 200, 0));
	EXPECT_TRUE(AddHdSpecialQuads(3, 4, 2, 100, 200, 0, false));
	// Special 2 has an image of its own, so no classic drawing has to be captured for it.
	EXPECT_FALSE(GetHdTileOrderBuffer().capturePending());
	// Special 1 has no image. The call returns false and opens a capture, which stays pending
	// until EndHdTileCapture and takes in what is drawn on the surface between the two.
	EXPECT_FALSE(AddHdSpecialQuads(3, 4, 1, 100, 200, 0, false));
	EXPECT_TRUE(GetHdTileOrderBuffer().capturePending());
	static_cast<uint8_t *>(surface->pixels)[190 * surface->pitch + 120] = 44; // the classic special
	EndHdTileCapture();
	// The captured pixel carries 2, equal to the number of quads listed when it was drawn: the
	// floor and special 2.
	EXPECT_EQ(GetHdTileOrderBuffer().at(120, 190), 2);
	EndHdWorldPass();

	auto *pixels = static_cast<uint8_t *>(surface->pixels);
	// Row 400 lies below the viewport, outside the world picture.
	pixels[400 * surface->pitch + 10] = 9; // the interface
	MarkHdOverlayPixels(pixels, surface->pitch, 640, 480);
	// The size matches that of the frame, so marking the overlay keeps the quads and the order
	// recorded in the world part.
	EXPECT_EQ(GetHdTileQuads().size(), 2U);
	EXPECT_EQ(GetHdTileOrderBuffer().at(120, 190), 2);

	// A frame of another size drops the frame's HD tiles.
	MarkHdOverlayPixels(pixels, surface->pitch, 320, 480);
	EXPECT_TRUE(GetHdTileQuads().empty());
	EXPECT_EQ(GetActiveTileDescription(), nullptr);
}

TEST_F(HdTilesTest, ABrokenDescriptionLogsOnceAndStaysClassic)
{
	// The first two lines are good; one bad line is enough to fail the whole set, unlike in the
	// sprite index.
	tree.WriteFile("pack/tiles-town.txt", "scale 2\natlas 0 a.png 64 64\nscale 9\n");
	LogCapture log;
	Begin();
	// The second frame finds the set already failed and must neither read nor log again.
	Begin();
	EXPECT_FALSE(IsHdTileFrameActive());
	EXPECT_EQ(GetHdTileSetStatus(0), HdTileSetStatus::Failed);
	EXPECT_FALSE(IsHdTileSetUsable());
	const std::string line = "HD tiles: tiles-town.txt line 3: scale must be 1..4 (assets); the town tiles stay classic";
	EXPECT_EQ(log.Count(line), 1U);
	// Counts every line that starts with "HD ", so a second message in other words would show up
	// too.
	size_t hdLines = 0;
	for (const std::string &l : log.Lines())
		hdLines += l.starts_with("HD ") ? 1 : 0;
	EXPECT_EQ(hdLines, 1U);
}

TEST_F(HdTilesTest, TheCoreAssetsComeFirstAndAMissingDescriptionLogsBothLinesOnce)
{
	CurrentLevelType = DTYPE_CATHEDRAL;
	// The set is found by the file name that belongs to the level type; the page named inside it
	// plays no part in the choice.
	tree.WriteFile("assets/hd/tiles-cathedral.txt", TownTiles);
	{
		LogCapture log;
		Begin();
		EXPECT_TRUE(IsHdTileFrameActive());
		EXPECT_EQ(GetHdTileSetIndex(), 1);
		// The pack has no cathedral description, so asking it would have added a failed load. The
		// exact list shows that the search ended at the core's assets.
		EXPECT_EQ(log.Lines(), (std::vector<std::string> { "HD tiles: 5 images on 1 pages from tiles-cathedral.txt (assets)" }))
		    << "the pack is not asked";
		EXPECT_TRUE(IsHdTileSetUsable());
	}

	// Each set keeps its own status, so the town still gets its first attempt after the cathedral
	// has loaded.
	CurrentLevelType = DTYPE_TOWN;
	LogCapture log;
	Begin();
	Begin();
	EXPECT_FALSE(IsHdTileFrameActive());
	EXPECT_EQ(log.Count("HD tiles: hd/tiles-town.txt is unavailable; the town tiles stay classic"), 1U);
	size_t loadFailures = 0;
	for (const std::string &l : log.Lines())
		loadFailures += l.starts_with("HD text load failed: ") ? 1 : 0;
	EXPECT_EQ(loadFailures, 1U);
	// Two lines after two frames, one for the failed read and one for the tiles staying classic,
	// so the second frame adds nothing.
	EXPECT_EQ(log.Lines().size(), 2U);
}

TEST_F(HdTilesTest, EveryLevelTypeTakesItsOwnSetAndZoomSnapsWithoutOne)
{
	// Every level type's set lists the same piece through its own page; the crypt has no description.
	const struct {
		int levelType;
		const char *name;
	} types[] = { { DTYPE_TOWN, "town" }, { DTYPE_CATHEDRAL, "cathedral" }, { DTYPE_CATACOMBS, "catacombs" }, { DTYPE_CAVES, "caves" },
		{ DTYPE_HELL, "hell" }, { DTYPE_HIVE, "nest" } };
	for (const auto &type : types) {
		tree.WriteFile(std::string("pack/tiles-") + type.name + ".txt",
		    std::string("scale 2\natlas 0 tiles/") + type.name + ".webp 256 256\npiece 5 floor 0 0 0 128 64 0 -32\n");
	}
	ViewHooks hooks;
	// The zoom calculation asks through this hook whether HD tiles can be drawn. Without it the
	// usable set would not reach GetEffectiveZoomLevel.
	hooks.hdTileSetUsable = IsHdTileSetUsable;
	const ViewHooks previous = SetViewHooks(hooks);
	auto &zoom = OptionsInstance().Graphics.zoomLevel;
	const int previousZoom = *zoom;
	// A level that is kept with HD tiles but becomes 8 without them, so both outcomes can be told
	// apart.
	zoom.SetValue(6);

	for (const auto &type : types) {
		SCOPED_TRACE(type.name);
		CurrentLevelType = static_cast<int8_t>(type.levelType);
		LogCapture log;
		Begin();
		EXPECT_EQ(GetHdTileSetIndex(), type.levelType);
		ASSERT_TRUE(IsHdTileFrameActive());
		EXPECT_EQ(log.Count(std::string("HD tiles: 1 images on 1 pages from tiles-") + type.name + ".txt (assets)"), 1U)
		    << "the core's asset lookup finds the pack's description";
		ASSERT_TRUE(AddHdFloorQuads(3, 4, 5, 100, 200, 0));
		ASSERT_NE(GetActiveTileDescription(), nullptr);
		// The page path of the description gets the "hd" prefix and backslashes: tiles/town.webp
		// becomes hd\tiles\town.webp.
		EXPECT_EQ(GetActiveTileDescription()->pages[0].file, std::string("hd\\tiles\\") + type.name + ".webp");
		EXPECT_TRUE(IsHdTileSetUsable());
		EXPECT_EQ(GetEffectiveZoomLevel(), 6);
	}

	CurrentLevelType = DTYPE_CRYPT;
	{
		LogCapture log;
		Begin();
		EXPECT_EQ(GetHdTileSetIndex(), DTYPE_CRYPT);
		EXPECT_FALSE(IsHdTileFrameActive());
		EXPECT_EQ(log.Count("HD tiles: hd/tiles-crypt.txt is unavailable; the crypt tiles stay classic"), 1U);
	}
	EXPECT_FALSE(AddHdFloorQuads(3, 4, 5, 100, 200, 0));
	EXPECT_FALSE(IsHdTileSetUsable());
	// The option still holds 6; just the effective level changes when the current set is not
	// usable.
	EXPECT_EQ(GetEffectiveZoomLevel(), 8);

	// The option and the hooks outlive the fixture, and its TearDown does not touch them.
	zoom.SetValue(previousZoom);
	SetViewHooks(previous);
}

// Needs no folders, pack or surface, so it runs without the fixture.
TEST(HdTileSetTable, EveryLevelTypeHasASetByName)
{
	// The last two rows are level types without a set: DTYPE_NONE, and 7, one past the crypt's 6.
	// Both give NoHdTileSet, whose names are empty strings.
	const struct {
		int levelType;
		uint8_t set;
		const char *name;
		const char *description;
	} cases[] = {
		{ DTYPE_TOWN, 0, "town", "tiles-town.txt" },
		{ DTYPE_CATHEDRAL, 1, "cathedral", "tiles-cathedral.txt" },
		{ DTYPE_CATACOMBS, 2, "catacombs", "tiles-catacombs.txt" },
		{ DTYPE_CAVES, 3, "caves", "tiles-caves.txt" },
		{ DTYPE_HELL, 4, "hell", "tiles-hell.txt" },
		{ DTYPE_HIVE, 5, "nest", "tiles-nest.txt" },
		{ DTYPE_CRYPT, 6, "crypt", "tiles-crypt.txt" },
		{ DTYPE_NONE, NoHdTileSet, "", "" },
		{ 7, NoHdTileSet, "", "" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.levelType);
		const uint8_t set = HdTileSetOfLevelType(c.levelType);
		EXPECT_EQ(set, c.set);
		EXPECT_STREQ(HdTileSetName(set), c.name);
		EXPECT_EQ(HdTileDescriptionName(set), c.description);
		// NoHdTileSet is a marker and not a position, so it must not be used to index the records.
		if (set != NoHdTileSet) {
			EXPECT_STREQ(HdTileSets()[set].name, c.name) << "the records carry the table's names";
			// Holds because nothing has been loaded here and HdTilesTest resets the sets when each
			// of its tests ends.
			EXPECT_EQ(GetHdTileSetStatus(set), HdTileSetStatus::Untried);
		}
	}
}

} // namespace
} // namespace morvellian
