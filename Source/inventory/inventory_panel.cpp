/*
 * Turns clicks and pointer positions over the inventory panel and the belt into item moves between
 * the hand, the body, the grid, the belt and the stash. A click is mapped by FindPasteSlot to one
 * slot number; with an item in hand PasteHeldItem puts it there, with an empty hand PickUpFromSlot
 * takes or moves what lies there. The moves share the held item, the entry list with its count,
 * the cell grid that points into that list, and the gold total, which must change together. The
 * hover code stores the location that later clicks read for selling and for the stash.
 */
#include "inventory/inventory_panel.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "floor/floor_items.hpp"
#include "inventory/inventory_grid.hpp"
#include "item_generation/item_info.hpp"
#include "render/ui_canvas.hpp"
#include "items/item_services.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "menus/menu_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/class_data.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_modes.hpp"
#include "sound/effects.hpp"
#include "stash/stash.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

constexpr int InventoryCellPixels = 29;
constexpr int16_t SoundGrabItem = 38;

// Pixel rectangles relative to the inventory panel's top-left corner. The order must match the
// values of BodySlot, since the index found here is cast straight to that type.
constexpr Rectangle EquipmentSlotRects[NumBodySlots] = {
	{ 132, 2, 58, 59 },   // head
	{ 47, 177, 28, 29 },  // left ring
	{ 248, 177, 28, 29 }, // right ring
	{ 205, 32, 28, 29 },  // amulet
	{ 17, 75, 58, 86 },   // left hand
	{ 248, 75, 58, 87 },  // right hand
	{ 132, 75, 58, 87 },  // body
};

/// The location a body slot wants for an item of effective location `location` (hand slots: the item's own
/// hand count).
item_equip_type WantedBodyLocation(int slot, item_equip_type location)
{
	switch (static_cast<BodySlot>(slot)) {
	case BodySlot::Head: return item_equip_type::Helm;
	case BodySlot::LeftRing:
	case BodySlot::RightRing: return item_equip_type::Ring;
	case BodySlot::Amulet: return item_equip_type::Amulet;
	case BodySlot::Chest: return item_equip_type::Armor;
	case BodySlot::LeftHand:
	case BodySlot::RightHand: return location == item_equip_type::TwoHand ? item_equip_type::TwoHand : item_equip_type::OneHand;
	}
	return item_equip_type::None;
}

/// A body item an equip takes off on the way. In a host-authoritative game it is not sent: the authority
/// carries out the equip that follows by these same rules and so takes it off too, where a removal heard
/// first would put it into a hand that still holds the item being equipped.
void AnnounceRemoval(Player &player, BodySlot slot)
{
	MultiplayerServices &net = GetMultiplayerServices();
	if (&player == LocalPlayer() && !net.IsAsyncNetActive())
		SendEquipmentRemoval(false, static_cast<int32_t>(slot));
}

/// A two-handed item into the left hand. With both hands full, the shield in the right hand (else the
/// left hand's item) goes into the inventory first; without room nothing moves (false). The other hand's
/// item becomes the held item.
bool PasteTwoHanded(Player &player, bool announce)
{
	// These are references into the equipment, so each pop or clear below changes what the later
	// isEmpty tests see.
	Item &left = GetBodyItem(player, BodySlot::LeftHand);
	Item &right = GetBodyItem(player, BodySlot::RightHand);
	if (!left.isEmpty() && !right.isEmpty()) {
		const bool rightGoes = right.type == ItemType::Shield;
		Item &making = rightGoes ? right : left;
		if (!PlaceItemInInventory(player, making, false))
			return false;
		// The inventory has its copy by now; without this clear the item would exist twice.
		making.clear();
		if (rightGoes)
			AnnounceRemoval(player, BodySlot::RightHand);
	}
	Item previous;
	// After the step above at most one hand is full. If the left item went to the inventory, the
	// right one is still there and comes into the hand here.
	if (right.isEmpty()) {
		previous = left.pop();
	} else {
		previous = right.pop();
		// Nothing is equipped into the right hand afterwards, so its emptying needs its own
		// message; the left hand is covered by the SetEquipment that follows.
		AnnounceRemoval(player, BodySlot::RightHand);
	}
	// The held item has to be equipped before the next line overwrites it with the replaced one.
	SetEquipment(player, BodySlot::LeftHand, player._pHeldItem, announce);
	player._pHeldItem = previous;
	return true;
}

/// Marks the cells of entry `entry` for an item of the size at the top-left cell: the bottom-left cell
/// holds the entry's number, the others its negation.
void MarkEntryCells(Player &player, int entry, int cell, ItemCellSize size)
{
	const int column = cell % InventoryGridColumns;
	const int row = cell / InventoryGridColumns;
	// Zero means a free cell, so entries are stored one higher than their index.
	const int number = entry + 1;
	// In a ten-column grid, entry 4 of size 2x3 at cell 12 has column 2 and row 1, so the anchor
	// is (1 + 3 - 1) * 10 + 2 = 32. Cell 32 gets 5, the other five cells get -5.
	const int anchor = (row + size.height - 1) * InventoryGridColumns + column;
	for (int y = row; y < row + size.height; ++y) {
		for (int x = column; x < column + size.width; ++x) {
			const int index = y * InventoryGridColumns + x;
			player._pInvGrid[index] = static_cast<int8_t>(index == anchor ? number : -number);
		}
	}
}

