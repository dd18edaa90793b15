#pragma once
// What a hero who has entered a level of the running game must find there: its light and vision in use,
// the tile it stands on and the tiles around it seen, lit and explored, and every monster's light active.
// Checked once the level runs (`TickUntilRunning`): until then its load thread is still building it.
#include <cstdint>

#include <gtest/gtest.h>

#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "players/player.hpp"
#include "view/lighting.hpp"

namespace morvellian::test {

/// True when the light id is one of the active lights.
inline bool IsActiveLight(int id)
{
	for (int i = 0; i < ActiveLightCount; ++i) {
		if (ActiveLights[i] == id)
			return true;
	}
	return false;
}

/// The hero's light and vision survive the level's building: its light is active, its vision record is
/// and stands on the hero's tile, and the hero's tile and its eight neighbours are seen, lit and explored;
/// every monster's light is active too.
inline void ExpectTheHeroSeesItsSurroundings(const Player &hero)
{
	const int id = PlayerIndexOf(hero);
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	EXPECT_TRUE(IsActiveLight(hero._pLightId)) << "the hero's light " << hero._pLightId;
	ASSERT_LT(id, MaxVisionPlayers);
	EXPECT_TRUE(VisionActive[id]);
	EXPECT_EQ((Point { VisionRecords[id].tile.x, VisionRecords[id].tile.y }), tile) << "the hero's vision stays where it entered";
	constexpr uint8_t Seen = TileVisible | TileLit | TileExplored;
	for (int dx = -1; dx <= 1; ++dx) {
		for (int dy = -1; dy <= 1; ++dy) {
			const int x = tile.x + dx;
			const int y = tile.y + dy;
			ASSERT_TRUE(x >= 0 && x < MapSize && y >= 0 && y < MapSize);
			EXPECT_EQ(DungeonFlagMap[x][y] & Seen, Seen) << "the tile " << x << "," << y << " beside the hero at " << tile.x << "," << tile.y;
		}
	}
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.lightId != NoLight) {
			EXPECT_TRUE(IsActiveLight(monster.lightId)) << "the light of monster " << ActiveMonsters[i];
		}
	}
}

} // namespace morvellian::test
