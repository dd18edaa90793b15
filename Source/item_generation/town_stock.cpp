/*
 * Fills the sellers' stocks and rebuilds single stocked items from their key. The Spawn functions
 * build tries through MakeStockItem, which gives each try its own seed, and keep a try that passes
 * their acceptance rules; createInfo then records the level and the store's bit. RecreateTownItem
 * replays the picks and rolls from that seed and level, so a changed predicate, bonus range or
 * order of draws in a Spawn function must be changed there too. The counts, PremiumLevel and
 * VazoItemLevel carry over between calls.
 */
#include "item_generation/town_stock.hpp"

#include <algorithm>

#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "items/item_data.hpp"
#include "players/player.hpp"
#include "players/player_attributes.hpp"

namespace morvellian {

ItemStock<SmithStockCapacity> SmithStock;
ItemStock<PremiumStockCapacity> PremiumStock;
ItemStock<WitchStockCapacity> WitchStock;
ItemStock<HealerStockCapacity> HealerStock;
Item VazoItem;
int32_t PremiumLevel = 1;
int32_t VazoItemLevel = 0;

namespace {

// These are row numbers of ItemTable, so rows inserted ahead of them would shift the entries they
// name. SpawnWitchStock counts upward from IdiBook1 and needs rows 114 to 117 to stay consecutive.
constexpr int16_t IdiFullHeal = 29;
constexpr int16_t IdiFullMana = 30;
constexpr int16_t IdiResurrect = 34;
constexpr int16_t IdiBook1 = 114;
constexpr int16_t IdiBook4 = 117;

// One offset per slot, added to PremiumLevel: at level 10 the classic slots are made for 9, 9, 10,
// 10, 11 and 12.
constexpr int ClassicPremiumOffsets[6] = { -1, -1, 0, 0, 1, 2 };
constexpr int ExpansionPremiumOffsets[15] = { -1, -1, -1, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3 };
/// Tries after which a stock item whose value never fits is left out; real tables fit within a handful.
constexpr int MaxStockTries = 10000;

int32_t ValueLimit()
{
	return AshmournActive ? 200000 : 140000;
}

/// Empties the record, seeds the generator with a new seed and rolls a base row the predicate picks at
/// the level; false when no row qualifies.
bool MakeStockItem(Item &item, bool weighted, const ItemPredicate &predicate, int level)
{
	item.clear();
	SetItemSeed(item);
	// The generator restarts from the item's own seed before the pick, and a caller's bonus roll
	// continues the same sequence. A draw added anywhere in between would make RecreateTownItem
	// produce a different item.
	SetGameRandomSeed(item.seed);
	const int16_t base = SelectRandomBaseItem(weighted, predicate);
	if (!IsBaseItemRow(base))
		return false;
	// The seed is put back after the roll, so the record carries the value the generator was
	// started with, whatever the roll writes there.
	const uint32_t seed = item.seed;
	RollItemAttributes(item, base, level);
	item.seed = seed;
	return true;
}

/// A fixed entry: a new seed without reseeding, the row at level 1.
void MakeFixedEntry(Item &item, int16_t base, int storeLevel)
{
	item.clear();
	const auto seed = static_cast<uint32_t>(NextGameRandom());
	if (IsBaseItemRow(base))
		RollItemAttributes(item, base, 1);
	item.seed = seed;
	// The level goes in without a store bit, so RecreateTownItem returns early for such a key.
	item.createInfo = static_cast<uint16_t>(storeLevel);
	item.statFlag = true;
}

/// The largest of the attribute's maximum and its current value, plus a fifth.
struct AttributeAllowance {
	int strength;
	int magic;
	int dexterity;
	[[nodiscard]] bool Fits(const Item &item) const
	{
		return item.minStr <= strength && item.minMag <= magic && item.minDex <= dexterity;
	}
};

AttributeAllowance AllowanceOf(const Player &player)
{
	auto allowance = [&](CharacterAttribute attribute, int current) {
		const int value = std::max(GetMaximumAttributeValue(player, attribute), current);
		// With a maximum of 60 and a current value of 75 the allowance is 75 + 15 = 90. The
		// division drops fractions, so 58 gives 69.
		return value + value / 5;
	};
	return { allowance(CharacterAttribute::Strength, player._pStrength), allowance(CharacterAttribute::Magic, player._pMagic),
		allowance(CharacterAttribute::Dexterity, player._pDexterity) };
}

bool IsBodyArmour(ItemType type)
{
	return type == ItemType::LightArmor || type == ItemType::MediumArmor || type == ItemType::HeavyArmor;
}

/// The highest identified value among the player's items of the kind (body armours are one kind).
int32_t BestOwnedValue(const Player &player, ItemType type)
{
	int32_t best = 0;
	auto consider = [&](const Item &item) {
		if (item.isEmpty())
			return;
		const bool sameKind = IsBodyArmour(type) ? IsBodyArmour(item.type) : item.type == type;
		if (sameKind)
			best = std::max(best, item.ivalue);
	};
	for (const Item &item : player._pBelt)
		consider(item);
	for (const Item &item : player._pEquipment)
		consider(item);
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i)
		consider(player._pInventory[i]);
	return best;
}

/// 4/5 of the best owned value of the item's kind; 0 for misc, gold and unknown types.
int32_t OwnedValueThreshold(const Player &player, const Item &item)
{
	const int type = static_cast<int>(item.type);
	if (item.type == ItemType::Misc || item.type == ItemType::Gold || type < 0 || type > 13)
		return 0;
	// A best value of 1001 gives 4004 / 5 = 800. With nothing of the kind owned the threshold is
	// 0.
	return 4 * BestOwnedValue(player, item.type) / 5;
}

/// Vazo's bonus by item type: the bonus roll from (level, 2 x level) with only good items and spells.
void RollVazoBonus(const Player &player, Item &item, int level)
{
	RollItemBonus(player, item, level, 2 * level, true, true);
}

// Orders the entries from first up to count by base row; equal rows keep the order they were made
// in. Entries ahead of first hold their place, which keeps fixed wares at the top.
template <int Capacity>
void SortFrom(ItemStock<Capacity> &stock, int first)
{
	if (stock.count <= first)
		return;
	std::stable_sort(stock.items.begin() + first, stock.items.begin() + stock.count, [](const Item &a, const Item &b) { return a.IDidx < b.IDidx; });
}

/// Some row the predicate takes is at most the value limit as it stands in the table (the smith's basic
/// items get nothing added).
bool AnyRowWithinLimit(const ItemPredicate &predicate, int32_t limit)
{
	// Checked once up front, so that SpawnSmithStock need not run through MaxStockTries rolls when
	// no row can fit.
	for (std::size_t i = 0; i < ItemTable.size(); ++i) {
		const ItemData &row = ItemTable[i];
		if (IsItemAvailable(static_cast<int>(i)) && row.dropRate != 0 && predicate(row) && row.value <= limit)
			return true;
	}
	return false;
}

// Lists the item types SpawnVazoItem holds back from a class during its early tries. A class
// number without a case holds nothing back.
bool IsClassUnwanted(uint8_t heroClass, ItemType type)
{
	switch (heroClass) {
	case 0:
	case 5: return type == ItemType::Bow || type == ItemType::Staff;
	case 1: return type == ItemType::Sword || type == ItemType::Axe || type == ItemType::Mace || type == ItemType::Shield || type == ItemType::Staff;
	case 2: return type == ItemType::Axe || type == ItemType::Bow || type == ItemType::Mace || type == ItemType::Staff;
	case 3: return type == ItemType::Bow || type == ItemType::Mace || type == ItemType::Shield || type == ItemType::MediumArmor;
	case 4: return type == ItemType::Axe || type == ItemType::Mace || type == ItemType::Staff;
	default: return false;
	}
}

} // namespace

