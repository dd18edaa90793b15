/*
 * Turns the worn items into the player's working numbers: attributes, damage, armour, resistances,
 * life, mana, blocking and the graphic variant. RecalculatePlayerItems is the full pass: it
 * settles which worn items are usable, adds up their bonuses, and for the local player goes on to
 * the carried items, belt, stash and held item. The order matters, since the sums skip items whose
 * statFlag is off, and later steps adjust the armour and flags that RecalculateItemTotals has just
 * written. The local player's amulet also sets the gold pile limit that the inventory code reads.
 */
#include "players/player_item_bonuses.hpp"

#include <algorithm>

#include "view/lighting.hpp"
#include "items/item_services.hpp"
#include "menus/menu_services.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "players/player_services.hpp"

namespace morvellian {

// Changes while the game runs: RecalculateItemTotals sets it to 5000 or 10000 by the local
// player's amulet, and the inventory code applies it to piles of any player.
int32_t GoldPileLimit = 5000;

namespace {

constexpr int ClassMonk = 3;
constexpr int ClassBard = 4;
constexpr int ClassBarbarian = 5;
constexpr int ClassRogue = 1;
// The armour bits lie above the low four, which hold the weapon kind from WeaponGraphic, so the
// two can be joined with | and split again with & 0xF.
constexpr uint8_t ArmourMedium = 0x10;
constexpr uint8_t ArmourHeavy = 0x20;

const Item &Hand(const Player &player, BodySlot slot)
{
	return player._pEquipment[static_cast<int>(slot)];
}

/// A hand holds a type when its item is of that type and usable.
bool HandHolds(const Player &player, BodySlot slot, ItemType type)
{
	const Item &item = Hand(player, slot);
	return item.type == type && item.statFlag;
}

bool EitherHandHolds(const Player &player, ItemType type)
{
	return HandHolds(player, BodySlot::LeftHand, type) || HandHolds(player, BodySlot::RightHand, type);
}

bool OnSameMap(const Player &a, const Player &b)
{
	return a.plrlevel == b.plrlevel && a._pOnSetLevel == b._pOnSetLevel;
}

bool OnLocalMap(const Player &player)
{
	const Player *local = LocalPlayer();
	return local != nullptr && OnSameMap(player, *local);
}

/// Sums of the usable equipped items.
struct ItemSums {
	int32_t minDamage = 0;
	int32_t maxDamage = 0;
	int32_t armour = 0;
	uint64_t chargedSpells = 0;
	int32_t bonusDamage = 0;
	int32_t bonusToHit = 0;
	int32_t bonusArmour = 0;
	int32_t strength = 0;
	int32_t magic = 0;
	int32_t dexterity = 0;
	int32_t vitality = 0;
	int32_t fireResist = 0;
	int32_t lightningResist = 0;
	int32_t magicResist = 0;
	ItemSpecialEffect flags = ItemSpecialEffect::None;
	int32_t damageModifier = 0;
	int32_t getHit = 0;
	int32_t light = 0;
	int32_t life = 0;
	int32_t mana = 0;
	int32_t enemyArmour = 0;
	int32_t fireMin = 0;
	int32_t fireMax = 0;
	int32_t lightningMin = 0;
	int32_t lightningMax = 0;
	ItemSpecialEffectAm flagsAm = ItemSpecialEffectAm::None;
	int8_t spellLevels = 0;
};

ItemSums SumEquippedItems(const Player &player)
{
	ItemSums sums;
	for (const Item &item : player._pEquipment) {
		if (item.isEmpty() || !item.statFlag)
			continue;
		sums.minDamage += item.minDam;
		sums.maxDamage += item.maxDam;
		sums.armour += item.AC;
		// Spell n takes bit n - 1, so spell 1 is bit 0. An item with no charges left gives no bit.
		if (IsValidSpell(static_cast<int>(item.spell)) && item.charges != 0)
			sums.chargedSpells |= uint64_t { 1 } << (static_cast<int>(item.spell) - 1);
		// Base damage, armour and charged spells have been counted by now; the bonuses below wait
		// until a magical item is identified.
		if (item.magical != item_quality::Normal && !item.identified)
			continue;
		sums.bonusDamage += item.PLDam;
		sums.bonusToHit += item.PLToHit;
		if (item.PLAC != 0) {
			// A percentage of the item's own armour in whole numbers: 20 with 50 gives 10. An
			// armour of 10 with 5 gives 0 and is raised to 1, and with -5 it becomes -1, so a
			// small bonus or penalty still shows.
			int32_t points = item.AC * item.PLAC / 100;
			if (points == 0)
				points = item.PLAC > 0 ? 1 : -1;
			sums.bonusArmour += points;
		}
		sums.strength += item.PLStr;
		sums.magic += item.PLMag;
		sums.dexterity += item.PLDex;
		sums.vitality += item.PLVit;
		sums.fireResist += item.PLFR;
		sums.lightningResist += item.PLLR;
		sums.magicResist += item.PLMR;
		sums.flags |= item.flags;
		sums.damageModifier += item.PLDamMod;
		sums.getHit += item.PLGetHit;
		sums.light += item.PLLight;
		sums.life += item.PLHP;
		sums.mana += item.PLMana;
		sums.enemyArmour += item.PLEnAc;
		sums.fireMin += item.fMinDam;
		sums.fireMax += item.fMaxDam;
		sums.lightningMin += item.lMinDam;
		sums.lightningMax += item.lMaxDam;
		sums.flagsAm |= item.damAcFlags;
		sums.spellLevels = static_cast<int8_t>(sums.spellLevels + item.splLvlAdd);
	}
	return sums;
}

/// Whole points only: the item life or mana is rounded down to a multiple of 64.
int32_t WholePoints(int32_t value)
{
	// Clearing the low six bits rounds downwards for penalties as well: 100 becomes 64 and -10
	// becomes -64.
	return value & ~63;
}

// FastBlock is or-ed into _pIFlags, so this must run after RecalculateItemTotals has overwritten
// the flags. A monk blocks with a staff, bare hands or a single one-handed weapon; the other
// classes need a usable shield.
void UpdateBlocking(Player &player)
{
	const Item &left = Hand(player, BodySlot::LeftHand);
	const Item &right = Hand(player, BodySlot::RightHand);
	player._pCanBlock = false;
	if (player._pClass == ClassMonk) {
		if (HandHolds(player, BodySlot::LeftHand, ItemType::Staff) || HandHolds(player, BodySlot::RightHand, ItemType::Staff)) {
			player._pIFlags |= ItemSpecialEffect::FastBlock;
			player._pCanBlock = true;
		} else if (left.isEmpty() && right.isEmpty()) {
			player._pCanBlock = true;
		} else {
			auto oneHandedWeapon = [](const Item &item) { return item.itemClass == item_class::Weapon && item.loc != item_equip_type::TwoHand; };
			if ((oneHandedWeapon(left) && right.isEmpty()) || (oneHandedWeapon(right) && left.isEmpty()))
				player._pCanBlock = true;
		}
	}
	if (EitherHandHolds(player, ItemType::Shield))
		player._pCanBlock = true;
}

/// The armour weight bits of the graphic variant and the Monk's armour bonus for the chest item.
uint8_t ApplyBodyArmour(Player &player)
{
	// The bonus goes straight into _pIAC, which must already hold the item sum. For a monk at
	// level 20, usable medium armour adds 10, or 40 when unique; heavy armour adds 10 when unique
	// and nothing otherwise.
	const Item &chest = player._pEquipment[static_cast<int>(BodySlot::Chest)];
	const int level = player._pLevel;
	const bool monk = player._pClass == ClassMonk;
	const bool usable = !chest.isEmpty() && CanPlayerUseItem(player, chest);
	const bool unique = chest.magical == item_quality::Unique;
	if (chest.type == ItemType::MediumArmor && usable) {
		if (monk)
			player._pIAC += unique ? 2 * level : level / 2;
		return ArmourMedium;
	}
	if (chest.type == ItemType::HeavyArmor && usable) {
		if (monk && unique)
			player._pIAC += level / 2;
		return ArmourHeavy;
	}
	if ((chest.type == ItemType::MediumArmor || chest.type == ItemType::HeavyArmor) && !usable)
		return 0;
	// Other chest types, light armour included, leave the monk the full bonus, 40 at level 20.
	if (monk)
		player._pIAC += 2 * level;
	return 0;
}

uint8_t WeaponGraphic(const Player &player)
{
	// The numbers returned here are the row numbers of the attacks table in
	// SetPlayerAnimationFrames. A shield adds 1 to bare hands, sword and mace, giving 1, 3 and 7;
	// axe, bow and staff have no shield row.
	const uint8_t base = EitherHandHolds(player, ItemType::Shield) ? 1 : 0;
	const Item *weapon = nullptr;
	for (BodySlot slot : { BodySlot::RightHand, BodySlot::LeftHand }) {
		const Item &item = Hand(player, slot);
		if (!item.isEmpty() && item.itemClass == item_class::Weapon && CanPlayerUseItem(player, item)) {
			weapon = &item;
			break;
		}
	}
	if (weapon == nullptr)
		return base;
	switch (weapon->type) {
	case ItemType::Sword: return base + 2;
	case ItemType::Axe: return 5;
	case ItemType::Bow: return 4;
	case ItemType::Mace: return base + 6;
	case ItemType::Staff: return 8;
	default: return base;
	}
}

} // namespace

void RecalculatePlayerItems(Player &player, bool loadGraphics)
{
	// Must come first: the sums rely on statFlag, which this call works out again for the worn
	// items.
	UpdateEquipmentRequirements(player);
	const bool local = &player == LocalPlayer();
	if (!local)
		loadGraphics = loadGraphics && OnLocalMap(player);
	RecalculateItemTotals(player, loadGraphics);
	if (!local)
		return;
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
		if (!player._pInventory[i].isEmpty())
			player._pInventory[i].updateRequiredStatsCacheForPlayer(player);
	}
	for (Item &item : player._pBelt) {
		if (!item.isEmpty())
			item.updateRequiredStatsCacheForPlayer(player);
	}
	RecalculateScrollSpells(player);
	GetItemServices().RefreshStashItemStates();
	if (!player._pHeldItem.isEmpty())
		player._pHeldItem.updateRequiredStatsCacheForPlayer(player);
}

