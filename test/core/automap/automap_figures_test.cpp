// The automap's mega-tile figures on a 640 x 480 8-bit surface at scale 100, counted per colour, and their
// pixels' notes to the HD light capture.
#include "automap/automap_figures.hpp"

#include <array>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "automap/automap.hpp"
#include "engine/hd_capture.hpp"
#include "core/fatal_exit.hpp"
#include "levels/level_grids.hpp"

namespace morvellian {
namespace {

class AutomapFiguresTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		surface_ = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 8, SDL_PIXELFORMAT_INDEX8);
		ASSERT_NE(surface_, nullptr);
		std::memset(AutomapTypes, 0, sizeof(AutomapTypes));
		std::memset(AutomapView, 0, sizeof(AutomapView));
		std::memset(MegaTileGrid, 0, sizeof(MegaTileGrid));
		CurrentAutomapType = AutomapType::Opaque;
		savedScale_ = AutomapScale;
		savedLevelType_ = CurrentLevelType;
		CurrentLevelType = DTYPE_CATHEDRAL;
	}
	void TearDown() override
	{
		SDL_FreeSurface(surface_);
		std::memset(AutomapTypes, 0, sizeof(AutomapTypes));
		std::memset(AutomapView, 0, sizeof(AutomapView));
		std::memset(MegaTileGrid, 0, sizeof(MegaTileGrid));
		AutomapScale = savedScale_;
		CurrentLevelType = savedLevelType_;
	}
	/// Mega-tile (x, y) explored with a word of its own.
	void SetWord(int x, int y, uint16_t word, uint8_t kind = 4)
	{
		const auto id = static_cast<uint8_t>(1 + x + 10 * y);
		MegaTileGrid[x][y] = id;
		AutomapTypes[id] = word;
		AutomapView[x][y] = kind;
	}
	/// Draws mega-tile (5, 5) on a cleared surface; counts of each colour but the background (1).
	std::map<int, int> Draw(Point megaTile = { 5, 5 })
	{
		SDL_FillRect(surface_, nullptr, 1);
		DrawAutomapTile(Surface(surface_), { 320, 240 }, megaTile);
		std::map<int, int> counts;
		for (int y = 0; y < surface_->h; ++y) {
			const auto *row = static_cast<const uint8_t *>(surface_->pixels) + static_cast<ptrdiff_t>(y) * surface_->pitch;
			for (int x = 0; x < surface_->w; ++x) {
				if (row[x] != 1)
					++counts[row[x]];
			}
		}
		return counts;
	}

	SDL_Surface *surface_ = nullptr;
	int savedScale_ = 0;
	int8_t savedLevelType_ = 0;
};

TEST_F(AutomapFiguresTest, AFigureInTheCapturedFrameClearsTheTagsOfExactlyItsPixels)
{
	SetCaptureFrame(static_cast<uint8_t *>(surface_->pixels), static_cast<uint16_t>(surface_->pitch), 640, 480);
	ASSERT_NE(HdLightCapture.tagPlane, nullptr);
	const size_t plane = static_cast<size_t>(surface_->pitch) * 480;
	SetWord(5, 5, 1);
	for (const HdCaptureState state : { HdCaptureState::Off, HdCaptureState::Overlay }) {
		HdLightCapture.state = state;
		std::fill_n(HdLightCapture.tagPlane, plane, 0x20);
		Draw();
		size_t drawn = 0, cleared = 0, clearedUndrawn = 0;
		for (size_t at = 0; at < plane; ++at) {
			const bool isDrawn = static_cast<const uint8_t *>(surface_->pixels)[at] != 1;
			const bool isCleared = HdLightCapture.tagPlane[at] == 0;
			drawn += isDrawn ? 1 : 0;
			cleared += isCleared ? 1 : 0;
			clearedUndrawn += isCleared && !isDrawn ? 1 : 0;
		}
		ASSERT_GT(drawn, 0U);
		if (state == HdCaptureState::Off) {
			EXPECT_EQ(cleared, 0U) << "outside the overlay state the tags stay";
		} else {
			EXPECT_EQ(cleared, drawn) << "the 3D view never shows through the automap's lines or their shadows";
			EXPECT_EQ(clearedUndrawn, 0U);
		}
	}
	ReleaseCaptureFrame();
}

