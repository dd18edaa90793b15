#pragma once
// What the item names take from the program log: one warning line of a finished text.
#include <string_view>

#include "utils/log.hpp"

namespace morvellian {

/// Writes the text as one line of the program log at warning level.
inline void ProgramLog(std::string_view text)
{
	LogWarn("{}", text);
}

} // namespace morvellian