// Starts by taking the worn items as usable and then strikes out those whose requirements fail, so
// items may support one another. A flag is not set again inside the loop, so the passes come to an
// end.
void UpdateEquipmentRequirements(Player &player)
{
	int32_t strength = 0;
	int32_t magic = 0;
	int32_t dexterity = 0;
	for (Item &item : player._pEquipment) {
		if (item.isEmpty())
			continue;
		item.statFlag = true;
		if (item.identified) {
			strength += item.PLStr;
			magic += item.PLMag;
			dexterity += item.PLDex;
		}
	}
	// An item whose requirement only another item's bonus met loses its flag together with that item.
	bool changed = true;
	while (changed) {
		changed = false;
		// These values stay fixed for one pass. Take base strength and magic of 20, a ring with
		// +10 strength that needs 30 magic, and an axe that needs 25 strength: the first pass
		// drops the ring, the second sees strength 20 and drops the axe, the third changes
		// nothing. The floor of 0 keeps a negative total from failing an item that asks for 0.
		const int32_t str = std::max(0, player._pBaseStr + strength);
		const int32_t mag = std::max(0, player._pBaseMag + magic);
		const int32_t dex = std::max(0, player._pBaseDex + dexterity);
		for (Item &item : player._pEquipment) {
			if (item.isEmpty() || !item.statFlag)
				continue;
			if (str >= item.minStr && mag >= item.minMag && dex >= item.minDex && IsItemValidForPlayer(player, item))
				continue;
			item.statFlag = false;
			changed = true;
			if (item.identified) {
				strength -= item.PLStr;
				magic -= item.PLMag;
				dexterity -= item.PLDex;
			}
		}
	}
}

