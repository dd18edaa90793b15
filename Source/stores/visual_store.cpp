/*
 * Runs the grid-style shop panel: it lays a vendor's stock out on pages of cells, answers hover
 * and clicks, and carries out buying, selling and repairing. The shared VisualStore state holds
 * the vendor, tab, page and layout, and GetVisualStoreTabItems turns vendor and tab into a view of
 * the live stock. The position of an item in that view is the index that layout, hover, prices,
 * purchases and submitted commands have in common, so the layout has to be rebuilt after the stock
 * changes. OpenVisualStore comes first, because it loads the art and builds the pages that
 * hovering and drawing read. When IsAsyncNetActive() holds, trades and repairs are submitted as
 * store commands and nothing is changed locally; otherwise gold and items change at once.
 */
#include "stores/visual_store.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fonts/fonts.hpp"
#include "inventory/slot_drawing.hpp"
#include "inventory/stash_panel.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/item_info.hpp"
#include "item_generation/town_stock.hpp"
#include "items/item_services.hpp"
#include "loadsave/save_services.hpp"
#include "engine/gameplay_services.hpp"
#include "multiplayer/game_data.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_modes.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_loading.hpp"
#include "sound/effects.hpp"
#include "menus/engine_services.hpp"
#include "stash/buyback.hpp"
#include "stash/stash.hpp"
#include "stores/store_screens.hpp"
#include "stores/store_trades.hpp"
#include "survivors/survivors_services.hpp"
#include "text/number_format.hpp"
#include "text/translate.hpp"

