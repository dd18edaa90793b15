// Platform locale names as translation codes, and the POSIX locale variables.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/system_languages.hpp"

namespace morvellian {
namespace {

// Checks the conversion of platform locale names into translation codes and the reading of the
// POSIX locale variables. LanguageCodesFromEnvironment works on values passed in, so most rules
// are tested without touching the process; GetPreferredLocales is then run once against the real
// environment.
TEST(NormalizeLanguageCodeTest, TurnsLocaleNamesIntoTranslationCodes)
{
	// The script decides for Chinese: "zh-Hans-SG" gives zh_CN whatever its region, while the
	// incomplete "zh-Han" just gets its dash replaced. The fr-FR entry passes its length of 10 to
	// keep the embedded null in the string; the result ends at that null.
	const std::vector<std::pair<std::u16string, std::string>> cases {
		{ u"en-US", "en_US" },
		{ u"pt-BR", "pt_BR" },
		{ u"de", "de" },
		{ u"zh-HK", "zh_HK" },
		{ u"zh-Hans", "zh_CN" },
		{ u"zh-Hans-SG", "zh_CN" },
		{ u"zh-Hant-TW", "zh_TW" },
		{ u"zh-Han", "zh_Han" },
		{ u"sr-Latn-RS-x", "sr_Latn_RS" }, // 12 units, cut to 10 before the dashes are replaced
		{ std::u16string(u"fr-FR\0junk", 10), "fr_FR" },
		{ u"", "" },
	};
	for (const auto &[name, code] : cases)
		EXPECT_EQ(NormalizeLanguageCode(std::u16string_view(name)), code) << code;
	EXPECT_EQ(NormalizeLanguageCode(std::string_view("es-419")), "es_419");
}

TEST(SystemLanguagesTest, PosixVariablesInOrderWithoutEncodingOrModifier)
{
	// The first argument is a list split at colons. The others each give one code, cut at the dot
	// or the @ sign, and all follow in argument order.
	EXPECT_EQ(LanguageCodesFromEnvironment("de_AT:de_DE", "fr_FR.UTF-8", "it_IT@euro", "pt_BR.UTF-8@x"),
	    (std::vector<std::string> { "de_AT", "de_DE", "fr_FR", "it_IT", "pt_BR" }));
	EXPECT_EQ(LanguageCodesFromEnvironment(nullptr, nullptr, nullptr, "en_US.UTF-8"), std::vector<std::string> { "en_US" });
	// Empty pieces are skipped, as are "C" and "POSIX". "C.UTF-8" goes too, because it is compared
	// after its encoding is removed.
	EXPECT_EQ(LanguageCodesFromEnvironment("::", "C", "POSIX", "C.UTF-8"), std::vector<std::string> {});
	EXPECT_EQ(LanguageCodesFromEnvironment(nullptr, nullptr, nullptr, nullptr), std::vector<std::string> {});
	// Duplicates are kept.
	EXPECT_EQ(LanguageCodesFromEnvironment("sv", "sv", nullptr, "sv_SE"), (std::vector<std::string> { "sv", "sv", "sv_SE" }));
}

TEST(SystemLanguagesTest, ReadsTheProcessEnvironment)
{
	setenv("LANGUAGE", "pl:cs", 1);
	// Set but empty, which must count the same as unset and add no code.
	setenv("LC_ALL", "", 1);
	unsetenv("LC_MESSAGES");
	setenv("LANG", "hu_HU.UTF-8", 1);
	EXPECT_EQ(GetPreferredLocales(), (std::vector<std::string> { "pl", "cs", "hu_HU" }));
}

} // namespace
} // namespace morvellian
