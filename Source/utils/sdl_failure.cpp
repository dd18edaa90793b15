/*
 * Holds one process-wide handler and gives it SDL's error text first; the stderr message and exit
 * follow when there is none.
 */
#include "utils/sdl_failure.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <SDL.h>

namespace morvellian {

namespace {
std::atomic<SdlFailureHandler> failureHandler { nullptr };
} // namespace

SdlFailureHandler SetSdlFailureHandler(SdlFailureHandler handler)
{
	return failureHandler.exchange(handler);
}

void FailSdlCall(std::string_view file, int line)
{
	const std::string_view error = SDL_GetError();
	// Loaded once, so the null test and the call use the same pointer even if another thread swaps
	// the handler. Should a handler return, the exit below still keeps the [[noreturn]] promise.
	if (SdlFailureHandler handler = failureHandler.load(); handler != nullptr)
		handler(error, file, line);
	std::fprintf(stderr, "SDL Error: %.*s (%.*s line %d)\n", static_cast<int>(error.size()), error.data(),
	    static_cast<int>(file.size()), file.data(), line);
	std::fflush(stderr);
	std::exit(EXIT_FAILURE);
}

} // namespace morvellian
