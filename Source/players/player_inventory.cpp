/*
 * Keeps a player's list of carried items and the cell grid that shows where they lie in agreement,
 * and moves items and coins in and out of them, the belt and the body slots. The list has no gaps:
 * entries run from 0 to _pNumInv - 1, and a covered cell holds the entry number plus one, so 0
 * means free. Placing searches the grid, appends to the list and marks the cells; removing clears
 * the cells and renumbers what moved. Messages that carry an item read it back from the grid or
 * slot, so they follow the write.
 */
#include "players/player_inventory.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/fatal_error.hpp"
#include "engine/path_finding.hpp"
#include "items/floor_services.hpp"
#include "options/options.hpp"
#include "sound/effects.hpp"
#include "menus/menu_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/class_data.hpp"
#include "players/player_item_bonuses.hpp"

namespace morvellian {

namespace {

constexpr int InventoryCells = InventoryColumns * InventoryRows;
constexpr uint8_t ClassBarbarian = 5;

bool IsSwordOrMace(const Item &item)
{
	return item.type == ItemType::Sword || item.type == ItemType::Mace;
}

/// Marks the cells of entry n placed with its top-left cell at `cell`.
void MarkCells(Player &player, int entry, int cell, ItemCellSize size)
{
	// The sum entry + 1 keeps entry 0 apart from a free cell, and the single positive cell lets
	// RoomForGold meet an item once however many cells it covers. Entry 2 of size 2x3 at cell 0
	// puts 3 in cell 20 and -3 in cells 0, 1, 10, 11 and 21. The caller must know that the
	// rectangle lies in the grid.
	for (int y = 0; y < size.height; ++y) {
		for (int x = 0; x < size.width; ++x) {
			const bool bottomLeft = x == 0 && y == size.height - 1;
			player._pInvGrid[cell + InventoryColumns * y + x] = static_cast<int8_t>(bottomLeft ? entry + 1 : -(entry + 1));
		}
	}
}

bool SlotTakes(BodySlot slot, item_equip_type location)
{
	switch (slot) {
	case BodySlot::Head: return location == item_equip_type::Helm;
	case BodySlot::LeftRing:
	case BodySlot::RightRing: return location == item_equip_type::Ring;
	case BodySlot::Amulet: return location == item_equip_type::Amulet;
	case BodySlot::Chest: return location == item_equip_type::Armor;
	default: return false;
	}
}

} // namespace

// FixHandsAfterEquip spells out the same exception for itself, so a change to the rule has to be
// made in both places.
item_equip_type EffectiveEquipLocation(const Player &player, const Item &item)
{
	if (player._pClass == ClassBarbarian && item.loc == item_equip_type::TwoHand
	    && (item.type == ItemType::Sword || item.type == ItemType::Mace))
		return item_equip_type::OneHand;
	return item.loc;
}

ItemCellSize GetInventorySize(const Item &item)
{
	return GetItemServices().InventoryItemSize(item);
}

bool CheckItemFitsAt(const Player &player, int cell, ItemCellSize size, int replace)
{
	const int rowStart = cell <= 0 ? 0 : InventoryColumns * (cell / InventoryColumns);
	const int column = cell <= 0 ? 0 : cell % InventoryColumns;
	for (int y = 0; y < size.height; ++y) {
		const int row = rowStart + InventoryColumns * y;
		// This test stands before the grid read and keeps it in bounds: height 3 at cell 25 walks
		// rows 20 and 30, and row 40 ends it.
		if (row >= InventoryCells)
			return false;
		for (int x = 0; x < size.width; ++x) {
			// Without this an item would wrap into the next row: width 2 at cell 9 would go on to
			// cell 10.
			if (column + x >= InventoryColumns)
				return false;
			const int8_t value = player._pInvGrid[row + column + x];
			// With replace -1 the right side is 0, so any occupied cell refuses. With replace 2,
			// cells holding 3 or -3 pass as free.
			if (value != 0 && std::abs(value) != replace + 1)
				return false;
		}
	}
	return true;
}

std::optional<int> FindSlotForItem(const Player &player, ItemCellSize size, int replace)
{
	auto fits = [&](int cell) { return CheckItemFitsAt(player, cell, size, replace); };
	if (size.height == 1) {
		// One-row items try the bottom row from the left, then the columns from the right, bottom
		// up: 30 to 39, then 29, 19, 9, 28 and so on.
		for (int cell = 30; cell < 40; ++cell) {
			if (fits(cell))
				return cell;
		}
		for (int x = InventoryColumns - 1; x >= 0; --x) {
			for (const int cell : { x + 20, x + 10, x }) {
				if (fits(cell))
					return cell;
			}
		}
		return std::nullopt;
	}
	if (size.height == 2) {
		// The first column is the rightmost where the width still fits: a width of 2 tries 8, 18,
		// 28, then 7, 17, 27. Row 3 is left out because a second row under it would leave the
		// grid.
		for (int x = InventoryColumns - size.width; x >= 0; --x) {
			for (const int cell : { x, x + 10, x + 20 }) {
				if (fits(cell))
					return cell;
			}
		}
		return std::nullopt;
	}
	if (size.width == 1 && size.height == 3) {
		// Three rows fit only when they start in row 0 or 1, hence cells 0 to 19.
		for (int cell = 0; cell < 20; ++cell) {
			if (fits(cell))
				return cell;
		}
		return std::nullopt;
	}
	if (size.width == 2 && size.height == 3) {
		for (const int start : { 0, 10 }) {
			for (int cell = start; cell <= start + 8; ++cell) {
				if (fits(cell))
					return cell;
			}
		}
		return std::nullopt;
	}
	// Any other size ends here, 3x3 for example. No return follows, so the function depends on
	// FatalError not coming back.
	FatalError("Unknown item size: " + std::to_string(size.width) + "x" + std::to_string(size.height));
}

bool PlaceItemInInventory(Player &player, const Item &item, bool announce)
{
	if (player._pNumInv >= NumInvGridElem)
		return false;
	const ItemCellSize size = GetInventorySize(item);
	const std::optional<int> cell = FindSlotForItem(player, size, -1);
	if (!cell)
		return false;
	const int entry = player._pNumInv;
	player._pInventory[entry] = item;
	++player._pNumInv;
	MarkCells(player, entry, *cell, size);
	// The cells must be marked by now, since SendInventoryItemChange finds the entry through the
	// grid.
	if (announce && &player == LocalPlayer())
		SendInventoryItemChange(false, *cell);
	RecalculateScrollSpells(player);
	return true;
}

bool CanPlaceOnBelt(const Player &player, const Item &item)
{
	const ItemCellSize size = GetInventorySize(item);
	return size.width == 1 && size.height == 1 && !item.isGold() && CanPlayerUseItem(player, item) && item.isUsable();
}

bool TryPlaceItemInBelt(Player &player, const Item &item, bool place, bool announce)
{
	if (!CanPlaceOnBelt(player, item))
		return false;
	for (int slot = 0; slot < MaxBeltItems; ++slot) {
		if (!player._pBelt[slot].isEmpty())
			continue;
		// A mere question ends here, before the slot, the scroll spells or the display are
		// touched.
		if (!place)
			return true;
		player._pBelt[slot] = item;
		RecalculateScrollSpells(player);
		GetMenuServices().RedrawComponent(BeltDisplay);
		if (announce && &player == LocalPlayer())
			SendBeltItemChange(false, slot);
		return true;
	}
	return false;
}

bool CanWieldInFreeHand(const Player &player, const Item &item)
{
	if (!IsEquippable(item))
		return false;
	const item_equip_type location = EffectiveEquipLocation(player, item);
	if (location != item_equip_type::OneHand && location != item_equip_type::TwoHand)
		return false;
	const Item &left = player._pEquipment[static_cast<int>(BodySlot::LeftHand)];
	const Item &right = player._pEquipment[static_cast<int>(BodySlot::RightHand)];
	if (left.isEmpty() && right.isEmpty())
		return true;
	if (!left.isEmpty() && !right.isEmpty())
		return false;
	const Item &other = left.isEmpty() ? right : left;
	// A two-handed item on either side makes this false and rules out both pairings below. The
	// effective location is used, so a barbarian's two-handed sword counts as one-handed.
	const bool bothOneHand = location == item_equip_type::OneHand && EffectiveEquipLocation(player, other) == item_equip_type::OneHand;
	if (GetClassAttributes(player._pClass).HasFlag(PlayerClassFlag::DualWield) && bothOneHand && IsSwordOrMace(item) && IsSwordOrMace(other))
		return true;
	// Other pairs need different item classes: a weapon goes beside a shield, but two items of one
	// class are refused.
	return bothOneHand && item.itemClass != other.itemClass;
}

bool TryAutoEquip(Player &player, const Item &item, bool place, bool announce)
{
	if (!IsEquippable(item) || player._pMode > PlayerModeWalkLast)
		return false;
	for (int index = 0; index < NumBodySlots; ++index) {
		const auto slot = static_cast<BodySlot>(index);
		if (!player._pEquipment[index].isEmpty())
			continue;
		const bool hand = slot == BodySlot::LeftHand || slot == BodySlot::RightHand;
		if (hand ? !CanWieldInFreeHand(player, item) : !SlotTakes(slot, item.loc))
			continue;
		if (!place)
			return true;
		// The item must be in its slot before the recalculation below, because the totals are
		// summed from the slots.
		SetEquipment(player, slot, item, announce);
		if (const int16_t sound = GetItemServices().ItemInventorySound(item); announce && sound >= 0 && *OptionsInstance().Audio.autoEquipSound)
			PlaySfx(sound);
		// A live change (announced) shows the new equipment at once; hero creation loads the sheets later.
		RecalculatePlayerItems(player, announce);
		return true;
	}
	return false;
}

int FindInventoryItemWithId(const Player &player, int16_t itemId)
{
	// The clamp keeps the walk inside the array even when the stored count is negative or too
	// large.
	for (int i = 0; i < std::clamp(player._pNumInv, 0, NumInvGridElem); ++i) {
		if (!player._pInventory[i].isEmpty() && player._pInventory[i].IDidx == itemId)
			return i;
	}
	return -1;
}

bool HasInventoryItemWithId(const Player &player, int16_t itemId)
{
	return FindInventoryItemWithId(player, itemId) >= 0;
}

bool TakeInventoryItemWithId(Player &player, int16_t itemId)
{
	const int entry = FindInventoryItemWithId(player, itemId);
	if (entry < 0)
		return false;
	RemoveInventoryItem(player, entry, true);
	return true;
}

// Entries after the removed one drop by one, so a caller walking the list must not go on with old
// numbers; TakeGoldFromInventory starts again from 0 for this reason. An entry outside the list is
// ignored.
void RemoveInventoryItem(Player &player, int entry, bool recomputeScrolls)
{
	if (entry < 0 || entry >= player._pNumInv || entry >= NumInvGridElem)
		return;
	const int value = entry + 1;
	// The removal is announced by cell, so the cell has to be looked up while the grid still shows
	// the entry.
	if (&player == LocalPlayer()) {
		for (int cell = 0; cell < InventoryCells; ++cell) {
			if (std::abs(player._pInvGrid[cell]) == value) {
				GetMultiplayerServices().SendParam1Command(false, CmdInventoryRemoval, cell);
				break;
			}
		}
	}
	for (int8_t &cell : player._pInvGrid) {
		if (std::abs(cell) == value)
			cell = 0;
	}
	player._pInventory[entry].clear();
	--player._pNumInv;
	// The count is already lowered. With five entries, removing entry 1 leaves 4, and the loop
	// moves entries 2, 3 and 4 down to 1, 2 and 3. An entry equal to the new count was the last
	// one and needs no shift.
	if (player._pNumInv > 0 && entry != player._pNumInv) {
		for (int i = entry; i < player._pNumInv; ++i) {
			player._pInventory[i] = player._pInventory[i + 1];
			player._pInventory[i + 1].clear();
		}
		// The grid follows the shift: for entry 1 the value is 2, so 3 becomes 2 and -5 becomes
		// -4. The two signs need opposite steps.
		for (int8_t &cell : player._pInvGrid) {
			if (cell > value)
				--cell;
			else if (cell < -value)
				++cell;
		}
	}
	if (recomputeScrolls)
		RecalculateScrollSpells(player);
}

// The entry must be a valid one, as no range is tested here. At most one other entry changes its
// number, at the price of the list order.
Item TakeInventoryItemMovingLast(Player &player, int entry)
{
	Item taken = player._pInventory[entry];
	// The taken item's cells are freed before the last entry is renumbered; afterwards both would
	// carry the same number and the moved item would be wiped too.
	for (int8_t &cell : player._pInvGrid) {
		if (std::abs(cell) == entry + 1)
			cell = 0;
	}
	const int last = player._pNumInv - 1;
	if (entry != last) {
		player._pInventory[entry] = player._pInventory[last];
		// With four entries, taking entry 1 copies entry 3 into it and turns cells 4 and -4 into 2
		// and -2, which keeps the bottom-left mark.
		for (int8_t &cell : player._pInvGrid) {
			if (std::abs(cell) == last + 1)
				cell = static_cast<int8_t>(cell > 0 ? entry + 1 : -(entry + 1));
		}
	}
	player._pInventory[last].clear();
	player._pNumInv = last;
	return taken;
}

void SendInventoryItemUpdate(const Player &player, int entry)
{
	if (&player != LocalPlayer() || entry < 0 || entry >= player._pNumInv)
		return;
	// The first match in index order is the rectangle's top-left cell, the one from which
	// SetInventoryItemAt lays out an item.
	for (int cell = 0; cell < InventoryCells; ++cell) {
		if (std::abs(player._pInvGrid[cell]) == entry + 1) {
			SendInventoryItemChange(false, cell);
			return;
		}
	}
}

void SendInventoryItemChange(bool highPriority, int cell)
{
	const Player *local = LocalPlayer();
	if (local == nullptr || cell < 0 || cell >= InventoryCells)
		return;
	const int entry = std::abs(local->_pInvGrid[cell]) - 1;
	if (entry < 0 || entry >= local->_pNumInv)
		return;
	GetMultiplayerServices().SendItemCommandAt(highPriority, CmdInventoryChange, cell, 0, local->_pInventory[entry]);
}

void SendBeltItemChange(bool highPriority, int slot)
{
	const Player *local = LocalPlayer();
	if (local == nullptr || slot < 0 || slot >= MaxBeltItems)
		return;
	GetMultiplayerServices().SendItemCommandAt(highPriority, CmdBeltChange, slot, 0, local->_pBelt[slot]);
}

void SendEquipmentRemoval(bool highPriority, int32_t slot)
{
	GetMultiplayerServices().SendParam1Command(highPriority, CmdRemoveEquipment, slot);
}

void RemoveBeltItem(Player &player, int slot)
{
	if (slot < 0 || slot >= MaxBeltItems)
		return;
	if (&player == LocalPlayer())
		GetMultiplayerServices().SendParam1Command(false, CmdBeltRemoval, slot);
	// Belt slots keep their positions: a cleared one stays as a gap that TryPlaceItemInBelt may
	// fill again.
	player._pBelt[slot].clear();
	RecalculateScrollSpells(player);
	GetMenuServices().RedrawComponent(BeltDisplay);
}

int32_t CountInventoryGold(const Player &player)
{
	int32_t gold = 0;
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
		if (player._pInventory[i].isGold())
			gold += player._pInventory[i].value;
	}
	return gold;
}

