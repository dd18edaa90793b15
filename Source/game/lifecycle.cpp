#include "game/lifecycle.hpp"

#include "hostinterface/host_interface.hpp"

namespace morvellian {

bool MultiplayerFlag = false;

void CleanupAndExit(int status)
{
	OnEmbeddedGameExit(status);
}

} // namespace morvellian
