#pragma once
// The authority's side of a trade in the host-authoritative protocol: a client's confirmed deal arrives as
// a store command, and the authority checks it all again (its own role, the buyer's place and life, the
// towner's distance, the item by its seed, the price in 64 bits, the gold and the room) before it changes
// stock, gold and items. A refused command changes nothing.
//
// In a Survivors camp (the buyer's own level outside the town) a sale is kept on the buyer's buyback list,
// and `BuyBack` sells such an entry back for the price it fetched.
#include <cstdint>

#include "players/player.hpp"

namespace morvellian {

enum class StoreCommandKind : uint8_t {
	BuySmithBasic = 0,
	BuySmithPremium = 1,
	BuyWitch = 2,
	BuyHealer = 3,
	BuyVazo = 4,
	SellToSmith = 5,
	SellToWitch = 6,
	RepairItem = 7,
	RechargeItem = 8,
	IdentifyItem = 9,
	RepairAll = 10,
	SellHeldToSmith = 11,
	SellHeldToWitch = 12,
	BuyBack = 13,
};

/// How far (in tiles, either axis) the buyer may stand from the towner of the trade.
inline constexpr int StoreTownerReach = 3;

/// Carries out the player's store command on the authority; false (and nothing changed) when a check
/// refuses it. `argument` is a stock index or an item location (0..6 body slots, 7..46 inventory entries,
/// 47..54 belt slots) or, for `BuyBack`, the index in the buyer's buyback list; `seed` the seed of the item
/// the player saw.
bool ApplyStoreTransaction(Player &player, StoreCommandKind kind, int32_t argument, uint32_t seed);

} // namespace morvellian