void RecalculateItemTotals(Player &player, bool loadGraphics)
{
	ItemSums sums = SumEquippedItems(player);
	const int level = player._pLevel;
	const ClassAttributes &attributes = GetClassAttributes(player._pClass);

	// Without damage from items a blow does 1, or 1 to 3 with a usable shield. A monk at level 20
	// gets 10 to 20 instead.
	if (sums.minDamage == 0 && sums.maxDamage == 0) {
		sums.minDamage = 1;
		sums.maxDamage = EitherHandHolds(player, ItemType::Shield) ? 3 : 1;
		if (player._pClass == ClassMonk) {
			sums.minDamage = std::max(sums.minDamage, level / 2);
			sums.maxDamage = std::max(sums.maxDamage, level);
		}
	}
	player._pIMinDam = sums.minDamage;
	player._pIMaxDam = sums.maxDamage;

	const bool rageActive = (player._pSpellFlags & SpellFlagRageActive) != 0;
	const bool rageExhausted = (player._pSpellFlags & SpellFlagRageCooldown) != 0;
	for (const auto &[marked, sign] : { std::pair { rageActive, 1 }, std::pair { rageExhausted, -1 } }) {
		if (!marked)
			continue;
		// At level 15 active rage adds 30 strength, 22 dexterity and 30 vitality, and the cooldown
		// takes the same away. This has to come before the clamps and before vitality is turned
		// into life.
		sums.strength += sign * 2 * level;
		sums.dexterity += sign * (level + level / 2);
		sums.vitality += sign * 2 * level;
	}

	player._pStrength = std::clamp(player._pBaseStr + sums.strength, 0, 750);
	// A fresh start for armour: ApplyClassDamageModifier and ApplyBodyArmour change it later, and
	// without this reset their changes would pile up from pass to pass.
	player._pIAC = sums.armour;
	player._pMagic = std::clamp(player._pBaseMag + sums.magic, 0, 750);
	player._pIFlags = sums.flags;
	player._pDexterity = std::clamp(player._pBaseDex + sums.dexterity, 0, 750);
	player._pVitality = std::clamp(player._pBaseVit + sums.vitality, 0, 750);

	const int light = std::clamp(10 + sums.light, 2, 15);

	player._pIBonusDam = sums.bonusDamage;
	player._pIBonusToHit = sums.bonusToHit;
	player._pIBonusAC = sums.bonusArmour;
	player._pDamAcFlags = sums.flagsAm;
	player._pIBonusDamMod = sums.damageModifier;
	player._pIGetHit = sums.getHit;

	if (light != player._pLightRadius) {
		// For a player on another map the lights are left alone, but the new radius is still
		// recorded.
		if (OnLocalMap(player)) {
			ChangeLightRadius(player._pLightId, light);
			ChangeVisionRadius(static_cast<int>(PlayerIndexOf(player)), light);
		}
		player._pLightRadius = static_cast<int8_t>(light);
	}

	ApplyClassDamageModifier(player);

	player._pItemSpells = sums.chargedSpells;
	EnsureValidReadiedSpell(player);

	player._pSpellLevelBonus = sums.spellLevels;
	player._pIEnAc = sums.enemyArmour;

	int32_t resists[3] = { sums.magicResist, sums.fireResist, sums.lightningResist };
	for (int32_t &resist : resists) {
		if (attributes.HasFlag(PlayerClassFlag::NaturalResistance))
			resist += level;
		if (rageExhausted)
			resist -= level;
		// Comes after the level terms so that it cancels them too. Without the flag, 60 from items
		// plus 30 for a level 30 class with NaturalResistance gives 90, cut to 75.
		if (HasAnyOf(sums.flags, ItemSpecialEffect::ZeroResistance))
			resist = 0;
		resist = std::clamp(resist, 0, 75);
	}
	player._pMagicResist = static_cast<int8_t>(resists[0]);
	player._pFireResist = static_cast<int8_t>(resists[1]);
	player._pLightningResist = static_cast<int8_t>(resists[2]);

	// Life is counted in 64ths of a point. The vitality part is rounded down to whole points; life
	// given directly by items is added as it is.
	const int32_t itemLife = WholePoints(attributes.itmLife * sums.vitality) + sums.life;
	player._pMaxHP = std::clamp(player._pMaxHPBase + itemLife, 64, 128000);
	player._pHitPoints = std::min(player._pHPBase + itemLife, player._pMaxHP);
	// Less than one whole point left, for instance after a life bonus is lost, counts as 0 for the
	// local player, except on level 0, the town.
	if (&player == LocalPlayer() && player.plrlevel != 0 && player._pHitPoints < 64)
		SetPlayerHitPoints(player, 0);

	const int32_t itemMana = WholePoints(attributes.itmMana * sums.magic) + sums.mana;
	player._pMaxMana = std::clamp(player._pMaxManaBase + itemMana, 0, 128000);
	player._pMana = std::min(player._pManaBase + itemMana, player._pMaxMana);

	player._pIFMinDam = sums.fireMin;
	player._pIFMaxDam = sums.fireMax;
	player._pILMinDam = sums.lightningMin;
	player._pILMaxDam = sums.lightningMax;

	UpdateBlocking(player);

	const uint8_t armour = ApplyBodyArmour(player);
	SetPlayerGraphicVariant(player, WeaponGraphic(player), armour, loadGraphics);

	if (&player == LocalPlayer()) {
		const Item &amulet = player._pEquipment[static_cast<int>(BodySlot::Amulet)];
		const int32_t limit = !amulet.isEmpty() && amulet.IDidx == IDI_AURIC ? 10000 : 5000;
		// The new limit is stored before the split, which reads it. The split runs on the fall
		// from 10000 to 5000, not on each pass.
		const int32_t previous = std::exchange(GoldPileLimit, limit);
		if (limit == 5000 && previous != 5000)
			SplitOversizedGoldPiles(player);
	}

	GetMenuServices().RedrawComponent(ManaDisplay);
	GetMenuServices().RedrawComponent(LifeDisplay);
}

