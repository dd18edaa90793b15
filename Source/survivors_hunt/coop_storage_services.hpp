#pragma once
// What the Survivors co-op hunt takes from the cooperative storage: the hunters' gear ledgers and the stored
// ground items, under the names the hunt uses for them.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "coop/coop_checkpoint.hpp"
#include "coop/coop_ledger.hpp"
#include "items/item.hpp"
#include "players/player.hpp"

namespace morvellian {

/// Registers the identity in the storage with the hero's gear at the sequence; false when not written.
inline bool AddCoopIdentity(Player &player, const CoopSecret &identity, uint64_t sequence)
{
	return CommitCoopLedger(player, identity, sequence);
}

/// The stored gear checkpoint of the identity; none when the storage cannot give it.
[[nodiscard]] inline std::optional<std::vector<uint8_t>> LoadCoopCheckpoint(const CoopSecret &identity)
{
	return ReadCoopLedgerFile(identity);
}

/// Stores a received checkpoint for the hero; a token of 0 accepts any sequence (a joiner's merge).
inline IncomingLedgerResult StoreCoopCheckpoint(Player &player, const CoopSecret &identity, std::span<const uint8_t> bytes, uint64_t token)
{
	return AcceptIncomingCoopLedger(player, identity, bytes, token);
}

/// The stored ground items.
inline CoopLoadResult LoadCoopGroundItems(std::vector<Item> &items)
{
	return LoadCoopGround(items);
}

} // namespace morvellian
