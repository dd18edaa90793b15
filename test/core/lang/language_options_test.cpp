// The language entry: its choice from the settings or the preferred locales, its language list; and the
// network entries.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/datatree/data_tree.hpp"
#include "engine/assets.hpp"
#include "lang/language.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"

namespace morvellian {
namespace {

// Checks how the language entry picks its code and builds its list, and how the network entries
// are keyed and loaded. A stored code is used if it has a translation file; otherwise the
// preferred locales are widened and searched, with "en" as the last resort. The tests steer this
// through shared state: the settings, LoadedMpqArchives, OverrideFolders and the locale variables.
// The fixture resets that state around each test, and the network tests run without it.
class LanguageTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		LoadedMpqArchives.clear();
		OverrideFolders = { tree_.Folder("translations") };
		SetForcedLanguageCode("");
		// Without this the locale of the machine would join the candidates after those that a test
		// puts into LANGUAGE.
		unsetenv("LC_ALL");
		unsetenv("LC_MESSAGES");
		unsetenv("LANG");
	}
	void TearDown() override
	{
		LoadedMpqArchives.clear();
		OverrideFolders.clear();
		GetOptionsIni().SetValues("Language", "Code", IniValues());
	}

	// The text is no real catalogue; for these tests it is enough that the file is found.
	void AddTranslation(const std::string &file) const { tree_.WriteFile("translations/" + file, "catalogue"); }

	// Keeps two cases apart: nullptr removes the key, while "" stores it with an empty value.
	static void StoreCode(const char *code)
	{
		if (code == nullptr)
			GetOptionsIni().SetValues("Language", "Code", IniValues());
		else
			GetOptionsIni().SetString("Language", "Code", code);
	}

	test::DataTree tree_;
};

TEST_F(LanguageTest, CodeComesFromTheSettingsOrThePreferredLocales)
{
	struct Case {
		const char *name;
		const char *stored;  ///< nullptr: no key
		const char *locales; ///< LANGUAGE
		std::vector<std::string> translations;
		const char *expected;
	};
	// For "de_AT:de_DE" the search runs de_AT, de_DE, de. The first has no file and the second
	// does, so de_DE wins although de.mo exists too. For "ja_JP:ko" neither the locales nor the
	// bare "ja" have a file, which leaves "en".
	const std::vector<Case> cases {
		{ "stored code with a translation is kept", "fr", "de_DE", { "fr.mo", "de.mo" }, "fr" },
		{ "stored code without a translation falls to the locales", "it", "de_DE", { "de.mo" }, "de" },
		{ "no stored code", nullptr, "de_DE", { "de_DE.mo", "de.mo" }, "de_DE" },
		{ "empty stored code", "", "pt_BR", { "pt_BR.gmo" }, "pt_BR" },
		{ "the bare language follows a regional locale", nullptr, "pt_BR", { "pt.mo" }, "pt" },
		{ "en_US means English, which always has a translation", nullptr, "en_US:de_DE", { "de.mo" }, "en" },
		{ "later regional locales before the bare language", nullptr, "de_AT:de_DE", { "de_DE.mo", "de.mo" }, "de_DE" },
		{ "nothing matches", nullptr, "ja_JP:ko", { "fr.mo" }, "en" },
		{ "no locale at all", nullptr, "", { "fr.mo" }, "en" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A fresh folder for each case, so a translation written for an earlier one can't match.
		test::DataTree translations;
		OverrideFolders = { translations.Folder("t") };
		for (const std::string &file : c.translations)
			translations.WriteFile("t/" + file, "catalogue");
		setenv("LANGUAGE", c.locales, 1);
		StoreCode(c.stored);

		LanguageOptions language;
		language.code.LoadFromIni("Language");
		EXPECT_EQ(*language.code, c.expected);
	}
}

TEST_F(LanguageTest, CandidatesGainTheirBareLanguages)
{
	// The bare language goes in after the last regional locale of that language, so every region
	// is tried first. It is not added when the list already holds it, as with the trailing "de"
	// below, and en_US is replaced by "en" instead of being kept beside it.
	EXPECT_EQ(WidenPreferredLocales({ "de_AT", "de_DE" }), (std::vector<std::string> { "de_AT", "de_DE", "de" }));
	EXPECT_EQ(WidenPreferredLocales({ "pt_BR", "en" }), (std::vector<std::string> { "pt_BR", "pt", "en" }));
	EXPECT_EQ(WidenPreferredLocales({ "en_US", "de_DE" }), (std::vector<std::string> { "en", "de_DE", "de" }));
	EXPECT_EQ(WidenPreferredLocales({ "de_DE", "fr", "de" }), (std::vector<std::string> { "de_DE", "fr", "de" }));
	EXPECT_EQ(WidenPreferredLocales({}), std::vector<std::string> {});
}

// The search uses the full name and the cut comes after it: sr_Latn.mo is found, then "sr_Latn" is
// shortened to "sr_La". Cutting first would find no file and end at "en".
TEST_F(LanguageTest, ALongLocaleIsCutToFiveBytes)
{
	AddTranslation("sr_Latn.mo");
	setenv("LANGUAGE", "sr_Latn", 1);
	LanguageOptions language;
	language.code.LoadFromIni("Language");
	EXPECT_EQ(*language.code, "sr_La");
}

TEST_F(LanguageTest, TheListHoldsTheKnownLanguagesAndTheCurrentCode)
{
	struct Case {
		const char *code;
		bool fonts;
		std::size_t size;
		std::string_view last;
		std::size_t active;
	};
	// There are 22 known languages, and 4 more once the fonts archive is loaded. A code outside
	// the list gets a row of its own at the end, described by the code itself: "ja" without fonts
	// is row 22 of 23. With fonts it is a known language, so the size is 26 and not 27.
	const std::vector<Case> cases {
		{ "de", false, 22, "עברית", 1 },
		{ "pt_BR", false, 22, "עברית", 10 },
		{ "eo", false, 23, "eo", 22 },
		{ "", false, 23, "", 22 },
		{ "ja", false, 23, "ja", 22 },
		{ "ja", true, 26, "漢語", 22 },
		{ "zh_TW", true, 26, "漢語", 25 },
	};
	tree_.WriteArchive("fonts.mpq");
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string("code '") + c.code + "'");
		LoadedMpqArchives.clear();
		if (c.fonts)
			LoadedMpqArchives.emplace(9200, *MpqArchiveOpen((tree_.Root() / "fonts.mpq").c_str()));
		LanguageOptions language;
		if (*c.code != '\0') {
			// The translation has to exist before loading, or the stored code would be passed over
			// for the preferred locales.
			AddTranslation(std::string(c.code) + ".mo");
			StoreCode(c.code);
			language.code.LoadFromIni("Language");
		}
		// Fatal on a mismatch, because c.size - 1 is used as a row index below.
		ASSERT_EQ(language.code.GetListSize(), c.size);
		EXPECT_EQ(language.code.GetListDescription(0), "Dansk");
		EXPECT_EQ(language.code.GetListDescription(c.size - 1), c.last);
		EXPECT_EQ(language.code.GetActiveListIndex(), c.active);
	}
}

