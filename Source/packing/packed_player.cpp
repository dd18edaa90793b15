/*
 * Turns a live player into the flat record sent between machines and, on the receiving side,
 * rebuilds a player from such a record while testing what it claims. The sender ships base values
 * and items along with the totals it worked out from them. The receiver loads the base values and
 * items, recalculates the totals itself and refuses the record when its own results differ from
 * the claimed ones. That fixes the order: plain range checks, then base values, then items, then
 * the recalculation, then the comparisons. A Survivors game replaces some exact tests with ranges.
 */
#include "packing/packed_player.hpp"

#include <cstring>

#include "engine/lifecycle.hpp"
#include "multiplayer/game_data.hpp"
#include "player_actions/level_changes.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "players/player_attributes.hpp"
#include "players/player_experience.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

// Needs the local mode, a multiplayer game and bit 0 of the current game's mode byte together;
// with any one of them unset, the strict rules of an ordinary game are used.
bool SurvivorsRulesApply()
{
	return IsSurvivorsMode() && MultiplayerFlag && (CurrentGameData.modeByte & 1) != 0;
}

// One row of a comparison table: a field of the rebuilt player, the matching field of the record,
// and the text for each in the log. Member pointers let one loop test a whole table, so a new
// check of this kind is a new row.
struct Comparison {
	const char *playerField;
	const char *packedField;
	int32_t Player::*value;
	int32_t PackedPlayer::*packed;
};

} // namespace

void PackPlayer(PackedPlayer &packed, const Player &player)
{
	// Clearing first gives a definite zero to every byte that is not set below, such as the unused
	// parts of item records, so nothing left in the caller's buffer is sent.
	std::memset(&packed, 0, sizeof(packed));
	packed.plrlevel = player.plrlevel;
	packed.tileX = player.position.tile.x;
	packed.tileY = player.position.tile.y;
	packed.pdir = player._pDir;
	// The length is measured with a bound, so a name that fills its array without a terminator is
	// not read past its end.
	CopyUtf8Truncated(packed.name, std::string_view(player._pName, strnlen(player._pName, sizeof(player._pName))), sizeof(packed.name));
	packed.pClass = player._pClass;
	packed.pBaseStr = static_cast<uint8_t>(player._pBaseStr);
	packed.pBaseMag = static_cast<uint8_t>(player._pBaseMag);
	packed.pBaseDex = static_cast<uint8_t>(player._pBaseDex);
	packed.pBaseVit = static_cast<uint8_t>(player._pBaseVit);
	packed.pLevel = static_cast<int8_t>(player._pLevel);
	packed.statPoints = static_cast<uint8_t>(player._pStatPts);
	packed.experience = player._pExperience;
	packed.baseHp = player._pHPBase;
	packed.baseHpMax = player._pMaxHPBase;
	packed.baseMana = player._pManaBase;
	packed.baseManaMax = player._pMaxManaBase;
	std::memcpy(packed.spellLevels, player._pSpellLevels, sizeof(packed.spellLevels));
	packed.knownSpells = player._pBookSpells;
	for (int i = 0; i < NumBodySlots; ++i)
		PackItemRecord(player._pEquipment[i], packed.bodyItems[i]);
	// Unused slots need an explicit -1: the cleared record would leave idx at 0, which names a
	// base item and not an empty slot.
	for (int i = 0; i < NumInvGridElem; ++i) {
		if (i < player._pNumInv)
			PackItemRecord(player._pInventory[i], packed.inventoryItems[i]);
		else
			packed.inventoryItems[i].idx = -1;
	}
	std::memcpy(packed.inventoryGrid, player._pInvGrid, sizeof(packed.inventoryGrid));
	packed.numInventory = static_cast<uint8_t>(player._pNumInv);
	for (int i = 0; i < MaxBeltItems; ++i)
		PackItemRecord(player._pBelt[i], packed.beltItems[i]);
	packed.manaShield = player._pManaShield ? 1 : 0;
	packed.chargeCounter = static_cast<uint16_t>(player._pReflections);
	packed.heroRank = player._pBossKillLevel;
	packed.friendlyMode = player._pFriendlyMode ? 1 : 0;
	packed.onSetLevel = player._pOnSetLevel ? 1 : 0;
	// From here on the record holds worked-out values. The receiver mostly does not load them but
	// compares them with its own results, so they must be current when the player is packed.
	packed.pStrength = player._pStrength;
	packed.pMagic = player._pMagic;
	packed.pDexterity = player._pDexterity;
	packed.pVitality = player._pVitality;
	packed.pHitPoints = player._pHitPoints;
	packed.pMaxHP = player._pMaxHP;
	packed.pMana = player._pMana;
	packed.pMaxMana = player._pMaxMana;
	packed.pDamageMod = player._pDamageMod;
	// A class outside the class table takes the bonus of class 0, which keeps the lookup within
	// the table.
	packed.pBaseToBlk = GetClassCombatData(player._pClass < GetNumPlayerClasses() ? player._pClass : 0).blockBonus;
	packed.pIMinDam = player._pIMinDam;
	packed.pIMaxDam = player._pIMaxDam;
	packed.pIAC = player._pIAC;
	packed.pIBonusDam = player._pIBonusDam;
	packed.pIBonusToHit = player._pIBonusToHit;
	packed.pIBonusAC = player._pIBonusAC;
	packed.pIBonusDamMod = player._pIBonusDamMod;
	packed.pIGetHit = player._pIGetHit;
	packed.pIEnAc = player._pIEnAc;
	packed.pIFMinDam = player._pIFMinDam;
	packed.pIFMaxDam = player._pIFMaxDam;
	packed.pILMinDam = player._pILMinDam;
	packed.pILMaxDam = player._pILMaxDam;
}

