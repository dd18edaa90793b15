#pragma once
// Test helper for the core's fatal paths: runs a body with the exit path turned into an exception and SDL's
// log captured, and returns the text of the fatal error that the body raised.
#include <mutex>
#include <string>
#include <utility>

#include <SDL.h>

#include "engine/lifecycle.hpp"

namespace morvellian::test {

struct FatalExitCalled {
	int status;
};

inline std::string &LastLoggedLine()
{
	static std::string line;
	return line;
}

/// "<no fatal error>" when the body returned; otherwise the last line the fatal path logged ("Error: ...").
template <typename Fn>
std::string FatalMessageOf(Fn &&body)
{
	static std::mutex mutex;
	const std::lock_guard lock(mutex);
	SDL_LogOutputFunction previousOutput = nullptr;
	void *previousData = nullptr;
	SDL_LogGetOutputFunction(&previousOutput, &previousData);
	LastLoggedLine().clear();
	SDL_LogSetOutputFunction([](void *, int, SDL_LogPriority, const char *message) { LastLoggedLine() = message; }, nullptr);
	const ExitHandler previousExit = SetExitHandler([](int status) { throw FatalExitCalled { status }; });
	std::string result = "<no fatal error>";
	try {
		std::forward<Fn>(body)();
	} catch (const FatalExitCalled &) {
		result = LastLoggedLine();
	}
	SetExitHandler(previousExit);
	SDL_LogSetOutputFunction(previousOutput, previousData);
	return result;
}

} // namespace morvellian::test