int PremiumSlotCount()
{
	return AshmournActive ? 15 : 6;
}

int PremiumLevelOffsets(int slot)
{
	if (AshmournActive)
		return slot >= 0 && slot < 15 ? ExpansionPremiumOffsets[slot] : 0;
	return slot >= 0 && slot < 6 ? ClassicPremiumOffsets[slot] : 0;
}

void ResetTownStocks()
{
	// A count of 0 is enough for the smith, witch and healer, whose entries are cleared again as
	// they are made. With PremiumLevel back at 1, the next SpawnPremiumStock fills all slots and
	// then advances them to the player's level.
	SmithStock.count = PremiumStock.count = WitchStock.count = HealerStock.count = 0;
	for (Item &item : PremiumStock.items)
		item.clear();
	VazoItem.clear();
	PremiumLevel = 1;
	VazoItemLevel = 0;
}

void SpawnSmithStock(int storeLevel)
{
	// Drawn before any item reseeds the generator. The largest result, 14 + 10 = 24, equals
	// SmithStockCapacity, so the index below stays inside the array.
	const int n = AshmournActive ? GameRandomBelow(15) + 10 : GameRandomBelow(10) + 10;
	SmithStock.count = 0;
	const ItemPredicate predicate = SmithItemPredicate(0, storeLevel);
	if (!AnyRowWithinLimit(predicate, ValueLimit()))
		return;
	while (SmithStock.count < n) {
		Item &item = SmithStock.items[SmithStock.count];
		bool made = false;
		for (int tries = 0; tries < MaxStockTries && !made; ++tries)
			made = MakeStockItem(item, true, predicate, storeLevel) && item.ivalue <= ValueLimit();
		if (!made) {
			item.clear();
			break;
		}
		item.createInfo = static_cast<uint16_t>(storeLevel | smithBasic);
		item.identified = true;
		++SmithStock.count;
	}
	SortFrom(SmithStock, 0);
}

