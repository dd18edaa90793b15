#pragma once
// The item record: one item wherever it lies (equipment, inventory, belt, hand, floor, stores, stash).
// It is a plain value that owns nothing: items move by copying the record and clearing the source.
//
// An item is empty exactly when its `type` is ItemType::None. Its identity is its seed, creation flags
// (`createInfo`) and base item index (`IDidx`), from which item generation rebuilds it; every derived
// value is stored too, so nothing needs to regenerate an item to use it. Both names are fixed 64-byte
// UTF-8 fields, cut on a character boundary when set with `SetItemName`.
#include <cstdint>
#include <string_view>

#include "utils/rectangle.hpp"
#include "view/animation.hpp"
#include "items/item_vocabularies.hpp"
#include "text/ui_flags.hpp"
#include "utils/string_or_view.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

struct Player;

/// Bits of `Item::createInfo`: the creation level and where the item came from.
inline constexpr uint16_t CreateLevelMask = 0x003F;
inline constexpr uint16_t CreateOnlyGood = 0x0040;
inline constexpr uint16_t CreateChance15 = 0x0080;
inline constexpr uint16_t CreateChance1 = 0x0100;
inline constexpr uint16_t CreateUseful = 0x0180;
inline constexpr uint16_t CreateUnique = 0x0200;
inline constexpr uint16_t smithBasic = 0x0400;
inline constexpr uint16_t smithPremium = 0x0800;
inline constexpr uint16_t CreateBoy = 0x1000;
inline constexpr uint16_t CreateWitch = 0x2000;
inline constexpr uint16_t CreateHealer = 0x4000;
inline constexpr uint16_t CreatePregenerated = 0x8000;

/// Bits of `Item::buff`.
inline constexpr uint32_t BuffExpansion = 0x1;
inline constexpr uint32_t BuffUniqueOffsetMask = 0x1E;

inline constexpr std::size_t ItemNameSize = 64;

struct Item {
	uint32_t seed = 0;
	uint16_t createInfo = 0;
	ItemType type = ItemType::None;
	bool animFlag = false;
	Point position;
	AnimationInfo animInfo;
	bool delFlag = false;
	uint8_t selectionRegion = 0;
	bool postDraw = false;
	bool identified = false;
	item_quality magical = item_quality::Normal;
	char name[ItemNameSize] = {};
	char iName[ItemNameSize] = {};
	item_equip_type loc = item_equip_type::None;
	item_class itemClass = item_class::None;
	uint8_t curs = 0;
	int32_t value = 0;
	int32_t ivalue = 0;
	uint8_t minDam = 0;
	uint8_t maxDam = 0;
	int16_t AC = 0;
	ItemSpecialEffect flags = ItemSpecialEffect::None;
	item_misc_id miscId = item_misc_id::None;
	SpellID spell = SpellID::Null;
	int16_t IDidx = IDI_NONE;
	int32_t charges = 0;
	int32_t maxCharges = 0;
	int32_t durability = 0;
	int32_t maxDur = 0;
	int16_t PLDam = 0;
	int16_t PLToHit = 0;
	int16_t PLAC = 0;
	int16_t PLStr = 0;
	int16_t PLMag = 0;
	int16_t PLDex = 0;
	int16_t PLVit = 0;
	int16_t PLFR = 0;
	int16_t PLLR = 0;
	int16_t PLMR = 0;
	int16_t PLMana = 0;
	int16_t PLHP = 0;
	int16_t PLDamMod = 0;
	int16_t PLGetHit = 0;
	int16_t PLLight = 0;
	int8_t splLvlAdd = 0;
	bool request = false;
	int32_t uid = 0;
	int16_t fMinDam = 0;
	int16_t fMaxDam = 0;
	int16_t lMinDam = 0;
	int16_t lMaxDam = 0;
	int16_t PLEnAc = 0;
	item_effect_type prePower = item_effect_type::Invalid;
	item_effect_type sufPower = item_effect_type::Invalid;
	int32_t vAdd1 = 0;
	int32_t vMult1 = 0;
	int32_t vAdd2 = 0;
	int32_t vMult2 = 0;
	int8_t minStr = 0;
	uint8_t minMag = 0;
	int8_t minDex = 0;
	bool statFlag = false;
	ItemSpecialEffectAm damAcFlags = ItemSpecialEffectAm::None;
	uint32_t buff = 0;

