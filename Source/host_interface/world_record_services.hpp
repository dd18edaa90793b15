#pragma once
// What the host interface reads of the world's records: the lights, missiles, monsters and objects of the
// level and the per-tile flags, which the frame record, the state save and the world queries copy out.
#include <cstdint>

#include "levels/level_grids.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster.hpp"
#include "objects/object.hpp"
#include "view/lighting.hpp"

namespace morvellian {

/// A light of the level's light table: tile, eighth-tile offsets, radius, off flag.
using LightRecord = Light;
/// A missile of the missile list, which keeps its address for its life.
using MissileRecord = Missile;
/// A monster of the monster table.
using MonsterRecord = Monster;
/// An object of the object table; level pieces carry solid and wall-marker flags.
using ObjectRecord = DungeonObject;

/// The per-tile flag grid of the level, indexed [x][y].
using TileFlagGrid = uint8_t[MapSize][MapSize];

/// The per-tile flags of the level (`TileLit` marks a tile lit in the dungeon).
inline TileFlagGrid &TileFlags()
{
	return DungeonFlagMap;
}

} // namespace morvellian
