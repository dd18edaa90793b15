#pragma once
// The contents and actions of the store screens: the towners' main menus, the talk topics, Vazo's offer,
// the trade lists (buy, sell, repair, identify, recharge) with the confirmation of a deal, the companions'
// hire screen and the companions' order menus. The screen machinery (lines, selection, scrolling, going
// back) is inventory/store_screen.hpp's; these are installed as its handlers by the game's item services.
#include <cstdint>
#include <functional>
#include <vector>

#include "inventory/store_screen.hpp"
#include "stores/store_transactions.hpp"

namespace morvellian {

/// Installs the screens' contents as the store screen handlers and the towners' screen opening.
void InstallStoreScreens();
[[nodiscard]] StoreScreenHandlers &GameStoreScreenHandlers();

/// The "Yes" or "No" of the confirmation screen.
void ConfirmStoreDeal();

/// Where a client of the host-authoritative protocol sends a confirmed deal. Least: nowhere (the store
/// command message does not exist yet), so such a deal does nothing.
using StoreCommandSink = std::function<void(StoreCommandKind kind, int32_t argument, uint32_t seed)>;
void SetStoreCommandSink(StoreCommandSink sink);
/// Hands a trade to the sink (the visual store's trades with the host-authoritative protocol).
void SubmitStoreCommand(StoreCommandKind kind, int32_t argument, uint32_t seed);

/// One companion of the hire screen: its id (a companion slot, or a multiplayer hireling's id) and class.
struct HireableCompanion {
	int32_t id = 0;
	uint8_t heroClass = 0;
};
[[nodiscard]] std::vector<HireableCompanion> ListHireableCompanions();

} // namespace morvellian
