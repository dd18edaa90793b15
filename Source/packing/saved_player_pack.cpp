/*
 * Copies a hero into the fixed save record and builds a hero back from one. Packing writes base
 * values, items and a few marked extra bytes into a cleared record. Unpacking starts from a fresh
 * player, brings stored numbers into range, restores the items and then recalculates what depends
 * on them. Totals such as strength with item bonuses are not stored, so the recalculation has to
 * follow the items.
 */
#include "packing/saved_player_pack.hpp"

#include <algorithm>
#include <cstring>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "player_actions/level_changes.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "players/player_attributes.hpp"
#include "players/player_experience.hpp"
#include "players/player_item_bonuses.hpp"
#include "utils/utf8.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

// These two bytes and a version of 1 tell the loader that the section start byte was really
// written. Changing any of them makes the loader ignore that byte in existing saves.
constexpr uint8_t MarkerF = 0x46;
constexpr uint8_t MarkerP = 0x50;

// Used on both sides: packing replaces any other value with 1, and unpacking ignores any other
// value.
bool IsSectionStart(uint8_t level)
{
	return level == 1 || level == 5 || level == 9 || level == 13;
}

/// Gives inventory gold piles that share a seed new seeds until every gold seed differs.
void SeparateGoldSeeds(Player &player)
{
	// Each change ends the pass and starts again from the first pile, because the new seed may
	// equal that of another pile. With seeds 7, 7 and 9 the first pile is reseeded; if it drew 9,
	// the next pass would change it again. The loop ends after a pass that finds no pair.
	for (bool changed = true; changed;) {
		changed = false;
		for (int i = 0; i < player._pNumInv && !changed; ++i) {
			Item &pile = player._pInventory[i];
			if (pile.isEmpty() || pile.IDidx != 0)
				continue;
			for (int j = 0; j < player._pNumInv; ++j) {
				const Item &other = player._pInventory[j];
				if (j != i && !other.isEmpty() && other.IDidx == 0 && other.seed == pile.seed) {
					SetItemSeed(pile);
					changed = true;
					break;
				}
			}
		}
	}
}

} // namespace

// Level 7 gives 5 and level 16 gives 13, while 0 and 17 both give 1.
uint8_t SectionStartLevelOf(int dungeonLevel)
{
	return dungeonLevel >= 1 && dungeonLevel <= 16 ? SectionStartOf(dungeonLevel) : 1;
}

void PackSavedPlayer(SavedPlayerPack &packed, const Player &player, bool vanilla)
{
	std::memset(&packed, 0, sizeof(packed));
	// The queued action is written but not read back: unpacking sets the action to -1.
	packed.queuedAction = static_cast<uint8_t>(player._pDestAction);
	packed.queuedParam1 = static_cast<uint8_t>(player._pDestParam1);
	packed.queuedParam2 = static_cast<uint8_t>(player._pDestParam2);
	packed.dungeonLevel = static_cast<int8_t>(player.plrlevel);
	packed.tileX = player.position.tile.x;
	packed.tileY = player.position.tile.y;
	if (vanilla) {
		packed.targetX = player.position.tile.x;
		packed.targetY = player.position.tile.y;
	}
	CopyUtf8Truncated(packed.name, std::string_view(player._pName, strnlen(player._pName, sizeof(player._pName))), sizeof(packed.name));
	packed.heroClass = player._pClass;
	packed.baseStrength = static_cast<uint8_t>(player._pBaseStr);
	packed.baseMagic = static_cast<uint8_t>(player._pBaseMag);
	packed.baseDexterity = static_cast<uint8_t>(player._pBaseDex);
	packed.baseVitality = static_cast<uint8_t>(player._pBaseVit);
	packed.level = player._pLevel;
	packed.statPoints = static_cast<uint8_t>(player._pStatPts);
	packed.experience = player._pExperience;
	packed.gold = player._pGold;
	packed.baseHp = player._pHPBase;
	packed.baseHpMax = player._pMaxHPBase;
	packed.baseMana = player._pManaBase;
	packed.baseManaMax = player._pMaxManaBase;
	std::memcpy(packed.spellLevels, player._pSpellLevels, sizeof(packed.spellLevels));
	// The levels are split over two arrays: entries 0 to 36 go into the first, and entries 37 to
	// 46 into the second. Unpacking joins them at the same offset.
	std::memcpy(packed.spellLevels2, player._pSpellLevels + 37, sizeof(packed.spellLevels2));
	packed.knownSpells = player._pBookSpells;
	// The same flag goes to every item and into the record, so that the loader can tell under
	// which rules the items were written, whatever game is running then.
	const bool expansion = AshmournActive;
	for (int i = 0; i < NumBodySlots; ++i)
		PackSavedItem(packed.bodyItems[i], player._pEquipment[i], expansion);
	// Slots past the count stay zero, not marked empty. That works because unpacking stops at the
	// stored count.
	const int count = std::clamp<int>(player._pNumInv, 0, NumInvGridElem);
	for (int i = 0; i < count; ++i)
		PackSavedItem(packed.inventoryItems[i], player._pInventory[i], expansion);
	std::memcpy(packed.inventoryGrid, player._pInvGrid, sizeof(packed.inventoryGrid));
	packed.inventoryCount = static_cast<uint8_t>(count);
	for (int i = 0; i < MaxBeltItems; ++i)
		PackSavedItem(packed.beltItems[i], player._pBelt[i], expansion);
	packed.expansion = expansion ? 1 : 0;
	packed.chargeCounter = static_cast<uint16_t>(player._pReflections);
	packed.heroRank = player._pBossKillLevel;
	// Only the low eight bits are kept, although the field has 32: 0x1FF is stored as 0xFF.
	packed.effectFlags = static_cast<uint8_t>(player._pDamAcFlags);
	packed.marker1 = MarkerF;
	packed.marker2 = MarkerP;
	packed.markerVersion = 1;
	packed.sectionStart = IsSectionStart(player._pSectionStartLevel) ? player._pSectionStartLevel : 1;
}

