#pragma once
// A player's way from one level to another: leaving the old level, the choice of the new level (stairs,
// quest levels, town warps, portals, the restart in the town), the request to the game loop, the reset of
// the transient state on arrival, the speeches of a first visit, and which machine owns a level's
// simulation.
//
// Interface events, as the game loop's level transitions number them: 0 next level, 1 previous level, 2
// return from a quest level, 3 quest level, 4 portal, 5 town warp, 6 town warp up, 7 restart in the town.
#include <cstdint>

#include "players/player.hpp"

namespace morvellian {

enum class LevelChangeEvent : uint8_t {
	NextLevel = 0,
	PreviousLevel = 1,
	ReturnToLevel = 2,
	SetLevel = 3,
	Portal = 4,
	TownWarp = 5,
	TownWarpUp = 6,
	RestartInTown = 7,
};

/// The player leaves its level: monsters forget it, its summons end, the map and the walk path are
/// cleared and the level change is pending.
void InitLevelChange(Player &player);
/// A level change by stairs, quest level or town warp; any other event than 0-3 and 5-7 ends the program
/// with "StartNewLvl".
void StartNewLvl(Player &player, LevelChangeEvent event, int level);
void StartWarpToPortal(Player &player, int portal);
/// After death: back to the town with one point of life.
void RestartInTown(Player &player);
/// The transient state reset on entering a level (`firstTime`: the game's first level).
void InitPlayerOnLevelEntry(Player &player, bool firstTime);
/// The local player's speech on the first visit of some levels.
void PlayLevelEntrySpeech();
void RemovePlayerMissiles(Player &player);
void ResetDungeonMessages(Player &player);
/// The first level (1, 5, 9 or 13) of the section a dungeon level 1-16 lies in.
[[nodiscard]] uint8_t SectionStartOf(int level);

} // namespace morvellian