Item &GetBodyItem(Player &player, BodySlot slot)
{
	return player._pEquipment[static_cast<int>(slot)];
}

bool IsEquippable(const Item &item)
{
	// The range test depends on the enum keeping the wearable locations together from OneHand to
	// Amulet.
	return !item.isEmpty() && item.loc >= item_equip_type::OneHand && item.loc <= item_equip_type::Amulet && item.statFlag;
}

bool CanFitItemInInventory(const Player &player, const Item &item)
{
	return FindSlotForItem(player, GetInventorySize(item), -1).has_value();
}

bool CanFitItemInInventoryExcept(const Player &player, const Item &item, int entry)
{
	return FindSlotForItem(player, GetInventorySize(item), entry).has_value();
}

bool AutoEquipEnabled(const Player &player, const Item &item)
{
	const GameplayOptions &options = OptionsInstance().Gameplay;
	switch (item.type) {
	case ItemType::Sword:
	case ItemType::Axe:
	case ItemType::Bow:
	case ItemType::Mace:
	case ItemType::Staff: return player._pClass != 3 && *options.autoEquipWeapons;
	case ItemType::Shield: return *options.autoEquipShields;
	case ItemType::LightArmor:
	case ItemType::MediumArmor:
	case ItemType::HeavyArmor: return *options.autoEquipArmor;
	case ItemType::Helm: return *options.autoEquipHelms;
	case ItemType::Ring:
	case ItemType::Amulet: return *options.autoEquipJewelry;
	// Kinds without an option of their own are let through; TryAutoEquip still decides whether a
	// slot takes them.
	default: return true;
	}
}

