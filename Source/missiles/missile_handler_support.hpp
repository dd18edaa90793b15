#pragma once
// What the missile handlers share: the aiming of a missile at its own tile, the launch of a projectile,
// the damage of traps and monsters, a player's spell power, and the facts about a missile's source.
//
// A missile without a source (a trap, `source` -1), or whose source is not of the kind its target kind
// implies, has no player and no monster: it counts as a level-0 caster with no magic, no items and no
// monster values, so no handler reads outside the player or monster tables.
#include <cstdint>

#include "levels/level_grids.hpp"
#include "missiles/missile.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

namespace missile_handlers {

/// The destination, or the start tile's neighbour in the direction when the destination is the start.
void AimMissileAtDirection(Missile &missile, AddMissileParameter &parameter);
/// Velocity toward the destination at the speed, the 16-way direction and its sprite, the start as (aux1,
/// aux2), range 256 and a light of the radius at the start.
void LaunchMissile(Missile &missile, Point destination, int speed, int lightRadius);
/// The damage a trap's or a monster's missile gets when it was created with none.
void ApplyTrapOrMonsterDamage(Missile &missile);
/// 2 x (level + two draws below 10) + 4, grown by an eighth per spell level.
[[nodiscard]] int PlayerSpellPower(const Missile &missile);
/// x grown by an eighth `times` times.
[[nodiscard]] int GrowByEighths(int value, int times);
/// Both velocity components lie in 0..65535 (the missile was aimed at its own tile).
[[nodiscard]] bool HasNoVelocity(const Missile &missile);

/// The source player's level, magic and tile; 0 (the start tile) without a source player.
[[nodiscard]] int SourceLevel(const Missile &missile);
[[nodiscard]] int SourceMagic(const Missile &missile);
[[nodiscard]] Point SourceTile(const Missile &missile);
/// The source player's facing; 0 without one.
[[nodiscard]] int SourceFacing(const Missile &missile);
/// The source monster's intelligence; 0 without one.
[[nodiscard]] int SourceIntelligence(const Missile &missile);
/// The source monster's level type id; -1 without one.
[[nodiscard]] int SourceMonsterType(const Missile &missile);

/// The dungeon level's number as the traps' damage counts it.
[[nodiscard]] inline int LevelNumber()
{
	return CurrentLevel;
}

[[nodiscard]] inline Point TileOf(const Missile &missile)
{
	return { missile.position.tile.x, missile.position.tile.y };
}
[[nodiscard]] inline Point StartOf(const Missile &missile)
{
	return { missile.position.start.x, missile.position.start.y };
}
[[nodiscard]] inline Point DestinationOf(const AddMissileParameter &parameter)
{
	return { parameter.destination.x, parameter.destination.y };
}
[[nodiscard]] inline bool InGrid(Point tile)
{
	return tile.x >= 0 && tile.x < MapSize && tile.y >= 0 && tile.y < MapSize;
}
[[nodiscard]] inline uint8_t Graphic(MissileGraphicId id)
{
	return static_cast<uint8_t>(id);
}
/// The missile's damage type (the low bits of its data flags).
[[nodiscard]] DamageType DamageTypeOf(const Missile &missile);
/// The missile's light follows its tile (stored in aux1, aux2) at the radius.
void LightFollows(Missile &missile, int radius);
/// The missile ends and its light goes out.
void EndWithLight(Missile &missile);

} // namespace missile_handlers

} // namespace morvellian