// Runs from cheap tests to costly ones and stops at the first failure. Range checks on single
// fields come before most writes to the player, then the items are unpacked and checked one by
// one, and last the recalculated totals are compared with the claimed ones. It returns true only
// when every step has passed.
bool ValidateRemotePlayer(const PackedPlayer &packed, Player &player)
{
	// The name is set before any check because a refusal reports this player by name.
	CopyUtf8Truncated(player._pName, std::string_view(packed.name, strnlen(packed.name, sizeof(packed.name))), sizeof(player._pName));

	if (packed.pClass >= GetNumPlayerClasses())
		return RefuseField(player, "packed.pClass", packed.pClass, "packed.pClass < GetNumPlayerClasses()");
	// Stored before the remaining checks because the attribute limits below are looked up through
	// the player, and only after the range test because later code uses it to look up class data.
	player._pClass = packed.pClass;
	// The coordinates are unsigned bytes, so the upper bound is enough: 111 passes and 112 is
	// refused.
	if (packed.tileX >= 112 || packed.tileY >= 112)
		return RefuseFields(player, "position.x", packed.tileX, "position.y", packed.tileY, "InDungeonBounds(position)");
	if (packed.plrlevel >= NumLevels)
		return RefuseField(player, "packed.plrlevel", packed.plrlevel, "packed.plrlevel < NUMLEVELS");
	// The field is a signed byte, so a sent byte of 200 arrives as -56 and fails the lower bound.
	if (packed.pLevel < 1 || packed.pLevel > GetMaximumCharacterLevel())
		return RefuseField(player, "packed.pLevel", packed.pLevel, "packed.pLevel >= 1 && packed.pLevel <= player.getMaxCharacterLevel()");

	const bool survivors = SurvivorsRulesApply();
	// Both life maximums must lie in 1..640000 (10000 << 6) in a Survivors game. Further down,
	// such a game accepts a base life above the calculated one, so this is an outright ceiling.
	if (survivors
	    && !(packed.baseHpMax > 0 && packed.pMaxHP > 0 && packed.baseHpMax <= (10000 << 6) && packed.pMaxHP <= (10000 << 6))) {
		return RefuseFields(player, "baseHpMax", packed.baseHpMax, "hpMax", packed.pMaxHP,
		    "baseHpMax > 0 && hpMax > 0 && baseHpMax <= (10000 << 6) && hpMax <= (10000 << 6)");
	}
	// Base life may be negative as long as the life total is not. With baseHpMax 4480 and pMaxHP
	// 5120 the difference is 640, so baseHp may run from -640 to 4480. The subtraction is done in
	// 64 bits because two extreme 32-bit values could overflow.
	if (!(packed.baseHp >= static_cast<int64_t>(packed.baseHpMax) - packed.pMaxHP && packed.baseHp <= packed.baseHpMax))
		return RefuseFields(player, "baseHp", packed.baseHp, "baseHpMax", packed.baseHpMax, "baseHp >= (baseHpMax - hpMax) && baseHp <= baseHpMax");
	// Only the upper end is tested here; the resulting mana totals are compared after the
	// recalculation.
	if (packed.baseMana > packed.baseManaMax)
		return RefuseFields(player, "baseMana", packed.baseMana, "baseManaMax", packed.baseManaMax, "baseMana <= baseManaMax");

	struct AttributeCheck {
		CharacterAttribute attribute;
		uint8_t value;
		const char *field;
		const char *check;
	};
	// Each base attribute is held against the limit for this player. The class is logged next to
	// the refused value.
	const AttributeCheck attributes[] = {
		{ CharacterAttribute::Strength, packed.pBaseStr, "packed.pBaseStr", "packed.pBaseStr <= player.GetMaximumAttributeValue(CharacterAttribute::Strength)" },
		{ CharacterAttribute::Magic, packed.pBaseMag, "packed.pBaseMag", "packed.pBaseMag <= player.GetMaximumAttributeValue(CharacterAttribute::Magic)" },
		{ CharacterAttribute::Dexterity, packed.pBaseDex, "packed.pBaseDex", "packed.pBaseDex <= player.GetMaximumAttributeValue(CharacterAttribute::Dexterity)" },
		{ CharacterAttribute::Vitality, packed.pBaseVit, "packed.pBaseVit", "packed.pBaseVit <= player.GetMaximumAttributeValue(CharacterAttribute::Vitality)" },
	};
	for (const AttributeCheck &a : attributes) {
		if (a.value > GetMaximumAttributeValue(player, a.attribute))
			return RefuseFields(player, "packed.pClass", packed.pClass, a.field, a.value, a.check);
	}
	// A count equal to NumInvGridElem is a full inventory and passes. The count later decides
	// which inventory slots are unpacked.
	if (packed.numInventory > NumInvGridElem)
		return RefuseField(player, "packed._pNumInv", packed.numInventory, "packed._pNumInv <= InventoryGridCells");
	if (packed.pdir > 7)
		return RefuseField(player, "packed.pdir", packed.pdir, "packed.pdir <= static_cast<uint8_t>(Direction::SouthEast)");

	SetPlayerCharacterLevel(player, packed.pLevel);
	player.position.tile = player.position.future = { packed.tileX, packed.tileY };
	ActorPositionClearOffsets(player.position);
	player._pDir = packed.pdir;
	player.plrlevel = packed.plrlevel;
	// The totals start out equal to the base values. They are not taken from the record;
	// RecalculatePlayerItems runs once the items are in place, and the outcome is compared with
	// the claim.
	player._pMaxHPBase = player._pMaxHP = packed.baseHpMax;
	player._pHPBase = player._pHitPoints = packed.baseHp;
	player._pOnSetLevel = packed.onSetLevel != 0;
	ClearPlayerWalkPath(player);
	player._pDestAction = -1;
	InitPlayerOnLevelEntry(player, false);
	player._pBaseStr = player._pStrength = packed.pBaseStr;
	player._pBaseMag = player._pMagic = packed.pBaseMag;
	player._pBaseDex = player._pDexterity = packed.pBaseDex;
	player._pBaseVit = player._pVitality = packed.pBaseVit;
	player._pStatPts = packed.statPoints;
	player._pExperience = packed.experience;
	player._pMaxManaBase = packed.baseManaMax;
	player._pManaBase = packed.baseMana;
	player._pBookSpells = packed.knownSpells;
	// Reverses the cast in PackPlayer: a counter of -1 travels as 65535 and becomes -1 again.
	player._pReflections = static_cast<int16_t>(packed.chargeCounter);
	player._pBossKillLevel = packed.heroRank;
	player._pManaShield = packed.manaShield != 0;
	player._pFriendlyMode = packed.friendlyMode != 0;
	std::memcpy(player._pSpellLevels, packed.spellLevels, sizeof(packed.spellLevels));

	struct SlotRule {
		const char *check;
		bool (*fits)(item_equip_type loc);
	};
	// The rows follow the order of the equipment slots, because the same index picks the rule, the
	// packed item and the player's slot. Changing the slot order means changing this table too.
	const SlotRule slotRules[NumBodySlots] = {
		{ "loc == ILOC_HELM", [](item_equip_type loc) { return loc == item_equip_type::Helm; } },
		{ "loc == ILOC_RING", [](item_equip_type loc) { return loc == item_equip_type::Ring; } },
		{ "loc == ILOC_RING", [](item_equip_type loc) { return loc == item_equip_type::Ring; } },
		{ "loc == ILOC_AMULET", [](item_equip_type loc) { return loc == item_equip_type::Amulet; } },
		{ "IsAnyOf(loc, ILOC_ONEHAND, ILOC_TWOHAND)", [](item_equip_type loc) { return loc == item_equip_type::OneHand || loc == item_equip_type::TwoHand; } },
		{ "IsAnyOf(loc, ILOC_ONEHAND, ILOC_TWOHAND)", [](item_equip_type loc) { return loc == item_equip_type::OneHand || loc == item_equip_type::TwoHand; } },
		{ "loc == ILOC_ARMOR", [](item_equip_type loc) { return loc == item_equip_type::Armor; } },
	};
	for (int i = 0; i < NumBodySlots; ++i) {
		Item &item = player._pEquipment[i];
		// The unpacking has already logged and reported its own failure, so returning false is
		// enough; refusing here as well would report it twice.
		if (!UnpackAndValidateItem(player, packed.bodyItems[i], item))
			return false;
		// An empty slot satisfies every rule. This includes an index that names no base item,
		// which unpacks as empty.
		if (!item.isEmpty() && !slotRules[i].fits(item.loc))
			return RefuseField(player, "loc", static_cast<int>(item.loc), slotRules[i].check);
	}
	player._pNumInv = packed.numInventory;
	for (int i = 0; i < NumInvGridElem; ++i) {
		// Slots past the count are emptied whatever the record holds there, so an item the player
		// object had before cannot remain.
		if (i >= player._pNumInv) {
			player._pInventory[i].clear();
			continue;
		}
		if (!UnpackAndValidateItem(player, packed.inventoryItems[i], player._pInventory[i]))
			return false;
	}
	std::memcpy(player._pInvGrid, packed.inventoryGrid, sizeof(player._pInvGrid));
	for (int i = 0; i < MaxBeltItems; ++i) {
		Item &item = player._pBelt[i];
		if (!UnpackAndValidateItem(player, packed.beltItems[i], item))
			return false;
		// Empty belt slots skip the three tests below. An item in the belt must take up one cell,
		// must not be gold and must be usable.
		if (item.isEmpty())
			continue;
		const ItemCellSize size = GetInventorySize(item);
		if (size.width != 1 || size.height != 1)
			return RefuseFields(player, "beltItemSize.width", size.width, "beltItemSize.height", size.height, "(beltItemSize == Size { 1, 1 })");
		if (item.type == ItemType::Gold)
			return RefuseField(player, "beltItemType", static_cast<int>(item.type), "item._itype != ItemType::Gold");
		if (!item.isUsable())
			return RefuseField(player, "beltItemUsable", 0, "beltItemUsable");
	}

	// Must come after the base attributes and all items are set, since the comparisons below read
	// its results. Running it earlier would make honest records fail.
	RecalculatePlayerItems(player, false);
	// The record has no gold field; the amount is counted from the unpacked inventory.
	player._pGold = CountInventoryGold(player);

	const Comparison derived[] = {
		{ "player._pStrength", "SwapSigned32LE(packed.pStrength)", &Player::_pStrength, &PackedPlayer::pStrength },
		{ "player._pMagic", "SwapSigned32LE(packed.pMagic)", &Player::_pMagic, &PackedPlayer::pMagic },
		{ "player._pDexterity", "SwapSigned32LE(packed.pDexterity)", &Player::_pDexterity, &PackedPlayer::pDexterity },
		{ "player._pVitality", "SwapSigned32LE(packed.pVitality)", &Player::_pVitality, &PackedPlayer::pVitality },
		{ "player._pHitPoints", "SwapSigned32LE(packed.pHitPoints)", &Player::_pHitPoints, &PackedPlayer::pHitPoints },
		{ "player._pMaxHP", "SwapSigned32LE(packed.pMaxHP)", &Player::_pMaxHP, &PackedPlayer::pMaxHP },
		{ "player._pMana", "SwapSigned32LE(packed.pMana)", &Player::_pMana, &PackedPlayer::pMana },
		{ "player._pMaxMana", "SwapSigned32LE(packed.pMaxMana)", &Player::_pMaxMana, &PackedPlayer::pMaxMana },
		{ "player._pDamageMod", "SwapSigned32LE(packed.pDamageMod)", &Player::_pDamageMod, &PackedPlayer::pDamageMod },
	};
	// The first row that differs ends the check, with both values logged. The check text is joined
	// from the two names, as in "player._pMana == SwapSigned32LE(packed.pMana)".
	for (const Comparison &c : derived) {
		if (player.*c.value != packed.*c.packed) {
			return RefuseFields(player, c.playerField, player.*c.value, c.packedField, packed.*c.packed,
			    std::string(c.playerField) + " == " + c.packedField);
		}
	}
	// Compared outside the tables because the value comes from the class data and not from a field
	// of the player.
	const int32_t baseToBlock = GetClassCombatData(player._pClass).blockBonus;
	if (baseToBlock != packed.pBaseToBlk) {
		return RefuseFields(player, "player.getBaseToBlock()", baseToBlock, "SwapSigned32LE(packed.pBaseToBlk)", packed.pBaseToBlk,
		    "player.getBaseToBlock() == SwapSigned32LE(packed.pBaseToBlk)");
	}
	// In a Survivors game the claimed weapon damage replaces the recalculated one if it forms a
	// proper range up to MaximumRunDamage: 10 to 3038 is accepted, while 10 to 3039 and 20 to 10
	// are refused. In other games it must equal the recalculated damage.
	if (survivors) {
		if (!(packed.pIMinDam >= 0 && packed.pIMinDam <= packed.pIMaxDam && packed.pIMaxDam <= MaximumRunDamage)) {
			return RefuseFields(player, "minimum", packed.pIMinDam, "maximum", packed.pIMaxDam,
			    "minimum >= 0 && minimum <= maximum && maximum <= maximumRunDamage");
		}
		player._pIMinDam = packed.pIMinDam;
		player._pIMaxDam = packed.pIMaxDam;
	} else {
		const Comparison damage[] = {
			{ "player._pIMinDam", "SwapSigned32LE(packed.pIMinDam)", &Player::_pIMinDam, &PackedPlayer::pIMinDam },
			{ "player._pIMaxDam", "SwapSigned32LE(packed.pIMaxDam)", &Player::_pIMaxDam, &PackedPlayer::pIMaxDam },
		};
		for (const Comparison &c : damage) {
			if (player.*c.value != packed.*c.packed)
				return RefuseFields(player, c.playerField, player.*c.value, c.packedField, packed.*c.packed, std::string(c.playerField) + " == " + c.packedField);
		}
	}
	// These bonuses must match exactly in both kinds of game.
	const Comparison bonuses[] = {
		{ "player._pIAC", "SwapSigned32LE(packed.pIAC)", &Player::_pIAC, &PackedPlayer::pIAC },
		{ "player._pIBonusDam", "SwapSigned32LE(packed.pIBonusDam)", &Player::_pIBonusDam, &PackedPlayer::pIBonusDam },
		{ "player._pIBonusToHit", "SwapSigned32LE(packed.pIBonusToHit)", &Player::_pIBonusToHit, &PackedPlayer::pIBonusToHit },
		{ "player._pIBonusAC", "SwapSigned32LE(packed.pIBonusAC)", &Player::_pIBonusAC, &PackedPlayer::pIBonusAC },
		{ "player._pIBonusDamMod", "SwapSigned32LE(packed.pIBonusDamMod)", &Player::_pIBonusDamMod, &PackedPlayer::pIBonusDamMod },
		{ "player._pIGetHit", "SwapSigned32LE(packed.pIGetHit)", &Player::_pIGetHit, &PackedPlayer::pIGetHit },
		{ "player._pIEnAc", "SwapSigned32LE(packed.pIEnAc)", &Player::_pIEnAc, &PackedPlayer::pIEnAc },
		{ "player._pIFMinDam", "SwapSigned32LE(packed.pIFMinDam)", &Player::_pIFMinDam, &PackedPlayer::pIFMinDam },
		{ "player._pIFMaxDam", "SwapSigned32LE(packed.pIFMaxDam)", &Player::_pIFMaxDam, &PackedPlayer::pIFMaxDam },
		{ "player._pILMinDam", "SwapSigned32LE(packed.pILMinDam)", &Player::_pILMinDam, &PackedPlayer::pILMinDam },
		{ "player._pILMaxDam", "SwapSigned32LE(packed.pILMaxDam)", &Player::_pILMaxDam, &PackedPlayer::pILMaxDam },
	};
	for (const Comparison &c : bonuses) {
		if (player.*c.value != packed.*c.packed)
			return RefuseFields(player, c.playerField, player.*c.value, c.packedField, packed.*c.packed, std::string(c.playerField) + " == " + c.packedField);
	}
	const int32_t baseLife = calculateBaseLife(player);
	if (survivors) {
		// A Survivors hero may exceed the calculated base life by up to 331520. With a calculated
		// 4480, a maximum of 336000 passes and 336001 is refused.
		if (!(baseLife >= 1 && player._pMaxHPBase >= 1 && player._pMaxHPBase <= baseLife + 331520)) {
			return RefuseFields(player, "player._pMaxHPBase", player._pMaxHPBase, "player.calculateBaseLife()", baseLife,
			    "SurvivorsPackedLifeInRange(player.calculateBaseLife(), player._pMaxHPBase)");
		}
	} else if (player._pMaxHPBase > baseLife) {
		// Less than the calculated base life is accepted; only more is refused.
		return RefuseFields(player, "player._pMaxHPBase", player._pMaxHPBase, "player.calculateBaseLife()", baseLife, "player._pMaxHPBase <= player.calculateBaseLife()");
	}
	// Base mana has no Survivors allowance: the calculated value is the upper limit in both kinds
	// of game.
	const int32_t baseMana = calculateBaseMana(player);
	if (player._pMaxManaBase > baseMana)
		return RefuseFields(player, "player._pMaxManaBase", player._pMaxManaBase, "player.calculateBaseMana()", baseMana, "player._pMaxManaBase <= player.calculateBaseMana()");
	return true;
}

} // namespace morvellian
