#include "engine/lifecycle.hpp"

#include <cstdlib>
#include <utility>

namespace morvellian {

bool MultiplayerFlag = false;
int GameDifficulty = 0;

namespace {

ExitHandler exitHandler = nullptr;
ExitHandler hostExitPath = nullptr;

} // namespace

ExitHandler SetExitHandler(ExitHandler handler)
{
	return std::exchange(exitHandler, handler);
}

ExitHandler SetHostExitPath(ExitHandler path)
{
	return std::exchange(hostExitPath, path);
}

void CleanupAndExit(int status)
{
	ExitHandler handler = exitHandler != nullptr ? exitHandler : hostExitPath;
	if (handler == nullptr)
		std::exit(status);
	handler(status);
	// A handler that returns has broken its contract: nothing after the exit may run.
	std::abort();
}

} // namespace morvellian
