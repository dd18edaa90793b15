// The translation catalogues: MO files read in either byte order, with contexts and plural forms and the
// header's plural rule; damaged files refused; a language's catalogue found through the asset lookup.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/mo/mo_writer.hpp"
#include "lang/translations.hpp"
#include "text/translate.hpp"

namespace morvellian {
namespace {

using test::MoCatalogueBytes;
using test::MoMessage;

// The span views the string's own storage, so the string must outlive it. The size comes from the
// string, not from a terminator, so NUL bytes inside the catalogue count as data.
std::span<const std::byte> Bytes(const std::string &text)
{
	return std::as_bytes(std::span(text.data(), text.size()));
}

// The explicit lengths 32 and 34 keep the NUL bytes that separate singular from plural and one
// form from the next; built from a bare literal, each string would end at its first NUL. The
// context key is joined from two literals because F is a hex digit and would be drawn into the
// \x04 escape.
const std::vector<MoMessage> Messages {
	{ "", "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n" },
	{ "Single Player", "Jeden gracz" },
	{ std::string("spell\x04") + "Firebolt", "Ognisty pocisk" },
	{ std::string("{:d} gold piece\0{:d} gold pieces", 32), std::string("{:d} sztuka\0{:d} sztuki\0{:d} sztuk", 34) },
	{ "Untranslated", "" },
};

TEST(MoCatalogueTest, FindsMessagesContextsAndPluralFormsInEitherByteOrder)
{
	// The same messages are written in both byte orders and must give identical answers, so the
	// expectations below never depend on the flag.
	for (const bool bigEndian : { false, true }) {
		SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
		const std::string bytes = MoCatalogueBytes(Messages, bigEndian);
		auto catalogue = ParseMoCatalogue(Bytes(bytes));
		ASSERT_TRUE(catalogue) << catalogue.error();
		// The first dereference opens the result, the second the smart pointer inside it. The
		// catalogue stays owned by the local above.
		const MoCatalogue &mo = **catalogue;
		EXPECT_EQ(mo.Find({}, "Single Player"), "Jeden gracz");
		EXPECT_EQ(mo.Find("spell", "Firebolt"), "Ognisty pocisk");
		EXPECT_EQ(mo.Find({}, "Firebolt"), std::nullopt) << "a context's message is not the bare one";
		EXPECT_EQ(mo.Find({}, "Untranslated"), std::nullopt) << "an empty translation leaves the message as it is";
		EXPECT_EQ(mo.Find({}, "Missing"), std::nullopt);
		EXPECT_EQ(mo.PluralForms(), 3u);
		// The counts probe the teens exception: 12 ends in 2, but 12 % 100 lies between 10 and 19,
		// so it takes form 2, while 22 passes n%100>=20 and takes form 1.
		const struct {
			long long count;
			const char *form;
		} plurals[] = { { 1, "{:d} sztuka" }, { 2, "{:d} sztuki" }, { 4, "{:d} sztuki" }, { 5, "{:d} sztuk" }, { 12, "{:d} sztuk" },
			{ 22, "{:d} sztuki" }, { 0, "{:d} sztuk" } };
		for (const auto &plural : plurals)
			EXPECT_EQ(mo.FindPlural("{:d} gold piece", "{:d} gold pieces", plural.count), plural.form) << plural.count;
	}
}

TEST(MoCatalogueTest, TranslateTextUsesTheInstalledCatalogue)
{
	const std::string bytes = MoCatalogueBytes(Messages);
	auto catalogue = ParseMoCatalogue(Bytes(bytes));
	ASSERT_TRUE(catalogue);
	// A raw pointer is installed while the local keeps ownership, so it has to be uninstalled
	// before this test returns.
	SetTranslationCatalogue(catalogue->get());
	EXPECT_EQ(TranslateText("Single Player"), "Jeden gracz");
	EXPECT_EQ(TranslateText("Multi Player"), "Multi Player");
	EXPECT_EQ(TranslateWithContext("spell", "Firebolt"), "Ognisty pocisk");
	EXPECT_EQ(TranslatePlural("{:d} gold piece", "{:d} gold pieces", 3), "{:d} sztuki");
	// With no entry for the message, the caller's own strings serve: 3 is not 1, so the plural
	// argument comes back.
	EXPECT_EQ(TranslatePlural("{:d} arrow", "{:d} arrows", 3), "{:d} arrows");
	SetTranslationCatalogue(nullptr);
	EXPECT_EQ(TranslateText("Single Player"), "Single Player");
}

TEST(MoCatalogueTest, PluralRules)
{
	// The last rule pins the arithmetic: n/0 counts as 0, so its negation is 1, and -(-n) - n
	// cancels to 0 for every count. The chained rule checks that ?: groups to the right, as 5
	// reaching form 2 shows.
	const struct {
		const char *rule;
		std::vector<unsigned long> forms; ///< for n = 0, 1, 2, 5, 11, 21, 101
	} cases[] = {
		{ "n != 1", { 1, 0, 1, 1, 1, 1, 1 } },
		{ "0", { 0, 0, 0, 0, 0, 0, 0 } },
		{ "n>1", { 0, 0, 1, 1, 1, 1, 1 } },
		{ "(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)", { 2, 0, 1, 2, 2, 0, 0 } },
		{ "n==1 ? 0 : n==2 ? 1 : (n>2 && n<7) ? 2 :(n>6 && n<11) ? 3 : 4", { 4, 0, 1, 2, 4, 4, 4 } },
		{ "!(n/0) + -(-n) - n", { 1, 1, 1, 1, 1, 1, 1 } },
	};
	// Each count pairs by index with the entry in a case's forms, so both lists must keep the same
	// order and length.
	const unsigned long counts[] = { 0, 1, 2, 5, 11, 21, 101 };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.rule);
		const std::optional<PluralRule> rule = PluralRule::Parse(c.rule);
		ASSERT_TRUE(rule);
		for (std::size_t i = 0; i < std::size(counts); ++i)
			EXPECT_EQ(rule->Evaluate(counts[i]), c.forms[i]) << "n = " << counts[i];
	}
	// The last two texts are well formed as expressions, a bare n in 100 parentheses and an n with
	// 600 trailing spaces, so their refusal comes from limits on size or nesting, not from
	// grammar.
	for (const std::string &bad : std::vector<std::string> { "", "n +", "(n", "n ? 1", "x", "n == 1)", std::string(100, '(') + "n" + std::string(100, ')'), "n" + std::string(600, ' ') })
		EXPECT_FALSE(PluralRule::Parse(bad)) << bad;
	// A header whose rule does not parse keeps the rule of languages without one.
	const std::string bytes = MoCatalogueBytes({ { "", "Plural-Forms: nplurals=2; plural=n ==;\n" }, { std::string("a\0b", 3), std::string("A\0B", 3) } });
	auto catalogue = ParseMoCatalogue(Bytes(bytes));
	ASSERT_TRUE(catalogue);
	// The fallback picks the first form for 1 and the second for other counts, as n != 1 would.
	EXPECT_EQ((*catalogue)->FindPlural("a", "b", 1), "A");
	EXPECT_EQ((*catalogue)->FindPlural("a", "b", 7), "B");
}

