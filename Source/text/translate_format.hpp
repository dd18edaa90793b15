#pragma once
// Formatting of translated patterns: the arguments go into the pattern's translation, and a translation
// whose placeholders do not fit them falls back to the built-in pattern rather than failing.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "text/translate.hpp"

namespace morvellian {

template <typename... Args>
std::string FormatTranslated(std::string_view pattern, const Args &...args)
{
	try {
		return fmt::format(fmt::runtime(TranslateText(pattern)), args...);
	} catch (const fmt::format_error &) {
		return fmt::format(fmt::runtime(pattern), args...);
	}
}

} // namespace morvellian
