// The player map: standing and arriving players, lookups outside the map and of cells that name no
// player, and clearing a player's cells (also after more cells than a removal remembers, and on a map
// filled whole, as a saved game fills it).
#include "players/player_map.hpp"

#include <gtest/gtest.h>

#include "players/player.hpp"

namespace morvellian {
namespace {

TEST(PlayerMap, CellsNameStandingAndArrivingPlayers)
{
	ResetPlayerTable(4);
	ClearPlayerMap();
	SetPlayerMapCell(PlayerTable[2], { 10, 11 }, false);
	SetPlayerMapCell(PlayerTable[2], { 11, 11 }, true);
	SetPlayerMapCell(PlayerTable[0], { 12, 11 }, true);
	EXPECT_EQ(PlayerMap[10][11], 3);
	EXPECT_EQ(PlayerMap[11][11], -3);
	EXPECT_EQ(PlayerMap[12][11], -1);
	EXPECT_EQ(FindPlayerAtTile({ 11, 11 }), &PlayerTable[2]);
	EXPECT_EQ(FindPlayerAtTile({ 11, 11 }, true), nullptr);
	EXPECT_EQ(FindPlayerAtTile({ 10, 11 }, true), &PlayerTable[2]);
	for (const Point outside : { Point { -1, 3 }, Point { 3, 112 } }) {
		EXPECT_EQ(FindPlayerAtTile(outside), nullptr);
		SetPlayerMapCell(PlayerTable[0], outside, false);
	}
	PlayerMap[20][20] = 9;
	EXPECT_EQ(FindPlayerAtTile({ 20, 20 }), nullptr) << "no ninth player";

	RemovePlayerFromMap(PlayerTable[2]);
	EXPECT_EQ(PlayerMap[10][11], 0);
	EXPECT_EQ(PlayerMap[11][11], 0);
	EXPECT_EQ(PlayerMap[12][11], -1) << "another player's cell stays";
	ClearPlayerMap();
	ResetPlayerTable(0);
}

TEST(PlayerMap, RemovalClearsEveryMarkWhereverItWasWritten)
{
	ResetPlayerTable(3);
	const struct {
		const char *name;
		int cellsWritten;
		bool filledWhole;
	} cases[] = { { "a step", 2, false }, { "many cells", 30, false }, { "a map filled whole", 2, true } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ClearPlayerMap();
		SetPlayerMapCell(PlayerTable[0], { 5, 5 }, false);
		for (int i = 0; i < c.cellsWritten; ++i)
			SetPlayerMapCell(PlayerTable[1], { 20 + i, 40 + i % 3 }, i % 2 == 0);
		if (c.filledWhole) {
			// A saved game's map: marks of the player on cells no write named.
			PlayerMap[90][7] = 2;
			PlayerMap[3][100] = -2;
			NotePlayerMapFilledWhole();
		}
		RemovePlayerFromMap(PlayerTable[1]);
		int left = 0;
		for (const auto &column : PlayerMap) {
			for (const int8_t cell : column)
				left += cell == 2 || cell == -2 ? 1 : 0;
		}
		EXPECT_EQ(left, 0);
		EXPECT_EQ(PlayerMap[5][5], 1) << "another player's cell stays";

		// Written again after the removal, the player's cells are cleared again.
		SetPlayerMapCell(PlayerTable[1], { 60, 60 }, false);
		SetPlayerMapCell(PlayerTable[1], { 61, 60 }, true);
		RemovePlayerFromMap(PlayerTable[1]);
		EXPECT_EQ(PlayerMap[60][60], 0);
		EXPECT_EQ(PlayerMap[61][60], 0);
	}
	ClearPlayerMap();
	ResetPlayerTable(0);
}

} // namespace
} // namespace morvellian