// Writes _pDamageMod afresh but adjusts _pIAC in place for some classes, so a second call without
// resetting the armour would count that twice. Products are formed before the division, which
// drops the fraction.
void ApplyClassDamageModifier(Player &player)
{
	const int32_t level = player._pLevel;
	const int32_t strength = player._pStrength;
	const int32_t dexterity = player._pDexterity;
	switch (player._pClass) {
	case ClassRogue:
		player._pDamageMod = level * (strength + dexterity) / 200;
		break;
	case ClassMonk:
		if (EitherHandHolds(player, ItemType::Staff) || (Hand(player, BodySlot::LeftHand).isEmpty() && Hand(player, BodySlot::RightHand).isEmpty()))
			player._pDamageMod = level * (strength + dexterity) / 150;
		else
			player._pDamageMod = level * (strength + dexterity) / 300;
		break;
	case ClassBard:
		if (EitherHandHolds(player, ItemType::Sword))
			player._pDamageMod = level * (strength + dexterity) / 150;
		else if (EitherHandHolds(player, ItemType::Bow))
			player._pDamageMod = level * (strength + dexterity) / 250;
		else
			player._pDamageMod = level * strength / 100;
		break;
	case ClassBarbarian:
		// At level 20 with strength 150 an axe or mace gives 40, a bow 10 and anything else 30.
		if (EitherHandHolds(player, ItemType::Axe) || EitherHandHolds(player, ItemType::Mace))
			player._pDamageMod = level * strength / 75;
		else if (EitherHandHolds(player, ItemType::Bow))
			player._pDamageMod = level * strength / 300;
		else
			player._pDamageMod = level * strength / 100;
		if (EitherHandHolds(player, ItemType::Shield)) {
			const Item &left = Hand(player, BodySlot::LeftHand);
			const Item &shield = left.type == ItemType::Shield ? left : Hand(player, BodySlot::RightHand);
			// Half of the shield's armour is taken back, rounded down: a shield of 15 loses 7.
			player._pIAC -= shield.AC / 2;
		} else if (!EitherHandHolds(player, ItemType::Staff) && !EitherHandHolds(player, ItemType::Bow)) {
			// Reached without a usable shield, staff or bow: level 20 with vitality 100 adds 20.
			player._pDamageMod += level * player._pVitality / 100;
		}
		break;
	default:
		player._pDamageMod = level * strength / 100;
		break;
	}
	if (GetClassAttributes(player._pClass).HasFlag(PlayerClassFlag::IronSkin))
		player._pIAC += level / 4;
}