int32_t RoomForGold(const Player &player)
{
	int32_t room = 0;
	// A free cell has room for a whole pile. With a limit of 5000, two free cells and a pile of
	// 3200 give 10000 + 1800 = 11800.
	for (const int8_t cell : player._pInvGrid) {
		if (cell == 0) {
			room += GoldPileLimit;
		} else if (cell > 0) {
			// Looking at positive cells alone counts no item twice. A pile above the limit adds 0
			// rather than a negative room.
			const Item &item = player._pInventory[cell - 1];
			if (item.isGold())
				room += std::max(0, GoldPileLimit - item.value);
		}
	}
	return room;
}

bool HasInventoryItemWithIndex(const Player &player, int16_t base)
{
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
		if (!player._pInventory[i].isEmpty() && player._pInventory[i].IDidx == base)
			return true;
	}
	return false;
}

namespace {

void SetGoldGraphic(Item &gold)
{
	// The lower bound is exclusive and the upper one inclusive: 1000 gives 4, 1001 and 2499 give
	// 5, and 2500 gives 6.
	gold.curs = gold.value >= 2500 ? 6 : gold.value > 1000 ? 5
	                                                       : 4;
}

/// The cells of the search for new gold piles: the bottom row from the right, then each column from the
/// right, rows 2, 1, 0 from the bottom up.
std::array<int, InventoryCells> GoldCellOrder()
{
	std::array<int, InventoryCells> order {};
	int n = 0;
	for (int cell = 39; cell >= 30; --cell)
		order[n++] = cell;
	for (int x = InventoryColumns - 1; x >= 0; --x) {
		for (const int row : { 2, 1, 0 })
			order[n++] = row * InventoryColumns + x;
	}
	return order;
}

} // namespace

