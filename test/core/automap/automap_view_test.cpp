// The automap's grid around the view, its scrolling limits, the minimap's frame and clipping, the item
// marks, the text block's lines and the town map's picture.
#include "automap/automap_view.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "automap/automap.hpp"
#include "automap/automap_text.hpp"
#include "automap/town_map.hpp"
#include "engine/assets.hpp"
#include "engine/host_render_hooks.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/gamedata/classic_art.hpp"
#include "floor/floor_items.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {
namespace {

// Gives each test a 640 x 480 8-bit surface, one active local player in town and an automap drawn
// at 100 percent. The automap, panels and level state are globals, so TearDown puts back what the
// tests change in them.
class AutomapViewTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		SetScreenSize(640, 480);
		surface_ = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 8, SDL_PIXELFORMAT_INDEX8);
		ASSERT_NE(surface_, nullptr);
		// Value 1 is the background; a pixel that differs from it has been drawn.
		SDL_FillRect(surface_, nullptr, 1);
		ResetPlayerTable(1);
		MyPlayerId = 0;
		SetLocalPlayer(&PlayerTable[0]);
		PlayerTable[0]._pActive = true;
		savedScale_ = AutomapScale;
		// Searches for the scale setting whose factor is 100, so that the expected pixel positions
		// need no scaling. The loop body is empty because the condition does the work, and the
		// ASSERT below catches a search that found nothing.
		for (AutomapScale = 25; AutomapScale <= 800 && AutomapScaleFactor() != 100; AutomapScale += 25) {
		}
		ASSERT_EQ(AutomapScaleFactor(), 100);
		CurrentAutomapType = AutomapType::Opaque;
		CurrentLevelType = DTYPE_TOWN;
		CurrentLevel = 0;
		OnSetLevel = false;
		AutomapOffset = {};
		ViewPosition = { 40, 40 };
		OpenPanels = {};
	}
	void TearDown() override
	{
		SDL_FreeSurface(surface_);
		AutomapScale = savedScale_;
		CurrentAutomapType = AutomapType::Opaque;
		AutomapOffset = {};
		AutomapShowItems = false;
		FloorItems.FloorItemMap[40][42] = 0;
		OpenPanels = {};
		MultiplayerFlag = false;
		SetAutomapGameInfoSource(nullptr);
		OnSetLevel = false;
		GameDifficulty = 0;
		CloseTownMap();
	}
	// Rows are pitch bytes apart, which may be more than the surface width.
	[[nodiscard]] uint8_t Pixel(int x, int y) const { return static_cast<const uint8_t *>(surface_->pixels)[y * surface_->pitch + x]; }

	SDL_Surface *surface_ = nullptr;
	int savedScale_ = 0;
};

TEST_F(AutomapViewTest, TheGridAt640x480HasThirteenRowPairsFromTheTopLeftCorner)
{
	const AutomapGrid grid = ComputeAutomapGrid();
	EXPECT_EQ(grid.count, 11);
	EXPECT_EQ(grid.start, (Point { 0, -8 }));
	// View position 40 gives (40 - 16) / 2 = 12, and the town adds 4.
	EXPECT_EQ(grid.centre, (Point { 16, 16 }));
	std::vector<std::pair<Point, Point>> cells;
	ForEachAutomapCell(grid, [&](Point anchor, Point megaTile) { cells.emplace_back(anchor, megaTile); });
	// Each of the 13 row pairs has a row of 11 cells and a row of 12, 299 cells in all.
	ASSERT_EQ(cells.size(), 13U * (11 + 12));
	EXPECT_EQ(cells[0].first, (Point { 0, -8 }));
	EXPECT_EQ(cells[0].second, (Point { 16 - 11, 16 - 1 }));
	// The second row of the first pair starts half a tile left and lower.
	EXPECT_EQ(cells[11].first, (Point { -32, 8 }));
	EXPECT_EQ(cells[11].second, (Point { 16 - 11, 16 }));
	// The last cell is the twelfth of its row, 11 steps of 64 pixels from -32, in the thirteenth
	// pair, 12 steps of 32 pixels down, plus 16 for the second row.
	EXPECT_EQ(cells.back().first, (Point { -32 + 11 * 64, -8 + 12 * 32 + 16 }));

	// Outside the town the view is four mega-tiles further up; an odd view position shifts the grid.
	CurrentLevelType = DTYPE_CATHEDRAL;
	ViewPosition = { 41, 40 };
	const AutomapGrid dungeon = ComputeAutomapGrid();
	EXPECT_EQ(dungeon.centre, (Point { 12, 12 }));
	EXPECT_EQ(dungeon.start, (Point { -16, -16 }));

	// A walking offset of the local player adds a cell to every row and a row pair.
	PlayerTable[0].position.offsetX = 128;
	EXPECT_EQ(ComputeAutomapGrid().count, 12);
}

