#pragma once
// The item exchange of the host-authoritative protocol: when a client's held item changes through the
// inventory, the belt or the stash, the change (the item given, the item received, a gold amount) is
// queued for the authority, which carries it out on its copy of the player. The request is the kind byte,
// the gold amount (32-bit, little-endian) and the two packed items, given first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "packing/packed_item.hpp"

namespace morvellian {

inline constexpr std::size_t ItemExchangeRequestSize = 1 + 4 + 2 * sizeof(PackedItem);

struct ItemExchange {
	int32_t gold = 0;
	PackedItem given {};
	PackedItem received {};
};

[[nodiscard]] std::array<uint8_t, ItemExchangeRequestSize> EncodeItemExchange(const ItemExchange &exchange);
/// The exchange, or none when the bytes are not exactly one exchange request.
[[nodiscard]] std::optional<ItemExchange> DecodeItemExchange(std::span<const uint8_t> bytes);

/// The message shown when the authority's input backlog is full.
inline constexpr const char *AuthorityBacklogMessage = "Network input backlog is full; awaiting authority acknowledgement.";

/// On a client of the host-authoritative protocol: packs both items, checks that the received one comes
/// back from its packed form for the local player as it is (empty exactly when it is empty) and queues
/// the exchange for the authority. False, with a message, when the check fails or the backlog is full;
/// the caller then leaves everything as it was. True at once when the protocol is off or this machine
/// is the authority.
bool QueueAuthorityInput(const Item &given, const Item &received, int32_t gold);
/// Gives the player the item: into the empty hand, else the inventory, else onto the floor beside the
/// player in the direction it faces (lost when the floor is full).
void GiveItemToPlayer(Player &player, const Item &item);
/// Gives back an item that left the hero's hand and could not go where it was sent: into the inventory
/// first (the hand is the pointer's, which shows only what it took there itself), else as
/// `GiveItemToPlayer` gives it.
void ReturnItemToPlayer(Player &player, const Item &item);

/// The authority's side: the hand is emptied when it holds the given item, the received item goes into
/// the hand, else the inventory, else onto the floor by the player, and so does the gold the inventory
/// does not take (in piles of at most the pile limit); then the bonuses and the gold total follow. The
/// given item taken from the hand is kept aside as the player's item in transit: a client queues the
/// exchange before it announces where the item went (a grid cell, a belt slot), and that announcement
/// then finds it there.
void ApplyExchangeCommand(Player &player, const Item &given, const Item &received, int32_t gold);

/// Where on the authority's copy of a client's hero the item one of its commands names lies.
enum class ClientItemPlace : uint8_t {
	None,
	Hand,
	Body,
	Inventory,
	Belt,
	Transit,
};
struct ClientItemFound {
	ClientItemPlace place = ClientItemPlace::None;
	/// The body slot, inventory entry or belt slot.
	int index = 0;
};
/// An item a client holds (its hand, or one set aside in transit) is the packed one: a gold pile by its
/// value, any other item by its seed, base index and creation info; an empty one never is.
[[nodiscard]] bool HeldItemMatches(const Item &held, const PackedItem &packed);
/// The hand (a gold pile by its value), else the last item of the same key among the body, the inventory
/// and the belt, else the item in transit.
[[nodiscard]] ClientItemFound FindClientItem(Player &player, const PackedItem &packed);
/// The item in transit into the empty hand; false (nothing moved) when there is none or the hand is full.
bool TakeTransitIntoHand(Player &player);
/// Sets an item a client took off aside in transit, until a command names where it went.
void SetItemInTransit(Player &player, const Item &item);

/// The authority's copy of a client's own item moves: 46 (an inventory cell emptied) and 48 (a belt slot
/// emptied) set the removed item aside in transit and are then dispatched as usual (false); 45 and 47 (an
/// item put on an inventory cell or a belt slot) take the item from the hand, else from the player's
/// body, inventory and belt (the last match, which leaves its place), else from transit, and put it
/// there; the item the cell or slot held goes into the hand when the item came from the hand or transit.
/// A gold command whose source is a pile of another value splits or merges piles through the hand. No
/// source, a bad cell or slot, or a bad length refuses the move. True when the command was taken here.
bool ApplyClientItemMove(Player &player, std::span<const uint8_t> record);

/// The authority's copy of a client's put-down (9: the held item onto the floor, towards a tile; bytes 3..28
/// the packed item): the item named comes from where a move takes it (the hand, else the player's body,
/// inventory and belt, else transit: a client takes an item off the grid into its hand without a word) and
/// lands on the nearest free floor tile in the direction from the player to the tile. The floor slot it took; none (nothing moved)
/// for a bad record, an item the player does not hold or a floor with no room around the player.
std::optional<int> ApplyClientDrop(Player &player, std::span<const uint8_t> record);

/// The authority's handling of an exchange request from player `player`: refused for the authority's own
/// player, in Survivors mode, for more gold than 40 piles hold, and for items that do not validate.
bool ApplyReceivedItemExchange(int player, std::span<const uint8_t> request);

/// Installs `ApplyReceivedItemExchange` as the network services' exchange handler.
void InstallItemExchangeHandler();

} // namespace morvellian
