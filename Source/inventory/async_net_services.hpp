#pragma once
// What the item use takes from the host-authoritative network mode: a client's use of one of its items
// handed to the authority.
#include "multiplayer/async_net.hpp"
#include "players/player.hpp"

namespace morvellian {

/// The local player's use of the item at the inventory or belt location, queued for the authority; true
/// when it went that way (the caller then changes nothing), false when the caller uses the item itself.
inline bool ForwardItemUseToAuthority(int location)
{
	Player *local = LocalPlayer();
	const Item *item = local != nullptr ? ItemAtInventoryLocation(*local, location) : nullptr;
	return item != nullptr && QueueUseItemInput(location, *item);
}

} // namespace morvellian