// With piles of 300 and 500 and an amount of 600, the first pile goes and leaves 300 to find; the
// second, now entry 0, shrinks to 200 and the result is 0. With an amount of 1000 both go and 200
// is returned.
int32_t TakeGoldFromInventory(Player &player, int32_t amount, bool skipFullPiles)
{
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem && amount > 0;) {
		Item &pile = player._pInventory[i];
		if (!pile.isGold() || (skipFullPiles && pile.value == GoldPileLimit)) {
			++i;
			continue;
		}
		if (amount < pile.value) {
			pile.value -= amount;
			SetGoldGraphic(pile);
			return 0;
		}
		// The pile is used up; the pass starts again from the first entry.
		amount -= pile.value;
		// The value had to be subtracted first, because the removal overwrites the entry that pile
		// refers to.
		RemoveInventoryItem(player, i, true);
		i = 0;
	}
	return amount;
}

// With a limit of 5000, 7000 coins and one pile of 4000, the pile takes 1000, then new piles of
// 5000 and 1000 are laid if two cells are free. Updating _pGold is left to the caller, as in
// AutoPlaceGold.
int32_t AddGoldToInventory(Player &player, int32_t coins, bool announce)
{
	const bool local = announce && &player == LocalPlayer();
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem && coins > 0; ++i) {
		Item &pile = player._pInventory[i];
		if (!pile.isGold() || pile.value >= GoldPileLimit)
			continue;
		const int32_t taken = std::min(coins, GoldPileLimit - pile.value);
		pile.value += taken;
		coins -= taken;
		SetGoldGraphic(pile);
		if (local)
			SendInventoryItemUpdate(player, i);
	}
	for (const int cell : GoldCellOrder()) {
		if (coins <= 0 || player._pNumInv >= NumInvGridElem)
			break;
		if (player._pInvGrid[cell] != 0)
			continue;
		Item pile;
		GetFloorServices().InitGoldItem(pile, std::min(GoldPileLimit, coins));
		if (pile.isEmpty())
			break;
		const int entry = player._pNumInv++;
		player._pInventory[entry] = pile;
		// A new pile covers one cell, which is also its bottom-left one, so the value is positive.
		player._pInvGrid[cell] = static_cast<int8_t>(entry + 1);
		if (local)
			SendInventoryItemChange(false, cell);
		coins -= pile.value;
	}
	return coins;
}