// Frees the anchor and the negative cells alike, which is why the absolute value is compared.
void ClearEntryCells(Player &player, int entry)
{
	for (int8_t &cell : player._pInvGrid) {
		if (std::abs(cell) == entry + 1)
			cell = 0;
	}
}

/// Tells the other machines about the local player's inventory entry put down at the top-left cell.
void AnnounceEntryAt(const Player &player, int cell)
{
	if (&player == LocalPlayer())
		SendInventoryItemChange(false, cell);
}

/// The held item becomes a new entry at the top-left cell; the hand is emptied.
bool AppendHeld(Player &player, int cell, ItemCellSize size)
{
	if (player._pNumInv >= NumInvGridElem)
		return false;
	// The new entry goes at the end of the list, so the entries in front of it keep their indexes
	// and their cells stay valid.
	const int entry = player._pNumInv++;
	player._pInventory[entry] = player._pHeldItem.pop();
	MarkEntryCells(player, entry, cell, size);
	AnnounceEntryAt(player, cell);
	return true;
}

/// The held item and entry `entry` change places; the held item takes the entry's index and the cells of
/// its own rectangle.
void SwapHeldWithEntry(Player &player, int entry, int cell, ItemCellSize size)
{
	std::swap(player._pInventory[entry], player._pHeldItem);
	// A pile that came out of the inventory no longer belongs in the total, so the total is
	// counted afresh.
	if (player._pHeldItem.isGold())
		player._pGold = CountInventoryGold(player);
	// The old cells are cleared before the new ones are marked: both items use the same entry
	// number, and the other order would wipe the new marks too.
	ClearEntryCells(player, entry);
	MarkEntryCells(player, entry, cell, size);
	AnnounceEntryAt(player, cell);
}

/// A belt slot's rectangle relative to the main panel (slot 0..7).
Rectangle BeltSlotRect(int belt)
{
	return { 205 + InventoryCellPixels * belt, 5, InventoryCellPixels, InventoryCellPixels };
}

/// The pointer relative to the main panel's top-left corner.
Point MainPanelPoint()
{
	const Rectangle &panel = MainPanelRect();
	return { MousePosition.x - panel.x, MousePosition.y - panel.y };
}

void PlayInventorySound(const Item &item)
{
	if (const int16_t sound = GetItemServices().ItemInventorySound(item); sound >= 0)
		PlaySfx(sound);
}

/// The automatic move of inventory entry `entry` onto the body. The body slot it replaces (by its kind and
/// the hand rule) is emptied into the hand first when that item will fit into the inventory afterwards;
/// with both hands full a two-handed item first moves the right hand's item (else the left's) into the
/// inventory. After the equip the replaced item goes into the inventory when it fits, else stays held.
bool AutoEquipFromInventory(Player &player, int entry, HeroSpeech &failure, int16_t &sound, bool local)
{
	// A copy, because the entry is taken out of the list further down while the item is still
	// needed for its sound.
	const Item item = player._pInventory[entry];
	const item_equip_type location = EffectiveEquipLocation(player, item);
	Item &left = GetBodyItem(player, BodySlot::LeftHand);
	Item &right = GetBodyItem(player, BodySlot::RightHand);
	std::optional<BodySlot> freed;
	switch (location) {
	case item_equip_type::Armor: freed = BodySlot::Chest; break;
	case item_equip_type::Helm: freed = BodySlot::Head; break;
	case item_equip_type::Amulet: freed = BodySlot::Amulet; break;
	case item_equip_type::OneHand:
		// A one-handed item replaces the left item if that is of the same class or needs both
		// hands, else a right item of the same class. A sword with a shield on the left and
		// nothing on the right frees no slot.
		if (!left.isEmpty() && (left.itemClass == item.itemClass || EffectiveEquipLocation(player, left) == item_equip_type::TwoHand))
			freed = BodySlot::LeftHand;
		else if (!right.isEmpty() && right.itemClass == item.itemClass)
			freed = BodySlot::RightHand;
		break;
	case item_equip_type::TwoHand:
		if (right.isEmpty()) {
			freed = BodySlot::LeftHand;
		} else if (left.isEmpty()) {
			freed = BodySlot::RightHand;
		} else {
			// Both hands are full: one item goes into the inventory now, and the other becomes the
			// slot that is freed later. The right hand's item is tried first.
			BodySlot moved = BodySlot::RightHand;
			if (PlaceItemInInventory(player, right, false)) {
				right.clear();
				freed = BodySlot::LeftHand;
			} else if (PlaceItemInInventory(player, left, false)) {
				left.clear();
				moved = BodySlot::LeftHand;
				freed = BodySlot::RightHand;
			}
			// The second item must fit as well, counting the cells of the entry being equipped as
			// free. If it doesn't, the first move is undone; this relies on the item just placed
			// being the last entry.
			if (freed && !CanFitItemInInventoryExcept(player, GetBodyItem(player, *freed), entry)) {
				GetBodyItem(player, moved) = TakeInventoryItemMovingLast(player, player._pNumInv - 1);
				freed.reset();
			} else if (freed) {
				// Sent only once the move is settled, so an undone move is never announced.
				AnnounceRemoval(player, moved);
			}
		}
		break;
	default: break;
	}
	// Rings keep the failure line the caller set, as no slot is freed for them.
	if (location != item_equip_type::Ring)
		failure = HeroSpeech::IHaveNoRoom;
	Item &held = player._pHeldItem;
	// The worn item comes off only if it will fit once the entry has left. Otherwise it stays on
	// and the slot is still occupied when the equip is tried.
	if (freed && !GetBodyItem(player, *freed).isEmpty() && CanFitItemInInventoryExcept(player, GetBodyItem(player, *freed), entry))
		held = GetBodyItem(player, *freed).pop();
	if (TryAutoEquip(player, item, true, local)) {
		sound = GetItemServices().ItemInventorySound(item);
		// The index is still right here, because items placed since the start were added behind
		// it. Taking the entry before placing the replaced item gives that item the freed cells.
		TakeInventoryItemMovingLast(player, entry);
		if (!held.isEmpty() && PlaceItemInInventory(player, held, false))
			held.clear();
		return true;
	}
	// The equip was refused, so the item taken off goes back to its slot and the hand is empty
	// again.
	if (!held.isEmpty() && freed)
		GetBodyItem(player, *freed) = held.pop();
	return false;
}

