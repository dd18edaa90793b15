/*
 * Writes the hero as one fixed-layout record and reads it back, ending with the steps that fit the
 * hero to the level being entered. Writer and reader share the field order and the table of frame
 * counts; several derived fields are written but skipped on load, so later fields keep their
 * positions. The reader depends on CurrentLevel, OnSetLevel, SetLevelId and the edition flags
 * being set before the call, and it sets GameDifficulty itself. Clearing empty inventory cells is
 * a separate pass over a hero whose items are already loaded.
 */
#include "saves/player_record.hpp"

#include <cstring>

#include "engine/lifecycle.hpp"
#include "levels/level_grids.hpp"
#include "packing/saved_player_pack.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/class_data.hpp"
#include "players/player_experience.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_spells.hpp"
#include "saves/engine_services.hpp"
#include "saves/item_record.hpp"
#include "saves/save_edition.hpp"
#include "utils/utf8.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

// The file holds 25 path steps, and the reader puts a -1 end mark in the slot after them, so the
// array in memory needs at least 26 entries.
constexpr int StoredPathSteps = 25;
constexpr int StoredSpellLevels = 64;
constexpr int ReadSpellLevels = 51;
/// The reserved bytes before each of the nine animation frame counts.
constexpr int FramePadding[9] = { 38, 36, 36, 4, 96, 4, 32, 36, 36 };

// Shared by the writer and the reader's tag check: a section start such as 7 is stored as 1, and a
// 7 found in a file makes the tag invalid.
bool IsTierStart(int level)
{
	return level == 1 || level == 5 || level == 9 || level == 13;
}

// Gives 0 for a player without loaded sprites, so the record can be written without graphics.
int SheetWidth(const Player &player)
{
	if (!player._pAnimInfo.sprites || player._pAnimInfo.sprites->numSprites() == 0)
		return 0;
	return (*player._pAnimInfo.sprites)[0].width();
}

// Maps an index from 0 to 8 to a frame-count field. The order must stay matched with FramePadding,
// since the writer and the reader both pair the two by index.
int8_t *FrameCounts(Player &player, int i)
{
	int8_t *fields[9] = { &player._pIdleFrames, &player._pWalkingFrames, &player._pAttackFrames, &player._pAttackActionFrame, &player._pCastingFrames,
		&player._pCastingActionFrame, &player._pRecoveryFrames, &player._pDeathFrames, &player._pBlockingFrames };
	return fields[i];
}

} // namespace