TEST_F(AutomapViewTest, ScrollingStopsAtTheMapsEdges)
{
	// A hundred steps go far beyond the map. The stored offset has to end at the limit as well,
	// not just the centre, or the surplus steps would have to be undone before the map moved back.
	for (int i = 0; i < 100; ++i)
		AutomapUp();
	AutomapGrid grid = ComputeAutomapGrid();
	EXPECT_EQ(grid.centre, (Point { 0, 0 }));
	EXPECT_EQ(AutomapOffset, (Point { -16, -16 }));
	for (int i = 0; i < 100; ++i)
		AutomapRight();
	grid = ComputeAutomapGrid();
	EXPECT_EQ(grid.centre, (Point { 39, 0 }));
	// The axes are limited separately: x runs on to 39 - 16 = 23, while y is already at its limit
	// and stays at -16.
	EXPECT_EQ(AutomapOffset, (Point { 23, -16 }));
}

TEST_F(AutomapViewTest, TheMinimapIsFramedAndClipsItsMarks)
{
	CurrentAutomapType = AutomapType::Minimap;
	MinimapScale = 100;
	// The rectangle covers x 400 to 599 and y 40 to 139; the frame is drawn just outside it, which
	// the pixels at (399, 39) and (398, 38) show.
	MinimapRect = { 400, 40, 200, 100 };
	PlayerTable[0].position.tile = { 40, 40 };
	PlayerTable[0]._pDir = 0;
	AutomapShowItems = true;
	FloorItems.FloorItemMap[40][42] = 1;
	DrawAutomap(Surface(surface_));

	EXPECT_EQ(Pixel(399, 39), 204);
	EXPECT_EQ(Pixel(398, 38), 200);
	std::set<std::pair<int, int>> marks;
	int arrow = 0;
	for (int y = 0; y < 480; ++y) {
		for (int x = 0; x < 640; ++x) {
			const uint8_t colour = Pixel(x, y);
			// Colour 129 is the item mark and 153 the player's arrow. The whole screen is scanned,
			// so a mark that leaks out of the rectangle is found wherever it lands.
			const bool inside = x >= 400 && x < 600 && y >= 40 && y < 140;
			if (colour == 129 || colour == 153) {
				EXPECT_TRUE(inside) << "colour " << int(colour) << " at " << x << ", " << y;
			}
			if (colour == 129)
				marks.insert({ x, y });
			arrow += colour == 153 ? 1 : 0;
		}
	}
	// Without these two checks the clipping test would also pass if nothing had been drawn.
	EXPECT_FALSE(marks.empty());
	EXPECT_GT(arrow, 0);

	// A side panel does not move the minimap's item marks.
	SDL_FillRect(surface_, nullptr, 1);
	OpenPanels.InventoryOpen = true;
	DrawAutomap(Surface(surface_));
	std::set<std::pair<int, int>> shifted;
	// Scanning the rectangle alone is enough, since a mark pushed out of it would be missing from
	// the set and break the comparison.
	for (int y = 40; y < 140; ++y) {
		for (int x = 400; x < 600; ++x) {
			if (Pixel(x, y) == 129)
				shifted.insert({ x, y });
		}
	}
	EXPECT_EQ(shifted, marks);
}