/// The one inventory entry under the rectangle at the top-left cell: -1 none, -2 a rectangle that leaves
/// the grid or covers more than one entry.
int EntryUnder(const Player &player, int cell, ItemCellSize size)
{
	const int column = cell % InventoryGridColumns;
	const int row = cell / InventoryGridColumns;
	// Checked before the loop, as the index of a column past the edge would land in the next row.
	if (column + size.width > InventoryGridColumns || row + size.height > InventoryGridRows)
		return -2;
	int covered = -1;
	for (int y = row; y < row + size.height; ++y) {
		for (int x = column; x < column + size.width; ++x) {
			const int value = std::abs(player._pInvGrid[y * InventoryGridColumns + x]);
			if (value == 0)
				continue;
			// Several cells of one entry are fine; a second entry is not, since only one item can
			// come into the hand in exchange. Cells holding 5 and -5 both mean entry 4.
			if (covered != -1 && covered != value - 1)
				return -2;
			covered = value - 1;
		}
	}
	return covered;
}

// The right and bottom edges are outside, so neighbouring cells never both claim a point.
bool PointInRect(Point point, const Rectangle &rect)
{
	return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y && point.y < rect.y + rect.height;
}

} // namespace

// Returns one number for all three areas: body slots first, then grid cells from NumBodySlots on,
// then belt slots from InventoryPanelSlots on, and -1 for none. For a grid cell it is the top-left
// cell of the item's rectangle, not the cell under the pointer. Body and belt slots are found by
// the pointer alone, whatever the item's size.
int FindPasteSlot(Point point, ItemCellSize size, Point beltPoint)
{
	for (int slot = 0; slot < NumBodySlots; ++slot) {
		if (PointInRect(point, InventorySlotRect(slot)))
			return slot;
	}
	for (int cell = 0; cell < NumInvGridElem; ++cell) {
		const Rectangle rect = InventorySlotRect(NumBodySlots + cell);
		if (!PointInRect(point, rect))
			continue;
		// The area that best covers the pointer: an even size leans towards the half the pointer is in.
		int columnOffset = (size.width - 1) / 2;
		// Adding 14 keeps the point inside a 29-pixel cell only from offsets 0 to 14, its left
		// half. There a width of 2 gets offset 1 and reaches to the left; in the right half it
		// gets 0 and reaches to the right. A width of 3 is centred with offset 1.
		if (size.width % 2 == 0 && PointInRect({ point.x + 14, point.y }, rect))
			++columnOffset;
		int rowOffset = (size.height - 1) / 2;
		if (size.height % 2 == 0 && PointInRect({ point.x, point.y + 14 }, rect))
			++rowOffset;
		// Keeps the rectangle inside the grid: with four rows, an item 3 high pointed at row 3
		// would start at row 2 and is moved up to row 1. The inner maximum keeps the upper bound
		// from going negative, which std::clamp does not allow.
		const int row = std::clamp(cell / InventoryGridColumns - rowOffset, 0, std::max(0, InventoryGridRows - size.height));
		const int column = std::clamp(cell % InventoryGridColumns - columnOffset, 0, std::max(0, InventoryGridColumns - size.width));
		return NumBodySlots + row * InventoryGridColumns + column;
	}
	for (int belt = 0; belt < MaxBeltItems; ++belt) {
		if (PointInRect(beltPoint, BeltSlotRect(belt)))
			return InventoryPanelSlots + belt;
	}
	return -1;
}