void SpawnPremiumItem(Item &slot, int level, const Player &player)
{
	const AttributeAllowance allowance = AllowanceOf(player);
	// The clamped level drives every range: 31 becomes 30, the predicate receives 7 and 30, and
	// the bonus roll 15 and 30. createInfo stores the clamped level too, so the rebuild derives
	// the same ranges.
	const int pl = std::clamp(level, 1, 30);
	const ItemPredicate predicate = PremiumItemPredicate(pl / 4, pl);
	const int maxTries = AshmournActive ? 150 : MaxStockTries;
	bool accepted = false;
	for (int tries = 1; tries <= maxTries && !accepted; ++tries) {
		if (!MakeStockItem(slot, false, predicate, pl))
			break;
		RollItemBonus(player, slot, pl / 2, pl, true, !AshmournActive);
		// Under the expansion's rules the item must also be within the player's allowance and
		// reach the owned value threshold, but the 150th try is taken whatever it is. Classic
		// rules test the value alone and leave the slot empty when every try fails.
		if (AshmournActive)
			accepted = (slot.ivalue <= 200000 && allowance.Fits(slot) && slot.ivalue >= OwnedValueThreshold(player, slot)) || tries == maxTries;
		else
			accepted = slot.ivalue <= 140000;
	}
	if (!accepted) {
		slot.clear();
		return;
	}
	slot.identified = true;
	slot.createInfo = static_cast<uint16_t>(pl | smithPremium);
	slot.statFlag = CanPlayerUseItem(player, slot);
}

void SpawnPremiumStock(const Player &player)
{
	const int slots = PremiumSlotCount();
	// Only slots beyond count are filled. An emptied slot still counts, so it is not refilled here
	// but by ReplacePremiumItem or a later shift.
	while (PremiumStock.count < slots) {
		const int slot = PremiumStock.count;
		SpawnPremiumItem(PremiumStock.items[slot], PremiumLevel + PremiumLevelOffsets(slot), player);
		++PremiumStock.count;
	}
	// One shift for each level gained: from 3 to 6 the slots move three times.
	while (PremiumLevel < player._pLevel) {
		++PremiumLevel;
		const int level = PremiumLevel;
		std::array<Item, PremiumStockCapacity> &items = PremiumStock.items;
		if (AshmournActive) {
			for (int i = 0; i < 10; ++i)
				items[i] = items[i + 3];
			// Slot 13 must be read before the next line overwrites it. The slots 10, 12 and 14 are
			// then made anew.
			items[11] = items[13];
			items[13] = items[14];
			for (const int slot : { 10, 12, 14 })
				SpawnPremiumItem(items[slot], level + PremiumLevelOffsets(slot), player);
		} else {
			// Going from level 5 to 6, the item in slot 4 was made for 5 + 1 = 6 and lands in slot
			// 2, whose offset 0 also asks for 6. Copying upward reads each source before it is
			// overwritten.
			for (int i = 0; i < 3; ++i)
				items[i] = items[i + 2];
			items[4] = items[5];
			for (const int slot : { 3, 5 })
				SpawnPremiumItem(items[slot], level + PremiumLevelOffsets(slot), player);
		}
	}
}