TEST_F(LanguageTest, TheListIsBuiltOnceAndChoosingARowRunsTheCallback)
{
	// Static so that the callback, a plain function pointer without captures, can reach it. It is
	// reset because it survives a repeated run.
	static int changes = 0;
	changes = 0;
	AddTranslation("eo.mo");
	StoreCode("eo");
	LanguageOptions language;
	language.code.SetValueChangedCallback(+[] { ++changes; });
	language.code.LoadFromIni("Language");
	EXPECT_EQ(changes, 0);
	// The first request builds the list, so it has to come before the fonts archive is added.
	// Loading the stored code does not count as a change, hence no callback so far.
	ASSERT_EQ(language.code.GetListSize(), 23U);

	// The fonts archive appearing later changes nothing.
	tree_.WriteArchive("fonts.mpq");
	LoadedMpqArchives.emplace(9200, *MpqArchiveOpen((tree_.Root() / "fonts.mpq").c_str()));
	// Row 10 is pt_BR. The row for "eo" stays in the list although it is no longer the current
	// code, so the size remains 23.
	language.code.SetActiveListIndex(10);
	EXPECT_EQ(*language.code, "pt_BR");
	EXPECT_EQ(changes, 1);
	EXPECT_EQ(language.code.GetListSize(), 23U);
	EXPECT_EQ(language.code.GetValueDescription(), "Português do Brasil");

	language.code.SaveToIni("Language");
	EXPECT_EQ(GetOptionsIni().GetString("Language", "Code", "?"), "pt_BR");
	// The forced code is shared by the whole process and not held by the entry, so it is cleared
	// again at the end.
	SetForcedLanguageCode("de");
	EXPECT_EQ(CurrentLanguageCode(), "de");
	SetForcedLanguageCode("");
}

TEST_F(LanguageTest, HasTranslationLooksForMoThenGmo)
{
	EXPECT_TRUE(HasTranslation("en"));
	// Asked before and after the file is written, so a miss must not be remembered. "en" needs no
	// file at all.
	EXPECT_FALSE(HasTranslation("fr"));
	AddTranslation("fr.gmo");
	EXPECT_TRUE(HasTranslation("fr"));
	AddTranslation("it.mo");
	EXPECT_TRUE(HasTranslation("it"));
}

TEST(NetworkOptionsTest, EntriesKeysAndDefaults)
{
	NetworkOptions network;
	std::vector<std::string_view> keys;
	for (OptionEntryBase *entry : network.GetEntries())
		keys.push_back(entry->GetKey());
	// These keys are the names under which values are stored, so changing one would leave existing
	// settings unread. The comparison also fixes the order of the entries.
	EXPECT_EQ(keys, (std::vector<std::string_view> { "Port", "Public Lobby Notice Accepted", "Share Usage Statistics", "Usage Statistics Asked", "Usage Statistics Consent Version" }));
	EXPECT_EQ(*network.port, 6112);
	EXPECT_FALSE(*network.shareUsageStatistics);
	EXPECT_EQ(network.shareUsageStatistics.GetFlags(), OptionEntryFlags::None);
	EXPECT_EQ(network.port.GetFlags(), OptionEntryFlags::Invisible);
	EXPECT_EQ(*network.usageStatisticsConsentVersion, 0);
	EXPECT_EQ(network.GetKey(), "Network");

	LanguageOptions language;
	ASSERT_EQ(language.GetEntries().size(), 1U);
	EXPECT_EQ(language.GetEntries()[0]->GetKey(), "Code");
	EXPECT_EQ(language.code.GetFlags(), OptionEntryFlags::RecreateUi);
}

TEST(NetworkOptionsTest, AStoredPortJoinsTheValueList)
{
	GetOptionsIni().SetString("Network", "Port", "7000");
	NetworkOptions network;
	network.port.LoadFromIni("Network");
	EXPECT_EQ(*network.port, 7000);
	// 7000 is not the default of 6112, so the list grows to 2 rows to hold it.
	EXPECT_EQ(network.port.GetListSize(), 2U);
	// There is no fixture here to clean up, and a leftover port would be read by any later load of
	// this section.
	GetOptionsIni().SetValues("Network", "Port", IniValues());
}

} // namespace
} // namespace morvellian