struct LineCase {
	const char *name;
	void (*draw)(const Surface &, Point, int, uint8_t);
	std::vector<Point> lit;    ///< pixels in the line's colour, relative to the start
	std::vector<Point> shadow; ///< pixels in colour 0
};

TEST_F(AutomapFiguresTest, LinePrimitivesSetTheirStepsTheEndPointAndAShadowThatNeverCoversTheLine)
{
	// Two steps from (100, 100) in each direction; the end point closes the line.
	const std::vector<LineCase> cases {
		{ "SE", DrawAutomapLineSE, { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 2 } }, { { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 2 }, { 4, 3 } } },
		{ "NE", DrawAutomapLineNE, { { 0, 0 }, { 1, 0 }, { 2, -1 }, { 3, -1 }, { 4, -2 } }, { { 0, 1 }, { 1, 1 }, { 2, 0 }, { 3, 0 }, { 4, -1 } } },
		{ "SW", DrawAutomapLineSW, { { 0, 0 }, { -1, 0 }, { -2, 1 }, { -3, 1 }, { -4, 2 } }, { { 0, 1 }, { -1, 1 }, { -2, 2 }, { -3, 2 }, { -4, 3 } } },
		{ "NW", DrawAutomapLineNW, { { 0, 0 }, { -1, 0 }, { -2, -1 }, { -3, -1 }, { -4, -2 } }, { { 0, 1 }, { -1, 1 }, { -2, 0 }, { -3, 0 }, { -4, -1 } } },
		{ "SteepSE", DrawAutomapLineSteepSE, { { 0, 0 }, { 0, 1 }, { 1, 2 }, { 1, 3 }, { 2, 4 } }, { { 0, 2 }, { 1, 4 }, { 2, 5 } } },
		{ "SteepNE", DrawAutomapLineSteepNE, { { 0, 0 }, { 0, -1 }, { 1, -2 }, { 1, -3 }, { 2, -4 } }, { { 0, 1 }, { 1, -1 }, { 2, -3 } } },
		{ "SteepSW", DrawAutomapLineSteepSW, { { 0, 0 }, { 0, 1 }, { -1, 2 }, { -1, 3 }, { -2, 4 } }, { { 0, 2 }, { -1, 4 }, { -2, 5 } } },
		{ "SteepNW", DrawAutomapLineSteepNW, { { 0, 0 }, { 0, -1 }, { -1, -2 }, { -1, -3 }, { -2, -4 } }, { { 0, 1 }, { -1, -1 }, { -2, -3 } } },
		{ "Down", DrawAutomapLineDown, { { 0, 0 }, { 0, 1 } }, {} },
		{ "Right", DrawAutomapLineRight, { { 0, 0 }, { 1, 0 } }, {} },
	};
	const Point start { 100, 100 };
	for (const LineCase &line : cases) {
		SDL_FillRect(surface_, nullptr, 1);
		line.draw(Surface(surface_), start, 2, 200);
		std::map<std::pair<int, int>, int> drawn;
		for (int y = 0; y < surface_->h; ++y) {
			for (int x = 0; x < surface_->w; ++x) {
				const uint8_t pixel = static_cast<const uint8_t *>(surface_->pixels)[y * surface_->pitch + x];
				if (pixel != 1)
					drawn[{ x - start.x, y - start.y }] = pixel;
			}
		}
		std::map<std::pair<int, int>, int> expected;
		for (const Point p : line.lit)
			expected[{ p.x, p.y }] = 200;
		for (const Point p : line.shadow)
			expected[{ p.x, p.y }] = 0;
		EXPECT_EQ(drawn, expected) << line.name;
	}

	// Clipped at the surface's edges.
	SDL_FillRect(surface_, nullptr, 1);
	DrawAutomapLineSE(Surface(surface_), { 636, 478 }, 4, 200);
	DrawAutomapLineRight(Surface(surface_), { -2, 0 }, 4, 200);
	EXPECT_EQ(static_cast<const uint8_t *>(surface_->pixels)[478 * surface_->pitch + 636], 200);
	EXPECT_EQ(static_cast<const uint8_t *>(surface_->pixels)[0], 200);
	EXPECT_EQ(static_cast<const uint8_t *>(surface_->pixels)[1], 200);
	EXPECT_EQ(static_cast<const uint8_t *>(surface_->pixels)[2], 1);
}

