/*
 * Copies what the inventory and store panels show into a flat record for the host, and carries out
 * the host's clicks and store steps on the live game. FillInteractionSnapshot raises the revision
 * and remembers the tick, the UI flags and the store screen; ApplyInteractionCommand accepts a
 * command only while all of them still match. Live and replayed commands both end in ApplyCommand,
 * the replayed ones through ApplyHostPanelCommand. HostGetItemIcon serves only the icon keys
 * gathered by the latest fill, so a fill has to come first.
 */
#include "host_interface/interaction.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include <fmt/format.h>

#include "palette/palette.hpp"
#include "render/ui_canvas.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/game_hooks.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/status_records.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/item_use.hpp"
#include "host_interface/store_screen_services.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "menus/menu_services.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "utils/display.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

// The only UI flags that may be set while the panels are shown or used. One flag outside this mask
// leaves the snapshot's panels empty and refuses every command.
constexpr uint32_t ShowablePanels = HostUiFlagStore | HostUiFlagInventory | HostUiFlagAutomap;
constexpr int HeldEntry = 47;
constexpr int StoreLeaveSteps = 32;
constexpr std::size_t TooltipCapacity = sizeof(SnapshotItemEntry::tooltip);

// What the latest fill saw, kept to check later commands against, together with the host's choice
// of panels, which a fill leaves alone.
struct SnapshotState {
	uint32_t revision = 0;
	uint32_t tick = 0;
	uint32_t uiFlags = 0;
	uint8_t storeId = 0;
	std::set<int32_t> iconKeys;
	bool hostInventory = false;
	bool hostStore = false;
} snapshot;

// Null also while another player is being inspected, so neither the snapshot nor a command
// mistakes that player's items for the local player's.
Player *ShowingPlayer()
{
	Player *player = LocalPlayer();
	if (player == nullptr || !IsGameRunningEmbedded())
		return nullptr;
	const Player *inspected = InspectedPlayer();
	if (inspected != nullptr && inspected != player)
		return nullptr;
	return player;
}

bool OnlyShowablePanels(uint32_t flags)
{
	return (flags & ~ShowablePanels) == 0;
}

bool PanelsShowable()
{
	return ShowingPlayer() != nullptr && OnlyShowablePanels(BuildHostUiStatus().flags);
}

std::string Tooltip(const Item &item)
{
	std::string text = item.isGold() ? fmt::format("{} gold", item.value) : std::string(item.getName());
	ItemServices &items = GetItemServices();
	// Powers are named only once the item is identified. A unique item gets no prefix line, while
	// the suffix is tested on its own.
	if (item.identified) {
		if (item.magical != item_quality::Unique && item.prePower != item_effect_type::Invalid)
			text += "\n" + items.ItemPowerText(item.prePower, item);
		if (item.sufPower != item_effect_type::Invalid)
			text += "\n" + items.ItemPowerText(item.sufPower, item);
	}
	if (item.maxDam != 0)
		text += fmt::format("\nDamage: {} - {}", item.minDam, item.maxDam);
	if (item.AC > 0)
		text += fmt::format("\nArmor: {}", item.AC);
	// A maximum of 255 marks an item that does not wear out, and 0 gives no line at all; 12 of 30
	// reads "Durability: 12 / 30".
	if (item.maxDur == 255)
		text += "\nIndestructible";
	else if (item.maxDur > 0)
		text += fmt::format("\nDurability: {} / {}", item.durability, item.maxDur);
	if (item.identified && item.maxCharges > 0)
		text += fmt::format("\nCharges: {} / {}", item.charges, item.maxCharges);
	if (!item.identified && item.magical != item_quality::Normal)
		text += "\nNot identified";
	if (item.minStr > 0)
		text += fmt::format("\nRequired Strength: {}", item.minStr);
	if (item.minMag != 0)
		text += fmt::format("\nRequired Magic: {}", item.minMag);
	if (item.minDex > 0)
		text += fmt::format("\nRequired Dexterity: {}", item.minDex);
	if (!item.statFlag)
		text += "\nRequirements not met";
	return text;
}

