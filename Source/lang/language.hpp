#pragma once
// The active text language and the translations that can be loaded.
#include <string_view>

namespace morvellian {

/// The active language code ("en", "de", "pt_BR"): the forced code when one is set, else the value of
/// [Language] Code.
std::string_view CurrentLanguageCode();

/// Forces the language code regardless of the settings; an empty code lifts it.
void SetForcedLanguageCode(std::string_view code);

/// True for "en"; otherwise true when the asset code + ".mo", or else code + ".gmo", can be opened.
bool HasTranslation(std::string_view code);

} // namespace morvellian
