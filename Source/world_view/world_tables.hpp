#pragma once
// What the world drawing reads of the tables that the world's areas own: the tile transparency regions,
// the monsters and their types, the town people, the ground items and the active missiles, under the names
// the world drawing uses. Each entry refers straight to the owner's table.
#include "floor/floor_items.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "towners/towners.hpp"

namespace morvellian {

/// The wall-transparency region of every tile (0 = none), [x][y].
inline auto &TransparencyRegionMap = TransparencyMap;
/// The level's monster records, addressed by monster index.
inline auto &MonsterTable = Monsters;
/// The monster type records, addressed by type index.
inline auto &MonsterDataTable = MonsterTypeTable;
/// The town people of the level.
inline auto &TownPeople = Towners;
/// The ground items: the item map and the item records.
inline auto &GroundItemTable = FloorItems;
/// The missiles of the level, in list order.
inline auto &ActiveMissileList = Missiles;

} // namespace morvellian
