#pragma once
// The contents and actions of the store screens: the towners' main menus, the talk topics, Vazo's offer,
// the trade lists (buy, sell, repair, identify, recharge) with the confirmation of a deal, the companions'
// hire screen and the companions' order menus. The screen machinery (lines, selection, scrolling, going
// back) is store_screen/store_screen.hpp's; these are installed as its handlers by the game's item services.
#include <cstdint>
#include <vector>

#include "store_screen/store_screen.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "stores/store_transactions.hpp"

namespace morvellian {

/// Installs the screens' contents as the store screen handlers and the towners' screen opening.
void InstallStoreScreens();
[[nodiscard]] StoreScreenHandlers &GameStoreScreenHandlers();

/// The "Yes" or "No" of the confirmation screen.
void ConfirmStoreDeal();
/// While a store screen lists items: the stocks' usability (books' requirements anew) and the list.
void RefreshStoreItemRequirements();

/// Carries out a confirmed trade (the text and the visual store's deals): with the host-authoritative
/// protocol on it is queued as an input for the authority, the authority's own included, which carries it
/// out when its engine applies it; otherwise it is carried out for the local player at once.
void SubmitStoreCommand(StoreCommandKind kind, int32_t argument, uint32_t seed);
/// The authority's handling of a store command that player `player` sent: the deal is carried out for
/// that player (`ApplyStoreTransaction`, with the towners' and the screens' own reactions held back), and
/// an open store screen is rebuilt. False when the player is not in the game or the deal is refused.
bool ApplyReceivedStoreCommand(int player, const StoreCommandMessage &message);

/// One companion of the hire screen: its id (a companion slot, or a multiplayer hireling's id) and class.
struct HireableCompanion {
	int32_t id = 0;
	uint8_t heroClass = 0;
};
[[nodiscard]] std::vector<HireableCompanion> ListHireableCompanions();

} // namespace morvellian
