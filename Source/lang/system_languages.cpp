/*
 * Turns the locale names the system reports into the codes translation files use. Each name passes
 * through the UTF-16 overload of NormalizeLanguageCode, which cuts it, maps the two Chinese
 * scripts and replaces hyphens; UTF-8 names are widened first so that the cut counts the same
 * units on every platform. Results are appended in order of preference, and no state is kept
 * between calls.
 */
#include "lang/system_languages.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

#include "utils/utf8.hpp"

namespace morvellian {

namespace {

/// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string &out, char32_t cp)
{
	if (cp < 0x80) {
		out += static_cast<char>(cp);
	} else if (cp < 0x800) {
		out += static_cast<char>(0xC0 | (cp >> 6));
		out += static_cast<char>(0x80 | (cp & 0x3F));
	} else if (cp < 0x10000) {
		out += static_cast<char>(0xE0 | (cp >> 12));
		out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
		out += static_cast<char>(0x80 | (cp & 0x3F));
	} else {
		out += static_cast<char>(0xF0 | (cp >> 18));
		out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
		out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
		out += static_cast<char>(0x80 | (cp & 0x3F));
	}
}

/// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text)
{
	std::string out;
	for (std::size_t i = 0; i < text.size(); ++i) {
		char32_t cp = text[i];
		if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
			// Each half carries 10 bits above the 0x10000 offset: 0xD83D 0xDE00 gives 0x10000 +
			// (0x3D << 10) + 0x200 = 0x1F600. The second unit is then skipped, or it would be read
			// again as an unpaired one.
			cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
			++i;
		} else if (cp >= 0xD800 && cp <= 0xDFFF) {
			cp = 0xFFFD;
		}
		AppendUtf8(out, cp);
	}
	return out;
}

/// UTF-8 to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text)
{
	std::u16string out;
	std::size_t i = 0;
	while (i < text.size()) {
		const auto lead = static_cast<unsigned char>(text[i]);
		std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2
		    : (lead >> 4) == 0xE                                  ? 3
		    : (lead >> 3) == 0x1E                                 ? 4
		                                                          : 0;
		char32_t cp = 0xFFFD;
		// A sequence cut off by the end of the text advances one byte at a time, so a final 0xE2
		// 0x82 gives two U+FFFD.
		if (length == 0 || i + length > text.size()) {
			length = 1;
		} else {
			// The mask drops the length bits of the lead byte: for 0xC3 0xA9 it is 0x1F, leaving
			// 3, and (3 << 6) | 0x29 is 0xE9.
			cp = length == 1 ? lead : lead & (0x7F >> length);
			for (std::size_t k = 1; k < length; ++k) {
				const auto next = static_cast<unsigned char>(text[i + k]);
				if ((next & 0xC0) != 0x80) {
					cp = 0xFFFD;
					// Only the bytes before the bad one are consumed, so 0xC3 0x41 gives U+FFFD
					// and then "A".
					length = k;
					break;
				}
				cp = (cp << 6) | (next & 0x3F);
			}
		}
		if (cp >= 0x10000) {
			cp -= 0x10000;
			out += static_cast<char16_t>(0xD800 + (cp >> 10));
			out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
		} else {
			out += static_cast<char16_t>(cp);
		}
		i += length;
	}
	return out;
}

/// A POSIX locale value without its encoding and modifier: "de_DE.UTF-8@euro" gives "de_DE".
std::string_view LocaleLanguagePart(std::string_view value)
{
	const std::size_t end = value.find_first_of(".@");
	return end == std::string_view::npos ? value : value.substr(0, end);
}

void AppendLocale(std::vector<std::string> &codes, std::string_view value)
{
	const std::string_view locale = LocaleLanguagePart(value);
	// Tested after the cut, so "C.UTF-8" is skipped as well as "C".
	if (locale.empty() || locale == "C" || locale == "POSIX")
		return;
	codes.push_back(NormalizeLanguageCode(locale));
}

} // namespace

std::string NormalizeLanguageCode(std::u16string_view name)
{
	// The name is taken as its first 10 UTF-16 units, up to an embedded terminator, in a 16-byte buffer.
	name = name.substr(0, std::min<std::size_t>(name.size(), 10));
	if (const std::size_t zero = name.find(u'\0'); zero != std::u16string_view::npos)
		name = name.substr(0, zero);
	char buffer[16];
	// Ten units can need up to 30 bytes of UTF-8, so the size passed here can still shorten a name
	// that is not ASCII.
	CopyUtf8Truncated(buffer, Utf16ToUtf8(name), sizeof(buffer));
	std::string code(buffer);

	// Both script tests look for a hyphen and so must run before the loop below replaces it.
	// "zh-Hans-CN" is exactly 10 units and still matches.
	if (code.size() >= 7 && code.starts_with("zh-Hans"))
		return "zh_CN";
	if (code.size() >= 7 && code.starts_with("zh-Hant"))
		return "zh_TW";
	for (char &c : code) {
		if (c == '-')
			c = '_';
	}
	return code;
}

std::string NormalizeLanguageCode(std::string_view name)
{
	// The temporary UTF-16 string lives until the call returns, and the result owns its text.
	return NormalizeLanguageCode(std::u16string_view(Utf8ToUtf16(name)));
}

std::vector<std::string> LanguageCodesFromEnvironment(const char *language, const char *lcAll, const char *lcMessages, const char *lang)
{
	std::vector<std::string> codes;
	if (language != nullptr) {
		std::string_view list(language);
		while (!list.empty()) {
			const std::size_t colon = list.find(':');
			// Without a colon the length is npos, which takes the whole rest. An empty entry, as
			// in "de::fr", is dropped by AppendLocale.
			AppendLocale(codes, list.substr(0, colon));
			if (colon == std::string_view::npos)
				break;
			list.remove_prefix(colon + 1);
		}
	}
	for (const char *value : { lcAll, lcMessages, lang }) {
		if (value != nullptr)
			AppendLocale(codes, value);
	}
	return codes;
}

std::vector<std::string> GetSystemLanguageCodes()
{
#ifdef _WIN32
	std::vector<std::string> codes;
	WCHAR buffer[170];
	if (GetUserDefaultLocaleName(buffer, 170) != 0)
		codes.push_back(NormalizeLanguageCode(std::u16string_view(reinterpret_cast<const char16_t *>(buffer))));
	ULONG count = 0;
	// Counted in characters: the capacity going in, the length written coming out. The buffer can
	// be reused because the first code already owns its text.
	ULONG size = 170;
	if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer, &size) != FALSE) {
		const WCHAR *name = buffer;
		for (ULONG i = 0; i < count && name < buffer + size && *name != L'\0'; ++i) {
			const std::u16string_view view(reinterpret_cast<const char16_t *>(name));
			codes.push_back(NormalizeLanguageCode(view));
			// The names lie one after another, each with its own terminator, and an empty name
			// ends the list; the extra 1 steps over the terminator.
			name += view.size() + 1;
		}
	}
	return codes;
#else
	return LanguageCodesFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
#endif
}

} // namespace morvellian