Item SplitGoldPile(Player &player, int entry, int32_t amount)
{
	if (entry < 0 || entry >= std::min<int>(player._pNumInv, NumInvGridElem))
		return {};
	Item &pile = player._pInventory[entry];
	if (!pile.isGold() || amount <= 0 || amount > pile.value)
		return {};
	// The coins are made before the pile is touched, so a failure here leaves the inventory as it
	// was.
	Item taken;
	GetFloorServices().InitGoldItem(taken, amount);
	if (taken.isEmpty())
		return {};
	if (amount == pile.value) {
		RemoveInventoryItem(player, entry, true);
	} else {
		pile.value -= amount;
		SetGoldGraphic(pile);
		SendInventoryItemUpdate(player, entry);
	}
	player._pGold = CountInventoryGold(player);
	return taken;
}

bool AutoPlaceGold(Player &player, Item &gold, bool announce)
{
	// The remainder is written back into gold, so the caller can still place it elsewhere, as
	// SplitOversizedGoldPiles does.
	gold.value = AddGoldToInventory(player, gold.value, announce);
	SetGoldGraphic(gold);
	player._pGold = CountInventoryGold(player);
	return gold.value <= 0;
}

void SendEquipmentChange(const Player &player, BodySlot slot, bool forceSpellChange)
{
	GetMultiplayerServices().SendItemCommandAt(false, CmdEquipmentChange, static_cast<int>(slot), forceSpellChange ? 1 : 0,
	    player._pEquipment[static_cast<int>(slot)]);
}

