#pragma once
// The user's languages as the system reports them, most preferred first, in the form the translation
// files use: a language, "_", a region ("de_DE", "pt_BR", "zh_CN").
//
// On Windows: the user's default locale, then the preferred interface languages. Elsewhere: the entries
// of LANGUAGE (a colon-separated list), then LC_ALL, LC_MESSAGES and LANG, each without its encoding
// (".UTF-8") and modifier ("@euro"); empty values and the "C" and "POSIX" locales are skipped.
// Duplicates are kept; the list may be empty.
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

/// A platform locale name as a translation code: cut to its first 10 UTF-16 units, "zh-Hans..." becomes
/// "zh_CN", "zh-Hant..." becomes "zh_TW", and every other "-" becomes "_".
std::string NormalizeLanguageCode(std::u16string_view name);
/// The same for a name given as UTF-8.
std::string NormalizeLanguageCode(std::string_view name);

std::vector<std::string> GetSystemLanguageCodes();

/// The user's preferred locales: the system language codes.
inline std::vector<std::string> GetPreferredLocales() { return GetSystemLanguageCodes(); }

/// The POSIX rule on given variable values (LANGUAGE, LC_ALL, LC_MESSAGES, LANG; null = unset).
std::vector<std::string> LanguageCodesFromEnvironment(const char *language, const char *lcAll, const char *lcMessages, const char *lang);

} // namespace morvellian