// Puts the held one-handed item into the clicked hand, or into the other one if the two items may
// not be worn together; what it replaces becomes the held item. Clicking the right hand with a
// sword while the left holds a sword exchanges the two swords for a class without dual wielding,
// and the right hand is left alone.
void PlaceInHandSlot(Player &player, BodySlot hand, bool announce)
{
	const BodySlot otherSlot = hand == BodySlot::LeftHand ? BodySlot::RightHand : BodySlot::LeftHand;
	Item &other = GetBodyItem(player, otherSlot);
	const bool dualWield = GetClassAttributes(player._pClass).HasFlag(PlayerClassFlag::DualWield);
	const bool besideOther = other.isEmpty() || other.itemClass != player._pHeldItem.itemClass
	    || (dualWield && other.itemClass == item_class::Weapon && player._pHeldItem.itemClass == item_class::Weapon);
	const BodySlot target = besideOther ? hand : otherSlot;
	Item previous;
	// A two-handed item has to come off whichever hand is the target. The target hand's own item
	// is not taken in this case, so the code counts on the hand beside a two-handed item being
	// empty.
	if (!other.isEmpty() && EffectiveEquipLocation(player, other) == item_equip_type::TwoHand) {
		previous = other.pop();
		AnnounceRemoval(player, otherSlot);
	} else {
		previous = GetBodyItem(player, target).pop();
	}
	SetEquipment(player, target, player._pHeldItem, announce);
	player._pHeldItem = previous;
}

// Tells whether EquipHeldItem may be called for the slot; nothing is changed.
bool CanEquipHeldItemAt(const Player &player, int slot)
{
	const Item &held = player._pHeldItem;
	if (slot < 0 || slot >= NumBodySlots || held.isEmpty() || !IsEquippable(held))
		return false;
	const item_equip_type location = EffectiveEquipLocation(player, held);
	// Both one-handed and two-handed items pass for a hand slot, because the wanted location
	// follows the item's own. A helm there gets OneHand as the wanted location and is refused.
	return location == WantedBodyLocation(slot, location) && CanPlayerUseItem(player, held);
}

// Equips without checking, so the caller must have made sure that the slot is a body slot and that
// the item belongs there and can be used. Returns false only when a two-handed item finds no room
// for the item it displaces.
bool EquipHeldItem(Player &player, int slot, bool announce)
{
	Item &held = player._pHeldItem;
	const auto body = static_cast<BodySlot>(slot);
	const item_equip_type wanted = WantedBodyLocation(slot, EffectiveEquipLocation(player, held));
	if (wanted == item_equip_type::OneHand) {
		PlaceInHandSlot(player, body, announce);
		return true;
	}
	if (wanted == item_equip_type::TwoHand)
		return PasteTwoHanded(player, announce);
	Item previous = GetBodyItem(player, body).pop();
	SetEquipment(player, body, held, announce);
	held = previous;
	return true;
}

// Puts the held item at the top-left cell and keeps the entry list, the grid and the gold total in
// step. It returns false, with nothing changed, when the cell is out of range, the hand is empty,
// the list is full or the rectangle is not acceptable.
bool PlaceHeldAt(Player &player, int cell, ItemCellSize size)
{
	if (cell < 0 || cell >= NumInvGridElem || player._pHeldItem.isEmpty())
		return false;
	Item &held = player._pHeldItem;
	if (held.isGold()) {
		const int8_t value = player._pInvGrid[cell];
		if (value == 0) {
			// Read first, because AppendHeld empties the hand.
			const int32_t coins = held.value;
			if (!AppendHeld(player, cell, { 1, 1 }))
				return false;
			player._pGold += coins;
			return true;
		}
		const int entry = std::abs(value) - 1;
		if (entry >= player._pNumInv)
			return false;
		Item &pile = player._pInventory[entry];
		// Only the positive anchor cell of a pile takes coins.
		if (value > 0 && pile.isGold()) {
			// If the limit were 5000, a pile of 4800 and 500 coins in hand would move 200 and
			// leave 300 held. The inner maximum keeps a pile above the limit from giving coins
			// back.
			const int32_t moved = std::min(held.value, std::max(0, GoldPileLimit - pile.value));
			pile.value += moved;
			SetGoldItemCursor(pile);
			// Only the moved coins count; those left in the hand are not part of the inventory's
			// total.
			player._pGold += moved;
			held.value -= moved;
			if (held.value <= 0)
				held.clear();
			else
				SetGoldItemCursor(held);
			AnnounceEntryAt(player, cell);
			return true;
		}
		// The incoming coins are added before the swap, while the held item is still the gold. If
		// gold comes out in exchange, the swap counts the total anew.
		player._pGold += held.value;
		SwapHeldWithEntry(player, entry, cell, GetInventorySize(held));
		return true;
	}
	const int covered = EntryUnder(player, cell, size);
	if (covered == -1)
		return AppendHeld(player, cell, size);
	// Refuses -2 from EntryUnder, and a cell that names an entry beyond the list.
	if (covered < 0 || covered >= player._pNumInv)
		return false;
	SwapHeldWithEntry(player, covered, cell, size);
	return true;
}