void SetEquipment(Player &player, BodySlot slot, const Item &item, bool announce)
{
	player._pEquipment[static_cast<int>(slot)] = item;
	if (announce)
		SendEquipmentChange(player, slot, false);
}

void RemoveInventoryItemAtCell(Player &player, int cell)
{
	if (cell < 0 || cell >= InventoryCells)
		return;
	const int value = std::abs(player._pInvGrid[cell]);
	if (value != 0)
		RemoveInventoryItem(player, value - 1, true);
}

bool RemoveInventoryItemWithIndex(Player &player, int16_t base)
{
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
		if (!player._pInventory[i].isEmpty() && player._pInventory[i].IDidx == base) {
			RemoveInventoryItem(player, i, true);
			return true;
		}
	}
	return false;
}

bool SetInventoryItemAt(Player &player, int cell, const Item &item)
{
	const ItemCellSize size = GetInventorySize(item);
	if (cell < 0 || cell >= InventoryCells || size.width < 1 || size.height < 1 || cell % InventoryColumns + size.width > InventoryColumns
	    || cell / InventoryColumns + size.height > InventoryRows)
		return false;
	// The first occupied cell, row by row, names the entry to replace; -1 means that the place is
	// free and a new entry is needed.
	int entry = -1;
	for (int y = 0; y < size.height && entry < 0; ++y) {
		for (int x = 0; x < size.width && entry < 0; ++x) {
			const int8_t value = player._pInvGrid[cell + InventoryColumns * y + x];
			if (value != 0)
				entry = std::abs(value) - 1;
		}
	}
	if (entry < 0) {
		if (player._pNumInv >= NumInvGridElem)
			return false;
		entry = player._pNumInv++;
	} else {
		// The old item may have covered other cells than the new one, so its number is wiped from
		// the whole grid before the new rectangle is marked.
		for (int8_t &value : player._pInvGrid) {
			if (std::abs(value) == entry + 1)
				value = 0;
		}
	}
	player._pInventory[entry] = item;
	MarkCells(player, entry, cell, size);
	RecalculatePlayerItems(player, true);
	return true;
}

