#pragma once
// The cursor actions that change an item the player points at after an Identify, Repair or Recharge
// spell or scroll, or an oil: the item is given as an inventory location (0..6 the body slots, 7..46 the
// inventory entries). On a client of a host-authoritative game the identify, repair and recharge go to the
// authority as an input instead (multiplayer/async_net.hpp). The stash applies `ApplyOilToItem`,
// `RepairItem` and `RechargeItem` directly.
#include "items/item.hpp"
#include "players/player.hpp"

namespace morvellian {

/// The interaction kinds of the spells whose cursor changes an item (their spell ids).
inline constexpr uint8_t SpellIdentifyKind = 5;
inline constexpr uint8_t SpellRepairKind = 26;
inline constexpr uint8_t SpellRechargeKind = 27;

/// The sound of a repair, played at the player's tile.
inline constexpr int16_t RepairSound = 63;

/// The item at an inventory location 0..46, or null for any other location or an empty item.
[[nodiscard]] Item *UpkeepTarget(Player &player, int location);

void IdentifyPlayerItem(Player &player, int location);
/// Plays the repair sound (also when nothing needs repairing), then repairs at the character level.
void RepairPlayerItem(Player &player, int location);
void RechargePlayerItem(Player &player, int location);
/// Applies the player's oil to the item; false (nothing changed, the oil stays on the cursor) when the
/// oil refuses the item.
bool OilPlayerItem(Player &player, int location);
/// The oil kind `_pOilType` of the player on the item. False for a misc, gold or quest item, an oil kind
/// outside 31..40, or a kind that refuses the item's class; true also when a limit made it do nothing.
bool ApplyOilToItem(Item &item, const Player &player);

} // namespace morvellian
