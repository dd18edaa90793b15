#pragma once
// What happens to the level's missiles once per tick: the walk that runs each missile's per-tick handler
// and advances its animation, the removal of ended missiles, the marks missiles leave in
// `DungeonFlagMap`, a missile's sprite fields, the reset of the list when a level is built, and the
// refresh of sprites and marks after a saved game or an authority's snapshot was loaded.
//
// Marks: 0x01 a live missile stands on the tile, 0x10 a fire wall, 0x20 a lightning wall. The missile
// code clears exactly these bits; a tile outside the grid is never written (such a missile ends).
#include <cstdint>

#include "automap/automap.hpp"
#include "missiles/missile.hpp"

namespace morvellian {

struct Monster;
struct MonsterAnimation;

inline constexpr uint8_t TileMissile = 0x01;
inline constexpr uint8_t TileFireWall = 0x10;
inline constexpr uint8_t TileLightningWall = 0x20;
/// Keeps every bit of a `DungeonFlagMap` byte but the three missile marks.
inline constexpr uint8_t KeepNonMissileMarks = 0xCE;

/// At least one live missile is drawn before the other things of its tile.
extern bool MissilePreDrawPresent;

void ProcessMissiles();
/// Unlinks and frees every missile whose `deleteFlag` is set, keeping the others in order.
void DeleteFlaggedMissiles();
/// Before a level is built: the local player's spell states that missiles hold end, every missile is
/// freed and the marks are cleared.
void ClearMissiles();
/// The last step of a per-tick handler: ends a missile off the grid, else marks its tile.
void PutMissile(Missile &missile);
/// `PutMissile`'s marks for every missile, after the grid was rebuilt without them.
void UpdateMissileTileFlags();
/// The frames of every missile again (they are not stored in saves and snapshots).
void RefreshMissileSprites();
/// The sprite and animation fields of the graphic for the missile's current direction; the animation
/// starts again at frame 1.
void SetMissileSprite(Missile &missile, uint8_t graphic);
/// The animation of the charging monster's type: the special animation of four types, the attack
/// animation of the snakes, the walk of every other type; none for a type slot outside the level's types.
const MonsterAnimation *ChargeAnimation(const Monster &monster);

} // namespace morvellian