TEST_F(AutomapViewTest, AWalkingPlayersArrowPointsTheWayItsSmoothWalkGoes)
{
	CurrentAutomapType = AutomapType::Opaque;
	Player &player = PlayerTable[0];
	player.position.tile = { 40, 40 };
	player.position.offsetX = player.position.offsetY = 0;
	// The arrow's pixels relative to its top-left corner.
	const auto arrow = [&] {
		SDL_FillRect(surface_, nullptr, 1);
		DrawAutomapPlayer(Surface(surface_), {}, player);
		std::set<std::pair<int, int>> pixels;
		// Both start one past the largest coordinate, so the first arrow pixel replaces them.
		int left = 640;
		int top = 480;
		for (int y = 0; y < 480; ++y) {
			for (int x = 0; x < 640; ++x) {
				if (Pixel(x, y) == 153) {
					pixels.insert({ x, y });
					left = std::min(left, x);
					top = std::min(top, y);
				}
			}
		}
		std::set<std::pair<int, int>> shape;
		// Subtracting the corner leaves the shape alone, so arrows compare equal even if they are
		// drawn at different places.
		for (const auto &[x, y] : pixels)
			shape.insert({ x - left, y - top });
		return shape;
	};
	const bool smooth = *OptionsInstance().Gameplay.smoothMovement;
	OptionsInstance().Gameplay.smoothMovement.SetValue(true);
	player._pMode = static_cast<int8_t>(PlayerMode::Stand);
	player._pDir = 6;
	const auto east = arrow();
	player._pDir = 0;
	const auto south = arrow();
	ASSERT_FALSE(east.empty());
	// If the two arrows looked alike, the comparisons below could not tell which direction was
	// drawn.
	ASSERT_NE(east, south);

	// Stepping south while the smooth walk heads east: the arrow shows east.
	player._pMode = static_cast<int8_t>(PlayerMode::WalkSouth);
	player._pDir = 0;
	// _pDir says south and _pTempDir east, so the result reveals which of the two was used.
	player._pTempDir = 6;
	EXPECT_EQ(arrow(), east);
	OptionsInstance().Gameplay.smoothMovement.SetValue(false);
	EXPECT_EQ(arrow(), south) << "without the smooth walk the arrow shows the step";
	OptionsInstance().Gameplay.smoothMovement.SetValue(smooth);
	player._pMode = static_cast<int8_t>(PlayerMode::Stand);
}

// One state of the game and the text lines it should give, each with its y position; lines are 15
// pixels apart, starting at 8.
struct GameInfoCase {
	const char *name;
	bool multiplayer, offline, isPublic, host;
	const char *gameName;
	const char *invite;
	std::vector<std::pair<std::string, int>> lines;
};

// Lives at namespace scope because the source lambda captures nothing and so could not reach a
// local variable.
AutomapGameInfo CurrentInfo;

TEST_F(AutomapViewTest, TheTextBlockTellsTheGameTheLevelAndTheDifficulty)
{
	SetAutomapGameInfoSource([] { return CurrentInfo; });
	const GameInfoCase cases[] = {
		{ "single player", false, false, false, true, "", "", { { "Town", 8 }, { "Difficulty: Normal", 23 } } },
		{ "named private game, host with an invite", true, false, false, true, "crypt", "https://x/open/1",
		    { { "Game: crypt", 8 }, { "Password: pw", 23 }, { "Invite link copied to clipboard", 38 }, { "Town", 53 }, { "Difficulty: Normal", 68 } } },
		{ "joining a private game", true, false, false, false, "crypt", "https://x/open/1",
		    { { "Game: crypt", 8 }, { "Password: pw", 23 }, { "Town", 38 }, { "Difficulty: Normal", 53 } } },
		{ "a game named 0.0.0.0", true, false, true, true, "0.0.0.0", "", { { "Public Game", 8 }, { "Town", 23 }, { "Difficulty: Normal", 38 } } },
		{ "offline", true, true, false, true, "crypt", "", { { "Offline Game", 8 }, { "Town", 23 }, { "Difficulty: Normal", 38 } } },
	};
	for (const GameInfoCase &c : cases) {
		// The order differs from GameInfoCase: the name and the password come before the host
		// flag.
		CurrentInfo = { c.multiplayer, c.offline, c.isPublic, c.gameName, "pw", c.host, c.invite };
		std::vector<std::pair<std::string, int>> lines;
		for (const AutomapTextLine &line : AutomapTextLines())
			lines.emplace_back(line.text, line.y);
		EXPECT_EQ(lines, c.lines) << c.name;
	}

	// An empty info means single player, which leaves just the level and difficulty lines.
	CurrentInfo = {};
	struct LevelCase {
		int8_t type;
		uint8_t level;
		bool setLevel;
		uint8_t setLevelId;
		int difficulty;
		const char *line;
		const char *difficultyLine;
	};
	// Hive and crypt levels are numbered from their own start, so 17 is Nest 1 and 21 is Crypt 1.
	// A set level shows its name instead of a number. Set level 9 has no name and difficulty 3 no
	// word, yet both lines remain, so the block keeps its two rows.
	const LevelCase levels[] = {
		{ DTYPE_CATHEDRAL, 3, false, 0, 1, "Level: 3", "Difficulty: Nightmare" },
		{ DTYPE_HIVE, 17, false, 0, 2, "Level: Nest 1", "Difficulty: Hell" },
		{ DTYPE_CRYPT, 21, false, 0, 0, "Level: Crypt 1", "Difficulty: Normal" },
		{ DTYPE_CATHEDRAL, 0, true, 1, 3, "Skeleton King's Lair", "Difficulty: " },
		{ DTYPE_CAVES, 0, true, 9, 0, "", "Difficulty: Normal" },
	};
	for (const LevelCase &c : levels) {
		CurrentLevelType = c.type;
		CurrentLevel = c.level;
		OnSetLevel = c.setLevel;
		SetLevelId = c.setLevelId;
		GameDifficulty = c.difficulty;
		const std::vector<AutomapTextLine> lines = AutomapTextLines();
		ASSERT_EQ(lines.size(), 2U);
		EXPECT_EQ(lines[0].text, c.line);
		EXPECT_EQ(lines[1].text, c.difficultyLine);
	}

	// "Show FPS" moves the block under the frame counter.
	OptionsInstance().Graphics.showFPS.SetValue(true);
	EXPECT_EQ(AutomapTextLines()[0].y, 23);
	OptionsInstance().Graphics.showFPS.SetValue(false);
}