// An empty item leaves iconKey at -1 and everything else zero. Readers have to test iconKey, since
// slot 0 is also a real slot.
void FillSnapshotItemEntry(SnapshotItemEntry &entry, const Item &item, int32_t slot)
{
	entry = {};
	entry.iconKey = -1;
	if (item.isEmpty())
		return;
	// Item graphics are numbered from CursorFirstItem on within the cursor sprites, so the same
	// key works for CursorSprite here and for HostGetItemIcon later.
	entry.iconKey = item.curs + CursorFirstItem;
	if (const std::optional<ClxSprite> sprite = GetItemServices().CursorSprite(entry.iconKey)) {
		entry.iconWidth = sprite->width();
		entry.iconHeight = sprite->height();
	}
	entry.slot = slot;
	const ItemCellSize size = GetInventorySize(item);
	entry.width = size.width;
	entry.height = size.height;
	entry.quality = static_cast<int32_t>(item.magical);
	entry.usable = item.statFlag ? 1 : 0;
	// Cut on a character boundary, so the host never receives a broken UTF-8 sequence.
	CopyUtf8Truncated(entry.tooltip, Tooltip(item), TooltipCapacity);
}

void FillSlotRects(InteractionSnapshot &out)
{
	for (int slot = 0; slot < InventoryPanelSlots; ++slot) {
		const Rectangle rect = InventorySlotRect(slot);
		const Point corner = PanelScreenPosition(SidePanel::Inventory, { rect.x, rect.y });
		out.slotRects[slot] = { static_cast<float>(corner.x), static_cast<float>(corner.y), static_cast<float>(rect.width), static_cast<float>(rect.height) };
	}
}

void FillItems(InteractionSnapshot &out, const Player &player)
{
	for (int slot = 0; slot < NumBodySlots; ++slot)
		FillSnapshotItemEntry(out.items[slot], player._pEquipment[slot], slot);
	// A two-handed item is stored in the left hand only. Its copy in the right hand's entry
	// carries the ghost bit, so the host can tell it from a second item.
	const Item &leftHand = player._pEquipment[static_cast<int>(BodySlot::LeftHand)];
	if (!leftHand.isEmpty() && EffectiveEquipLocation(player, leftHand) == item_equip_type::TwoHand) {
		constexpr int RightHand = static_cast<int>(BodySlot::RightHand);
		FillSnapshotItemEntry(out.items[RightHand], leftHand, RightHand);
		out.items[RightHand].quality |= SnapshotQualityGhost;
	}
	// Cells are copied with their sign. The absolute value is the item's position in the list plus
	// one, so 0 is a free cell.
	for (int cell = 0; cell < NumInvGridElem; ++cell)
		out.inventoryGrid[cell] = player._pInvGrid[cell];
	// The clamp keeps a count outside the grid's size from running past the entries.
	const int count = std::clamp(player._pNumInv, 0, NumInvGridElem);
	for (int k = 0; k < count; ++k) {
		// The item's slot is the first cell in array order that refers to it. For k = 2 the search
		// is for 3 or -3; found in cell 14, it gives slot NumBodySlots + 14. An item without a
		// cell is skipped and its entry stays empty.
		const auto cell = std::find_if(std::begin(player._pInvGrid), std::end(player._pInvGrid), [k](int8_t v) { return std::abs(v) == k + 1; });
		if (cell == std::end(player._pInvGrid))
			continue;
		FillSnapshotItemEntry(out.items[NumBodySlots + k], player._pInventory[k], NumBodySlots + static_cast<int32_t>(cell - std::begin(player._pInvGrid)));
	}
	FillSnapshotItemEntry(out.items[HeldEntry], player._pHeldItem, -1);
}

void FillStoreLines(InteractionSnapshot &out)
{
	for (const CollectedStoreLine &line : CollectStoreLines()) {
		// The text must leave room for its closing zero, which the cleared record already
		// supplies. One line that is too long ends the list and withdraws the store flag, so the
		// snapshot does not pass off a partial store as a whole one.
		if (line.text.size() >= sizeof(SnapshotStoreEntry::text)) {
			out.panelFlags &= ~SnapshotPanelStore;
			break;
		}
		SnapshotStoreEntry &entry = out.storeLines[out.storeLineCount++];
		entry.line = line.index;
		entry.y = line.y;
		entry.lineHeight = line.lineHeight;
		entry.value = line.price;
		entry.iconKey = line.itemGraphic >= 0 ? line.itemGraphic + CursorFirstItem : -1;
		entry.choosable = line.activatable ? 1 : 0;
		entry.selected = line.selected ? 1 : 0;
		entry.textFlags = static_cast<uint32_t>(line.flags);
		std::memcpy(entry.text, line.text.data(), line.text.size());
	}
	out.storeHasScrollbar = StoreHasScrollbar() ? 1 : 0;
}

// Reads the finished items and store lines, so it has to run after both are filled. Entries
// without an icon hold -1 and are passed over.
void CollectIconKeys(const InteractionSnapshot &out)
{
	for (const SnapshotItemEntry &entry : out.items) {
		if (entry.iconKey >= CursorFirstItem)
			snapshot.iconKeys.insert(entry.iconKey);
	}
	for (uint32_t i = 0; i < out.storeLineCount; ++i) {
		if (out.storeLines[i].iconKey >= CursorFirstItem)
			snapshot.iconKeys.insert(out.storeLines[i].iconKey);
	}
}

