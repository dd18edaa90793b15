/*
 * Runs the missile list for one game tick and keeps each missile's sprite, animation and map marks
 * in step. ProcessMissiles first wipes the old marks, then lets the handler named in the data
 * table act on each missile and advances its animation. Handlers mark the tile again through
 * PutMissile and change graphics through SetMissileSprite. Removal is always by deleteFlag: the
 * missile stays in the list until a sweep before or after the walk, so a handler never erases the
 * element being visited.
 */
#include "missiles/missile_processing.hpp"

#include <algorithm>

#include "menus/engine_services.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile_handlers.hpp"
#include "missiles/missile_services.hpp"
#include "missiles/player_item_services.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player.hpp"
#include "players/player_item_bonuses.hpp"

namespace morvellian {

// Cleared at the start of each walk and raised again by PutMissile for a missile with preFlag.
bool MissilePreDrawPresent = false;

namespace {

bool InGrid(WorldTilePosition tile)
{
	// The coordinates are unsigned bytes, so a step below 0 wraps to a large value and fails the
	// upper bound.
	return tile.x < MapSize && tile.y < MapSize;
}

/// The frames of a sprite record for a direction: the direction's list of a sheet, else the one list.
std::optional<ClxSpriteList> FramesFor(const MissileSpriteData &sprite, int direction)
{
	if (sprite.sprite.empty())
		return std::nullopt;
	if (!sprite.sprite.isSheet())
		return sprite.sprite.list();
	// A direction the sheet has no list for shows list 0 instead of reading past the end.
	if (direction < 0 || direction >= sprite.sprite.numLists())
		direction = 0;
	return sprite.sprite.sheet().list(static_cast<uint16_t>(direction));
}

bool IsHeadless()
{
	return GetEngineServices().IsHeadless();
}

void AdvanceAnimation(Missile &missile)
{
	if (missile.spriteFlags == MissileGraphicFlags::NotAnimated)
		return;
	missile.animCounter++;
	if (missile.animCounter < missile.animDelay)
		return;
	missile.animCounter = 0;
	// Frames count from 1, and the step may be negative. With 8 frames, a step of 1 goes from 8 to
	// 1, and a step of -1 from 1 to 8.
	missile.animFrame += missile.animStep;
	if (missile.animFrame > missile.animLength)
		missile.animFrame = 1;
	else if (missile.animFrame < 1)
		missile.animFrame = missile.animLength;
}

/// The charging monster's frames in the missile's direction.
std::optional<ClxSpriteList> ChargeFrames(const Missile &missile)
{
	const Monster *monster = GetMissileSourceMonster(missile);
	const MonsterAnimation *animation = monster != nullptr ? ChargeAnimation(*monster) : nullptr;
	if (animation == nullptr)
		return std::nullopt;
	return animation->ForDirection(missile.direction);
}

const MissileData *DataOf(const Missile &missile)
{
	const auto row = static_cast<uint8_t>(missile.missileId);
	return row < MissileDataTable.size() ? &MissileDataTable[row] : nullptr;
}

} // namespace

// The result points into LevelMonsterTypes, so it is valid only while that level's types stay
// loaded. Types outside the listed cases charge with their walking frames.
const MonsterAnimation *ChargeAnimation(const Monster &monster)
{
	if (monster.typeSlot >= LevelMonsterTypeCount)
		return nullptr;
	const LevelMonsterType &type = LevelMonsterTypes[monster.typeSlot];
	MonsterGraphic graphic = MonsterGraphic::Walk;
	switch (type.typeId) {
	case MT_HORNED:
	case MT_MUDRUN:
	case MT_FROSTC:
	case MT_OBLORD: graphic = MonsterGraphic::Special; break;
	case MT_NSNAKE:
	case MT_RSNAKE:
	case MT_BSNAKE:
	case MT_GSNAKE: graphic = MonsterGraphic::Attack; break;
	default: break;
	}
	return &type.anims[static_cast<size_t>(graphic)];
}

void SetMissileSprite(Missile &missile, uint8_t graphic)
{
	// Frames, delay and length are taken for the missile's current direction, so callers set the
	// direction first. An unknown graphic clears the sprite data.
	if (graphic < MissileGraphicNone && graphic < GetMissileDataCount()) {
		const MissileSpriteData &sprite = GetMissileSpriteData(graphic);
		missile.graphic = graphic;
		missile.spriteFlags = sprite.flags;
		if (!IsHeadless())
			missile.spriteFrames = FramesFor(sprite, missile.direction);
		missile.animDelay = GetMissileFrameDelay(sprite, missile.direction);
		missile.animLength = GetMissileFrameLength(sprite, missile.direction);
		missile.animWidth = sprite.width;
		missile.animWidth2 = sprite.width2;
	} else {
		missile.graphic = MissileGraphicNone;
		missile.spriteFlags = MissileGraphicFlags::None;
		missile.spriteFrames.reset();
		missile.animWidth = 0;
		missile.animWidth2 = 0;
		missile.animDelay = 0;
		missile.animLength = 0;
	}
	missile.animCounter = 0;
	missile.animFrame = 1;
}

void PutMissile(Missile &missile)
{
	const WorldTilePosition tile = missile.position.tile;
	// A missile that left the map is only flagged here. The early return below keeps the flag map
	// from being indexed out of range.
	if (!InGrid(tile))
		missile.deleteFlag = true;
	if (missile.deleteFlag)
		return;
	uint8_t &flags = DungeonFlagMap[tile.x][tile.y];
	flags |= TileMissile;
	if (missile.missileId == MissileID::FireWall)
		flags |= TileFireWall;
	if (missile.missileId == MissileID::LightningWall)
		flags |= TileLightningWall;
	if (missile.preFlag)
		MissilePreDrawPresent = true;
}

void UpdateMissileTileFlags()
{
	for (Missile &missile : Missiles)
		PutMissile(missile);
}

void DeleteFlaggedMissiles()
{
	Missiles.remove_if([](const Missile &missile) { return missile.deleteFlag; });
}

void ProcessMissiles()
{
	// All marks go before any handler runs; clearing them inside the walk would wipe marks that
	// earlier missiles had just set on a shared tile.
	for (Missile &missile : Missiles) {
		const WorldTilePosition tile = missile.position.tile;
		if (!InGrid(tile))
			missile.deleteFlag = true;
		else
			DungeonFlagMap[tile.x][tile.y] &= KeepNonMissileMarks;
	}
	DeleteFlaggedMissiles();
	MissilePreDrawPresent = false;

	// Missiles that handlers spawn are appended to the list and so reached by this walk in the same tick.
	for (Missile &missile : Missiles) {
		const MissileData *data = DataOf(missile);
		if (data != nullptr && data->processFn != MissileProcessFn::None)
			RunMissileProcessHandler(data->processFn, missile);
		else
			// A kind without a per-tick handler has done its work at creation; it must not stay for ever.
			missile.deleteFlag = true;
		AdvanceAnimation(missile);
	}

	// Below 64 mana the shield goes out, and the other players are told.
	if (Player *local = LocalPlayer(); local != nullptr && local->_pManaShield && local->_pMana < 64) {
		local->_pManaShield = false;
		GetMultiplayerServices().SendNetCommand(true, CmdManaShieldOff);
	}
	DeleteFlaggedMissiles();
}

// Renews only the frames; the current frame and counter stay, so running animations do not
// restart.
void RefreshMissileSprites()
{
	for (Missile &missile : Missiles) {
		if (missile.missileId == MissileID::Rhino) {
			missile.spriteFrames = ChargeFrames(missile);
			continue;
		}
		if (missile.graphic >= MissileGraphicNone || missile.graphic >= GetMissileDataCount())
			continue;
		if (!IsHeadless())
			missile.spriteFrames = FramesFor(GetMissileSpriteData(missile.graphic), missile.direction);
	}
}

void ClearMissiles()
{
	AutomapShowItems = false;
	Player *local = LocalPlayer();
	if (local != nullptr) {
		local->_pSpellFlags &= static_cast<uint8_t>(~SpellFlagEtherealize);
		if (local->_pInfravision) {
			for (const Missile &missile : Missiles) {
				if (missile.missileId == MissileID::Infravision && GetMissileSourcePlayer(missile) == local)
					ComputePlayerItemValues(*local, true);
			}
		}
		// The flags are cleared before the item values are computed again, so the new values no
		// longer include the rage.
		if ((local->_pSpellFlags & (SpellFlagRageActive | SpellFlagRageCooldown)) != 0) {
			local->_pSpellFlags &= static_cast<uint8_t>(~(SpellFlagRageActive | SpellFlagRageCooldown));
			for (const Missile &missile : Missiles) {
				// A refused rage (cast while one ran) has no cost of its own.
				if (missile.missileId != MissileID::Rage || missile.deleteFlag || GetMissileSourcePlayer(missile) != local)
					continue;
				ComputePlayerItemValues(*local, true);
				// The penalty of an interrupted rage cannot kill.
				GetMissileServices().ApplyPlayerDamage(DamageType::Physical, *local, missile.damage, 1, 0, false);
			}
		}
	}
	// The list is emptied last because the steps above still search it for the local player's
	// spells.
	Missiles.clear();
	for (auto &column : DungeonFlagMap) {
		for (uint8_t &flags : column)
			flags &= KeepNonMissileMarks;
	}
}

} // namespace morvellian