void SetPlayerGraphicVariant(Player &player, uint8_t weapon, uint8_t armour, bool loadGraphics)
{
	const auto variant = static_cast<uint8_t>(weapon | armour);
	// With loadGraphics false just the number is recorded and the old sheets stay. A later call
	// with the same variant returns here too, so the sheets must then be loaded by other means.
	if (variant == player._pGfxNum || !loadGraphics) {
		player._pGfxNum = variant;
		return;
	}
	player._pGfxNum = variant;
	// The animation lets go of its sprites before the sheets are reset, so it does not point into
	// sheets that are gone.
	player._pAnimInfo.sprites = std::nullopt;
	for (OwnedClxSpriteSet &sheet : player._pAnimSheets)
		sheet.reset();
	// Reads _pGfxNum, so the new variant has to be stored before this call.
	SetPlayerAnimationFrames(player);
	player._pPreviewFrame.reset();
	GetPlayerServices().SyncPlayerSprites(player);
}

void SetPlayerAnimationFrames(Player &player)
{
	const ClassAnimationData &animation = GetClassAnimationData(player._pClass);
	const int weaponKind = player._pGfxNum & 0xF;
	if (player.plrlevel != 0) {
		player._pIdleFrames = animation.idleFrames;
		player._pWalkingFrames = animation.walkingFrames;
		player._pRecoveryFrames = animation.recoveryFrames;
		player._pBlockingFrames = animation.blockingFrames;
		// The order of the rows must match the numbers from WeaponGraphic: 0 is unarmed, 4 the
		// bow, 8 the staff.
		const std::pair<int8_t, int8_t> attacks[] {
			{ animation.unarmedFrames, animation.unarmedActionFrame },
			{ animation.unarmedShieldFrames, animation.unarmedShieldActionFrame },
			{ animation.swordFrames, animation.swordActionFrame },
			{ animation.swordShieldFrames, animation.swordShieldActionFrame },
			{ animation.bowFrames, animation.bowActionFrame },
			{ animation.axeFrames, animation.axeActionFrame },
			{ animation.maceFrames, animation.maceActionFrame },
			{ animation.maceShieldFrames, animation.maceShieldActionFrame },
			{ animation.staffFrames, animation.staffActionFrame },
		};
		if (weaponKind < static_cast<int>(std::size(attacks))) {
			player._pAttackFrames = attacks[weaponKind].first;
			player._pAttackActionFrame = attacks[weaponKind].second;
		}
	} else {
		// In town the recovery, blocking and attack frames keep their earlier values.
		player._pIdleFrames = animation.townIdleFrames;
		player._pWalkingFrames = animation.townWalkingFrames;
	}
	player._pDeathFrames = animation.deathFrames;
	player._pCastingFrames = animation.castingFrames;
	player._pCastingActionFrame = animation.castingActionFrame;
	if (player._pClass == 0 || player._pClass == ClassBarbarian) {
		if (player.plrlevel != 0 && weaponKind == 4)
			player._pIdleFrames = 8;
		// A number above 15 means that an armour bit is set. These overrides come last because the
		// general values would replace them.
		if (player._pGfxNum > 15)
			player._pDeathFrames = 15;
	}
}

} // namespace morvellian