// Clicks are accepted with these cursors only; values from CursorFirstItem on mean that an item is
// being carried.
bool IsClickCursor(int32_t cursor)
{
	return cursor == CursorHand || cursor == CursorIdentify || cursor == CursorRepair || cursor == CursorRecharge || cursor == CursorOil
	    || cursor >= CursorFirstItem;
}

/// A click in a slot: the pointer is put inside the slot, the core's own click code runs, and the pointer
/// goes back where it was.
void ClickInSlot(uint32_t type, int slot, float x, float y, int32_t modifiers)
{
	const Rectangle rect = InventorySlotRect(slot);
	const Point corner = PanelScreenPosition(SidePanel::Inventory, { rect.x, rect.y });
	// Window and canvas positions are saved separately, because the click code below works with
	// the moved pointer and both have to be put back.
	const Point savedWindow = GetWindowMousePosition();
	const Point savedCanvas = MousePosition;
	// x and y are fractions of the slot: with a width of 28, x = 0.5 lands 14 pixels right of the
	// corner. ApplyCommand has already made sure that both are below 1, so the point stays inside.
	SetMousePosition({ corner.x + static_cast<int32_t>(static_cast<float>(rect.width) * x), corner.y + static_cast<int32_t>(static_cast<float>(rect.height) * y) });
	ItemServices &items = GetItemServices();
	// Asked only after the pointer has moved, as the answer becomes the inventory target. A
	// negative result clears the target to -1, and the use branch below then does nothing.
	const int highlighted = PrintGoldOrRepairInfo();
	items.targets.inventorySlot = highlighted >= 0 ? InventoryLocationOfPanelSlot(*LocalPlayer(), highlighted) : -1;
	// A pending cursor action comes first; when it takes the click, neither a normal click nor a
	// use follows. Bits 0 and 1 of modifiers become the two flags of the normal click, and a use
	// also needs an empty hand.
	if (!UseCursorActionForHost()) {
		if (type == InteractionClick)
			HandleInventoryClick((modifiers & 1) != 0, (modifiers & 2) != 0);
		else if (highlighted >= 0 && LocalPlayer()->_pHeldItem.isEmpty())
			UseInventoryItem(items.targets.inventorySlot);
	}
	SetMousePosition(savedWindow);
	// Assigned after SetMousePosition, so that the saved canvas position is the one that stands.
	MousePosition = savedCanvas;
}

// Only a line selection can report failure here; the scroll, back, step and leave commands count
// as carried out whatever they changed.
bool ApplyStoreCommand(uint32_t type, int32_t index)
{
	switch (type) {
	case InteractionStoreSelect:
		return StoreSelectLine(index);
	case InteractionStorePageUp: StoreScrollPageUp(); return true;
	case InteractionStorePageDown: StoreScrollPageDown(); return true;
	case InteractionStoreBack: StoreGoBack(); return true;
	case InteractionStoreStep:
		// An index of 1 or more steps to the previous line, 0 or a negative one to the next.
		if (index >= 1)
			StoreSelectPreviousLine();
		else
			StoreSelectNextLine();
		return true;
	case InteractionStoreLeave:
		// One step back may lead to another store screen instead of out, so it is repeated until
		// the store closes. The step limit keeps the loop from running forever.
		for (int i = 0; i < StoreLeaveSteps && IsStoreOpen(); ++i)
			StoreGoBack();
		return true;
	default: return false;
	}
}

// Needs a local player; both callers check ShowingPlayer first. Each panel answers only while the
// host draws it, and the inventory commands are refused while a store is open.
bool ApplyCommand(uint32_t type, int32_t index, float x, float y, int32_t modifiers)
{
	if (type >= InteractionStoreSelect && type <= InteractionStoreLeave)
		return snapshot.hostStore && IsStoreOpen() && ApplyStoreCommand(type, index);
	const Player &player = *LocalPlayer();
	const bool inventoryUsable = snapshot.hostInventory && OpenPanels.InventoryOpen && !IsStoreOpen();
	if (type == InteractionCloseInventory) {
		// The panel cannot be closed while an item is held; it has to be put down first.
		if (!inventoryUsable || !player._pHeldItem.isEmpty())
			return false;
		OpenPanels.InventoryOpen = false;
		return true;
	}
	if (type == InteractionClick || type == InteractionUse) {
		// The range excludes 1, which would name the first pixel past the slot. NaN and infinity
		// are turned away here, before ClickInSlot converts the values to integers.
		const bool inside = std::isfinite(x) && std::isfinite(y) && x >= 0 && x < 1 && y >= 0 && y < 1;
		if (!inventoryUsable || index < 0 || index >= InventoryPanelSlots || !inside || !IsClickCursor(GetItemServices().CurrentCursor()))
			return false;
		ClickInSlot(type, index, x, y, modifiers);
		return true;
	}
	return false;
}

