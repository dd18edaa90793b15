#pragma once
// What the network game takes from the network layer: the messages of the other players and the removal
// of its event handlers.
#include <cstddef>
#include <cstdint>

#include "network/network.hpp"

namespace morvellian {

/// The next message waiting with its sender; false when none is pending.
inline bool ReceiveNetMessage(uint8_t *sender, void **data, std::size_t *size)
{
	return ReceiveNetworkMessage(sender, data, size);
}

/// Removes the handler of the event kind; true when there is no network game.
inline bool UnregisterNetEventHandler(uint8_t eventKind)
{
	return UnregisterNetworkEventHandler(eventKind);
}

} // namespace morvellian
