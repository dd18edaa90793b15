// The cursor's width tables over its sheets, and the target a held action keeps by the last mouse action.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "engine/assets.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/gamedata/classic_art.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "inventory/cursor.hpp"
#include "inventory/inventory_grid.hpp"
#include "inventory/inventory_panel.hpp"
#include "item_generation/item_info.hpp"
#include "item_generation/item_names.hpp"
#include "panels/panel_layout.hpp"
#include "levels/level_grids.hpp"
#include "item_generation/item_generation.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "panels/panel_state.hpp"
#include "options/options.hpp"
#include "player_actions/auto_pickup.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "render/ui_canvas.hpp"
#include "stash/stash.hpp"
#include "view/lighting.hpp"
#include "inventory_fixture.hpp"

namespace morvellian {
namespace {

namespace HeroItem = test::HeroItem;

using test::InventoryTest;

// Follows the cursor from its text table of widths to the loaded sprite sizes, then to the target
// that a held mouse button keeps. The width text is first parsed alone, then loaded through
// in-memory data files, where bad text ends in a fatal message. Sheets written to a temporary
// folder show how frames of two files share one run of cursor numbers. The target test puts its
// own hooks in place of the host and the mouse, and steps UpdateCursorTarget by hand. Override
// folders, loaded graphics and hooks are global, so the tests put them back at their end.
TEST(CursorTest, WidthTablesAsTheFormatGives)
{
	struct Row {
		const char *text;
		std::vector<uint16_t> widths;
		const char *error;
	};
	// Line ends and blank lines only separate numbers, but a space does not. The bracketed text
	// runs from the point of failure to the end of the input: "28 56" stops after 28 and reports "
	// 56", and "28\n65536\n12" reports the 12 as well. 65535 is the largest value a uint16_t
	// holds.
	const Row rows[] = {
		{ "28\r\n56\n\n84", { 28, 56, 84 }, nullptr },
		{ "28\r\n", { 28 }, nullptr },
		{ "65535", { 65535 }, nullptr },
		{ "28 56", {}, "Failed to parse width value from: [ 56]" },
		{ "28\n65536\n12", {}, "Failed to parse width value from: [65536\n12]" },
		{ "-4", {}, "Failed to parse width value from: [-4]" },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.text);
		const auto widths = ParseCursorWidths(row.text);
		if (row.error == nullptr) {
			ASSERT_TRUE(widths.has_value());
			EXPECT_EQ(*widths, row.widths);
		} else {
			ASSERT_FALSE(widths.has_value());
			EXPECT_EQ(widths.error(), row.error);
		}
	}
	test::InMemoryDataFiles files;
	// Loads anew at each call, so one lambda serves the absent, the empty and the malformed table
	// in turn.
	auto fatal = [] { return test::FatalMessageOf([] { LoadCursorGraphics(); }); };
	EXPECT_NE(fatal().find("Missing widths"), std::string::npos);
	files.Set("data\\inv\\objcurs-widths.txt", "");
	EXPECT_NE(fatal().find("Missing widths"), std::string::npos);
	files.Set("data\\inv\\objcurs-widths.txt", "28 x");
	EXPECT_NE(fatal().find("Failed to parse width value from: [ x]"), std::string::npos) << fatal();
}

TEST(CursorTest, TheSecondSheetGoesOnWhereTheFirstEnds)
{
	// The sheets are loose files of an override folder; each frame has a width of its own: the first
	// sheet 10, 11, 12, the second 20, 21.
	char pattern[] = "/tmp/cursor_sheets_XXXXXX";
	// mkdtemp writes the folder's real name over the X's, so the pattern must be a writable array
	// and is read only after this call.
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::filesystem::path folder = pattern;
	std::filesystem::create_directories(folder / "data" / "inv");
	const std::vector<std::string> previousFolders = OverrideFolders;
	OverrideFolders = { folder.string() + "/" };
	test::InMemoryDataFiles files;
	const auto sheet = [&](const char *name, std::initializer_list<unsigned> widths) {
		std::vector<std::vector<uint8_t>> frames;
		std::string table;
		for (const unsigned width : widths) {
			table += std::to_string(width) + "\n";
			frames.push_back(test::gamedata::EncodeCelFrame(test::gamedata::Picture::Filled(width, 2, 1), false));
		}
		// The temporary stream closes at the end of this statement, so the sheet is complete on
		// disk before the graphics are loaded.
		std::ofstream(folder / "data" / "inv" / (std::string(name) + ".cel"), std::ios::binary) << test::gamedata::FrameList(frames);
		files.Set(std::string("data\\inv\\") + name + "-widths.txt", table);
	};
	sheet("objcurs", { 10, 11, 12 });
	sheet("objcurs2", { 20, 21 });
	LoadCursorGraphics();
	// Cursor numbers count from 1 across both sheets. The first sheet's three frames take 1 to 3,
	// so cursor 4 is the second sheet's first frame, 20 wide, and 6 lies past the fifth and last
	// frame.
	const struct {
		int32_t cursor;
		int width; ///< 0: no sprite
	} rows[] = { { 0, 0 }, { 1, 10 }, { 3, 12 }, { 4, 20 }, { 5, 21 }, { 6, 0 } };
	for (const auto &row : rows)
		EXPECT_EQ(GetCursorSpriteSize(row.cursor).width, row.width) << row.cursor;
	FreeCursorGraphics();
	OverrideFolders = previousFolders;
	std::filesystem::remove_all(folder);
}

/// The host's tile and target under the test's control.
struct HostPointer {
	static inline Point tile;
	// Negative means nothing is under the pointer.
	static inline int monster = -1;
	static inline bool held = false;
	static inline int action = 0;
};

TEST_F(InventoryTest, AHeldActionKeepsItsTargetByTheLastMouseAction)
{
	Monster &monster = *arena_.AddMonster({ 33, 30 });
	const int index = static_cast<int>(MonsterIndexOf(monster));
	DungeonFlagMap[33][30] |= TileVisible | TileLit;
	CursorHostHooks host;
	host.hostMode = [] { return true; };
	host.hostTile = [](Point &tile) {
		tile = HostPointer::tile;
		return true;
	};
	// Writes a target only on a hit. When it returns false the old target stands, so a -1 expected
	// below must come from UpdateCursorTarget itself.
	host.selectTarget = [] {
		if (HostPointer::monster < 0)
			return false;
		GetItemServices().targets.monster = HostPointer::monster;
		return true;
	};
	const CursorHostHooks previousHost = SetCursorHostHooks(host);
	const CursorInputHooks previousInput = SetCursorInputHooks({ [] { return HostPointer::held; }, [] { return HostPointer::action; } });
	CursorTargets &targets = GetItemServices().targets;

	struct Row {
		const char *name;
		int action;
		int keptMonster; ///< after the pointer leaves the monster with the button held
	};
	const Row rows[] = {
		{ "an attack on a monster keeps it", 6, index },
		{ "a spell at a monster keeps it", 3, index },
		{ "an attack at a tile follows the pointer", 5, -1 },
		{ "a spell at a tile follows the pointer", 2, -1 },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// A released button lets go of the target the row before may have kept, so each row picks
		// the monster afresh.
		HostPointer::held = false;
		HostPointer::tile = { 33, 30 };
		HostPointer::monster = index;
		UpdateCursorTarget();
		ASSERT_EQ(targets.monster, index);
		HostPointer::held = true;
		HostPointer::action = row.action;
		HostPointer::tile = { 25, 25 };
		HostPointer::monster = -1;
		UpdateCursorTarget();
		EXPECT_EQ(targets.monster, row.keptMonster);
	}
	// A walk started on the floor: a monster stepping under the pointer is not hovered while it lasts.
	HostPointer::held = false;
	HostPointer::monster = -1;
	UpdateCursorTarget();
	HostPointer::held = true;
	HostPointer::action = 1;
	HostPointer::monster = index;
	HostPointer::tile = { 33, 30 };
	UpdateCursorTarget();
	EXPECT_EQ(targets.monster, -1);
	EXPECT_EQ(Point(targets.tileX, targets.tileY), Point(33, 30)) << "only the tile follows";
	// The kept monster goes when it dies.
	HostPointer::held = false;
	UpdateCursorTarget();
	HostPointer::held = true;
	HostPointer::action = 6;
	// The hook still offers this monster, yet no target may remain. A life of 10 already counts as
	// dead, although it is above zero.
	monster.life = 10;
	UpdateCursorTarget();
	EXPECT_EQ(targets.monster, -1);

	SetCursorHostHooks(previousHost);
	SetCursorInputHooks(previousInput);
}

} // namespace
} // namespace morvellian
