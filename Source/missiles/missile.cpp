/*
 * Brings missiles into the level and works out who fired them. A spawn request passes the
 * Survivors rule and the data row check; then a record is appended to the shared list, given its
 * common fields, sprite and cast sound, and handed to the creation handler of its kind, which may
 * still refuse it. The two source lookups use the target kind to tell whether the source index
 * names a player or a monster, so both fields must be set before either lookup runs.
 */
#include "missiles/missile.hpp"

#include "engine/gameplay_services.hpp"
#include "missiles/missile_handlers.hpp"
#include "missiles/missile_processing.hpp"
#include "missiles/missile_services.hpp"
#include "monsters/monster.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"

namespace morvellian {

std::list<Missile> Missiles;

namespace {

/// The Survivors refusal is announced once per run of the program.
bool survivorsWarningShown = false;

// A refused missile of a trap, a monster or another player stays silent and leaves the flag
// unspent, so the local player's first refused spell is still announced.
void WarnForbiddenInSurvivors(TargetKind targetKind, int sourceIndex)
{
	if (survivorsWarningShown || targetKind != TargetKind::Monsters || sourceIndex != MyPlayerId)
		return;
	survivorsWarningShown = true;
	GetGameplayServices().AddPlayerMessageTimed(TranslateText("This spell is unavailable in Survivors mode."), TextFlagColorWhitegold);
}

} // namespace

Missile *SpawnMissile(Point source, Point destination, int direction, MissileID id, TargetKind targetKind, int sourceIndex,
    int damage, int spellLevel, Missile *parent, std::optional<int16_t> castSound)
{
	if (!GetSurvivorsServices().IsMissileAllowed(static_cast<int>(id))) {
		WarnForbiddenInSurvivors(targetKind, sourceIndex);
		return nullptr;
	}
	const auto row = static_cast<uint8_t>(id);
	if (row >= MissileDataTable.size())
		return nullptr;
	const MissileData &data = GetMissileData(id);

	Missile &missile = Missiles.emplace_back();
	missile.missileId = id;
	missile.targetKind = targetKind;
	missile.source = sourceIndex;
	missile.damage = damage;
	missile.spellLevel = spellLevel;
	missile.position.tile = missile.position.start = ToTile(source);
	missile.animStep = 1;
	missile.graphic = static_cast<uint8_t>(data.graphic);
	missile.drawFlag = (data.flags & MissileFlagInvisible) == 0;
	missile.lightId = -1;
	missile.lastCollisionTarget = 0;

	if (const Monster *monster = GetMissileSourceMonster(missile); monster != nullptr && monster->isUnique())
		missile.uniqueTrn = monster->uniqueTrnIndex + 1;

	// A graphic with numFrames below 8 starts at direction 0 whatever the caller passed; a
	// creation handler may still change the direction and set the sprite again.
	const bool directional = missile.graphic < MissileGraphicNone && missile.graphic < GetMissileDataCount()
	    && GetMissileSpriteData(missile.graphic).numFrames >= 8;
	missile.direction = directional ? direction : 0;
	SetMissileSprite(missile, missile.graphic);

	if (const int16_t sound = castSound.value_or(data.castSound); sound != -1)
		GetMissileServices().PlaySfxAtPosition(sound, source, true);

	AddMissileParameter parameter { ToTile(destination), static_cast<uint8_t>(direction), parent, false };
	RunMissileAddHandler(data.addFn, missile, parameter);
	// `cancelled` alone decides the result: a handler that sets just `deleteFlag`, as
	// AddMissileExplosion does without a parent, still yields a pointer to a missile due for
	// removal.
	if (!parameter.cancelled)
		return &missile;
	// A refused missile never stays in the list.
	missile.deleteFlag = true;
	return nullptr;
}

Player *GetMissileSourcePlayer(const Missile &missile)
{
	if (missile.targetKind == TargetKind::Players || missile.source < 0 || static_cast<size_t>(missile.source) >= PlayerTable.size())
		return nullptr;
	return &PlayerTable[missile.source];
}

Monster *GetMissileSourceMonster(const Missile &missile)
{
	if (missile.targetKind != TargetKind::Players || missile.source < 0 || missile.source >= MaxMonsters)
		return nullptr;
	// A slot that never held a monster of this level's types has no type data to read: a missile that
	// names it (an acid puddle left by a player's splat) hits as a trap's does.
	Monster &monster = Monsters[missile.source];
	return monster.typeRecord() != nullptr ? &monster : nullptr;
}

} // namespace morvellian
