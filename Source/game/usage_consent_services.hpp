#pragma once
// What the core's start-up takes from the usage statistics: applying the consent state (asking once when
// it is not settled).
#include "lobby/lobby_services.hpp"

namespace morvellian {

inline void ApplyUsageConsent()
{
	GetLobbyServices().PromptUsageConsent();
}

} // namespace morvellian