void WritePlayerRecord(SaveFileWriter &writer, const Player &player)
{
	const Player &p = player;
	writer.WriteLE<uint32_t>(static_cast<uint8_t>(p._pMode));
	for (int i = 0; i < StoredPathSteps; ++i)
		writer.WriteLE<int8_t>(p._pWalkPath[i]);
	writer.WriteBool8(p._pActive);
	writer.Skip(2);
	writer.WriteLE<int32_t>(p._pDestAction);
	writer.WriteLE<int32_t>(p._pDestParam1);
	writer.WriteLE<int32_t>(p._pDestParam2);
	writer.WriteLE<int32_t>(p._pDestParam3);
	writer.WriteLE<int32_t>(p._pDestParam4);
	writer.WriteLE<uint32_t>(p.plrlevel);
	writer.WriteLE<uint32_t>(p.position.tile.x);
	writer.WriteLE<uint32_t>(p.position.tile.y);
	writer.WriteLE<uint32_t>(p.position.future.x);
	writer.WriteLE<uint32_t>(p.position.future.y);
	const Point destination = GetPlayerPathDestination(p);
	writer.WriteLE<int32_t>(destination.x);
	writer.WriteLE<int32_t>(destination.y);
	writer.WriteLE<uint32_t>(p.position.last.x);
	writer.WriteLE<uint32_t>(p.position.last.y);
	writer.WriteLE<uint32_t>(p.position.old.x);
	writer.WriteLE<uint32_t>(p.position.old.y);
	const Direction direction = static_cast<Direction>(p._pDir & 7);
	// Offsets are worked out only for a walking hero; otherwise the same 16 bytes are stepped
	// over. The reader ignores them in both cases and clears the offsets.
	if (p.IsWalking()) {
		const Displacement offset = p.position.GetWalkVelocityShifted4(direction, p._pAnimInfo);
		const Displacement velocity = GetWalkStepVelocity(p.position, direction, p._pAnimInfo);
		writer.WriteLE<int32_t>(static_cast<int8_t>(offset.x));
		writer.WriteLE<int32_t>(static_cast<int8_t>(offset.y));
		writer.WriteLE<int32_t>(static_cast<int16_t>(velocity.x));
		writer.WriteLE<int32_t>(static_cast<int16_t>(velocity.y));
	} else {
		writer.Skip(16);
	}
	writer.WriteLE<uint32_t>(p._pDir);
	writer.Skip(4);
	writer.WriteLE<uint32_t>(p._pGfxNum);
	writer.Skip(4);
	// Stored one lower than in memory, with 0 kept at 0 rather than becoming -1. A value of 4 is
	// stored as 3, and the reader's adjustment of 1 restores it.
	writer.WriteLE<int32_t>(p._pAnimInfo.ticksPerFrame > 0 ? p._pAnimInfo.ticksPerFrame - 1 : 0);
	writer.WriteLE<int32_t>(p._pAnimInfo.tickInFrame);
	writer.WriteLE<int32_t>(p._pAnimInfo.frameCount);
	writer.WriteLE<int32_t>(p._pAnimInfo.frame + 1);
	const int width = SheetWidth(p);
	writer.WriteLE<int32_t>(width);
	// Half of what the sheet measures beyond 64: a width of 96 gives 16, and a missing sheet gives
	// -32. The reader skips both the width and this value.
	writer.WriteLE<int32_t>((width - 64) / 2);
	writer.Skip(4);
	writer.WriteLE<int32_t>(p._pLightId);
	writer.WriteLE<int32_t>(1);
	writer.WriteLE<int32_t>(static_cast<int8_t>(p._pQueuedSpell.spellId));
	writer.WriteLE<uint8_t>(p._pQueuedSpell.spellType);
	writer.WriteLE<uint8_t>(static_cast<uint8_t>(p._pQueuedSpell.spellFrom));
	writer.Skip(2);
	writer.WriteLE<int32_t>(p._pTargetSpell);
	writer.Skip(4);
	writer.WriteLE<int32_t>(p._pReadySpell);
	writer.WriteLE<uint8_t>(p._pReadySpellType);
	writer.Skip(3);
	writer.WriteLE<int32_t>(static_cast<int8_t>(p._pSavedSpellByte));
	writer.Skip(1);
	for (int i = 0; i < StoredSpellLevels; ++i)
		writer.WriteLE<uint8_t>(p._pSpellLevels[i]);
	writer.Skip(7);
	writer.WriteLE<uint64_t>(p._pBookSpells);
	writer.WriteLE<uint64_t>(p._pSkillSpells);
	writer.WriteLE<uint64_t>(p._pScrollSpells);
	writer.WriteLE<uint8_t>(p._pSpellFlags);
	writer.Skip(3);
	for (int i = 0; i < 4; ++i)
		writer.WriteLE<int32_t>(p._pHotkeySpells[i]);
	for (int i = 0; i < 4; ++i)
		writer.WriteLE<uint8_t>(p._pHotkeySpellTypes[i]);
	writer.WriteLE<int32_t>((p._pGfxNum & 0xF) == 4 ? 1 : 0);
	writer.WriteBool8(p._pCanBlock);
	writer.WriteBool8(p._pInvincible);
	writer.WriteLE<uint8_t>(static_cast<uint8_t>(p._pLightRadius));
	writer.WriteBool8(p._pLevelLoaded);
	writer.WriteBytes(p._pName, PlayerNameLength);
	writer.WriteLE<uint8_t>(p._pClass);
	writer.Skip(3);
	for (int32_t value : { p._pStrength, p._pBaseStr, p._pMagic, p._pBaseMag, p._pDexterity, p._pBaseDex, p._pVitality, p._pBaseVit, p._pStatPts, p._pDamageMod })
		writer.WriteLE<int32_t>(value);
	// The class is compared with the number of classes before the table is consulted, and an
	// unknown class writes 0. The reader skips the value.
	writer.WriteLE<int32_t>(p._pClass < GetNumPlayerClasses() ? GetClassCombatData(p._pClass).blockBonus : 0);
	for (int32_t value : { p._pHPBase, p._pMaxHPBase, p._pHitPoints, p._pMaxHP })
		writer.WriteLE<int32_t>(value);
	writer.Skip(4);
	for (int32_t value : { p._pManaBase, p._pMaxManaBase, p._pMana, p._pMaxMana })
		writer.WriteLE<int32_t>(value);
	writer.Skip(4);
	writer.WriteLE<uint8_t>(p._pLevel);
	writer.Skip(3);
	writer.WriteLE<uint32_t>(p._pExperience);
	writer.Skip(4);
	writer.WriteLE<uint32_t>(GetNextExperienceThreshold(p));
	writer.WriteLE<uint8_t>(p._pStoredByte);
	writer.WriteLE<uint8_t>(static_cast<uint8_t>(p._pMagicResist));
	writer.WriteLE<uint8_t>(static_cast<uint8_t>(p._pFireResist));
	writer.WriteLE<uint8_t>(static_cast<uint8_t>(p._pLightningResist));
	writer.WriteLE<int32_t>(p._pGold);
	writer.WriteBool32(p._pInfravision);
	// In mode 1 the file holds `temp` relative to the tile, and the difference may be negative.
	// With temp 49 and tile 50 it is -1, which goes out as 4294967295.
	const bool relative = p._pMode == 1;
	writer.WriteLE<uint32_t>(static_cast<uint32_t>(relative ? p.position.temp.x - p.position.tile.x : p.position.temp.x));
	writer.WriteLE<uint32_t>(static_cast<uint32_t>(relative ? p.position.temp.y - p.position.tile.y : p.position.temp.y));
	writer.WriteLE<uint32_t>(p._pTempDir);
	writer.WriteLE<uint32_t>(static_cast<uint32_t>(p._pQueuedSpell.spellLevel));
	writer.Skip(4);
	if (p.IsWalking()) {
		const Displacement step = GetWalkOffsetFine(p.position, direction, p._pAnimInfo);
		writer.WriteLE<int32_t>(static_cast<int16_t>(step.x));
		writer.WriteLE<int32_t>(static_cast<int16_t>(step.y));
	} else {
		writer.Skip(8);
	}
	writer.Skip(4);
	// The file has LevelCount flags but the player only NumLevels. The range test comes first, so
	// the array is not read past that bound and the surplus flags are written as false.
	for (int i = 0; i < LevelCount; ++i)
		writer.WriteBool8(i < NumLevels && p._pVisitedLevels[i]);
	for (int i = 0; i < LevelCount; ++i)
		writer.WriteBool8(i < NumLevels && p._pVisitedSetLevels[i]);
	Player &mutablePlayer = const_cast<Player &>(p);
	for (int i = 0; i < 9; ++i) {
		writer.Skip(FramePadding[i]);
		writer.WriteLE<int32_t>(*FrameCounts(mutablePlayer, i));
	}
	writer.Skip(4);
	for (const Item &item : p._pEquipment)
		WriteItemRecord(writer, item);
	for (const Item &item : p._pInventory)
		WriteItemRecord(writer, item);
	writer.WriteLE<int32_t>(p._pNumInv);
	for (int8_t cell : p._pInvGrid)
		writer.WriteLE<int8_t>(cell);
	for (const Item &item : p._pBelt)
		WriteItemRecord(writer, item);
	WriteItemRecord(writer, p._pHeldItem);
	for (int32_t value : { p._pIMinDam, p._pIMaxDam, p._pIAC, p._pIBonusDam, p._pIBonusToHit, p._pIBonusAC, p._pIBonusDamMod })
		writer.WriteLE<int32_t>(value);
	writer.Skip(4);
	writer.WriteLE<uint64_t>(p._pItemSpells);
	writer.WriteLE<uint32_t>(static_cast<uint32_t>(p._pIFlags));
	writer.WriteLE<int32_t>(p._pIGetHit);
	writer.WriteLE<int8_t>(p._pSpellLevelBonus);
	writer.Skip(7);
	for (int32_t value : { p._pIEnAc, p._pIFMinDam, p._pIFMaxDam, p._pILMinDam, p._pILMaxDam })
		writer.WriteLE<int32_t>(value);
	writer.WriteLE<int32_t>(p._pOilType);
	writer.WriteLE<uint8_t>(p._pUnlockedWarps);
	writer.WriteLE<uint8_t>(p._pDungeonMsgs);
	writer.WriteLE<uint8_t>(p._pLevelEntryDelay);
	// The byte is written in either edition, as 0 when the expansion is off, so the fields after
	// it do not shift.
	writer.WriteLE<uint8_t>(AshmournActive ? p._pDungeonMsgs2 : 0);
	writer.WriteBool8(p._pManaShield);
	writer.WriteBool8(p._pAltTown);
	writer.Skip(2);
	writer.WriteLE<uint16_t>(static_cast<uint16_t>(p._pReflections));
	writer.Skip(14);
	writer.WriteLE<uint32_t>(p._pBossKillLevel);
	writer.WriteLE<uint32_t>(static_cast<uint8_t>(GameDifficulty));
	writer.WriteLE<uint32_t>(static_cast<uint8_t>(p._pDamAcFlags));
	// The bytes F, P, 1 announce that the next byte holds the section start level, which lets the
	// reader tell such a record from one without the tag. A level that is not a tier start is
	// stored as 1.
	writer.WriteLE<uint8_t>('F');
	writer.WriteLE<uint8_t>('P');
	writer.WriteLE<uint8_t>(1);
	writer.WriteLE<uint8_t>(IsTierStart(p._pSectionStartLevel) ? p._pSectionStartLevel : 1);
	writer.Skip(16);
}

