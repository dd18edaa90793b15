#pragma once
// What a hero who has entered a level of the running game must find there: its light and vision in use
// where it stands, the tile it stands on and the tiles around it seen, lit and explored, and every
// monster's light active.
// Checked once the level runs (`TickUntilRunning`): until then its load thread is still building it.
#include <cstdint>
#include <expected>
#include <string>

#include <gtest/gtest.h>

#include "game/level_loading.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/monster.hpp"
#include "players/player.hpp"
#include "view/lighting.hpp"

namespace morvellian::test {

/// Builds dungeon level `level` from `seed` as a new level entered from above, in place of the level the
/// game stands on: the loader's error when it could not.
inline std::expected<void, std::string> BuildLevelFromSeed(int level, uint32_t seed)
{
	LevelSeeds.seeds[level] = seed;
	LevelSeeds.generated[level] = false;
	LayoutAttemptSeeds[level] = {};
	CurrentLevel = static_cast<uint8_t>(level);
	CurrentLevelType = static_cast<int8_t>(GetDungeonTypeForLevel(level));
	OnSetLevel = false;
	return LoadLevelForEntry(false, EntryFromAbove);
}

/// True when the light id is one of the active lights.
inline bool IsActiveLight(int id)
{
	for (int i = 0; i < ActiveLightCount; ++i) {
		if (ActiveLights[i] == id)
			return true;
	}
	return false;
}

/// True when the tile lets the vision's rays through.
inline bool PassesLight(Point tile)
{
	return (TilePieceFlags(tile) & PieceBlocksLight) == 0;
}

/// The hero's light and vision survive the level's building: its light is active, its vision record is
/// and stands on the hero's tile, and the hero's tile and its neighbours are seen, lit and explored (a
/// diagonal neighbour where a ray reaches it: through one of the two tiles beside it); every monster's
/// light is active too.
inline void ExpectTheHeroSeesItsSurroundings(const Player &hero)
{
	const int id = PlayerIndexOf(hero);
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	EXPECT_TRUE(IsActiveLight(hero._pLightId)) << "the hero's light " << hero._pLightId;
	ASSERT_LT(id, MaxVisionPlayers);
	EXPECT_TRUE(VisionActive[id]);
	EXPECT_EQ((Point { VisionRecords[id].tile.x, VisionRecords[id].tile.y }), tile) << "the hero's vision is where the hero stands";
	ASSERT_TRUE(tile.x >= 1 && tile.x < MapSize - 1 && tile.y >= 1 && tile.y < MapSize - 1);
	constexpr uint8_t Seen = TileVisible | TileLit | TileExplored;
	for (int dx = -1; dx <= 1; ++dx) {
		for (int dy = -1; dy <= 1; ++dy) {
			const Point beside { tile.x + dx, tile.y + dy };
			if (dx != 0 && dy != 0 && !PassesLight({ tile.x + dx, tile.y }) && !PassesLight({ tile.x, tile.y + dy }))
				continue;
			EXPECT_EQ(DungeonFlagMap[beside.x][beside.y] & Seen, Seen)
			    << "the tile " << beside.x << "," << beside.y << " beside the hero at " << tile.x << "," << tile.y;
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