// Works out, without changing anything, what PlaceHeldAt would leave in the hand: an empty item,
// the rest of a pile or the exchanged entry, and no value where the place is refused.
// PasteHeldItem reports this result before it makes the move, so the two methods must follow the
// same rules.
std::optional<Item> HeldAfterPlacing(const Player &player, int cell, ItemCellSize size)
{
	if (cell < 0 || cell >= NumInvGridElem || player._pHeldItem.isEmpty())
		return std::nullopt;
	const Item &held = player._pHeldItem;
	int entry;
	if (held.isGold()) {
		const int8_t value = player._pInvGrid[cell];
		if (value == 0)
			return Item {};
		entry = std::abs(value) - 1;
		if (entry < player._pNumInv && value > 0 && player._pInventory[entry].isGold()) {
			// The same sum as in PlaceHeldAt, done on a copy; a pile that fits completely leaves
			// an empty hand.
			Item rest = held;
			rest.value -= std::min(held.value, std::max(0, GoldPileLimit - player._pInventory[entry].value));
			return rest.value > 0 ? rest : Item {};
		}
	} else {
		entry = EntryUnder(player, cell, size);
		if (entry == -1)
			return Item {};
	}
	if (entry < 0 || entry >= player._pNumInv)
		return std::nullopt;
	return player._pInventory[entry];
}

// Covers body slots and grid cells, not the belt, relative to the panel's corner. With ten
// columns, slot 20 is cell 13, in column 3 and row 1, so it starts at x = 17 + 87 = 104 and y =
// 222 + 29 = 251. Any other slot gets an empty rectangle.
Rectangle InventorySlotRect(int slot)
{
	if (slot < 0 || slot >= InventoryPanelSlots)
		return {};
	if (slot < NumBodySlots)
		return EquipmentSlotRects[slot];
	const int cell = slot - NumBodySlots;
	return { 17 + InventoryCellPixels * (cell % InventoryGridColumns), 222 + InventoryCellPixels * (cell / InventoryGridColumns), InventoryCellPixels,
		InventoryCellPixels };
}

int InventorySlotAtPanelPoint(Point point)
{
	for (int slot = 0; slot < InventoryPanelSlots; ++slot) {
		if (PointInRect(point, InventorySlotRect(slot)))
			return slot;
	}
	return -1;
}

// Returns the panel slot under the mouse pointer, and -1 if the inventory is closed or no slot is
// there. It shows no text and ignores the belt.
int PrintGoldOrRepairInfo()
{
	if (!OpenPanels.InventoryOpen)
		return -1;
	const Point origin = SidePanelOrigin(SidePanel::Inventory);
	return InventorySlotAtPanelPoint({ MousePosition.x - origin.x, MousePosition.y - origin.y });
}

// Puts the held item where the pointer is and takes what lay there into the hand. For the local
// player, a belt or grid move is offered to QueueAuthorityInput first and dropped if that returns
// false, so the check has to come before any change.
void PasteHeldItem(Player &player, Point point, Point beltPoint)
{
	Item &held = player._pHeldItem;
	if (held.isEmpty())
		return;
	const ItemCellSize size = GetInventorySize(held);
	const int slot = FindPasteSlot(point, size, beltPoint);
	if (slot < 0)
		return;
	const bool local = &player == LocalPlayer();
	ItemServices &items = GetItemServices();
	if (slot >= InventoryPanelSlots) {
		if (!CanPlaceOnBelt(player, held))
			return;
		const int belt = slot - InventoryPanelSlots;
		// Passes the item given up and the one that will come back, both as they are before the
		// swap.
		if (local && !items.QueueAuthorityInput(held, player._pBelt[belt], 0))
			return;
		// The sound must be picked before the move, since `held` is a reference and names the
		// other item afterwards.
		if (local)
			PlayInventorySound(held);
		std::swap(player._pBelt[belt], held);
		if (held.isGold())
			player._pGold = CountInventoryGold(player);
		if (local)
			SendBeltItemChange(false, belt);
		GetMenuServices().RedrawComponent(BeltDisplay);
	} else if (slot >= NumBodySlots) {
		if (local) {
			const std::optional<Item> after = HeldAfterPlacing(player, slot - NumBodySlots, size);
			// Without a predicted result nothing is queued, and PlaceHeldAt below then refuses the
			// place itself.
			if (after && !items.QueueAuthorityInput(held, *after, 0))
				return;
			PlayInventorySound(held);
		}
		if (!PlaceHeldAt(player, slot - NumBodySlots, size))
			return;
	} else {
		const item_equip_type location = EffectiveEquipLocation(player, held);
		// Tested apart from the usability check below, because a wrong slot is ignored silently
		// while an unusable item makes the hero speak.
		if (location != WantedBodyLocation(slot, location))
			return;
		if (!CanPlayerUseItem(player, held)) {
			PlayerSpeak(player, HeroSpeech::ICantUseThisYet);
			return;
		}
		// Changing worn items is allowed only in modes up to PlayerModeWalkLast; belt and grid
		// moves have no such limit.
		if (player._pMode > PlayerModeWalkLast)
			return;
		if (local)
			PlayInventorySound(held);
		(void)EquipHeldItem(player, slot, local);
	}
	// From here on `held` is whatever came out of the slot, or empty, and the cursor is set to
	// match it.
	RecalculatePlayerItems(player, true);
	if (local)
		items.SetCursorForItem(held);
}

