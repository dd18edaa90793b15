/*
 * Draws the inventory panel and the belt for the inspected player, while the panel's background
 * follows the local player's class at the time LoadInventoryArt runs. Items are drawn back to
 * front: the background, then the slot tint, then the sprite. Sprites are placed by their
 * bottom-left corner, so slot positions given by their top have the cell height added. The hovered
 * item is found by one location number that covers body slots, inventory items and belt slots in
 * separate ranges.
 */
#include "hud/inventory_drawing.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "controls/input_mode.hpp"
#include "fonts/fonts.hpp"
#include "hud/control_panel.hpp"
#include "inventory/cursor.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/slot_drawing.hpp"
#include "items/item_services.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_loading.hpp"
#include "render/ui_canvas.hpp"

namespace morvellian {

namespace {

constexpr int CellPixels = 28;

// Empty until LoadInventoryArt succeeds; DrawInventory then leaves out the background but still
// draws the items.
OwnedClxSpriteSet InventoryBackground;

/// Where each body slot's item stands (its bottom-left, inventory-panel pixels) and its size in cells.
struct BodySlotArt {
	Point anchor;
	int width;
	int height;
};
// Indexed by the same slot number as the player's equipment, so the order here must match that
// array.
constexpr std::array<BodySlotArt, NumBodySlots> BodySlotArts { {
	{ { 133, 59 }, 2, 2 },  // head
	{ { 48, 205 }, 1, 1 },  // left ring
	{ { 249, 205 }, 1, 1 }, // right ring
	{ { 205, 60 }, 1, 1 },  // amulet
	{ { 17, 160 }, 2, 3 },  // left hand
	{ { 248, 160 }, 2, 3 }, // right hand
	{ { 133, 160 }, 2, 3 }, // chest
} };

// An item's graphic number counts from the first item cursor, hence the offset; callers skip the
// drawing when there is no sprite.
std::optional<ClxSprite> ItemSprite(const Item &item)
{
	return GetItemServices().CursorSprite(item.curs + CursorFirstItem);
}

int HoveredLocation()
{
	return GetItemServices().targets.inventorySlot;
}

} // namespace

std::expected<void, std::string> LoadInventoryArt()
{
	const Player *local = LocalPlayer();
	// Without a local player the plain "inv" picture stands in.
	const std::string picture = local != nullptr ? GetClassData(local->_pClass).inventoryPicture : std::string("inv");
	std::expected<OwnedClxSpriteSet, std::string> background = TryLoadCelSprite("data\\inv\\" + picture, 320);
	if (!background)
		return std::unexpected(std::move(background.error()));
	// Replaced only after a successful load, so a failure leaves the earlier background in place.
	InventoryBackground = std::move(*background);
	return {};
}

void FreeInventoryArt()
{
	InventoryBackground.reset();
}

void DrawInventory(const Surface &out)
{
	Player *shown = InspectedPlayer();
	if (shown == nullptr)
		return;
	const auto onScreen = [](Point panelPoint) { return PanelScreenPosition(SidePanel::Inventory, panelPoint); };
	if (!InventoryBackground.empty())
		RenderClxSprite(out, onScreen({ 0, 351 }), InventoryBackground.list()[0]);
	const int hovered = HoveredLocation();

	for (int slot = 0; slot < NumBodySlots; ++slot) {
		const Item &item = shown->_pEquipment[slot];
		if (item.isEmpty())
			continue;
		const BodySlotArt &art = BodySlotArts[static_cast<size_t>(slot)];
		// Tinted before the sprite is looked up, so a slot whose item has no sprite still shows as
		// taken.
		DrawSlotBackground(out, onScreen(art.anchor), art.width * CellPixels, art.height * CellPixels, item.magical);
		const std::optional<ClxSprite> sprite = ItemSprite(item);
		if (!sprite)
			continue;
		Point at = art.anchor;
		const bool large = slot == static_cast<int>(BodySlot::LeftHand) || slot == static_cast<int>(BodySlot::RightHand) || slot == static_cast<int>(BodySlot::Chest);
		if (large) {
			// A narrow or short item is centred in the tall slot.
			const ItemCellSize cells = GetInventorySize(item);
			// These slots are 2 x 3 cells, 56 x 84 pixels. A one-cell width leaves 56 - 28 = 28
			// spare, half of it on each side; a two-cell height likewise leaves 28, so the item
			// rises by 14.
			if (cells.width == 1)
				at.x += 14;
			if (cells.height < 3)
				at.y -= 14;
		}
		DrawSlotItem(out, item, onScreen(at), *sprite, hovered == slot);
	}

	// A two-handed weapon in the left hand is shown again, faintly, in the right hand's slot.
	const Item &left = shown->_pEquipment[static_cast<int>(BodySlot::LeftHand)];
	// The equip location is asked for this player and item together, not read from the item alone.
	if (!left.isEmpty() && EffectiveEquipLocation(*shown, left) == item_equip_type::TwoHand) {
		const BodySlotArt &right = BodySlotArts[static_cast<size_t>(BodySlot::RightHand)];
		DrawSlotBackground(out, onScreen(right.anchor), right.width * CellPixels, right.height * CellPixels, left.magical);
		if (const std::optional<ClxSprite> sprite = ItemSprite(left); sprite)
			RenderClxSpriteBlended(out, onScreen({ GetInventorySize(left).width == 1 ? 261 : 247, 160 }), *sprite);
	}

	// A grid cell holds 0 when empty, or an item's list number plus one, negative in the cells
	// that do not draw it. Both 3 and -3 mean entry 2, so this pass tints the item's whole area.
	// Numbers beyond the item count are skipped.
	for (int cell = 0; cell < NumInvGridElem; ++cell) {
		const int value = shown->_pInvGrid[cell];
		const int entry = std::abs(value) - 1;
		if (value == 0 || entry >= shown->_pNumInv)
			continue;
		const Rectangle rect = InventorySlotRect(NumBodySlots + cell);
		const Point corner = onScreen({ rect.x, rect.y + CellPixels });
		DrawSlotBackground(out, corner, CellPixels, CellPixels, shown->_pInventory[entry].magical);
	}
	// A separate pass, because a sprite reaches over several cells and a tint drawn later would
	// cover part of it. The positive cell is the bottom-left anchor, so each item is drawn from
	// there.
	for (int cell = 0; cell < NumInvGridElem; ++cell) {
		const int value = shown->_pInvGrid[cell];
		if (value <= 0 || value > shown->_pNumInv)
			continue;
		const Item &item = shown->_pInventory[value - 1];
		const std::optional<ClxSprite> sprite = ItemSprite(item);
		if (!sprite)
			continue;
		const Rectangle rect = InventorySlotRect(NumBodySlots + cell);
		// Compared by item rather than by cell, so hovering any part of a large item outlines it
		// whole.
		DrawSlotItem(out, item, onScreen({ rect.x, rect.y + CellPixels }), *sprite, hovered == InvLocInventoryFirst + value - 1);
	}
}

void DrawBelt(const Surface &out)
{
	if (OpenPanels.chatOpen)
		return;
	const Rectangle &panel = MainPanelRect();
	// Restores the bare belt first, so that used or moved items disappear. Source row 21 is panel
	// row 5 plus the 16 rows by which the art lies lower in its buffer.
	PanelArtCopy(out, { 205, 21, 232, 28 }, { panel.x + 205, panel.y + 5 });
	const Player *shown = InspectedPlayer();
	if (shown == nullptr)
		return;
	const int hovered = HoveredLocation();
	// With other input devices the hovered belt item is outlined only while the inventory is open.
	const bool outlines = ActiveInputMode == InputDeviceKind::KeyboardAndMouse || OpenPanels.InventoryOpen;
	for (int b = 0; b < MaxBeltItems; ++b) {
		const Item &item = shown->_pBelt[b];
		if (item.isEmpty())
			continue;
		// Slots are 28 pixels wide with a gap of 1: the third, b = 2, starts at 205 + 58 = 263,
		// and eight of them fill the 232 copied above.
		const Point top { panel.x + 205 + 29 * b, panel.y + 5 };
		const Point corner { top.x, top.y + CellPixels };
		DrawSlotBackground(out, corner, CellPixels, CellPixels, item.magical);
		if (const std::optional<ClxSprite> sprite = ItemSprite(item); sprite)
			DrawSlotItem(out, item, corner, *sprite, outlines && hovered == InvLocBeltFirst + b);
		if (!item.isUsable() || item.isGold())
			continue;
		// Action names count from 1, so belt index 0 looks up "BeltItem1"; the name must match the
		// one the key and pad mappers use.
		const std::string action = fmt::format("BeltItem{}", b + 1);
		Options &options = OptionsInstance();
		const std::string_view key = ActiveInputMode == InputDeviceKind::Gamepad ? options.Padmapper.InputNameForAction(action, true)
		                                                                         : options.Keymapper.KeyNameForAction(action);
		DrawString(out, key, { top.x, top.y + 16, CellPixels, CellPixels }, { .flags = UiFlags::ColorWhite | UiFlags::AlignRight });
	}
}

} // namespace morvellian