void FixHandsAfterEquip(Player &player, BodySlot slot)
{
	auto twoHanded = [&](const Item &item) {
		return !item.isEmpty() && item.loc == item_equip_type::TwoHand
		    && !(player._pClass == ClassBarbarian && (item.type == ItemType::Sword || item.type == ItemType::Mace));
	};
	// The item just equipped wins: the opposite hand is emptied and the changed slot stays.
	if (slot == BodySlot::LeftHand && twoHanded(GetBodyItem(player, BodySlot::LeftHand)))
		GetBodyItem(player, BodySlot::RightHand).clear();
	else if (slot == BodySlot::RightHand && twoHanded(GetBodyItem(player, BodySlot::RightHand)))
		GetBodyItem(player, BodySlot::LeftHand).clear();
	RecalculatePlayerItems(player, true);
}

bool ApplyRemoteEquipmentRemoval(Player &player, int slot)
{
	if (slot < 0 || slot >= NumBodySlots)
		return false;
	player._pEquipment[slot].clear();
	// In death mode the totals are still worked out, but the sheets are not reloaded.
	RecalculatePlayerItems(player, player._pMode != PlayerModeDeath);
	return true;
}

bool RepackInventory(Player &player)
{
	struct Entry {
		Item item;
		ItemCellSize size;
	};
	std::vector<Entry> entries;
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i)
		entries.push_back({ player._pInventory[i], GetInventorySize(player._pInventory[i]) });
	std::vector<Item> saved;
	for (const Entry &entry : entries)
		saved.push_back(entry.item);
	// Together with saved this is the way back: saved keeps the original entry order, so the old
	// grid numbers fit it again.
	int8_t savedGrid[NumInvGridElem];
	std::copy(std::begin(player._pInvGrid), std::end(player._pInvGrid), savedGrid);
	// 2x3 comes before 1x3, then 2x2, with 1x1 last; the stable sort keeps items of one size in
	// their old order.
	std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
		if (a.size.height != b.size.height)
			return a.size.height > b.size.height;
		return a.size.width > b.size.width;
	});
	for (Item &item : player._pInventory)
		item.clear();
	player._pNumInv = 0;
	std::fill(std::begin(player._pInvGrid), std::end(player._pInvGrid), int8_t { 0 });
	for (const Entry &entry : entries) {
		// Each item takes the first cell from the top left, row by row, where it fits.
		int cell = 0;
		while (cell < InventoryCells && !CheckItemFitsAt(player, cell, entry.size, -1))
			++cell;
		if (cell < InventoryCells && player._pNumInv < NumInvGridElem) {
			const int placed = player._pNumInv++;
			player._pInventory[placed] = entry.item;
			MarkCells(player, placed, cell, entry.size);
			continue;
		}
		// One item without a place undoes the whole attempt, including the items already laid.
		for (Item &item : player._pInventory)
			item.clear();
		player._pNumInv = 0;
		for (const Item &item : saved)
			player._pInventory[player._pNumInv++] = item;
		std::copy(std::begin(savedGrid), std::end(savedGrid), player._pInvGrid);
		RecalculateScrollSpells(player);
		return false;
	}
	RecalculateScrollSpells(player);
	return true;
}

void SplitOversizedGoldPiles(Player &player)
{
	FloorServices &floor = GetFloorServices();
	const Point tile { player.position.tile.x, player.position.tile.y };
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
		Item &pile = player._pInventory[i];
		if (!pile.isGold() || pile.value <= GoldPileLimit)
			continue;
		Item excess;
		floor.InitGoldItem(excess, pile.value - GoldPileLimit);
		pile.value = GoldPileLimit;
		SetGoldGraphic(pile);
		// On a false result excess holds just the coins that did not fit, so the steps below
		// handle no coin twice.
		if (excess.isEmpty() || AutoPlaceGold(player, excess))
			continue;
		bool dropped = false;
		if (player._pHeldItem.isEmpty() || floor.ActiveFloorItemCount() < MaxFloorItems - 1) {
			const std::optional<Point> drop = FindTileByCrawl([&](Point candidate) { return floor.CanPutItemAt(candidate); }, tile, 1, 50);
			dropped = drop && floor.RespawnDeadItem(excess, *drop) >= 0;
		}
		// Coins that find no place stay in their pile rather than being lost.
		if (!dropped) {
			pile.value += excess.value;
			SetGoldGraphic(pile);
		}
	}
	// Counted again because coins may have gone to the floor or back into a pile after
	// AutoPlaceGold made its own count.
	player._pGold = CountInventoryGold(player);
}

} // namespace morvellian