// Takes the item under the pointer into the hand, or with `automatic` moves it on: body and belt
// items into the inventory, inventory items to the belt or the body. The hand must be empty on
// entry, because its content is cleared once a slot is found; both callers here see to that.
void PickUpFromSlot(Player &player, Point point, Point beltPoint, bool automatic, bool secondModifier)
{
	if (player._pMode > PlayerModeWalkLast)
		return;
	OpenPanels.goldDrop = false;
	// A size of 1x1 gives no offset, so the result is exactly the cell under the pointer.
	const int slot = FindPasteSlot(point, { 1, 1 }, beltPoint);
	if (slot < 0)
		return;
	const bool local = &player == LocalPlayer();
	Item &held = player._pHeldItem;
	held.clear();
	// `attempted` marks an automatic move of an existing item; only then does the end of the
	// method play a sound or let the hero say why it failed.
	bool attempted = false;
	bool succeeded = false;
	int16_t sound = -1;
	HeroSpeech failure = HeroSpeech::ICantDoThat;
	if (slot < NumBodySlots) {
		const auto body = static_cast<BodySlot>(slot);
		Item &item = GetBodyItem(player, body);
		if (item.isEmpty())
			return;
		if (!automatic) {
			held = item;
			RemoveEquipment(player, body, false);
		} else {
			attempted = true;
			// The other machines (and the authority, which carries the move out) hear where it went.
			if (PlaceItemInInventory(player, item, local)) {
				succeeded = true;
				// `item` refers to the slot itself, so the sound is looked up before the slot is
				// emptied.
				sound = GetItemServices().ItemInventorySound(item);
				RemoveEquipment(player, body, false);
			} else {
				failure = HeroSpeech::IHaveNoRoom;
			}
		}
	} else if (slot < InventoryPanelSlots) {
		const int number = std::abs(player._pInvGrid[slot - NumBodySlots]);
		// Skips a free cell and a number beyond the list, which would index an unused entry.
		if (number == 0 || number > player._pNumInv)
			return;
		const int entry = number - 1;
		const Item &item = player._pInventory[entry];
		ItemServices &items = GetItemServices();
		// A manual click with the second modifier sells if the visual store is open and takes the
		// item; otherwise the item is picked up and dropped at the end.
		if (!automatic && secondModifier && items.IsVisualStoreOpen() && items.CanSellToVisualStore(item)) {
			items.SellInventoryItemToVisualStore(entry);
			return;
		}
		if (!automatic) {
			held = TakeInventoryItemMovingLast(player, entry);
		} else {
			attempted = true;
			// The belt comes before the body, and an item that suits neither keeps the general
			// failure line.
			if (CanPlaceOnBelt(player, item)) {
				if (TryPlaceItemInBelt(player, item, true, local)) {
					TakeInventoryItemMovingLast(player, entry);
					succeeded = true;
					sound = SoundGrabItem;
				} else {
					failure = HeroSpeech::IHaveNoRoom;
				}
			} else if (IsEquippable(item)) {
				succeeded = AutoEquipFromInventory(player, entry, failure, sound, local);
			}
		}
	} else {
		const int belt = slot - InventoryPanelSlots;
		const Item &item = player._pBelt[belt];
		if (item.isEmpty())
			return;
		if (!automatic) {
			held = item;
			RemoveBeltItem(player, belt);
		} else {
			attempted = true;
			if (PlaceItemInInventory(player, item, local)) {
				RemoveBeltItem(player, belt);
				succeeded = true;
				sound = SoundGrabItem;
			} else {
				failure = HeroSpeech::IHaveNoRoom;
			}
		}
	}
	// An automatic equip may leave the replaced item in the hand when the inventory has no room
	// for it. It then skips this block and is treated like an item picked up by hand.
	if (held.isEmpty()) {
		if (!automatic)
			return;
		if (succeeded)
			RecalculatePlayerItems(player, true);
		if (local && attempted) {
			if (!succeeded)
				PlayerSpeakIfSilent(player, failure);
			else if (sound >= 0)
				PlaySfx(sound);
		}
		return;
	}
	if (held.isGold())
		player._pGold = CountInventoryGold(player);
	RecalculatePlayerItems(player, true);
	// Refreshed after the recalculation, as taking off an item can change what the hero is able to
	// use.
	held.statFlag = CanPlayerUseItem(player, held);
	if (!local)
		return;
	PlaySfx(SoundGrabItem);
	GetItemServices().SetCursorForItem(held);
	if (secondModifier)
		DropHeldItemNearPlayer();
}

