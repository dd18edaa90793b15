/*
 * Rebuilds items from their base, creation flags, seed, value and buff, and changes finished ones
 * by repair and recharge. `RecreateItem` settles the special cases first and leaves the rest to
 * `GenerateItem`, writing the buff after the generator has run. It uses the game generator and may
 * leave it moved, which `RecreateReceivedItem` undoes.
 */
#include "item_generation/item_recreation.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/item_names.hpp"
#include "item_generation/town_stock.hpp"
#include "items/floor_services.hpp"
#include "items/item_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "utils/utf8.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

constexpr uint16_t StoreBits = smithBasic | smithPremium | CreateBoy | CreateWitch | CreateHealer;

/// Sets the expansion-rules flag for the length of a rebuild.
class ExpansionRulesScope {
public:
	explicit ExpansionRulesScope(bool expansion)
	    : previous_(AshmournActive)
	{
		// Generation reads this global, for one in `ApplyItemPower`, so an item made under the
		// other rules must be rebuilt with its own setting. The destructor restores the running
		// game's setting on every return.
		AshmournActive = expansion;
	}
	~ExpansionRulesScope() { AshmournActive = previous_; }
	ExpansionRulesScope(const ExpansionRulesScope &) = delete;
	ExpansionRulesScope &operator=(const ExpansionRulesScope &) = delete;

private:
	bool previous_;
};

int UniqueChanceOf(uint16_t createInfo)
{
	// All bits of the 15 percent mark must be set, and it is tested before the 1 percent mark.
	if ((createInfo & CreateChance15) == CreateChance15)
		return 15;
	return (createInfo & CreateChance1) != 0 ? 1 : 0;
}

} // namespace

void RecreateItem(const Player &player, Item &item, int16_t base, uint16_t createInfo, uint32_t seed, int32_t value, uint32_t buff)
{
	const ExpansionRulesScope rules((buff & BuffExpansion) != 0);
	item.clear();
	// An unknown base leaves a cleared item that carries only its buff.
	if (!IsBaseItemRow(base)) {
		item.buff = buff;
		return;
	}
	if (base == IDI_GOLD) {
		SetItemBaseAttributes(item, IDI_GOLD);
		item.buff = buff;
		item.seed = seed;
		item.createInfo = createInfo;
		item.value = value;
		// The picture follows the amount: up to 1000 gives 4, 1001 to 2499 gives 5, and 2500 or
		// more gives 6.
		item.curs = value >= 2500 ? 6 : value > 1000 ? 5
		                                             : 4;
		return;
	}
	if (createInfo == 0) {
		SetItemBaseAttributes(item, base);
		item.buff = buff;
		item.seed = seed;
		return;
	}
	// A unique skips the store and useful paths even if it carries their bits.
	if ((createInfo & CreateUnique) == 0) {
		if ((createInfo & StoreBits) != 0) {
			RecreateTownItem(player, item, base, createInfo, seed);
			item.buff = buff;
			return;
		}
		if ((createInfo & CreateUseful) == CreateUseful) {
			GenerateUsefulItem(item, seed, createInfo & CreateLevelMask);
			item.buff = buff;
			return;
		}
	}
	GenerateItem(player, item, base, seed, createInfo & CreateLevelMask, UniqueChanceOf(createInfo), (createInfo & CreateOnlyGood) != 0,
	    (createInfo & CreatePregenerated) != 0, (buff >> 1) & 0xF, (createInfo & CreateUnique) == 0);
	item.buff = buff;
	GetFloorServices().SetUpItemAnimation(item);
}

void RecreateReceivedItem(const Player &player, Item &item, int16_t base, uint16_t createInfo, uint32_t seed, int32_t value, uint32_t buff)
{
	// Saved so that an arriving item does not shift the local game's random sequence.
	const uint32_t randomState = GetGameRandomState();
	RecreateItem(player, item, base, createInfo, seed, value, buff);
	SetGameRandomSeed(randomState);
}

