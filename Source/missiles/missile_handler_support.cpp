/*
 * Fills in and reads back the parts of a missile that several handlers need. Creation code can
 * replace a destination equal to the start tile, then launch the missile, which stores velocity,
 * direction, sprite, range and light. The source lookups go through the missile's player or
 * monster and fall back to a neutral value when there is none, so damage and spell formulas run
 * without null tests of their own. LaunchMissile, LightFollows and EndWithLight share lightId, and
 * the first two also share aux1 and aux2.
 */
#include "missiles/missile_handler_support.hpp"

#include "engine/random.hpp"
#include "missiles/engine_services.hpp"
#include "missiles/missile_hits.hpp"
#include "missiles/missile_motion.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster.hpp"
#include "players/player.hpp"
#include "view/lighting.hpp"

namespace morvellian::missile_handlers {

void AimMissileAtDirection(Missile &missile, AddMissileParameter &parameter)
{
	// A direction of 8 or more has no neighbour to aim at, so the destination then stays on the
	// start tile.
	if (parameter.destination != missile.position.start || parameter.direction >= 8)
		return;
	const Point step = DirectionOffset(parameter.direction);
	parameter.destination = { static_cast<uint8_t>(missile.position.start.x + step.x), static_cast<uint8_t>(missile.position.start.y + step.y) };
}

void LaunchMissile(Missile &missile, Point destination, int speed, int lightRadius)
{
	SetMissileVelocity(missile, destination, speed);
	missile.direction = GetDirection16(StartOf(missile), destination);
	SetMissileSprite(missile, missile.graphic);
	missile.aux1 = missile.position.start.x;
	missile.aux2 = missile.position.start.y;
	missile.range = 256;
	missile.lightId = AddLight(StartOf(missile), lightRadius);
}

void ApplyTrapOrMonsterDamage(Missile &missile)
{
	if (missile.damage != 0)
		return;
	// A trap on level 5 deals 5 plus a draw below 10, so 5 to 14.
	if (missile.source == -1)
		missile.damage = LevelNumber() + GameRandomBelow(2 * LevelNumber());
	else if (missile.targetKind == TargetKind::Players)
		missile.damage = RollSourceMonsterDamage(missile);
}

int GrowByEighths(int value, int times)
{
	// Each step divides the grown value and drops the fraction: 30 grown twice goes to 33, then
	// 37. A value from 0 to 7 never grows.
	for (int i = 0; i < times; ++i)
		value += value / 8;
	return value;
}

int PlayerSpellPower(const Missile &missile)
{
	const int level = SourceLevel(missile);
	const int first = GameRandomBelow(10);
	const int second = GameRandomBelow(10);
	return GrowByEighths(2 * (level + first + second) + 4, missile.spellLevel);
}

bool HasNoVelocity(const Missile &missile)
{
	const Displacement velocity = missile.position.velocity;
	return velocity.x >= 0 && velocity.x <= 65535 && velocity.y >= 0 && velocity.y <= 65535;
}

int SourceLevel(const Missile &missile)
{
	const Player *player = GetMissileSourcePlayer(missile);
	return player != nullptr ? player->_pLevel : 0;
}

int SourceMagic(const Missile &missile)
{
	const Player *player = GetMissileSourcePlayer(missile);
	return player != nullptr ? player->_pMagic : 0;
}

Point SourceTile(const Missile &missile)
{
	const Player *player = GetMissileSourcePlayer(missile);
	return player != nullptr ? Point { player->position.tile.x, player->position.tile.y } : StartOf(missile);
}

int SourceFacing(const Missile &missile)
{
	const Player *player = GetMissileSourcePlayer(missile);
	return player != nullptr ? player->_pDir : 0;
}

int SourceIntelligence(const Missile &missile)
{
	const Monster *monster = GetMissileSourceMonster(missile);
	return monster != nullptr ? monster->intelligence : 0;
}

int SourceMonsterType(const Missile &missile)
{
	const Monster *monster = GetMissileSourceMonster(missile);
	// The slot is tested before type() is called on the monster.
	if (monster == nullptr || monster->typeSlot >= LevelMonsterTypeCount)
		return -1;
	return monster->type().typeId;
}

DamageType DamageTypeOf(const Missile &missile)
{
	const auto row = static_cast<uint8_t>(missile.missileId);
	return row < MissileDataTable.size() ? MissileDataTable[row].damageType() : DamageType::Physical;
}

void LightFollows(Missile &missile, int radius)
{
	const Point tile = TileOf(missile);
	// LaunchMissile puts the start tile in aux1 and aux2, so the light is left alone until the
	// missile reaches another tile.
	if (tile.x == missile.aux1 && tile.y == missile.aux2)
		return;
	missile.aux1 = tile.x;
	missile.aux2 = tile.y;
	ChangeLight(missile.lightId, tile, radius);
}

void EndWithLight(Missile &missile)
{
	missile.deleteFlag = true;
	RemoveLight(missile.lightId);
}

} // namespace morvellian::missile_handlers
