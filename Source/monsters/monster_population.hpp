#pragma once
// Level population: the golem records of the four player slots, the quest and set-piece monsters, the
// unique monsters with their packs, then random groups of the level's scatter types until a budget that
// follows the level's open floor is spent (at most 190 live monsters). Also the bond between a pack
// leader and its leashed members while the level runs.
//
// Population hands out the record indices in order (`ActiveMonsters` entry i still holds index i), so
// every routine here places the next monster at index `ActiveMonsterCount` and counts it live. No monster
// is placed on a player, a reserved tile (flag 0x08) or a tile in sight around the stairs (flag 0x02); a
// group stays inside the room region of its start tile.
#include <cstdint>
#include <expected>
#include <string>

#include "utils/rectangle.hpp"
#include "monsters/monster.hpp"

namespace morvellian {

class DunPiece;

/// The monster index of level 24's boss (-1 none, -2 once it has dropped its loot).
extern int32_t DaRazoMonsterIndex;
/// The set-piece monster codes 1..157 of a level file (`DunMonsterTypeTable`): the type id, or -1.
[[nodiscard]] int16_t DunMonsterType(uint16_t code);

void ReserveGolemRecords();
std::expected<void, std::string> PopulateLevelMonsters();
/// Places monster `index` of the slot on the tile (level 24's boss only once).
void PlaceMonster(size_t index, size_t typeSlot, Point tile);
/// Up to `count` monsters of the slot, around a random start tile or beside the leader; returns how many
/// the last attempt placed.
size_t PlaceMonsterGroup(size_t typeSlot, size_t count, Monster *leader, bool leashed);
std::expected<void, std::string> PlaceUniqueMonster(size_t uniqueIndex, size_t minionSlot, size_t packSize);
std::expected<void, std::string> PlaceLevelUniques();
std::expected<void, std::string> PrepareUniqueMonster(Monster &monster, size_t uniqueIndex, size_t minionSlot, size_t packSize);
std::expected<Point, std::string> GetUniqueMonsterPosition(size_t uniqueIndex);
std::expected<void, std::string> PlaceQuestMonsters();
/// The monster layer of a level file at the origin.
std::expected<void, std::string> PlaceSetPieceMonsters(const DunPiece &piece, Point origin);
/// Run each time one of the monster's modes ends within a tick.
void UpdateLeaderBond(Monster &monster);
/// At the end of a death: the pack loses its leader, or the leader a member.
void UnlinkMonsterFromPack(Monster &monster);
/// A live, standing monster of a random skeleton type of the level at tile (0, 0), not on the map, for the
/// caller to place; null when the level has no skeleton type or 200 monsters are live.
Monster *PrepareSkeletonMonster();
/// A skeleton of `PrepareSkeletonMonster` put on the tile when it is free, else on a random free tile
/// around it; none is made when neither the tile nor any tile around it is free.
Monster *SpawnSkeletonNear(Point tile);

} // namespace morvellian
