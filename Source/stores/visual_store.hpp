#pragma once
// The visual store: a left panel beside the inventory that lays a vendor's stock out on pages of 10 x 9
// cells, where a click buys, the held item dropped on it is sold and the smith repairs; in a Survivors run
// the smith's third tab lists the player's buyback entries. With the host-authoritative protocol every
// trade is sent to the authority as a store command instead of being done here. Points are screen points.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/surface.hpp"
#include "items/item.hpp"
#include "players/player.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

enum class VisualStoreVendor : uint8_t {
	Smith = 0,
	Witch = 1,
	Healer = 2,
	Vazo = 3,
};

enum class VisualStoreTab : uint8_t {
	Basic = 0,
	Premium = 1,
	Buyback = 2,
};

inline constexpr int VisualStoreColumns = 10;
inline constexpr int VisualStoreRows = 9;

struct VisualStorePlacement {
	uint16_t index; ///< in the tab's item list
	int32_t x;      ///< the bottom-left cell
	int32_t y;
};

struct VisualStorePage {
	std::vector<VisualStorePlacement> placed;
	uint16_t grid[VisualStoreColumns][VisualStoreRows] {}; ///< 0 free, n + 1 covered by item n
};

struct VisualStoreState {
	bool open = false;
	VisualStoreVendor vendor = VisualStoreVendor::Smith;
	VisualStoreTab tab = VisualStoreTab::Basic;
	uint32_t page = 0;
	std::vector<VisualStorePage> pages;
	int32_t pressedButton = -1;
	int16_t hoveredButton = -1;
	int16_t hoveredItem = -1;
};
extern VisualStoreState VisualStore;

void OpenVisualStore(VisualStoreVendor vendor);
void CloseVisualStore();
void SetVisualStoreTab(VisualStoreTab tab);
/// The B key: the buyback tab and back.
void ToggleBuybackTab();
/// After the stock or the player's items changed: laid out again, the page kept while it exists.
void RefreshVisualStore();
void RefreshVisualStoreLayout();
void RefreshVisualStoreItemStates();
/// The pages after the first: the wheel and the Up and Down keys step through them.
void NextVisualStorePage();
void PreviousVisualStorePage();
/// The current tab's items (a premium slot may be empty).
[[nodiscard]] std::span<Item> GetVisualStoreTabItems();

[[nodiscard]] int16_t CheckVisualStoreHover(Point point);
void PressVisualStoreButton(Point point);
void ReleaseVisualStoreButton(Point point);
void BuyVisualStoreItem(Point point);
void SellHeldItemToVisualStore();
void SellInventoryItemToVisualStore(int entry);
[[nodiscard]] bool CanSellToVisualStore(const Item &item);
/// Whether the inventory takes the coins after inventory entry `entry` (-1 none) is sold.
[[nodiscard]] bool CanHoldGoldForSale(const Player &player, int32_t amount, int entry);
[[nodiscard]] int32_t GetRepairCost(const Item &item);
void RepairAllItems();
/// Location 0..6 a body slot, 7..46 inventory entry location - 7.
void RepairSingleItem(int location);

[[nodiscard]] Point GetVisualStoreSlotPosition(Point cell);
[[nodiscard]] Rectangle GetVisualStoreButtonRect(int button);
void DrawVisualStore(const Surface &out);
/// Loads the panel, tab and repair buttons' art when it is missing (not when headless; a missing file is
/// fatal); opening the store calls it.
void InitVisualStoreGraphics();
void FreeVisualStoreGraphics();

} // namespace morvellian