// Counted at namespace scope, as the hook lambda has no captures.
int FreedBuffers = 0;

TEST_F(AutomapViewTest, ReopeningTheTownMapFreesTheOldPictureOnce)
{
	// The picture as a loose file in a folder searched before the archives.
	char pattern[] = "/tmp/town_map_XXXXXX";
	// mkdtemp writes the final name into the array, so the pattern cannot be a string literal.
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::string folder = pattern;
	const std::vector<std::string> previousFolders = OverrideFolders;
	OverrideFolders = { folder + "/" };
	std::filesystem::create_directories(folder + "/items/map");
	// The temporary stream closes at the end of this statement, so the file is complete before
	// LoadTownMap reads it.
	std::ofstream(folder + "/items/map/mapztown.cel", std::ios::binary) << test::gamedata::CelSprite(1281, 4, 1, 77, false);
	static HostRenderHooks hooks {};
	hooks.onSpriteDataFreed = [](const uint8_t *, uint64_t) { ++FreedBuffers; };
	const HostRenderHooks *previous = InstalledHostRenderHooks;
	FreedBuffers = 0;

	CloseTownMap();
	EXPECT_EQ(FreedBuffers, 0);
	LoadTownMap();
	ASSERT_TRUE(TownMapShown);
	// Installed after the first load, so the count starts with the reload: one for the replaced
	// picture, a second for closing, and none for closing again.
	InstalledHostRenderHooks = &hooks;
	LoadTownMap();
	EXPECT_EQ(FreedBuffers, 1);
	EXPECT_TRUE(TownMapShown);

	// The picture's bottom row is row 352 of the interface rectangle.
	DrawTownMap(Surface(surface_));
	const auto drawnInRow = [&](int y) {
		int drawn = 0;
		for (int x = 0; x < 640; ++x)
			drawn += Pixel(x, y) != 1 ? 1 : 0;
		return drawn;
	};
	// Row 350 lies inside the picture, while rows 348 and 353 lie just above and below it.
	EXPECT_GT(drawnInRow(350), 600);
	EXPECT_EQ(drawnInRow(348), 0);
	EXPECT_EQ(drawnInRow(353), 0);

	CloseTownMap();
	EXPECT_EQ(FreedBuffers, 2);
	EXPECT_FALSE(TownMapShown);
	CloseTownMap();
	EXPECT_EQ(FreedBuffers, 2);
	// The hooks and the folders are global, so the previous ones return before the folder is
	// deleted.
	InstalledHostRenderHooks = previous;
	OverrideFolders = previousFolders;
	std::filesystem::remove_all(folder);
}

} // namespace
} // namespace morvellian