TEST(MoCatalogueTest, DamagedFilesAreRefused)
{
	const std::string good = MoCatalogueBytes(Messages);
	// Copies the good file and overwrites four bytes at the offset, lowest byte first: 0x12345678
	// is stored as 78 56 34 12. The offset must leave room for four bytes.
	const auto changed = [&](std::size_t at, uint32_t word) {
		std::string bytes = good;
		for (int i = 0; i < 4; ++i)
			bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((word >> (8 * i)) & 0xFF);
		return bytes;
	};
	// An MO header is 28 bytes, so 20 bytes cut it short, and offsets 28 and 32 are the first
	// table entry's length and position. A length of 0xFFFFFFF0 plus a position of 16 or more
	// wraps to a small number in 32 bits, so a bounds check summing in 32 bits would let it pass.
	const struct {
		const char *name;
		std::string bytes;
	} cases[] = {
		{ "shorter than the header", good.substr(0, 20) },
		{ "wrong magic number", changed(0, 0x12345678) },
		{ "unknown revision", changed(4, 0x00020000) },
		{ "more strings than the tables hold", changed(8, 0x10000000) },
		{ "the first string's length past the end", changed(28, 0xFFFFFFF0) },
		{ "the first string's offset past the end", changed(32, 0x7FFFFFFF) },
	};
	for (const auto &c : cases)
		EXPECT_FALSE(ParseMoCatalogue(Bytes(c.bytes))) << c.name;
	// Every cut of a good file is read or refused, never read past its end.
	for (std::size_t length = 0; length < good.size(); ++length)
		(void)ParseMoCatalogue(Bytes(good).first(length));
}

class LoadTranslationsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The archive list and override folders are globals. Emptying one and pointing the other
		// at the test's folder makes the files written here decide what is found.
		LoadedMpqArchives.clear();
		OverrideFolders = { tree_.Folder("translations") };
	}
	void TearDown() override
	{
		// The installed catalogue is global too and would otherwise carry its translations into
		// later tests.
		SetTranslationCatalogue(nullptr);
		OverrideFolders.clear();
	}

	void Write(const std::string &file, const std::string &bytes) const { tree_.WriteFile("translations/" + file, bytes); }

	test::DataTree tree_;
};

TEST_F(LoadTranslationsTest, TheLanguagesCatalogueIsFoundAsMoThenGmo)
{
	Write("pl.gmo", MoCatalogueBytes({ { "Single Player", "Jeden gracz (gmo)" } }));
	EXPECT_TRUE(LoadTranslations("pl"));
	// The view is kept across the next load on purpose, to check that its text survives the change
	// of catalogue.
	const std::string_view fromGmo = TranslateText("Single Player");
	EXPECT_EQ(fromGmo, "Jeden gracz (gmo)");
	// Both files exist from here on, so the changed answer shows that the .mo file is preferred.
	Write("pl.mo", MoCatalogueBytes({ { "Single Player", "Jeden gracz" } }));
	EXPECT_TRUE(LoadTranslations("pl"));
	EXPECT_EQ(TranslateText("Single Player"), "Jeden gracz");
	EXPECT_EQ(fromGmo, "Jeden gracz (gmo)") << "a translation handed out stays valid after another catalogue is loaded";

	EXPECT_FALSE(LoadTranslations("fr")) << "no catalogue";
	// A failed load also drops the Polish catalogue installed before it, so the text returns
	// untranslated.
	EXPECT_EQ(TranslateText("Single Player"), "Single Player");
	// At 39 bytes the text is longer than the 28-byte header, so it is refused for its content
	// rather than its length.
	Write("de.mo", "not a catalogue at all, but long enough");
	EXPECT_FALSE(LoadTranslations("de")) << "a damaged catalogue";
	EXPECT_EQ(TranslateText("Single Player"), "Single Player");
}

TEST(LanguageFontsTest, TheChineseJapaneseAndKoreanTextsNeedTheExtraFonts)
{
	for (const char *code : { "ja", "ko", "zh_CN", "zh_TW" })
		EXPECT_TRUE(LanguageNeedsExtraFonts(code)) << code;
	// The bare "zh" needs no extra fonts although both of its regional codes do, so the match is
	// on the full code and not on a prefix.
	for (const char *code : { "en", "de", "pl", "zh", "" })
		EXPECT_FALSE(LanguageNeedsExtraFonts(code)) << code;
}

} // namespace
} // namespace morvellian