void ReplacePremiumItem(const Player &player, int slot)
{
	if (slot < 0 || slot >= PremiumStockCapacity)
		return;
	SpawnPremiumItem(PremiumStock.items[slot], player._pLevel + PremiumLevelOffsets(slot), player);
}

void SpawnVazoItem(int characterLevel)
{
	// Halves are compared, so an item made at level 10 (half 5) stays at level 11 and is replaced
	// at 12. An empty item is made anew at any level.
	if (VazoItemLevel >= characterLevel / 2 && !VazoItem.isEmpty())
		return;
	const Player &player = GeneratingPlayer();
	const AttributeAllowance allowance = AllowanceOf(player);
	const ItemPredicate predicate = PremiumItemPredicate(0, characterLevel);
	const int maxTries = AshmournActive ? 250 : MaxStockTries;
	bool accepted = false;
	for (int tries = 1; tries <= maxTries && !accepted; ++tries) {
		if (!MakeStockItem(VazoItem, false, predicate, characterLevel))
			break;
		RollVazoBonus(player, VazoItem, characterLevel);
		if (!AshmournActive) {
			accepted = VazoItem.ivalue <= 90000;
			continue;
		}
		const int type = static_cast<int>(VazoItem.type);
		if (VazoItem.type == ItemType::Misc || VazoItem.type == ItemType::Gold || type < 0 || type > 13)
			FatalError("Invalid item spawn");
		int32_t threshold = OwnedValueThreshold(player, VazoItem);
		// No value within the limit reaches this threshold, so unwanted types are refused for the
		// first 199 tries. From try 200 the ordinary threshold applies, and try 250 is taken
		// whatever it is.
		if (tries < 200 && player._pClass <= 5 && IsClassUnwanted(player._pClass, VazoItem.type))
			threshold = 2147483647;
		accepted = (VazoItem.ivalue <= 200000 && allowance.Fits(VazoItem) && VazoItem.ivalue >= threshold) || tries == maxTries;
	}
	if (!accepted) {
		VazoItem.clear();
		return;
	}
	VazoItem.createInfo = static_cast<uint16_t>(characterLevel | CreateBoy);
	VazoItem.identified = true;
	// Set only on success; after a failure the item is empty, so the next call tries again.
	VazoItemLevel = characterLevel / 2;
}

void SpawnHealerStock(int storeLevel)
{
	const int n = AshmournActive ? GameRandomBelow(10) + 10 : GameRandomBelow(8) + 10;
	HealerStock.count = 0;
	const int fixed = MultiplayerFlag ? 3 : 2;
	static constexpr int16_t FixedRows[3] = { IDI_HEAL, IdiFullHeal, IdiResurrect };
	const ItemPredicate predicate = HealerItemPredicate(GeneratingPlayer(), 0, storeLevel);
	for (int i = 0; i < n && i < HealerStockCapacity; ++i) {
		Item &item = HealerStock.items[i];
		if (i < fixed) {
			MakeFixedEntry(item, FixedRows[i], storeLevel);
		} else {
			if (!MakeStockItem(item, false, predicate, storeLevel)) {
				item.clear();
				break;
			}
			item.identified = true;
			item.createInfo = static_cast<uint16_t>(storeLevel | CreateHealer);
		}
		++HealerStock.count;
	}
	// Sorting starts at entry 2, so in multiplayer the third fixed entry is sorted in among the
	// rolled ones.
	SortFrom(HealerStock, 2);
}