void UnpackSavedPlayer(const SavedPlayerPack &packed, Player &player)
{
	// Starting from a new player keeps anything the object held before from surviving in fields
	// that the record does not set.
	player = Player();
	SetPlayerCharacterLevel(player, packed.level);
	player._pMaxHPBase = player._pMaxHP = packed.baseHpMax;
	// The record is packed: its 32-bit fields are read by value, never bound to a reference.
	const int32_t baseHp = packed.baseHp;
	const int32_t baseHpMax = packed.baseHpMax;
	// The inner max keeps the upper bound from falling below 0, since std::clamp needs ordered
	// bounds. A stored maximum of -5 gives the range 0..0.
	player._pHPBase = player._pHitPoints = std::clamp<int32_t>(baseHp, 0, std::max(baseHpMax, 0));
	player.position.tile = player.position.future = { packed.tileX, packed.tileY };
	ActorPositionClearOffsets(player.position);
	player.plrlevel = static_cast<uint8_t>(std::clamp<int>(packed.dungeonLevel, 0, NumLevels - 1));
	player._pOnSetLevel = false;
	const std::size_t classes = GetNumPlayerClasses();
	// An unknown class becomes the last one available. The test for zero classes prevents the
	// unsigned subtraction from wrapping round.
	player._pClass = static_cast<uint8_t>(std::min<std::size_t>(packed.heroClass, classes > 0 ? classes - 1 : 0));
	ClearPlayerWalkPath(player);
	player._pDestAction = -1;
	CopyUtf8Truncated(player._pName, std::string_view(packed.name, strnlen(packed.name, sizeof(packed.name))), sizeof(player._pName));
	InitPlayerOnLevelEntry(player, true);
	// The attribute limits are looked up through the player, so the class must be set by now. A
	// value above its limit is lowered, not refused.
	player._pBaseStr = player._pStrength = std::min<int32_t>(packed.baseStrength, GetMaximumAttributeValue(player, CharacterAttribute::Strength));
	player._pBaseMag = player._pMagic = std::min<int32_t>(packed.baseMagic, GetMaximumAttributeValue(player, CharacterAttribute::Magic));
	player._pBaseDex = player._pDexterity = std::min<int32_t>(packed.baseDexterity, GetMaximumAttributeValue(player, CharacterAttribute::Dexterity));
	player._pBaseVit = player._pVitality = std::min<int32_t>(packed.baseVitality, GetMaximumAttributeValue(player, CharacterAttribute::Vitality));
	player._pStatPts = packed.statPoints;
	player._pExperience = packed.experience;
	player._pGold = packed.gold;
	// A base life of 0 to 63 is raised to 64. This changes only the base value, not the current
	// life set above.
	if (player._pHPBase < 64)
		player._pHPBase = 64;
	player._pMaxManaBase = packed.baseManaMax;
	const int32_t baseMana = packed.baseMana;
	const int32_t baseManaMax = packed.baseManaMax;
	player._pManaBase = std::min(baseMana, baseManaMax);
	player._pBookSpells = packed.knownSpells;

	std::memcpy(player._pSpellLevels, packed.spellLevels, sizeof(packed.spellLevels));
	std::memcpy(player._pSpellLevels + 37, packed.spellLevels2, sizeof(packed.spellLevels2));
	// Clears the stored level of each spell whose book level is -1 in the running data.
	for (int spell = 0; spell < MaxSpellLevels; ++spell) {
		if (GetSpellBookLevel(spell) == -1)
			player._pSpellLevels[spell] = 0;
	}
	// Without the expansion these two spells lose their levels even if the loop above kept them.
	if (!AshmournActive) {
		player._pSpellLevels[static_cast<int>(SpellID::Nova)] = 0;
		player._pSpellLevels[static_cast<int>(SpellID::Apocalypse)] = 0;
	}

	const bool savedByExpansion = packed.expansion != 0;
	for (int i = 0; i < NumBodySlots; ++i)
		UnpackSavedItem(packed.bodyItems[i], player, player._pEquipment[i], savedByExpansion);
	player._pNumInv = std::min<int>(packed.inventoryCount, NumInvGridElem);
	for (int i = 0; i < player._pNumInv; ++i)
		UnpackSavedItem(packed.inventoryItems[i], player, player._pInventory[i], savedByExpansion);
	std::memcpy(player._pInvGrid, packed.inventoryGrid, sizeof(player._pInvGrid));
	for (int i = 0; i < MaxBeltItems; ++i)
		UnpackSavedItem(packed.beltItems[i], player, player._pBelt[i], savedByExpansion);

	// Needs the whole inventory loaded, because it compares every gold pile with the others.
	SeparateGoldSeeds(player);
	RecalculatePlayerItems(player, false);
	player._pReflections = static_cast<int16_t>(packed.chargeCounter);
	player._pBossKillLevel = static_cast<uint8_t>(packed.heroRank);
	// The stored section start counts only if both markers, the version and the value itself are
	// right. Otherwise it is worked out from the hero's level, so a hero on level 7 gets 5.
	if (packed.marker1 == MarkerF && packed.marker2 == MarkerP && packed.markerVersion == 1 && IsSectionStart(packed.sectionStart))
		player._pSectionStartLevel = packed.sectionStart;
	else
		player._pSectionStartLevel = SectionStartLevelOf(player.plrlevel);
}

} // namespace morvellian
