#include "game/lifecycle.hpp"

#include <cstdlib>

#include "hostinterface/host_interface.hpp"

namespace morvellian {

bool MultiplayerFlag = false;
int GameDifficulty = 0;

namespace {

ExitHandler exitHandler = nullptr;

} // namespace

ExitHandler SetExitHandler(ExitHandler handler)
{
	ExitHandler previous = exitHandler;
	exitHandler = handler;
	return previous;
}

void CleanupAndExit(int status)
{
	if (exitHandler != nullptr) {
		exitHandler(status);
		// A handler that returns has broken its contract: nothing after the exit may run.
		std::abort();
	}
	OnEmbeddedGameExit(status);
}

} // namespace morvellian