// Moves the item at a location into the stash: body slots come first, then inventory entries by
// index, then belt slots. An empty or unknown location returns false without a word; a full stash
// makes the hero speak.
bool TransferToStash(Player &player, int location)
{
	Item *item = nullptr;
	if (location >= 0 && location < NumBodySlots)
		item = &player._pEquipment[location];
	else if (location >= InvLocInventoryFirst && location < InvLocInventoryFirst + player._pNumInv)
		item = &player._pInventory[location - InvLocInventoryFirst];
	else if (location >= InvLocBeltFirst && location < InvLocBeltFirst + MaxBeltItems)
		item = &player._pBelt[location - InvLocBeltFirst];
	if (item == nullptr || item->isEmpty())
		return false;
	// The stash takes its copy before the source is removed, so a refusal leaves the item where it
	// was.
	if (!AutoPlaceItemInStash(*item, true)) {
		PlayerSpeakIfSilent(player, HeroSpeech::WhereWouldIPutThis);
		return false;
	}
	// `item` points into the slot that is emptied next, so a copy is kept for the report at the
	// end.
	const Item moved = *item;
	if (const int16_t sound = GetItemServices().ItemInventorySound(*item); sound >= 0)
		PlaySfx(sound);
	// Tested from the highest range down, so each branch needs only its lower bound.
	if (location >= InvLocBeltFirst) {
		RemoveBeltItem(player, location - InvLocBeltFirst);
	} else if (location >= InvLocInventoryFirst) {
		RemoveInventoryItem(player, location - InvLocInventoryFirst, true);
	} else {
		RemoveEquipment(player, static_cast<BodySlot>(location), false);
		// Only worn items affect the hero's values, so the other two sources need no recalculation
		// here.
		RecalculatePlayerItems(player, true);
	}
	// The authority hears of the item that left; the stash has it already.
	if (&player == LocalPlayer())
		(void)GetItemServices().QueueAuthorityInput(moved, Item {}, 0);
	return true;
}

// Decides what a click does, in this order: sale to the open store in a Survivors run, putting
// down the held item, transfer to the open stash, and last picking up. The sale and the transfer
// use the location stored by UpdateInventoryHover, the other two the pointer itself.
void HandleInventoryClick(bool quickTransfer, bool toStash)
{
	Player *player = LocalPlayer();
	// Another player's inventory on show is only looked at.
	if (player == nullptr || InspectedPlayer() != player)
		return;
	const Point origin = SidePanelOrigin(SidePanel::Inventory);
	const Point point { MousePosition.x - origin.x, MousePosition.y - origin.y };
	const Point beltPoint = MainPanelPoint();
	ItemServices &items = GetItemServices();
	const int hovered = items.targets.inventorySlot;
	// In a Survivors run a Shift+click sells to the open visual store.
	if (quickTransfer && IsSurvivorsMode() && items.IsVisualStoreOpen()) {
		if (!player->_pHeldItem.isEmpty()) {
			PasteHeldItem(*player, point, beltPoint);
			return;
		}
		if (hovered >= InvLocInventoryFirst && hovered < InvLocBeltFirst) {
			if (hovered - InvLocInventoryFirst < player->_pNumInv)
				items.SellInventoryItemToVisualStore(hovered - InvLocInventoryFirst);
			// A click on an inventory location ends here even if nothing was sold; body and belt
			// locations go on to the ordinary handling.
			return;
		}
	}
	if (!player->_pHeldItem.isEmpty()) {
		PasteHeldItem(*player, point, beltPoint);
		return;
	}
	if (OpenPanels.StashOpen && toStash) {
		TransferToStash(*player, hovered);
		return;
	}
	// With the stash closed, `toStash` acts as the second modifier and so sells or drops the item.
	PickUpFromSlot(*player, point, beltPoint, quickTransfer, toStash);
}

void HandleBeltClick(bool quickTransfer, bool toStash)
{
	const Point point = MainPanelPoint();
	// A rough frame around the belt; FindPasteSlot picks the exact slot, and the first one starts
	// only at x = 205.
	if (point.x > 190 && point.x < 437 && point.y > 0 && point.y < 33)
		HandleInventoryClick(quickTransfer, toStash);
}