void SpawnWitchStock(int storeLevel)
{
	const int books = AshmournActive ? GameRandomBelow(4) : 0;
	const int n = AshmournActive ? GameRandomBelow(15) + 10 : GameRandomBelow(8) + 10;
	WitchStock.count = 0;
	int booksMade = 0;
	static constexpr int16_t FixedRows[3] = { IDI_MANA, IdiFullMana, IDI_PORTAL };
	const Player &player = GeneratingPlayer();
	const ItemPredicate predicate = WitchItemPredicate(0, storeLevel);
	for (int j = 0; j < n && j < WitchStockCapacity; ++j) {
		Item &item = WitchStock.items[j];
		if (j <= 2) {
			MakeFixedEntry(item, FixedRows[j], storeLevel);
			++WitchStock.count;
			continue;
		}
		// Entries 3 to 6 map to rows 114 to 117. When the store level is too low for a row, the
		// entry becomes an ordinary item, and the next entry tries the next row.
		const int16_t bookRow = static_cast<int16_t>(IdiBook1 + j - 3);
		if (AshmournActive && j < 7 && booksMade < books && IsBaseItemRow(bookRow) && storeLevel >= ItemTable[bookRow].minMonsterLevel) {
			item.clear();
			SetItemSeed(item);
			SetGameRandomSeed(item.seed);
			// RecreateTownItem discards the same single draw before rolling these rows; the two
			// must stay in step.
			DiscardGameRandom(1);
			const uint32_t seed = item.seed;
			RollItemAttributes(item, bookRow, storeLevel);
			item.seed = seed;
			item.identified = true;
			item.createInfo = static_cast<uint16_t>(storeLevel | CreateWitch);
			++booksMade;
			++WitchStock.count;
			continue;
		}
		bool made = false;
		for (int tries = 0; tries < MaxStockTries && !made; ++tries) {
			if (!MakeStockItem(item, false, predicate, storeLevel))
				break;
			// The draw is made for staffs too, although they get a bonus anyway, because the
			// rebuild also draws first. A result of 0 to 5 matches its test for less than 6.
			const int r = std::max(0, GameRandomBelow(100));
			if (r <= 5 || item.miscId == item_misc_id::Staff)
				RollItemBonus(player, item, storeLevel, 2 * storeLevel, true, true);
			made = item.ivalue <= ValueLimit();
		}
		if (!made) {
			item.clear();
			break;
		}
		item.createInfo = static_cast<uint16_t>(storeLevel | CreateWitch);
		item.identified = true;
		++WitchStock.count;
	}
	SortFrom(WitchStock, 3);
}

void RecreateTownItem(const Player &player, Item &item, int16_t base, uint16_t createInfo, uint32_t seed)
{
	const int level = createInfo & CreateLevelMask;
	uint16_t store = 0;
	// The first bit found in this order decides the store.
	for (const uint16_t bit : { smithBasic, smithPremium, CreateBoy, CreateWitch, CreateHealer }) {
		if ((createInfo & bit) != 0) {
			store = bit;
			break;
		}
	}
	if (store == 0)
		return;
	// One try is enough here, because the stored seed is that of the accepted try and not of the
	// misses before it.
	auto rollChosen = [&](bool weighted, const ItemPredicate &predicate) {
		SetGameRandomSeed(seed);
		const int16_t chosen = SelectRandomBaseItem(weighted, predicate);
		if (!IsBaseItemRow(chosen)) {
			item.clear();
			return false;
		}
		RollItemAttributes(item, chosen, level);
		return true;
	};
	switch (store) {
	case smithBasic: rollChosen(true, SmithItemPredicate(0, level)); break;
	case smithPremium:
		// For level 8 the predicate gets 2 and 8 and the bonus roll 4 and 8, as in
		// SpawnPremiumItem.
		if (rollChosen(false, PremiumItemPredicate(level / 4, level)))
			RollItemBonus(player, item, level / 2, level, true, !AshmournActive);
		break;
	case CreateBoy:
		if (rollChosen(false, PremiumItemPredicate(0, level)))
			RollItemBonus(player, item, level, 2 * level, true, true);
		break;
	case CreateWitch:
		// The base argument matters only for the fixed rows and the books; other rows are picked
		// again from the seed.
		if (base == IDI_MANA || base == IDI_PORTAL || base == IdiFullMana) {
			RollItemAttributes(item, base, level);
		} else if (AshmournActive && base >= IdiBook1 && base <= IdiBook4) {
			SetGameRandomSeed(seed);
			DiscardGameRandom(1);
			RollItemAttributes(item, base, level);
		} else if (rollChosen(false, WitchItemPredicate(0, level))) {
			if (GameRandomBelow(100) < 6 || item.miscId == item_misc_id::Staff)
				RollItemBonus(player, item, level, 2 * level, true, true);
		}
		break;
	case CreateHealer:
		if (base == IDI_HEAL || base == IdiFullHeal || base == IdiResurrect)
			RollItemAttributes(item, base, level);
		else
			rollChosen(false, HealerItemPredicate(player, 0, level));
		break;
	default: break;
	}
	// A failed pick leaves the record empty, and it then gets no key.
	if (item.isEmpty())
		return;
	item.seed = seed;
	item.identified = true;
	item.createInfo = static_cast<uint16_t>(level | store);
}

} // namespace morvellian
