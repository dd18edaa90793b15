// The world view's tile walk: the map's edge, the tile drawn ahead of a wall running along the x axis, the
// floor's two passes, the columns a side panel hides, and the walkers drawn from their previous tile.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/world_view/frame_test_support.hpp"
#include "engine/hd_capture.hpp"
#include "engine/surface_copy.hpp"
#include "render/tile_renderer.hpp"
#include "world_view/frame_overlay_services.hpp"
#include "world_view/hd_view_services.hpp"
#include "world_view/world_view.hpp"
#include "levels/level_grids.hpp"
#include "players/player.hpp"
#include "utils/display.hpp"

namespace morvellian::test {
namespace {

uint8_t PixelAt(Point point)
{
	const SDL_Surface *surface = GetBackBufferSdlSurface();
	return static_cast<const uint8_t *>(surface->pixels)[point.y * surface->pitch + point.x];
}

uint8_t RampOf(uint8_t colour)
{
	return colour / 16;
}

struct RecordingHd : HdViewServices {
	int floorsOffered = 0;
	std::vector<Point> playerPositions;
	void HdTilesOfferFloor(Point, uint16_t, Point, int) override { ++floorsOffered; }
	bool DrawHdPlayer(const Player &, Point position, int) override
	{
		playerPositions.push_back(position);
		return true;
	}
};

struct InventoryOpen : FrameOverlayServices {
	bool IsInventoryOpen() override { return true; }
};

TEST(WorldView, BeyondTheMapEdgeTheTownIsBlackAndADungeonRepeatsItsCorner)
{
	for (const bool town : { true, false }) {
		SCOPED_TRACE(town ? "town" : "dungeon");
		WorldFrame frame(640, 480, 4);
		ViewPosition = { 3, 3 };
		// The map's corner: walls, as a level's border is.
		for (const Point corner : { Point { 0, 0 }, Point { 1, 0 }, Point { 0, 1 }, Point { 1, 1 } }) {
			PieceMap[corner.x][corner.y] = 3;
			LightMap[corner.x][corner.y] = 0;
		}
		CurrentLevelType = town ? DTYPE_TOWN : DTYPE_CATHEDRAL;
		RenderGameFrame();
		// The middle of the floor diamond of a tile left of the map.
		const Point outside = GetScreenPositionOfTile({ -2, 4 });
		const uint8_t colour = PixelAt({ outside.x + 31, outside.y - 8 });
		if (town)
			EXPECT_EQ(colour, 0);
		else
			EXPECT_EQ(RampOf(colour), 3) << int { colour }; // the wall's stone
	}
}

TEST(WorldView, TheTileBehindAWallRunAlongXIsDrawnBeforeTheWall)
{
	// A monster on the tile behind the wall's next tile, walking west so that it reaches into the wall tile's
	// columns: the wall covers it.
	for (const bool wall : { true, false }) {
		SCOPED_TRACE(wall ? "wall" : "floor");
		WorldFrame frame(640, 480, 4);
		if (!wall)
			PieceMap[58][46] = 1;
		frame.world.monsterMap[59][45] = 4;
		MonsterSprite walker;
		walker.sprite = frame.world.MonsterFrame();
		walker.walk = { -60, 0 };
		frame.world.monsters.push_back(walker);
		RenderGameFrame();
		const Point wallTile = GetScreenPositionOfTile({ 58, 46 });
		// Left of where the wall's next tile in front would cover it.
		const uint8_t colour = PixelAt({ wallTile.x + 16, wallTile.y - 40 });
		EXPECT_EQ(RampOf(colour), wall ? 3 : 4) << int { colour }; // stone, or the monster's red
	}
}

TEST(WorldView, AFloorDrawsItsTrianglesInTheFloorPassAndOnlyItsFoliageAbove)
{
	WorldFrame frame(640, 480, 4);
	RenderGameFrame(); // the world view takes the level's tables
	const Surface out = GetBackBufferSurface();
	std::memset(out.begin(), 0, static_cast<size_t>(out.pitch()) * out.h());
	const Point tile { 55, 55 }; // (55 x 7 + 55 x 3) % 11 == 0: a see-through floor
	ASSERT_EQ(PieceMap[tile.x][tile.y], 5);
	const Point at { 200, 200 };

	DrawFloorPiece(out, {}, tile, at);
	const std::span<const TileDrawCommand> queued = QueuedTileDraws();
	ASSERT_EQ(queued.size(), 2U);
	EXPECT_EQ(queued[0].kind, TileKind::LeftTriangle);
	EXPECT_EQ(queued[0].height, 31);
	EXPECT_EQ((Point { queued[0].x, queued[0].y }), at);
	EXPECT_EQ(queued[1].kind, TileKind::RightTriangle);
	EXPECT_EQ((Point { queued[1].x, queued[1].y }), (Point { at.x + 32, at.y }));
	FlushTileDrawQueue();
	std::memset(out.begin(), 0, static_cast<size_t>(out.pitch()) * out.h());

	// The content pass draws only the upper half of the left word: 16 rows above the diamond's middle.
	DrawPieceColumn(out, {}, tile, at, 0);
	int drawn = 0;
	for (int y = 0; y < out.h(); ++y) {
		for (int x = 0; x < out.w(); ++x) {
			if (*out.at(x, y) == 0)
				continue;
			++drawn;
			EXPECT_GE(y, at.y - 31);
			EXPECT_LE(y, at.y - 16);
			EXPECT_GE(x, at.x);
			EXPECT_LT(x, at.x + 32);
		}
	}
	EXPECT_GT(drawn, 0);
}

TEST(WorldView, AnOpenSidePanelOnASmallScreenWalksFourColumnsFewer)
{
	WorldFrame frame(640, 480, 4);
	for (int x = 0; x < MapSize; ++x)
		for (int y = 0; y < MapSize; ++y)
			PieceMap[x][y] = 1;
	RecordingHd hd;
	HdViewServices *previousHd = SetHdViewServices(&hd);
	RenderGameFrame();
	const int closed = hd.floorsOffered;
	hd.floorsOffered = 0;
	InventoryOpen inventory;
	FrameOverlayServices *previousOverlays = SetFrameOverlayServices(&inventory);
	RenderGameFrame();
	EXPECT_EQ(closed - hd.floorsOffered, 4 * ViewGeometry.tileRows);
	SetFrameOverlayServices(previousOverlays);
	SetHdViewServices(previousHd);
}

TEST(WorldView, WalkersTowardTheSouthOrEastAreDrawnFromTheirPreviousTile)
{
	struct Row {
		int8_t mode;
		uint8_t direction;
		Point offset;
	};
	const Row rows[] = {
		{ 2, 0, { 0, -32 } },  // south
		{ 2, 1, { 32, -16 } }, // south-west
		{ 2, 7, { -32, -16 } },
		{ 3, 6, { -64, 0 } }, // sideways, facing east
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(int { row.direction });
		WorldFrame frame(640, 480, 4);
		RecordingHd hd;
		HdViewServices *previous = SetHdViewServices(&hd);
		const Point newTile { 56, 51 };
		frame.world.playerMap = {};
		frame.world.playerMap[newTile.x][newTile.y] = -1;
		Player &hero = PlayerTable[0];
		hero._pMode = row.mode;
		hero._pDir = row.direction;
		RenderGameFrame();
		const Point at = GetScreenPositionOfTile(newTile);
		ASSERT_EQ(hd.playerPositions.size(), 1U);
		EXPECT_EQ(hd.playerPositions[0], (Point { at.x + row.offset.x, at.y + row.offset.y }));
		SetHdViewServices(previous);
	}
	// Walking north into a tile: the complement there draws nothing.
	WorldFrame frame(640, 480, 4);
	RecordingHd hd;
	HdViewServices *previous = SetHdViewServices(&hd);
	frame.world.playerMap = {};
	frame.world.playerMap[56][51] = -1;
	PlayerTable[0]._pMode = 1;
	RenderGameFrame();
	EXPECT_TRUE(hd.playerPositions.empty());
	SetHdViewServices(previous);
}

TEST(WorldView, TheThreeDViewTagsItsRowsAndDrawingUntagsThem)
{
	for (const bool hudHidden : { false, true }) {
		SCOPED_TRACE(hudHidden ? "HUD hidden" : "with HUD");
		WorldFrame frame(640, 480, 4);
		static bool hidden = false;
		hidden = hudHidden;
		const GameFrameHooks previous = SetGameFrameHooks({ [] { return true; }, [] { return true; }, [] { return true; }, [] { return hidden; }, nullptr });
		Surface out = GetBackBufferSurface();
		std::memset(out.begin(), 7, static_cast<size_t>(out.pitch()) * out.h());
		RenderGameFrame();
		const int viewRows = hudHidden ? out.h() : GetViewportHeight();
		EXPECT_EQ(HdLightCapture.state, HdCaptureState::Overlay);
		for (int y = 0; y < out.h(); y += 7) {
			const uint8_t tag = HdLightCapture.tagPlane[static_cast<size_t>(y) * HdLightCapture.pitch + 100];
			EXPECT_EQ(tag, y < viewRows ? 0x20 : 0) << y;
			EXPECT_EQ(*out.at(100, y), y < viewRows ? 0 : 7) << y;
		}
		// A drawing over the view clears the tags under what it writes.
		FillSurfaceRectRows(out, 10, 20, 30, 5, 99);
		EXPECT_EQ(HdLightCapture.tagPlane[22 * HdLightCapture.pitch + 15], 0);
		EXPECT_EQ(HdLightCapture.tagPlane[22 * HdLightCapture.pitch + 45], 0x20);
		SetGameFrameHooks(previous);
	}
}

TEST(WorldView, AHostMarkRetagsWhatWasDrawnSinceTheLastOne)
{
	WorldFrame frame(640, 480, 4);
	Surface out = GetBackBufferSurface();
	const int rows = 300;
	const size_t markedBytes = static_cast<size_t>(rows) * HdLightCapture.pitch;
	const auto expectFullyMarked = [&](const char *what) {
		size_t wrong = 0;
		for (size_t i = 0; i < markedBytes; ++i)
			wrong += HdLightCapture.tagPlane[i] != 0x20 ? 1 : 0;
		EXPECT_EQ(wrong, 0U) << what;
	};
	SDL_Surface *sourceSdl = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 8, SDL_PIXELFORMAT_INDEX8);
	ASSERT_NE(sourceSdl, nullptr);
	const Surface source(sourceSdl);
	for (int y = 0; y < 16; ++y)
		std::memset(source.at(0, y), 5, 16);
	*source.at(3, 0) = 0;
	struct Writer {
		const char *name;
		void (*draw)(const Surface &out, const Surface &source, int shift);
	};
	const Writer writers[] = {
		{ "rectangle", [](const Surface &o, const Surface &, int shift) { FillSurfaceRectRows(o, 10 + shift, 20, 30, 5, 99); } },
		{ "blended pixel", [](const Surface &o, const Surface &, int shift) { BlendSurfacePixel(o, { 600, 250 + shift }, 3); } },
		{ "masked copy", [](const Surface &o, const Surface &s, int shift) {
		     Rectangle r { 0, 0, 16, 16 };
		     CopySurfaceRectMasked(s, r, o, { 200 + shift, 100 });
		 } },
	};
	MarkHostViewRows(out, rows);
	expectFullyMarked("first mark");
	for (const Writer &writer : writers) {
		SCOPED_TRACE(writer.name);
		// The same drawing each frame: the tags it cleared come back with every mark and go again.
		for (int frameNumber = 0; frameNumber < 3; ++frameNumber) {
			writer.draw(out, source, frameNumber);
			MarkHostViewRows(out, rows);
			expectFullyMarked(writer.name);
		}
		// A drawing in a new place after a mark is still seen.
		writer.draw(out, source, 7);
		size_t cleared = 0;
		for (size_t i = 0; i < markedBytes; ++i)
			cleared += HdLightCapture.tagPlane[i] == 0 ? 1 : 0;
		EXPECT_GT(cleared, 0U);
		MarkHostViewRows(out, rows);
		expectFullyMarked("after the moved drawing");
	}
	// Drawing several writers far apart, then one mark.
	writers[0].draw(out, source, 0);
	writers[1].draw(out, source, 0);
	MarkHostViewRows(out, rows);
	expectFullyMarked("two writers");
	// A writer that tags the plane otherwise (the HD 2D view) makes the next mark tag every row.
	std::memset(HdLightCapture.tagPlane + 5 * HdLightCapture.pitch, 0x41, 10);
	HdLightCapture.hostMarkedBytes = 0;
	MarkHostViewRows(out, rows);
	expectFullyMarked("after a foreign writer");
	// A different number of rows is a whole mark.
	std::memset(HdLightCapture.tagPlane, 0, markedBytes);
	MarkHostViewRows(out, rows - 1);
	MarkHostViewRows(out, rows);
	expectFullyMarked("new row count");
	SDL_FreeSurface(sourceSdl);
}

} // namespace
} // namespace morvellian::test