/// Decodes a cursor frame into RGBA rows (top row first); false when a run would read past its data.
bool DecodeIcon(const ClxSprite &sprite, uint8_t *pixels)
{
	const int width = sprite.width();
	const int height = sprite.height();
	const uint8_t *data = sprite.pixelData();
	const uint8_t *end = data + sprite.pixelDataSize();
	int row = 0;
	int x = 0;
	const auto put = [&](uint8_t index) {
		// Pixels beyond the width are dropped but still counted in x, so nothing is written
		// outside the row. Row 0 of the data goes to the last row of the output.
		if (x < width) {
			const SDL_Color colour = SystemPalette[index];
			uint8_t *out = pixels + (static_cast<std::size_t>(height - 1 - row) * width + x) * 4;
			out[0] = colour.r;
			out[1] = colour.g;
			out[2] = colour.b;
			out[3] = 255;
		}
		++x;
	};
	while (data < end && row < height) {
		const uint8_t control = *data++;
		// Below 0x80 the byte is a count of transparent pixels; they are not written and keep the
		// zeros the caller put there.
		if (control < 0x80) {
			x += control;
		} else if (control < 0xBF) {
			// From 0x80 to 0xBE one colour byte is repeated 0xBF - control times: 0xBC paints 3
			// pixels.
			if (data >= end)
				return false;
			const uint8_t colour = *data++;
			for (int i = 0; i < 0xBF - control; ++i)
				put(colour);
		} else {
			// From 0xBF up, 256 - control colour bytes follow one by one: 0xFE is followed by 2,
			// 0xBF by 65.
			const int count = 256 - control;
			if (end - data < count)
				return false;
			for (int i = 0; i < count; ++i)
				put(*data++);
		}
		if (x >= width) {
			++row;
			x = 0;
		}
	}
	return true;
}

} // namespace

// A further UI flag or an inspected player makes this false without changing the host's choice, so
// it turns true again by itself afterwards.
bool IsHostDrawingInventory()
{
	return snapshot.hostInventory && PanelsShowable();
}

bool IsHostDrawingStore()
{
	return snapshot.hostStore && PanelsShowable();
}

uint8_t NativePanelBits()
{
	return static_cast<uint8_t>((snapshot.hostInventory ? 1 : 0) | (snapshot.hostStore ? 2 : 0));
}

// Bits above 1 are ignored: 6 selects the store alone. An unchanged choice returns early and
// causes no redraw.
void SetNativePanels(uint32_t bits)
{
	const bool inventory = (bits & 1) != 0;
	const bool store = (bits & 2) != 0;
	if (inventory == snapshot.hostInventory && store == snapshot.hostStore)
		return;
	snapshot.hostInventory = inventory;
	snapshot.hostStore = store;
	if (IsGameRunningEmbedded())
		GetMenuServices().RedrawEverything();
}

bool ApplyHostPanelCommand(uint32_t type, int32_t index, float x, float y, int32_t modifiers)
{
	if (ShowingPlayer() == nullptr || !OnlyShowablePanels(BuildHostUiStatus().flags) || !ApplyCommand(type, index, x, y, modifiers))
		return false;
	GetMenuServices().RedrawEverything();
	return true;
}

} // namespace morvellian

using namespace morvellian;