void ReadPlayerRecord(SaveFileReader &reader, Player &player)
{
	Player &p = player;
	p._pMode = static_cast<int8_t>(reader.ReadLE<uint32_t>());
	for (int i = 0; i < StoredPathSteps; ++i)
		p._pWalkPath[i] = reader.ReadLE<int8_t>();
	p._pWalkPath[StoredPathSteps] = -1;
	p._pActive = reader.ReadBool8();
	reader.Skip(2);
	p._pDestAction = static_cast<int8_t>(reader.ReadLE<int32_t>());
	p._pDestParam1 = reader.ReadLE<int32_t>();
	p._pDestParam2 = reader.ReadLE<int32_t>();
	p._pDestParam3 = reader.ReadLE<int32_t>();
	p._pDestParam4 = reader.ReadLE<int32_t>();
	// This level and the set-level flag are provisional; the end of the function replaces both
	// from the level being entered.
	p.plrlevel = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	p._pOnSetLevel = false;
	p.position.tile.x = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	p.position.tile.y = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	p.position.future.x = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	p.position.future.y = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	reader.Skip(8);
	p.position.last.x = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	p.position.last.y = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	p.position.old.x = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	p.position.old.y = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	ActorPositionClearOffsets(p.position);
	reader.Skip(16);
	p._pDir = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	reader.Skip(4);
	// Capped before it is narrowed, so 256 becomes 255 instead of wrapping to 0.
	p._pGfxNum = static_cast<uint8_t>(std::min<uint32_t>(reader.ReadLE<uint32_t>(), 255));
	reader.Skip(4);
	p._pAnimInfo = AnimationInfo {};
	p._pAnimInfo.ticksPerFrame = reader.ReadClampedInt8(1);
	p._pAnimInfo.tickInFrame = reader.ReadClampedInt8(0);
	p._pAnimInfo.frameCount = reader.ReadClampedInt8(0);
	p._pAnimInfo.frame = reader.ReadClampedInt8(-1);
	reader.Skip(12);
	p._pLightId = reader.ReadLE<int32_t>();
	reader.Skip(4);
	p._pQueuedSpell.spellId = static_cast<SpellID>(static_cast<int8_t>(reader.ReadLE<int32_t>()));
	p._pQueuedSpell.spellType = reader.ReadLE<uint8_t>();
	const uint8_t source = reader.ReadLE<uint8_t>();
	// An unknown source becomes 0. The target spell's source has no field of its own in the
	// record, so it takes the same value.
	p._pQueuedSpell.spellFrom = static_cast<int8_t>(IsValidSpellSource(source) ? source : 0);
	p._pTargetSpellFrom = p._pQueuedSpell.spellFrom;
	reader.Skip(2);
	p._pTargetSpell = static_cast<int8_t>(reader.ReadLE<int32_t>());
	reader.Skip(4);
	p._pReadySpell = static_cast<int8_t>(reader.ReadLE<int32_t>());
	p._pReadySpellType = reader.ReadLE<uint8_t>();
	reader.Skip(3);
	p._pSavedSpellByte = static_cast<uint8_t>(reader.ReadLE<int32_t>());
	reader.Skip(1);
	// Only spells below 51 that have a book level are taken from the file; for the others the
	// level already in `player` stays. Each pass consumes one byte either way, which keeps the
	// following fields aligned.
	for (int i = 0; i < StoredSpellLevels; ++i) {
		if (i < ReadSpellLevels && GetSpellBookLevel(i) != -1)
			p._pSpellLevels[i] = reader.ReadLE<uint8_t>();
		else
			reader.Skip(1);
	}
	if (!AshmournActive) {
		p._pSpellLevels[static_cast<int>(SpellID::Nova)] = 0;
		p._pSpellLevels[static_cast<int>(SpellID::Apocalypse)] = 0;
	}
	reader.Skip(7);
	p._pBookSpells = reader.ReadLE<uint64_t>();
	p._pSkillSpells = reader.ReadLE<uint64_t>();
	p._pScrollSpells = reader.ReadLE<uint64_t>();
	p._pSpellFlags = reader.ReadLE<uint8_t>();
	reader.Skip(3);
	for (int i = 0; i < 4; ++i)
		p._pHotkeySpells[i] = static_cast<int8_t>(reader.ReadLE<int32_t>());
	for (int i = 0; i < 4; ++i)
		p._pHotkeySpellTypes[i] = reader.ReadLE<uint8_t>();
	reader.Skip(4);
	p._pCanBlock = reader.ReadBool8();
	p._pInvincible = reader.ReadBool8();
	p._pLightRadius = static_cast<int8_t>(reader.ReadLE<uint8_t>());
	p._pLevelLoaded = reader.ReadBool8();
	// The stored name may fill all its bytes without a terminator, so strnlen bounds its length
	// before it is copied. Clearing the field first leaves no remains of a longer earlier name
	// behind the new one.
	char name[PlayerNameLength];
	reader.ReadBytes(name, sizeof(name));
	std::memset(p._pName, 0, sizeof(p._pName));
	CopyUtf8Truncated(p._pName, std::string_view(name, strnlen(name, sizeof(name))), sizeof(p._pName));
	p._pClass = reader.ReadLE<uint8_t>();
	reader.Skip(3);
	for (int32_t *field : { &p._pStrength, &p._pBaseStr, &p._pMagic, &p._pBaseMag, &p._pDexterity, &p._pBaseDex, &p._pVitality, &p._pBaseVit, &p._pStatPts, &p._pDamageMod })
		*field = reader.ReadLE<int32_t>();
	reader.Skip(4);
	for (int32_t *field : { &p._pHPBase, &p._pMaxHPBase, &p._pHitPoints, &p._pMaxHP })
		*field = reader.ReadLE<int32_t>();
	reader.Skip(4);
	for (int32_t *field : { &p._pManaBase, &p._pMaxManaBase, &p._pMana, &p._pMaxMana })
		*field = reader.ReadLE<int32_t>();
	reader.Skip(4);
	SetPlayerCharacterLevel(p, reader.ReadLE<uint8_t>());
	reader.Skip(3);
	p._pExperience = reader.ReadLE<uint32_t>();
	reader.Skip(8);
	p._pStoredByte = reader.ReadLE<uint8_t>();
	p._pMagicResist = static_cast<int8_t>(reader.ReadLE<uint8_t>());
	p._pFireResist = static_cast<int8_t>(reader.ReadLE<uint8_t>());
	p._pLightningResist = static_cast<int8_t>(reader.ReadLE<uint8_t>());
	p._pGold = reader.ReadLE<int32_t>();
	p._pInfravision = reader.ReadBool32();
	const uint8_t tempX = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	const uint8_t tempY = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	const bool relative = p._pMode == 1;
	// Undoes the writer's subtraction in 8-bit arithmetic: a stored -1 arrives here as 255, and
	// 255 + 50 = 305 is narrowed to 49. The mode and the tile must therefore be read before this
	// point.
	p.position.temp = { static_cast<uint8_t>(relative ? tempX + p.position.tile.x : tempX), static_cast<uint8_t>(relative ? tempY + p.position.tile.y : tempY) };
	p._pTempDir = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	p._pQueuedSpell.spellLevel = static_cast<int32_t>(reader.ReadLE<uint32_t>());
	reader.Skip(16);
	// All LevelCount flags are consumed even where the player has no entry for them; stopping at
	// NumLevels would leave the reader inside this list when the next one begins.
	for (int i = 0; i < LevelCount; ++i) {
		const bool visited = reader.ReadBool8();
		if (i < NumLevels)
			p._pVisitedLevels[i] = visited;
	}
	for (int i = 0; i < LevelCount; ++i) {
		const bool visited = reader.ReadBool8();
		if (i < NumLevels)
			p._pVisitedSetLevels[i] = visited;
	}
	for (int i = 0; i < 9; ++i) {
		reader.Skip(FramePadding[i]);
		*FrameCounts(p, i) = reader.ReadClampedInt8(0);
	}
	reader.Skip(4);
	for (Item &item : p._pEquipment)
		LoadItemRecordChecked(reader, item);
	for (Item &item : p._pInventory)
		LoadItemRecordChecked(reader, item);
	p._pNumInv = reader.ReadLE<int32_t>();
	for (int8_t &cell : p._pInvGrid)
		cell = reader.ReadLE<int8_t>();
	for (Item &item : p._pBelt)
		LoadItemRecordChecked(reader, item);
	LoadItemRecordChecked(reader, p._pHeldItem);
	for (int32_t *field : { &p._pIMinDam, &p._pIMaxDam, &p._pIAC, &p._pIBonusDam, &p._pIBonusToHit, &p._pIBonusAC, &p._pIBonusDamMod })
		*field = reader.ReadLE<int32_t>();
	reader.Skip(4);
	p._pItemSpells = reader.ReadLE<uint64_t>();
	p._pIFlags = static_cast<ItemSpecialEffect>(reader.ReadLE<uint32_t>());
	p._pIGetHit = reader.ReadLE<int32_t>();
	p._pSpellLevelBonus = reader.ReadLE<int8_t>();
	reader.Skip(7);
	for (int32_t *field : { &p._pIEnAc, &p._pIFMinDam, &p._pIFMaxDam, &p._pILMinDam, &p._pILMaxDam })
		*field = reader.ReadLE<int32_t>();
	p._pOilType = static_cast<int8_t>(reader.ReadLE<int32_t>());
	p._pUnlockedWarps = reader.ReadLE<uint8_t>();
	p._pDungeonMsgs = reader.ReadLE<uint8_t>();
	p._pLevelEntryDelay = reader.ReadLE<uint8_t>();
	// Without the expansion flag the stored byte is passed over and the field gets a fixed value:
	// 0 here, and true for `_pAltTown` below. The skip keeps the reader in step with the writer,
	// which writes both bytes in either case.
	if (ExpansionSaveFlag)
		p._pDungeonMsgs2 = reader.ReadLE<uint8_t>();
	else {
		p._pDungeonMsgs2 = 0;
		reader.Skip(1);
	}
	p._pManaShield = reader.ReadBool8();
	if (ExpansionSaveFlag)
		p._pAltTown = reader.ReadBool8();
	else {
		p._pAltTown = true;
		reader.Skip(1);
	}
	reader.Skip(2);
	p._pReflections = static_cast<int16_t>(reader.ReadLE<uint16_t>());
	reader.Skip(14);
	p._pBossKillLevel = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	// Reading a hero also replaces the global difficulty, so code that runs after this call sees
	// the saved one.
	GameDifficulty = static_cast<uint8_t>(reader.ReadLE<uint32_t>());
	p._pDamAcFlags = static_cast<ItemSpecialEffectAm>(static_cast<uint8_t>(reader.ReadLE<uint32_t>()));
	// The elements of a braced list are evaluated from left to right, so the four reads take the
	// bytes in file order; function arguments would carry no such guarantee.
	const uint8_t tag[4] = { reader.ReadLE<uint8_t>(), reader.ReadLE<uint8_t>(), reader.ReadLE<uint8_t>(), reader.ReadLE<uint8_t>() };
	// Without a valid tag the section start is derived from the current level, provided that is 1
	// to 16 and not a set level; otherwise it is 1.
	if (tag[0] == 'F' && tag[1] == 'P' && tag[2] == 1 && IsTierStart(tag[3]))
		p._pSectionStartLevel = tag[3];
	else if (!OnSetLevel && CurrentLevel >= 1 && CurrentLevel <= 16)
		p._pSectionStartLevel = SectionStartLevelOf(CurrentLevel);
	else
		p._pSectionStartLevel = 1;

	// Finishing the read.
	reader.Skip(16);
	RecalculatePlayerItems(p, false);
	// The executed spell is not stored separately, so it starts as a copy of the queued one.
	p._pExecutedSpell = p._pQueuedSpell;
	// The level being entered overrides the stored one. On levels 1 to 16 the section start is
	// derived again as well, so the value from the tag lasts only on a set level or where
	// CurrentLevel lies outside that range.
	if (OnSetLevel) {
		p.plrlevel = SetLevelId;
		p._pOnSetLevel = true;
	} else {
		p.plrlevel = CurrentLevel;
		p._pOnSetLevel = false;
		if (CurrentLevel >= 1 && CurrentLevel <= 16)
			p._pSectionStartLevel = SectionStartLevelOf(CurrentLevel);
	}
}

// A positive cell holds an item index plus 1, so 3 names `_pInventory[2]`; zero and negative cells
// are passed over, and so are numbers beyond `_pNumInv`. Count and grid are read again for each
// cell instead of being cached across a removal, and the item bonuses are recalculated after each
// one.
void RemoveEmptyInventoryCells(Player &player)
{
	for (int cell = NumInvGridElem - 1; cell >= 0; --cell) {
		const int v = player._pInvGrid[cell];
		if (v > 0 && v - 1 < player._pNumInv && player._pInventory[v - 1].isEmpty()) {
			TakeInventoryItemMovingLast(player, v - 1);
			RecalculatePlayerItems(player, false);
		}
	}
}

} // namespace morvellian
