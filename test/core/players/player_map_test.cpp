// The player map: standing and arriving players, lookups outside the map and of cells that name no
// player, and clearing a player's cells.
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

} // namespace
} // namespace morvellian
