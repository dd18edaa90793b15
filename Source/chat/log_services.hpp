#pragma once
// What the text fields take from the program log: an error line formed from a message and one text.
#include <string_view>

#include <fmt/format.h>

#include "utils/log.hpp"

namespace morvellian {

/// Writes `format` with its one "{}" filled by `text` to the error log.
inline void LogErrorWithText(fmt::format_string<std::string_view> format, std::string_view text)
{
	LogError(format, std::string_view(text));
}

} // namespace morvellian
