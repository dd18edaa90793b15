#pragma once
// Message translation. For now the catalogue is empty: every message translates to itself. The
// translations area replaces the body of `TranslateText` with its catalogue lookup; callers keep calling it
// on patterns before their arguments are put in.
#include <string_view>

namespace morvellian {

/// The message's translation in the active catalogue, or the message itself when there is none.
/// The returned view stays valid for the life of the program (or of `message`, when untranslated).
std::string_view TranslateText(std::string_view message);

/// The translation of the message in a context ("spell", "monster"), or the message itself.
std::string_view TranslateWithContext(std::string_view context, std::string_view message);

} // namespace morvellian