TEST_F(AutomapFiguresTest, HandBuiltFiguresByColour)
{
	ASSERT_EQ(AutomapScaleFactor() > 0, true);
	for (AutomapScale = 25; AutomapScale <= 800 && AutomapScaleFactor() != 100; AutomapScale += 25) {
	}
	ASSERT_EQ(AutomapScaleFactor(), 100);

	// Shape 1: the small diamond alone (four lines of 8 steps, two pixels a step, each with its shadow, and
	// their end points), and no connection strokes even beside a neighbour that would draw them.
	SetWord(5, 5, 1);
	SetWord(4, 5, 3);
	SetWord(5, 4, 2);
	std::map<int, int> counts = Draw();
	EXPECT_EQ(counts[200], 4 * 8 * 2 + 4 - 5) << "the end points close the corners, where the lines share pixels";
	EXPECT_GT(counts[0], 0) << "the shadow edge";

	// Shape 12: the dot (0, 16) and both lower walls with their fringes.
	std::memset(MegaTileGrid, 0, sizeof(MegaTileGrid));
	std::memset(AutomapView, 0, sizeof(AutomapView));
	SetWord(5, 5, 12);
	counts = Draw();
	// Two walls of 12 steps (24 pixels each) meeting at the falling wall's end point (0, 8), the rising
	// wall's end point, the fringe dots (4 + 4, the (0, 16) dot shared with the dot).
	EXPECT_EQ(counts[200], 24 + 24 + 1 + 7);
	EXPECT_EQ(counts.count(144), 0u) << "no door colour";

	// The map shrine's colours: wall 251.
	SetWord(5, 5, 12, 2);
	counts = Draw();
	EXPECT_EQ(counts[251], 24 + 24 + 1 + 7);
	EXPECT_EQ(counts.count(200), 0u);

	// A dot pattern in its fixed colour.
	SetWord(5, 5, 13);
	counts = Draw();
	EXPECT_EQ(counts[129], 6);
}

TEST_F(AutomapFiguresTest, UnexploredTilesStrokeTowardExploredNeighboursAndDoorsByLevelType)
{
	for (AutomapScale = 25; AutomapScale <= 800 && AutomapScaleFactor() != 100; AutomapScale += 25) {
	}
	ASSERT_EQ(AutomapScaleFactor(), 100);
	// (5, 5) unexplored reads 0, but its explored left neighbour of shape 3 gets the joining stroke.
	SetWord(4, 5, 3);
	std::map<int, int> counts = Draw();
	EXPECT_EQ(counts[200], 9) << "fall(-8, -12; 4) and its end point";

	// A cathedral door: the falling door's stub and its diamond in the door colour.
	std::memset(MegaTileGrid, 0, sizeof(MegaTileGrid));
	std::memset(AutomapView, 0, sizeof(AutomapView));
	SetWord(5, 5, AutomapDoorB | 3);
	counts = Draw();
	EXPECT_EQ(counts[200], 8) << "the stub: 4 steps, its end point under the door's diamond";
	EXPECT_EQ(counts[144], 63) << "the door's diamond";
	// A left neighbour with an opening B brings the small diamond in W (the door's diamond covers its lower
	// right edge, 17 pixels); the cathedral then leaves the stub out, the crypt keeps it.
	SetWord(4, 5, AutomapOpeningB);
	counts = Draw();
	EXPECT_EQ(counts[200], 63 - 17);
	EXPECT_EQ(counts[144], 63);
	CurrentLevelType = DTYPE_CRYPT;
	counts = Draw();
	EXPECT_EQ(counts[200], 63 - 17 + 8);

	// Doors where no level type has them are fatal.
	for (const int8_t type : { DTYPE_TOWN, DTYPE_HELL, DTYPE_HIVE }) {
		CurrentLevelType = type;
		EXPECT_NE(test::FatalMessageOf([&] { Draw(); }).find("Invalid leveltype"), std::string::npos) << int(type);
	}
}

} // namespace
} // namespace morvellian
