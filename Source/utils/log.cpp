/*
 * Passes finished lines, and SDL's own error text, on to SDL's log.
 */
#include "utils/log.hpp"

namespace morvellian {

void LogMessage(LogCategory category, SDL_LogPriority priority, std::string_view text)
{
	// The explicit length is needed because a string_view need not end in NUL; percent signs in
	// the text stay literal.
	SDL_LogMessage(static_cast<int>(category), priority, "%.*s", static_cast<int>(text.size()), text.data());
}

void LogSdlError(std::string_view call)
{
	LogError("{}: {}", call, SDL_GetError());
	SDL_ClearError();
}

} // namespace morvellian
