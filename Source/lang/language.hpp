#pragma once
// Whether the translation of a language can be loaded. The active language code is the settings'
// (options/language_code_entry.hpp).
#include <string_view>

namespace morvellian {

/// True for "en"; otherwise true when the asset code + ".mo", or else code + ".gmo", can be opened.
bool HasTranslation(std::string_view code);

} // namespace morvellian
