#pragma once
// What the hirelings take from the host-authoritative protocol of multiplayer games, under the names the
// hireling code uses for it.
#include <cstdint>
#include <utility>

#include "multiplayer/async_net.hpp"

namespace morvellian {

/// Installs the handler called with (sender, payload) for every received command of the kind, replacing
/// an earlier one.
inline void RegisterAsyncCommandHandler(uint8_t kind, AsyncMessageHandler handler)
{
	SetAsyncMessageHandler(kind, std::move(handler));
}

} // namespace morvellian
