#pragma once
// What the hirelings take from the host-authoritative protocol of multiplayer games, under the names the
// hireling code uses for it.
#include <cstdint>
#include <span>
#include <utility>

#include "multiplayer/async_net.hpp"

namespace morvellian {

/// Installs the handler called with (sender, payload) for every received command of the kind, replacing
/// an earlier one.
inline void RegisterAsyncCommandHandler(uint8_t kind, AsyncMessageHandler handler)
{
	SetAsyncMessageHandler(kind, std::move(handler));
}

/// Queues the payload, stamped with the current tick, as the local player's input for the authority;
/// false when the protocol is off or the input backlog refuses it.
inline bool SubmitAsyncInput(std::span<const uint8_t> payload)
{
	return SubmitInputToAuthority(payload);
}

} // namespace morvellian