extern "C" bool FillInteractionSnapshot(void *destination, uint32_t size)
{
	// The size must match exactly, so a host built with another record layout gets false and its
	// memory stays untouched.
	if (destination == nullptr || size != sizeof(InteractionSnapshot))
		return false;
	auto &out = *static_cast<InteractionSnapshot *>(destination);
	std::memset(&out, 0, sizeof(out));
	out.version = InteractionSnapshotVersion;
	// Raised by every fill, so a command based on an earlier snapshot is refused even if nothing
	// changed in between.
	out.revision = ++snapshot.revision;
	out.tick = snapshot.tick = TotalGameFrames();
	snapshot.uiFlags = BuildHostUiStatus().flags;
	snapshot.storeId = static_cast<uint8_t>(Store.activeScreen);
	snapshot.iconKeys.clear();
	// Set before the early returns below, which hand over a valid record with no panels and still
	// report success.
	for (SnapshotItemEntry &entry : out.items)
		entry.iconKey = -1;

	const Player *player = ShowingPlayer();
	if (player == nullptr || !OnlyShowablePanels(snapshot.uiFlags))
		return true;
	const bool storeOpen = IsStoreOpen();
	out.panelFlags = (OpenPanels.InventoryOpen ? SnapshotPanelInventory : 0) | (storeOpen ? SnapshotPanelStore : 0);
	if (out.panelFlags == 0)
		return true;
	// With a store open this is the amount that can be spent there; otherwise the player's gold,
	// with a negative value shown as 0.
	out.gold = storeOpen ? StoreSpendableGold() : std::max(player->_pGold, 0);
	out.storeId = static_cast<uint8_t>(Store.activeScreen);
	FillSlotRects(out);
	FillItems(out, *player);
	if (storeOpen)
		FillStoreLines(out);
	CollectIconKeys(out);
	return true;
}

extern "C" bool ApplyInteractionCommand(uint32_t revision, uint32_t type, int32_t index, float x, float y, int32_t modifiers)
{
	// While a demo plays its recorded commands come instead of the live host's.
	GameplayServices &gameplay = GetGameplayServices();
	// A single tick since the fill is enough to refuse the command. Flags and store screen are
	// compared as well below, because they can change within one tick.
	if (revision != snapshot.revision || TotalGameFrames() != snapshot.tick || ShowingPlayer() == nullptr || !gameplay.HostActsAllowed())
		return false;
	const uint32_t flags = BuildHostUiStatus().flags;
	if (!OnlyShowablePanels(flags) || flags != snapshot.uiFlags || static_cast<uint8_t>(Store.activeScreen) != snapshot.storeId)
		return false;
	if (!ApplyCommand(type, index, x, y, modifiers))
		return false;
	// An accepted command uses up its snapshot; the host has to fill a new one before the next
	// command.
	++snapshot.revision;
	GetMenuServices().RedrawEverything();
	// Recorded only after success, so a replay repeats just what took effect. Narrowing modifiers
	// to 16 bits loses nothing, as only its two lowest bits are read.
	DemoMessage act;
	act.type = DemoMessageType::HostPanelEvent;
	act.panel = { static_cast<uint8_t>(type), index, x, y, static_cast<uint16_t>(modifiers) };
	gameplay.RecordHostAct(act, true);
	return true;
}

extern "C" bool HostGetStoreLinePoint(int32_t line, int32_t *x, int32_t *y)
{
	if (x == nullptr || y == nullptr || ShowingPlayer() == nullptr)
		return false;
	const std::optional<Point> point = StoreLineClickPoint(line);
	if (!point)
		return false;
	// The store gives the point relative to the UI rectangle; adding the rectangle's corner makes
	// it a screen position.
	const Rectangle &ui = GetUiRectangle();
	*x = ui.x + point->x;
	*y = ui.y + point->y;
	return true;
}

extern "C" void HostSetNativePanels(uint32_t bits)
{
	// Which panels the host draws decides where the core's cursor finds its own panels: a demo records it.
	GameplayServices &gameplay = GetGameplayServices();
	// Compared with the bits afterwards, so that only a real change of the choice enters the demo.
	const uint8_t before = NativePanelBits();
	if (!gameplay.HostActsAllowed())
		return;
	SetNativePanels(bits);
	if (NativePanelBits() == before)
		return;
	DemoMessage act;
	act.type = DemoMessageType::HostViewEvent;
	act.view = { DemoViewChange::NativePanels, NativePanelBits() };
	gameplay.RecordHostAct(act, true);
}

extern "C" uint32_t HostGetItemIcon(int32_t iconKey, uint8_t *pixels, uint32_t capacity, uint32_t *width, uint32_t *height)
{
	if (!IsGameRunningEmbedded() || !snapshot.iconKeys.contains(iconKey) || width == nullptr || height == nullptr)
		return 0;
	const std::optional<ClxSprite> sprite = GetItemServices().CursorSprite(iconKey);
	if (!sprite)
		return 0;
	*width = sprite->width();
	*height = sprite->height();
	const uint64_t bytes = uint64_t { *width } * *height * 4;
	// Also serves as the size query: without a buffer, or with one too small, it returns the bytes
	// needed and writes no pixels. Callers must compare the result with their capacity; 0 means no
	// icon or broken data.
	if (pixels == nullptr || capacity < bytes)
		return static_cast<uint32_t>(bytes);
	std::memset(pixels, 0, bytes);
	return DecodeIcon(*sprite, pixels) ? static_cast<uint32_t>(bytes) : 0;
}
