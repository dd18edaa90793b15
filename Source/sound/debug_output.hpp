#pragma once
// Lines for the user on the debugger output and the parent's console: here the process's standard
// output. A line ends with "\r\n".
#include <string_view>

namespace morvellian {

/// Writes the text without a line end.
void WriteDebugText(std::string_view text);
/// Writes the text and a line end.
void WriteDebugLine(std::string_view text);
/// Writes a line end.
void WriteDebugNewline();

} // namespace morvellian
