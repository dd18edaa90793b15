#include "engine/lifecycle.hpp"

#include <atomic>
#include <cstdlib>
#include <utility>

#include <SDL.h>

namespace morvellian {

bool MultiplayerFlag = false;
int GameDifficulty = 0;
bool AshmournActive = false;
bool EmbeddedFlag = false;
uint8_t GameLogicPhase = 0;

namespace {

int32_t hostClockMs = 0;

ExitHandler exitHandler = nullptr;
ExitHandler hostExitPath = nullptr;
std::atomic<bool> runEnded { false };

} // namespace

int32_t HostClockMs()
{
	return hostClockMs;
}

uint32_t GameTickCountMs()
{
	return EmbeddedFlag ? static_cast<uint32_t>(hostClockMs) : SDL_GetTicks();
}

void AdvanceHostClock(int32_t milliseconds)
{
	// Wraps like the system tick count it stands in for.
	hostClockMs = static_cast<int32_t>(static_cast<uint32_t>(hostClockMs) + static_cast<uint32_t>(milliseconds));
}

ExitHandler SetExitHandler(ExitHandler handler)
{
	return std::exchange(exitHandler, handler);
}

ExitHandler SetHostExitPath(ExitHandler path)
{
	return std::exchange(hostExitPath, path);
}

bool HasRunEnded()
{
	return runEnded.load();
}

void CleanupAndExit(int status)
{
	runEnded.store(true);
	ExitHandler handler = exitHandler != nullptr ? exitHandler : hostExitPath;
	if (handler == nullptr)
		std::exit(status);
	handler(status);
	// A handler that returns has broken its contract: nothing after the exit may run.
	std::abort();
}

} // namespace morvellian
