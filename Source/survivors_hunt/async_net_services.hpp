#pragma once
// What the Survivors co-op channel takes from the host-authoritative protocol and its queued item drops,
// under the names the channel uses for them.
#include <cstdint>
#include <span>
#include <utility>

#include "floor/remote_items.hpp"
#include "multiplayer/async_net.hpp"

namespace morvellian {

/// Sends the bytes as a datagram on the channel; false when the protocol is off or the authority's gate holds.
inline bool SendAsyncChannelMessage(uint8_t channel, std::span<const uint8_t> bytes)
{
	return SendAsyncMessage(channel, bytes);
}

/// Installs the handler called with (sender, bytes) for every message on the channel, replacing an earlier one.
inline void SetAsyncChannelHandler(uint8_t channel, AsyncMessageHandler handler)
{
	SetAsyncMessageHandler(channel, std::move(handler));
}

/// Puts the queued dropped items on free tiles near their spots while the ground has room.
inline void PlaceQueuedItemDrops()
{
	PlacePendingPutItems();
}

} // namespace morvellian