	/// Every field to its empty value; the floor animation only loses its sprites and repeat flag.
	void clear();
	/// A copy of the item; the item itself becomes empty (only its type changes).
	Item pop();

	[[nodiscard]] bool isEmpty() const { return type == ItemType::None; }
	[[nodiscard]] bool isEquipment() const;
	[[nodiscard]] bool isWeapon() const;
	[[nodiscard]] bool isArmor() const;
	[[nodiscard]] bool isGold() const { return type == ItemType::Gold; }
	[[nodiscard]] bool isHelm() const { return type == ItemType::Helm; }
	[[nodiscard]] bool isShield() const { return type == ItemType::Shield; }
	[[nodiscard]] bool isJewelry() const { return type == ItemType::Ring || type == ItemType::Amulet; }
	[[nodiscard]] bool isScroll() const { return miscId == item_misc_id::Scroll || miscId == item_misc_id::ScrollT; }
	[[nodiscard]] bool isScrollOf(SpellID wanted) const { return isScroll() && spell == wanted; }
	[[nodiscard]] bool isRune() const;
	[[nodiscard]] bool isRuneOf(SpellID wanted) const;
	/// The Spectral Elixir only once the mushroom quest is done; otherwise the base item's usable column.
	[[nodiscard]] bool isUsable() const;
	[[nodiscard]] bool keyAttributesMatch(uint32_t wantedSeed, int16_t wantedIndex, uint16_t wantedCreateInfo) const
	{
		return seed == wantedSeed && IDidx == wantedIndex && createInfo == wantedCreateInfo;
	}
	/// The display name in the current language: an identified magic or unique item's full name, else the
	/// name without affixes. Defined with the item names (item_generation/item_names.cpp).
	[[nodiscard]] StringOrView getName() const;
	[[nodiscard]] UiFlags getTextColor() const;
	[[nodiscard]] UiFlags getTextColorWithStatCheck() const;
	/// A received durability clamped to 1..`maxDur` (0 when the item has no durability).
	[[nodiscard]] int32_t clampDurability(int32_t value) const { return maxDur == 0 ? 0 : value < 1 ? 1
		    : value > maxDur                                                                        ? maxDur
		                                                                                            : value; }
	/// Recomputes a book's magic requirement and `statFlag` for the player. Defined with the player record
	/// (players/player.cpp), whose fields it reads.
	void updateRequiredStatsCacheForPlayer(const Player &player);
};

/// Copies the text into a 64-byte name field, cut on a UTF-8 character boundary.
void SetItemName(char (&field)[ItemNameSize], std::string_view text);

/// The palette index that outlines the item's sprite: 229 when checking requirements that are not met,
/// else 197 for gold and uniques, 181 for magic items, 245 for the rest.
[[nodiscard]] uint8_t ItemOutlineColor(const Item &item, bool checkRequirements);

/// The multiplayer plausibility test of an item: whether the item's creation flags and values fit a way the
/// game could have made it (always true in single player). The check is the item origin rules
/// (item_generation/item_origin.hpp), which sit above the players and install themselves with
/// `SetItemValidityCheck`; with none installed every item passes.
[[nodiscard]] bool IsItemValidForPlayer(const Player &player, const Item &item);
using ItemValidityCheck = bool (*)(const Player &player, const Item &item);
/// Installs the check; returns the previous one.
ItemValidityCheck SetItemValidityCheck(ItemValidityCheck check);

} // namespace morvellian
