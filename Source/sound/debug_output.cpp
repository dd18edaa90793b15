/*
 * Writes text by its length, so no terminating null is needed, and flushes standard output after
 * each write.
 */
#include "sound/debug_output.hpp"

#include <cstdio>

namespace morvellian {

void WriteDebugText(std::string_view text)
{
	std::fwrite(text.data(), 1, text.size(), stdout);
	std::fflush(stdout);
}

void WriteDebugLine(std::string_view text)
{
	WriteDebugText(text);
	WriteDebugNewline();
}

void WriteDebugNewline()
{
	WriteDebugText("\r\n");
}

} // namespace morvellian