namespace morvellian {

VisualStoreState VisualStore;

namespace {

constexpr int16_t SfxItemGold = 30;
constexpr int WitchKeptEntries = 3;

// The position in this array is the button number used by ButtonAt, pressedButton, the hover
// labels and the release switch, so reordering the entries changes what a click does. Coordinates
// are relative to the left panel. DrawVisualStore repeats the corners of the two repair buttons as
// literals, which have to move together with these.
constexpr std::array<Rectangle, 4> ButtonRects { {
	{ 14, 21, 72, 22 },   // the basic tab ("Misc" for the other vendors)
	{ 87, 21, 72, 22 },   // the premium tab
	{ 233, 315, 48, 24 }, // repair all
	{ 286, 315, 24, 24 }, // repair one item
} };
// Only a text area: it is not part of ButtonRects, so ButtonAt does not react to a click on the
// hint.
constexpr Rectangle BuybackHintRect { 161, 25, 105, 13 };
constexpr Rectangle GoldLineRect { 20, 320, 280, 13 };

struct VisualStoreArt {
	OwnedClxSpriteSet panel;
	OwnedClxSpriteSet tab;
	OwnedClxSpriteSet repairAll;
	OwnedClxSpriteSet repairOne;
};
VisualStoreArt Art;

bool SurvivorsSinglePlayer()
{
	return IsSurvivorsMode() && !MultiplayerFlag;
}

// Wider than SurvivorsSinglePlayer: the buyback tab is also offered in async net play, while the
// local sale paths below record buyback entries only in single player.
bool BuybackAllowed()
{
	return IsSurvivorsMode() && (!MultiplayerFlag || IsAsyncNetActive());
}

// Gives -1 when there is no local player.
int LocalIndex()
{
	const Player *player = LocalPlayer();
	return player != nullptr ? PlayerIndexOf(*player) : -1;
}

// Button 0 exists for every vendor; buttons 1 to 3 (premium and the two repairs) belong to the
// smith alone. ButtonAt relies on this so that undrawn buttons cannot be pressed or hovered.
bool IsButtonShown(int button)
{
	return button == 0 || VisualStore.vendor == VisualStoreVendor::Smith;
}

int ButtonAt(Point panelPoint)
{
	for (int button = 0; button < static_cast<int>(ButtonRects.size()); ++button) {
		if (IsButtonShown(button) && ButtonRects[static_cast<std::size_t>(button)].contains(panelPoint))
			return button;
	}
	return -1;
}

// Buyback prices live in a list parallel to the buyback items, so the same index serves both, and
// an index past its end yields 0. For the other tabs the price is the item's own ivalue and the
// index is not checked here: callers must pass one that lies inside the current tab.
int32_t PriceOf(int index)
{
	const std::span<Item> items = GetVisualStoreTabItems();
	if (VisualStore.tab == VisualStoreTab::Buyback) {
		const std::span<const int32_t> prices = GetBuybackPrices(LocalIndex());
		return static_cast<std::size_t>(index) < prices.size() ? prices[static_cast<std::size_t>(index)] : 0;
	}
	return items[static_cast<std::size_t>(index)].ivalue;
}

/// The repair total of "Repair All": the body and the inventory, not the belt.
int64_t RepairTotal(const Player &player)
{
	// Summed in 64 bits so that many costly repairs cannot wrap before RepairAllItems compares the
	// total with its limit.
	int64_t total = 0;
	for (const Item &item : player._pEquipment)
		total += GetRepairCost(item);
	for (int i = 0; i < player._pNumInv; ++i)
		total += GetRepairCost(player._pInventory[i]);
	return total;
}

void ResetHover()
{
	VisualStore.hoveredItem = -1;
	VisualStore.hoveredButton = -1;
}

void PlayPlacementSound(const Item &item)
{
	if (const int16_t sound = GetItemServices().ItemInventorySound(item); sound >= 0)
		PlaySfx(sound);
}

/// The item that ends up with the buyer, as the text store hands it over: a normal item of the smith or
/// the healer loses its identified flag, and a copy of one of the witch's or the healer's permanent items
/// takes a new seed so that no two items share one.
Item BoughtCopy(const Item &stock, int index)
{
	Item item = stock;
	const VisualStoreVendor vendor = VisualStore.vendor;
	if ((vendor == VisualStoreVendor::Smith && VisualStore.tab != VisualStoreTab::Buyback) || vendor == VisualStoreVendor::Healer) {
		if (item.magical == item_quality::Normal)
			item.identified = false;
	}
	// The number of leading entries that stay in stock after a purchase: three for the witch, and
	// for the healer three in multiplayer or two in single player. RemoveBoughtItem uses the same
	// bounds, and the two must agree: an entry that stays on the shelf needs a new seed on the
	// sold copy. In single player the healer's index 1 is reseeded and kept, while index 2 is sold
	// as it is and removed.
	const int kept = vendor == VisualStoreVendor::Witch ? WitchKeptEntries : (MultiplayerFlag ? 3 : 2);
	if ((vendor == VisualStoreVendor::Witch || vendor == VisualStoreVendor::Healer) && index < kept)
		SetItemSeed(item);
	return item;
}

// Takes the sold entry out of whichever stock the current vendor and tab show. Removal can shift
// or replace entries, so indices and references taken earlier no longer hold, and
// BuyVisualStoreItem rebuilds the layout afterwards.
void RemoveBoughtItem(int index)
{
	switch (VisualStore.vendor) {
	case VisualStoreVendor::Smith:
		if (VisualStore.tab == VisualStoreTab::Buyback) {
			RemoveBuybackEntry(LocalIndex(), static_cast<std::size_t>(index));
		} else if (VisualStore.tab == VisualStoreTab::Basic) {
			RemoveStockEntry(SmithStock, index);
		} else if (const Player *player = LocalPlayer(); player != nullptr) {
			// The premium stock is a fixed array shown in full, so the slot is cleared and
			// refilled in place and the other premium items keep their indices.
			PremiumStock.items[static_cast<std::size_t>(index)].clear();
			ReplacePremiumItem(*player, index);
		}
		break;
	case VisualStoreVendor::Witch:
		if (index >= WitchKeptEntries)
			RemoveStockEntry(WitchStock, index);
		break;
	case VisualStoreVendor::Healer:
		if (index >= (MultiplayerFlag ? 3 : 2))
			RemoveStockEntry(HealerStock, index);
		break;
	case VisualStoreVendor::Vazo: VazoItem.clear(); break;
	}
}

StoreCommandKind BuyCommandKind()
{
	switch (VisualStore.vendor) {
	case VisualStoreVendor::Smith:
		if (VisualStore.tab == VisualStoreTab::Premium)
			return StoreCommandKind::BuySmithPremium;
		return VisualStore.tab == VisualStoreTab::Buyback ? StoreCommandKind::BuyBack : StoreCommandKind::BuySmithBasic;
	case VisualStoreVendor::Witch: return StoreCommandKind::BuyWitch;
	case VisualStoreVendor::Healer: return StoreCommandKind::BuyHealer;
	case VisualStoreVendor::Vazo: return StoreCommandKind::BuyVazo;
	}
	return StoreCommandKind::BuySmithBasic;
}

bool VendorBuys()
{
	return VisualStore.vendor == VisualStoreVendor::Smith || VisualStore.vendor == VisualStoreVendor::Witch;
}

// Callers check CanHoldGoldForSale first. The player's gold total is recounted from the inventory
// after the coins are added, rather than increased by the price, so it matches the piles that are
// really there.
void PayOutSale(Player &player, int32_t price)
{
	AddGoldToInventory(player, price);
	player._pGold = CountInventoryGold(player);
	PlaySfx(SfxItemGold);
}

} // namespace

// Returns a view into the stock itself, not a copy, so writes through it reach the vendor's items.
// The premium view spans the whole array and may contain empty slots, which is why users of the
// view test for empty items. Vazo's view has one item or none.
std::span<Item> GetVisualStoreTabItems()
{
	switch (VisualStore.vendor) {
	case VisualStoreVendor::Smith:
		switch (VisualStore.tab) {
		case VisualStoreTab::Basic: return { SmithStock.items.data(), static_cast<std::size_t>(SmithStock.count) };
		case VisualStoreTab::Premium: return { PremiumStock.items.data(), PremiumStock.items.size() };
		case VisualStoreTab::Buyback: {
			// The buyback list is read-only to others; the store only lays it out and reads it.
			const std::span<const Item> items = GetBuybackItems(LocalIndex());
			return { const_cast<Item *>(items.data()), items.size() };
		}
		}
		break;
	case VisualStoreVendor::Witch: return { WitchStock.items.data(), static_cast<std::size_t>(WitchStock.count) };
	case VisualStoreVendor::Healer: return { HealerStock.items.data(), static_cast<std::size_t>(HealerStock.count) };
	case VisualStoreVendor::Vazo: return VazoItem.isEmpty() ? std::span<Item> {} : std::span<Item> { &VazoItem, 1 };
	}
	return {};
}

// Places items in stock order, each at the first free spot on the last page, scanning rows from
// the top and each row from the left. Earlier pages are not searched again, so a small item may
// open a new page's row while gaps remain further back. The current page number is kept, but
// lowered if there are now fewer pages.
void RefreshVisualStoreLayout()
{
	// Starting with one page, even for an empty stock, keeps pages.back() valid and the size() - 1
	// below from wrapping around.
	VisualStore.pages.assign(1, {});
	const std::span<Item> items = GetVisualStoreTabItems();
	for (std::size_t n = 0; n < items.size(); ++n) {
		const Item &item = items[n];
		if (item.isEmpty())
			continue;
		const ItemCellSize size = GetInventorySize(item);
		// An item larger than a whole page would find no place even on a new one, leaving the
		// position that is dereferenced below without a value.
		if (size.width > VisualStoreColumns || size.height > VisualStoreRows)
			continue;
		const auto findPlace = [&](const VisualStorePage &page) -> std::optional<Point> {
			for (int y = 0; y <= VisualStoreRows - size.height; ++y) {
				for (int x = 0; x <= VisualStoreColumns - size.width; ++x) {
					bool free = true;
					for (int i = x; i < x + size.width && free; ++i) {
						for (int j = y; j < y + size.height && free; ++j)
							free = page.grid[i][j] == 0;
					}
					if (free)
						return Point { x, y };
				}
			}
			return std::nullopt;
		};
		std::optional<Point> at = findPlace(VisualStore.pages.back());
		if (!at) {
			VisualStore.pages.emplace_back();
			at = findPlace(VisualStore.pages.back());
		}
		// The reference is taken only now because emplace_back may move the pages in memory.
		VisualStorePage &page = VisualStore.pages.back();
		// Cells store the index plus one, since 0 means free, while the placement stores the plain
		// index and the item's bottom-left cell. For example, item 4 with a size of 2x3 at (0, 0)
		// writes 5 into six cells and records { 4, 0, 2 }.
		for (int i = at->x; i < at->x + size.width; ++i) {
			for (int j = at->y; j < at->y + size.height; ++j)
				page.grid[i][j] = static_cast<uint16_t>(n + 1);
		}
		page.placed.push_back({ static_cast<uint16_t>(n), at->x, at->y + size.height - 1 });
	}
	VisualStore.page = std::min<uint32_t>(VisualStore.page, static_cast<uint32_t>(VisualStore.pages.size() - 1));
}

// Whether an item can be used depends on the player's current state, so this is repeated after a
// purchase, once RecalculatePlayerItems has run.
void RefreshVisualStoreItemStates()
{
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	for (Item &item : GetVisualStoreTabItems())
		item.statFlag = CanPlayerUseItem(*player, item);
}

void OpenVisualStore(VisualStoreVendor vendor)
{
	InitVisualStoreGraphics();
	VisualStore.open = true;
	ResetHover();
	OpenPanels.InventoryOpen = true;
	// Vendor and tab have to be set before the two refresh calls, as both pick their items through
	// GetVisualStoreTabItems.
	VisualStore.vendor = vendor;
	VisualStore.tab = VisualStoreTab::Basic;
	VisualStore.page = 0;
	RefreshVisualStoreItemStates();
	RefreshVisualStoreLayout();
}

void CloseVisualStore()
{
	if (!VisualStore.open)
		return;
	// In single-player survivors mode closing the shop also saves the game. A failed save is
	// reported to the player but does not keep the shop open. The check for an open store above
	// means that a repeated close does not save again.
	if (SurvivorsSinglePlayer() && LocalPlayer() != nullptr && !GetSaveServices().SaveSurvivorsGameAtomically()) {
		GetGameplayServices().AddPlayerMessageTimed(TranslateText("Survivors gear was not saved. Put down held items and retry the shop."),
		    static_cast<uint32_t>(UiFlags::ColorWhitegold));
	}
	VisualStore.open = false;
	OpenPanels.InventoryOpen = false;
	ResetHover();
	VisualStore.pressedButton = -1;
	VisualStore.pages.clear();
}

// Only the smith has several tabs; for other vendors the call does nothing and the tab stays at
// the Basic set on opening. A refused change leaves page and hover untouched, while an accepted
// one starts again at the first page.
void SetVisualStoreTab(VisualStoreTab tab)
{
	if (VisualStore.vendor != VisualStoreVendor::Smith)
		return;
	if (tab == VisualStoreTab::Buyback && !BuybackAllowed())
		return;
	VisualStore.tab = tab;
	ResetHover();
	VisualStore.page = 0;
	RefreshVisualStoreItemStates();
	RefreshVisualStoreLayout();
}

// Leaving the buyback tab leads to Basic, even if Premium was shown before. The hand must be
// empty, and SetVisualStoreTab turns the request down for vendors other than the smith.
void ToggleBuybackTab()
{
	const Player *player = LocalPlayer();
	if (!VisualStore.open || !BuybackAllowed() || player == nullptr || !player->_pHeldItem.isEmpty())
		return;
	SetVisualStoreTab(VisualStore.tab == VisualStoreTab::Buyback ? VisualStoreTab::Basic : VisualStoreTab::Buyback);
}

// Rebuilds the view after an outside change to stock or player. Unlike SetVisualStoreTab it stays
// on the current page as long as that page still exists.
void RefreshVisualStore()
{
	if (!VisualStore.open)
		return;
	const uint32_t page = VisualStore.page;
	VisualStore.hoveredItem = -1;
	RefreshVisualStoreItemStates();
	RefreshVisualStoreLayout();
	VisualStore.page = std::min<uint32_t>(page, static_cast<uint32_t>(VisualStore.pages.size() - 1));
}

void NextVisualStorePage()
{
	if (VisualStore.open && VisualStore.page + 1 < VisualStore.pages.size()) {
		++VisualStore.page;
		// The hovered index refers to an item of the page just left, so it is dropped.
		VisualStore.hoveredItem = -1;
	}
}

void PreviousVisualStorePage()
{
	if (VisualStore.open && VisualStore.page > 0) {
		--VisualStore.page;
		VisualStore.hoveredItem = -1;
	}
}

// Returns the stock index of the item under the point, or -1, and fills the hover text on the way.
// The function does not store the index in hoveredItem itself. A hovered button also gives -1,
// although its text and hoveredButton have been set.
int16_t CheckVisualStoreHover(Point point)
{
	if (!VisualStore.open || VisualStore.pages.empty())
		return -1;
	const Point at = LeftPanelPoint(point);
	const Player *player = LocalPlayer();
	const bool handEmpty = player == nullptr || player->_pHeldItem.isEmpty();
	// With an item in hand the buttons are ignored, matching PressVisualStoreButton, which refuses
	// the press.
	if (handEmpty) {
		const int button = ButtonAt(at);
		if (button >= 0) {
			const bool smith = VisualStore.vendor == VisualStoreVendor::Smith;
			std::string label;
			std::string line;
			switch (button) {
			case 0:
				label = TranslateText(smith ? "Basic" : "Misc");
				line = TranslateText(smith ? "Basic items" : "Miscellaneous items");
				break;
			case 1:
				label = TranslateText("Premium");
				line = TranslateText("Premium items");
				break;
			case 2: {
				label = TranslateText("Repair All");
				const int64_t total = player != nullptr ? RepairTotal(*player) : 0;
				line = total < 1 ? std::string(TranslateText("Nothing to repair")) : FormatIntegerGrouped(total) + " Gold";
				break;
			}
			default:
				label = TranslateText("Repair");
				line = TranslateText("Repair a single item");
				break;
			}
			HoverInfoText.text = label;
			HoverInfoText.floating = label;
			AddInfoLine(line, false);
			AddInfoLine(line, true);
			HoverInfoText.colour = UiFlags::ColorWhite;
			VisualStore.hoveredButton = static_cast<int16_t>(button);
			return -1;
		}
	}
	// This test must come before the divisions: integer division rounds toward zero, so a point
	// slightly left of or above the grid would otherwise count as column or row 0.
	if (at.x < 17 || at.y < 44)
		return -1;
	// Inverse of GetVisualStoreSlotPosition: cells are 29 pixels apart, starting at (17, 44).
	// Panel point (80, 105) gives 63 / 29 = 2 and 61 / 29 = 2, so cell (2, 2).
	const int x = (at.x - 17) / 29;
	const int y = (at.y - 44) / 29;
	if (x >= VisualStoreColumns || y >= VisualStoreRows)
		return -1;
	const uint16_t cell = VisualStore.pages[VisualStore.page].grid[x][y];
	const std::span<Item> items = GetVisualStoreTabItems();
	// 0 is a free cell. The upper bound covers a layout built when the stock was longer than it is
	// now.
	if (cell == 0 || cell > items.size())
		return -1;
	const int n = cell - 1;
	const Item &item = items[static_cast<std::size_t>(n)];
	const int32_t price = PriceOf(n);
	SetItemInfoText(item);
	HoverInfoText.floating = HoverInfoText.text;
	if (player != nullptr && !CanAffordPrice(*player, price))
		HoverInfoText.colour = UiFlags::ColorRed;
	if (item.identified)
		AddIdentifiedItemInfo(item);
	else
		AddUnidentifiedItemInfo(item);
	AddInfoLine(FormatIntegerGrouped(price) + " Gold", false);
	return static_cast<int16_t>(n);
}

void PressVisualStoreButton(Point point)
{
	const Player *player = LocalPlayer();
	if (player != nullptr && !player->_pHeldItem.isEmpty())
		return;
	VisualStore.pressedButton = ButtonAt(LeftPanelPoint(point));
}

void ReleaseVisualStoreButton(Point point)
{
	// The press is forgotten whatever follows. The action runs only if the release is over the
	// same button, so dragging off it cancels the click. Visibility needs no second test here,
	// since ButtonAt recorded only a shown button.
	const int button = std::exchange(VisualStore.pressedButton, -1);
	if (button < 0 || !ButtonRects[static_cast<std::size_t>(button)].contains(LeftPanelPoint(point)))
		return;
	switch (button) {
	case 0:
	case 1:
		if (VisualStore.vendor == VisualStoreVendor::Smith)
			SetVisualStoreTab(button == 0 ? VisualStoreTab::Basic : VisualStoreTab::Premium);
		break;
	case 2: RepairAllItems(); break;
	case 3: GetItemServices().ChangeCursor(CursorRepair); break;
	default: break;
	}
}

// Finds the item through CheckVisualStoreHover, so a purchase also refreshes the hover text and
// can only hit an item on the visible page. Gold and space are both checked before anything is
// taken from the player.
void BuyVisualStoreItem(Point point)
{
	Player *player = LocalPlayer();
	if (player == nullptr || !player->_pHeldItem.isEmpty())
		return;
	const int n = CheckVisualStoreHover(point);
	const std::span<Item> items = GetVisualStoreTabItems();
	if (n < 0 || static_cast<std::size_t>(n) >= items.size() || items[static_cast<std::size_t>(n)].isEmpty())
		return;
	const Item &stock = items[static_cast<std::size_t>(n)];
	const int32_t price = PriceOf(n);
	// Called with false, AutoPlaceItem serves as the test for room; the call with true below,
	// after payment, places the item.
	if (!CanAffordPrice(*player, price) || !AutoPlaceItem(*player, stock, false))
		return;
	// Index and seed together name the wanted item. No gold, item or stock is touched locally on
	// this path.
	if (IsAsyncNetActive()) {
		SubmitStoreCommand(BuyCommandKind(), n, stock.seed);
		return;
	}
	// The copy has to be made before RemoveBoughtItem, because stock refers to the shelf entry
	// that is about to be cleared or shifted.
	const Item bought = BoughtCopy(stock, n);
	PayGold(*player, price);
	AutoPlaceItem(*player, bought, true);
	PlayPlacementSound(bought);
	RemoveBoughtItem(n);
	RecalculatePlayerItems(*player, true);
	VisualStore.hoveredItem = -1;
	RefreshVisualStoreItemStates();
	RefreshVisualStoreLayout();
}

bool CanSellToVisualStore(const Item &item)
{
	if (item.isEmpty())
		return false;
	switch (VisualStore.vendor) {
	case VisualStoreVendor::Smith: return SmithAcceptsItem(item);
	case VisualStoreVendor::Witch: return WitchAcceptsItem(item);
	default: return false;
	}
}

// Adds up how many coins the inventory could still take: the space left on existing piles plus a
// full pile for each free cell. entry is the inventory item being sold, whose cells count as free,
// or -1 when the sale frees no inventory cell.
bool CanHoldGoldForSale(const Player &player, int32_t amount, int entry)
{
	int64_t room = 0;
	for (int i = 0; i < player._pNumInv; ++i) {
		const Item &item = player._pInventory[i];
		// A pile that is itself the sold entry is left out, as its cells are counted as free
		// below. Piles already above the limit add 0 instead of reducing the room.
		if (item.isGold() && i != entry)
			room += std::max(0, GoldPileLimit - item.value);
	}
	for (const int8_t cell : player._pInvGrid) {
		// A grid cell holds the item's index plus one, with either sign, hence the abs. Selling
		// entry 4 frees the cells that hold 5 or -5; a 2x2 item therefore adds four full piles of
		// room.
		if (cell == 0 || (entry >= 0 && std::abs(cell) == entry + 1))
			room += GoldPileLimit;
	}
	return room >= amount;
}

void SellHeldItemToVisualStore()
{
	Player *player = LocalPlayer();
	if (player == nullptr || !VendorBuys() || player->_pHeldItem.isEmpty())
		return;
	Item &held = player->_pHeldItem;
	if (!CanSellToVisualStore(held)) {
		PlayerSpeakIfSilent(*player, HeroSpeech::ICantDoThat);
		return;
	}
	if (IsAsyncNetActive()) {
		SubmitStoreCommand(VisualStore.vendor == VisualStoreVendor::Smith ? StoreCommandKind::SellHeldToSmith : StoreCommandKind::SellHeldToWitch, 0, held.seed);
		return;
	}
	const int32_t price = SellPrice(held);
	// Coins that do not fit would be lost: the sale is refused in every mode.
	if (!CanHoldGoldForSale(*player, price, -1)) {
		PlayerSpeakIfSilent(*player, HeroSpeech::IHaveNoRoom);
		return;
	}
	// Buyback entry and payout come before held.clear(), since held is a reference to the item in
	// the player's hand.
	if (SurvivorsSinglePlayer())
		AddItemToBuyback(LocalIndex(), held, price);
	PayOutSale(*player, price);
	held.clear();
	GetItemServices().ChangeCursor(CursorHand);
}

void SellInventoryItemToVisualStore(int entry)
{
	Player *player = LocalPlayer();
	if (player == nullptr || !VendorBuys())
		return;
	if (entry < 0 || entry >= player->_pNumInv || !CanSellToVisualStore(player->_pInventory[entry])) {
		PlayerSpeakIfSilent(*player, HeroSpeech::ICantDoThat);
		return;
	}
	const Item item = player->_pInventory[entry];
	if (IsAsyncNetActive()) {
		SubmitStoreCommand(VisualStore.vendor == VisualStoreVendor::Smith ? StoreCommandKind::SellToSmith : StoreCommandKind::SellToWitch,
		    InvLocInventoryFirst + entry, item.seed);
		return;
	}
	const int32_t price = SellPrice(item);
	if (!CanHoldGoldForSale(*player, price, entry)) {
		PlayerSpeakIfSilent(*player, HeroSpeech::IHaveNoRoom);
		return;
	}
	if (SurvivorsSinglePlayer())
		AddItemToBuyback(LocalIndex(), item, price);
	// The item goes before the gold comes in: CanHoldGoldForSale counted its cells as free, and
	// the coins may need them.
	RemoveInventoryItem(*player, entry, true);
	PayOutSale(*player, price);
}

// A cost of 0 means there is nothing to repair: no item, full durability, or a maxDur of 255,
// which the repair code treats as exempt. RepairAllItems skips the same value.
int32_t GetRepairCost(const Item &item)
{
	if (item.isEmpty() || item.durability == item.maxDur || item.maxDur == 255)
		return 0;
	return RepairPrice(item);
}

void RepairAllItems()
{
	if (IsAsyncNetActive()) {
		SubmitStoreCommand(StoreCommandKind::RepairAll, 0, 0);
		return;
	}
	Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	const int64_t total = RepairTotal(*player);
	// All or nothing: if the player cannot pay the full total, no item is repaired. The upper
	// limit is tested while the total is still 64 bits wide, ahead of the cast to int32_t.
	if (total <= 0 || total > MaxStashGold || !CanAffordPrice(*player, total))
		return;
	PayGold(*player, static_cast<int32_t>(total));
	const auto repair = [](Item &item) {
		if (!item.isEmpty() && item.maxDur != 255)
			item.durability = item.maxDur;
	};
	for (Item &item : player->_pEquipment)
		repair(item);
	for (int i = 0; i < player->_pNumInv; ++i)
		repair(player->_pInventory[i]);
	PlaySfx(SfxItemGold);
	RecalculatePlayerItems(*player, true);
}

// location uses one numbering for body and inventory: values below NumBodySlots are equipment, and
// those from InvLocInventoryFirst up to InvLocBeltFirst are inventory entries. A belt location
// selects nothing, in line with the repair total, which leaves the belt out.
void RepairSingleItem(int location)
{
	Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	Item *item = nullptr;
	if (location >= 0 && location < NumBodySlots)
		item = &player->_pEquipment[location];
	else if (location >= InvLocInventoryFirst && location < InvLocBeltFirst)
		item = &player->_pInventory[location - InvLocInventoryFirst];
	if (item == nullptr || item->isEmpty())
		return;
	if (IsAsyncNetActive()) {
		SubmitStoreCommand(StoreCommandKind::RepairItem, location, item->seed);
		return;
	}
	const int32_t price = GetRepairCost(*item);
	if (price <= 0 || !CanAffordPrice(*player, price))
		return;
	PayGold(*player, price);
	item->durability = item->maxDur;
	PlaySfx(SfxItemGold);
	RecalculatePlayerItems(*player, true);
}

// Top-left screen corner of a cell: cell (2, 1) lies 75 pixels right of and 73 below the panel's
// corner. The offsets and the 29-pixel step must match those in CheckVisualStoreHover, or clicks
// would hit other cells than the ones drawn.
Point GetVisualStoreSlotPosition(Point cell)
{
	const Rectangle panel = LeftPanelRect();
	return { panel.x + 17 + 29 * cell.x, panel.y + 44 + 29 * cell.y };
}

Rectangle GetVisualStoreButtonRect(int button)
{
	// Numbers outside 0 to 3 are clamped to the nearest button, so 7 gives the rectangle of button
	// 3.
	return LeftPanelScreenRect(ButtonRects[static_cast<std::size_t>(std::clamp(button, 0, 3))]);
}

void DrawVisualStore(const Surface &out)
{
	if (!VisualStore.open || Art.panel.empty())
		return;
	// Store commands leave the stock alone when they are submitted, so in async play states and
	// layout are rebuilt on each draw to follow the stock as it stands.
	if (IsAsyncNetActive()) {
		RefreshVisualStoreItemStates();
		RefreshVisualStoreLayout();
	}
	const Rectangle panel = LeftPanelRect();
	const auto drawAt = [&](const OwnedClxSpriteSet &art, uint16_t frame, Point topLeft) {
		const ClxSprite sprite = art.listFor(0)[frame];
		// Sprites are positioned by their bottom row, so the top-left corner is converted: a
		// sprite 22 pixels high at y 21 is drawn at y 42.
		RenderClxSprite(out, { panel.x + topLeft.x, panel.y + topLeft.y + sprite.height() - 1 }, sprite);
	};
	drawAt(Art.panel, 0, { 0, 0 });
	const TextRenderOptions centred { .flags = UiFlags::AlignCenter | UiFlags::VerticalCenter, .spacing = 1 };
	const auto label = [&](int button, std::string_view text, UiFlags colour) {
		const Rectangle rect = GetVisualStoreButtonRect(button);
		DrawString(out, text, rect, { .flags = centred.flags | colour, .spacing = 1 });
	};
	if (VisualStore.vendor == VisualStoreVendor::Smith) {
		const bool basic = VisualStore.tab == VisualStoreTab::Basic;
		const bool premium = VisualStore.tab == VisualStoreTab::Premium;
		drawAt(Art.tab, basic ? 0 : 1, { ButtonRects[0].x, ButtonRects[0].y });
		label(0, TranslateText("Basic"), basic ? UiFlags::ColorWhite : UiFlags::ColorButtonpushed);
		drawAt(Art.tab, premium ? 0 : 1, { ButtonRects[1].x, ButtonRects[1].y });
		label(1, TranslateText("Premium"), premium ? UiFlags::ColorWhite : UiFlags::ColorButtonpushed);
		if (BuybackAllowed()) {
			DrawString(out, VisualStore.tab == VisualStoreTab::Buyback ? "B: BUYBACK" : "B: Buyback", LeftPanelScreenRect(BuybackHintRect),
			    { .flags = UiFlags::VerticalCenter | UiFlags::ColorWhite, .spacing = 1 });
		}
	} else {
		drawAt(Art.tab, VisualStore.pressedButton == 0 ? 1 : 0, { ButtonRects[0].x, ButtonRects[0].y });
		label(0, TranslateText("Misc"), UiFlags::ColorWhite);
	}
	const std::span<Item> items = GetVisualStoreTabItems();
	const VisualStorePage &page = VisualStore.pages[VisualStore.page];
	// Backgrounds are drawn cell by cell before any item, because an item sprite can span several
	// cells and a later background would cover part of it.
	for (int y = 0; y < VisualStoreRows; ++y) {
		for (int x = 0; x < VisualStoreColumns; ++x) {
			const uint16_t cell = page.grid[x][y];
			if (cell == 0 || cell > items.size())
				continue;
			const Point corner = GetVisualStoreSlotPosition({ x, y });
			DrawSlotBackground(out, { corner.x, corner.y + 27 }, 28, 28, items[cell - 1u].magical);
		}
	}
	ItemServices &itemServices = GetItemServices();
	for (const VisualStorePlacement &placed : page.placed) {
		if (placed.index >= items.size())
			continue;
		const Item &item = items[placed.index];
		if (const std::optional<ClxSprite> sprite = itemServices.CursorSprite(item.curs + CursorFirstItem); sprite) {
			// placed.y is the item's bottom row, and adding 27 reaches the last pixel line of that
			// 28-pixel slot, from which the sprite extends upward.
			const Point corner = GetVisualStoreSlotPosition({ placed.x, placed.y });
			DrawSlotItem(out, item, { corner.x, corner.y + 27 }, *sprite, placed.index == VisualStore.hoveredItem);
		}
	}
	const Player *player = LocalPlayer();
	// Shows stash and carried gold together, widened to 64 bits before adding so that the sum
	// cannot overflow.
	const int64_t gold = static_cast<int64_t>(Stash.gold) + (player != nullptr ? player->_pGold : 0);
	std::string goldLine = std::string(TranslateText("Gold: ")) + FormatIntegerGrouped(gold);
	if (VisualStore.pages.size() > 1)
		goldLine += " (" + std::to_string(VisualStore.page + 1) + "/" + std::to_string(VisualStore.pages.size()) + ")";
	DrawString(out, goldLine, LeftPanelScreenRect(GoldLineRect),
	    { .flags = UiFlags::VerticalCenter | UiFlags::ColorWhite, .spacing = 1 });
	if (VisualStore.vendor == VisualStoreVendor::Smith) {
		drawAt(Art.repairAll, VisualStore.pressedButton == 2 ? 1 : 0, { 233, 315 });
		drawAt(Art.repairOne, VisualStore.pressedButton == 3 ? 1 : 0, { 286, 315 });
	}
}

void InitVisualStoreGraphics()
{
	// The panel sheet stands for all four: once it is loaded, later calls return at once, so
	// OpenVisualStore can call this each time. In headless mode the art stays empty and
	// DrawVisualStore returns early.
	if (!Art.panel.empty() || GetEngineServices().IsHeadless())
		return;
	Art.panel = LoadClxSheetOrFail("data\\store.clx");
	Art.tab = LoadClxSheetOrFail("data\\tabBtnUp.clx");
	Art.repairAll = LoadClxSheetOrFail("data\\repairAllBtn.clx");
	Art.repairOne = LoadClxSheetOrFail("data\\repairSingleBtn.clx");
}

void FreeVisualStoreGraphics()
{
	// Emptying the panel sheet along with the rest lets the next InitVisualStoreGraphics load
	// everything again.
	Art = {};
}

} // namespace morvellian
