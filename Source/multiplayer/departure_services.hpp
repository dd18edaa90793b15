#pragma once
// What the processing of player departures takes from the buffered messages: whether they are being
// buffered, and the drop-player record that stands in the buffered stream for a departure meanwhile.
#include <cstdint>

#include "multiplayer/buffered_messages.hpp"

namespace morvellian {

/// Normal, Waiting (1: arriving messages are buffered while level data is awaited) or Replaying.
inline BufferingState MessageBufferingMode()
{
	return NetBufferedMessages().state;
}

/// Appends the drop-player record (its marker, the slot and the 32-bit reason) to the buffered stream.
inline void BufferDropPlayerRecord(uint8_t slot, uint32_t reason)
{
	NetBufferedMessages().QueueBufferedPlayerDrop(slot, reason);
}

} // namespace morvellian
