/*
 * Builds a hero in place: the record is reset, the class attributes are filled in, life and mana
 * are worked out from them, and the starting loadout is added. The order matters, because the
 * loadout draws item seeds from the generator seeded at the start, checks item requirements
 * against the attributes, and chooses the readied spell only where none is set yet.
 */
#include "player_actions/hero_creation.hpp"

#include <algorithm>
#include <cstring>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "items/item_services.hpp"
#include "players/class_data.hpp"
#include "players/player_attributes.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_spells.hpp"

namespace morvellian {

namespace {

constexpr int16_t BaseGold = 0;

// 1000 coins still give 4, 1001 to 2499 give 5, and 2500 or more give 6.
uint8_t GoldCursor(int32_t coins)
{
	return coins <= 1000 ? 4 : (coins < 2500 ? 5 : 6);
}

// Tries the equipment first, then the belt, then the inventory, stopping at the first that takes
// the item. The seed and the usability flag are set before that because the placed item is a copy
// of this local one.
void GiveStartingItem(Player &player, int16_t base)
{
	Item item;
	SetItemBaseAttributes(item, base);
	SetItemSeed(item);
	item.updateRequiredStatsCacheForPlayer(player);
	item.statFlag = CanPlayerUseItem(player, item);
	if (!TryAutoEquip(player, item, true, false) && !TryPlaceItemInBelt(player, item, true, false))
		PlaceItemInInventory(player, item, false);
}

} // namespace

void GiveStartingLoadout(Player &player)
{
	for (Item &item : player._pEquipment)
		item.clear();
	for (Item &item : player._pInventory)
		item.clear();
	for (Item &item : player._pBelt)
		item.clear();
	// The cell grid and the count must be emptied together with the list, or cells would stay
	// taken by items that are gone.
	std::memset(player._pInvGrid, 0, sizeof(player._pInvGrid));
	player._pNumInv = 0;

	const ClassStartingLoadout &loadout = GetClassStartingLoadout(player._pClass);
	// A known spell takes precedence as the readied one. The class skill is readied below only if
	// the type is still invalid, which `CreatePlayer` ensures beforehand; a class with neither
	// keeps no readied spell.
	if (loadout.spell != SpellID::Null && loadout.spellLevel != 0) {
		player._pBookSpells = SpellBit(loadout.spell);
		player._pSpellLevels[static_cast<int>(loadout.spell)] = loadout.spellLevel;
		player._pReadySpell = static_cast<int8_t>(loadout.spell);
		player._pReadySpellType = SpellTypeSpell;
	} else {
		player._pBookSpells = 0;
	}
	if (loadout.skill != SpellID::Null) {
		player._pSkillSpells = SpellBit(loadout.skill);
		if (player._pReadySpellType == SpellTypeInvalid) {
			player._pReadySpell = static_cast<int8_t>(loadout.skill);
			player._pReadySpellType = SpellTypeSkill;
		}
	}

	ItemServices &items = GetItemServices();
	items.LoadCursorGraphics();
	for (const int16_t base : loadout.items) {
		if (base != IDI_NONE)
			GiveStartingItem(player, base);
	}
	items.FreeCursorGraphics();

	if (loadout.gold != 0) {
		Item gold;
		SetItemBaseAttributes(gold, BaseGold);
		SetItemSeed(gold);
		gold.statFlag = true;
		gold.value = loadout.gold;
		gold.curs = GoldCursor(loadout.gold);
		// The pile takes the first free cell like any other item, so a starting item that landed in the
		// bottom-left cell is never overwritten.
		PlaceItemInInventory(player, gold, false);
		// Counted from the inventory rather than copied from the loadout, so the total matches the
		// piles really carried.
		player._pGold = CountInventoryGold(player);
	}
	// Comes last so that the derived values take in the equipment just given.
	RecalculatePlayerItems(player, false);
}

void CreatePlayer(Player &player, uint8_t playerClass)
{
	player = Player();
	// Embedded, the tick count is the host's game clock, so a run on a fixed clock makes the same hero.
	SetGameRandomSeed(GameTickCountMs());
	// Level 1, unless the experience table allows no level at all, which gives 0.
	player._pLevel = std::min<uint8_t>(1, ExperienceTableMaxLevel());
	player._pClass = playerClass;
	const ClassAttributes &attributes = GetClassAttributes(playerClass);
	player._pBaseStr = player._pStrength = attributes.baseStr;
	player._pBaseMag = player._pMagic = attributes.baseMag;
	player._pBaseDex = player._pDexterity = attributes.baseDex;
	player._pBaseVit = player._pVitality = attributes.baseVit;
	// The calculation reads the record, so class and attributes must already be in it. Current,
	// maximum and base values start equal because no item bonus applies yet.
	const int32_t life = calculateBaseLife(player);
	player._pHitPoints = player._pMaxHP = player._pHPBase = player._pMaxHPBase = life;
	const int32_t mana = calculateBaseMana(player);
	player._pMana = player._pMaxMana = player._pManaBase = player._pMaxManaBase = mana;
	player._pExperience = 0;
	player._pLightRadius = 10;
	player._pReadySpellType = SpellTypeInvalid;
	// -1 marks a hotkey without a spell, since 0 is a value of its own.
	std::fill(std::begin(player._pHotkeySpells), std::end(player._pHotkeySpells), static_cast<int8_t>(-1));
	std::fill(std::begin(player._pSpellLevels), std::end(player._pSpellLevels), uint8_t { 0 });
	player._pGfxNum = 0;
	std::fill(std::begin(player._pVisitedLevels), std::end(player._pVisitedLevels), false);
	std::fill(std::begin(player._pVisitedSetLevels), std::end(player._pVisitedSetLevels), false);
	player._pSpellFlags = 0;
	player._pInfravision = false;
	player._pChangingLevel = false;
	player._pStoredByte = 0;
	player._pUnlockedWarps = 0;
	player._pDungeonMsgs = 0;
	player._pDungeonMsgs2 = 0;
	player._pLevelEntryDelay = 0;
	player._pManaShield = false;
	player._pReflections = 0;
	player._pDamAcFlags = ItemSpecialEffectAm::None;
	GiveStartingLoadout(player);
	SetGameRandomSeed(0);
}

} // namespace morvellian