void MakeEarItem(Item &item, uint16_t createInfo, uint32_t seed, uint8_t earByte, std::string_view heroName)
{
	SetItemBaseAttributes(item, IDI_EAR);
	if (item.isEmpty())
		return;
	char hero[ItemNameSize];
	CopyUtf8Truncated(hero, heroName, sizeof(hero));
	SetItemName(item.name, fmt::format("Ear of {:s}", hero));
	SetItemName(item.iName, hero);
	// The top two bits choose one of four pictures and the low six are the value: 0x94 gives
	// picture 21 and value 20.
	item.curs = static_cast<uint8_t>(19 + (earByte >> 6));
	item.value = earByte & 0x3F;
	item.createInfo = createInfo;
	item.seed = seed;
}

void MarkExpansionItemByName(Item &item, std::string_view storedName)
{
	if ((item.buff & BuffExpansion) != 0 || item.magical != item_quality::Magic || MultiplayerFlag)
		return;
	// The non-expansion rules are tried first, so a name possible under both leaves the item
	// unmarked. Both lengths are tried because the stored name does not say which was used.
	for (const bool shortName : { false, true }) {
		if (GetTranslatedItemNameMagical(item, false, false, shortName) == storedName)
			return;
	}
	for (const bool shortName : { false, true }) {
		if (GetTranslatedItemNameMagical(item, true, false, shortName) == storedName) {
			item.buff |= BuffExpansion;
			return;
		}
	}
}

void RepairItem(Item &item, int level)
{
	if (item.durability == item.maxDur)
		return;
	if (item.maxDur <= 0) {
		item.type = ItemType::None;
		return;
	}
	int repaired = 0;
	while (true) {
		repaired += level + GameRandomBelow(level);
		// Each round costs at least 1 point of the maximum, so the loop ends. At level 10, an item
		// at 10 of 40 that gains 15 a round has its maximum cut to 38, then 36, and ends at 36 of
		// 36.
		item.maxDur -= std::max(item.maxDur / (level + 9), 1);
		// An item worn out by the repair itself is destroyed.
		if (item.maxDur <= 0) {
			item.type = ItemType::None;
			return;
		}
		if (item.durability + repaired >= item.maxDur) {
			item.durability = std::min(item.durability + repaired, item.maxDur);
			return;
		}
	}
}

void RechargeItem(Item &item, Player &player)
{
	if (item.type != ItemType::Staff || !IsValidSpell(static_cast<int>(item.spell)) || item.charges == item.maxCharges)
		return;
	const int staffLevel = GetSpellStaffLevel(static_cast<int>(item.spell));
	if (staffLevel <= 0)
		return;
	// A level 20 player and a staff level of 5 give a step of 1 to 4.
	const int step = GameRandomBelow(player._pLevel / staffLevel) + 1;
	do {
		// Each round trades one maximum charge for a step of charges: 2 of 10 with a step of 3
		// becomes 5 of 9, then 8 of 8.
		--item.maxCharges;
		if (item.maxCharges <= 0) {
			item.maxCharges = 0;
			break;
		}
		item.charges += step;
	} while (item.charges < item.maxCharges);
	item.charges = std::min(item.charges, item.maxCharges);
	if (&player != LocalPlayer())
		return;
	// The slot is found by address, so the caller must pass the player's own item; for a copy no
	// change would be sent.
	if (&item == &player._pEquipment[static_cast<int>(BodySlot::LeftHand)]) {
		SendEquipmentChange(player, BodySlot::LeftHand, false);
	} else if (&item == &player._pEquipment[static_cast<int>(BodySlot::RightHand)]) {
		SendEquipmentChange(player, BodySlot::RightHand, false);
	} else {
		for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
			if (&item == &player._pInventory[i]) {
				SendInventoryItemUpdate(player, i);
				break;
			}
		}
	}
}

int ClampMaxDamage(const Item &item, int value)
{
	// Accepts values from the current maximum up to the minimum plus 30. With damage 5 to 10, 35
	// is kept, but 36 falls back to 10, not to the nearest limit.
	if (value < item.maxDam || value - item.minDam >= 31)
		return item.maxDam;
	return value;
}

int ClampToHit(const Item &item, int value)
{
	// Falls back to the current bonus in the same way: with 20, values from 20 to 51 are kept and
	// 52 gives 20.
	if (value > 51 || value < item.PLToHit)
		return item.PLToHit;
	return value;
}

} // namespace morvellian