// Translates a panel slot into the location of the item shown there, or -1 if it is empty. Grid
// cells become entry numbers, so every cell of an item gives the same location: 5 and -5 both give
// InvLocInventoryFirst + 4.
int InventoryLocationOfPanelSlot(const Player &player, int slot)
{
	if (slot < 0 || slot >= InventoryPanelSlots)
		return -1;
	constexpr int LeftHand = static_cast<int>(BodySlot::LeftHand);
	const Item &left = player._pEquipment[LeftHand];
	// The right-hand slot stands for a two-handed item worn in the left hand, so pointing at
	// either hand finds it.
	if (slot == static_cast<int>(BodySlot::RightHand) && !left.isEmpty() && EffectiveEquipLocation(player, left) == item_equip_type::TwoHand)
		return LeftHand;
	if (slot < NumBodySlots)
		return player._pEquipment[slot].isEmpty() ? -1 : slot;
	const int entry = std::abs(player._pInvGrid[slot - NumBodySlots]) - 1;
	return entry >= 0 && entry < player._pNumInv ? InvLocInventoryFirst + entry : -1;
}

// Finds the item under the pointer, stores its location for the click handlers and fills in the
// hover text. The belt is tried only where no panel slot is hit, and it works with the inventory
// closed. When neither is hit the method returns -1 and leaves the stored location as it was.
int UpdateInventoryHover()
{
	const Point origin = SidePanelOrigin(SidePanel::Inventory);
	const Point point { MousePosition.x - origin.x, MousePosition.y - origin.y };
	int slot = OpenPanels.InventoryOpen ? InventorySlotAtPanelPoint(point) : -1;
	int belt = -1;
	if (slot < 0) {
		const Point beltPoint = MainPanelPoint();
		for (int b = 0; b < MaxBeltItems && belt < 0; ++b) {
			if (PointInRect(beltPoint, BeltSlotRect(b)))
				belt = b;
		}
		if (belt < 0)
			return -1;
	}
	HoverInfoText.colour = UiFlags::ColorWhite;
	// The texts describe the player on show, who need not be the local one.
	Player *shown = InspectedPlayer();
	if (shown == nullptr)
		return -1;
	int location = -1;
	if (belt >= 0) {
		GetMenuServices().RedrawComponent(BeltDisplay);
		location = shown->_pBelt[belt].isEmpty() ? -1 : InvLocBeltFirst + belt;
	} else {
		location = InventoryLocationOfPanelSlot(*shown, slot);
	}
	CursorTargets &targets = GetItemServices().targets;
	targets.inventorySlot = location;
	const Item *item = location >= 0 ? ItemAtInventoryLocation(*shown, location) : nullptr;
	if (item == nullptr || item->isEmpty())
		return targets.inventorySlot = -1;
	// A gold pile's text is its coin count; any other item's its name, then its detail lines. With the
	// visual store's repair cursor every item is described and its repair cost follows.
	ItemServices &items = GetItemServices();
	const bool repairing = items.IsVisualStoreOpen() && items.CurrentCursor() == CursorRepair;
	SetItemInfoText(*item);
	// Taken before the detail lines are added below.
	HoverInfoText.floating = HoverInfoText.text;
	if (item->isGold() && !repairing)
		return location;
	if (item->identified)
		AddIdentifiedItemInfo(*item);
	else
		AddUnidentifiedItemInfo(*item);
	if (repairing) {
		const int32_t cost = items.VisualStoreRepairCost(*item);
		AddItemDetailLine(cost < 1 ? std::string(TranslateText("Fully Repaired")) : fmt::format("{} Gold", cost));
	}
	return location;
}

// Runs the automatic equip for an entry named by index and seed, without a mouse click. Both must
// match, since an index alone may mean another item after the list has been reordered.
bool EquipInventoryItemBySeed(Player &player, int entry, uint32_t seed)
{
	if (entry < 0 || entry >= player._pNumInv || !player._pHeldItem.isEmpty())
		return false;
	Item &item = player._pInventory[entry];
	// The two comparisons of `loc` depend on the equip types from OneHand to Amulet being
	// consecutive values.
	if (item.isEmpty() || item.seed != seed || item.loc < item_equip_type::OneHand || item.loc > item_equip_type::Amulet)
		return false;
	item.statFlag = CanPlayerUseItem(player, item);
	if (!item.statFlag)
		return false;
	for (int cell = 0; cell < NumInvGridElem; ++cell) {
		if (std::abs(player._pInvGrid[cell]) != entry + 1)
			continue;
		const Rectangle rect = InventorySlotRect(NumBodySlots + cell);
		// One pixel inside the cell is enough for FindPasteSlot to hit it, and (-1, -1) lies
		// outside every belt slot. Any cell of the entry will do, so the first one is used.
		PickUpFromSlot(player, { rect.x + 1, rect.y + 1 }, { -1, -1 }, true, false);
		// Means that the move was tried; whether the item ended up on the body is not reported.
		return true;
	}
	return false;
}

} // namespace morvellian
