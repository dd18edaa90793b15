/*
 * Checks how INI text is parsed, read through typed getters, changed through setters and written
 * back. Tests typically parse a short literal with ParseOk and compare getter results or the exact
 * Serialize output, so line ends, blank lines and order matter. Values that cannot be converted
 * raise a fatal error, which FatalMessageOf turns into a string to compare.
 */
#include "data/ini.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/data/fatal_capture.hpp"

namespace morvellian {
namespace {

using test::FatalMessageOf;

// A failed parse is recorded without ending the test, and the caller goes on with an empty
// IniFile. The first conditional keeps error() from being read on a result that holds a value.
IniFile ParseOk(std::string_view text)
{
	auto result = IniFile::Parse(text);
	EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
	return result ? std::move(*result) : IniFile {};
}

std::vector<std::string> ValueTexts(const IniFile &ini, std::string_view s, std::string_view k)
{
	std::vector<std::string> out;
	for (const IniValue &v : ini.GetValues(s, k))
		out.push_back(v.value);
	return out;
}

// The second [Zeta] merges into the first, and sections are written in order of first appearance,
// not by name. The blank line inside the head comment stays, the one before "; about a" goes, and
// the one before [Alpha] is added on writing.
TEST(IniParse, RoundTripKeepsCommentsOrderAndRepeatedKeys)
{
	const std::string_view text = "\xEF\xBB\xBF; head comment\n"
	                              "\n"
	                              "; second line\n"
	                              "[Zeta]\n"
	                              "b=2\n"
	                              "\n"
	                              "; about a\n"
	                              "a = 1\n"
	                              "k=1\n"
	                              "[Alpha]\n"
	                              "unknown=x\n"
	                              "[Zeta]\n"
	                              "k=2\n"
	                              "; trailing comment is lost\n";
	IniFile ini = ParseOk(text);
	EXPECT_FALSE(ini.changed);
	EXPECT_EQ(ini.GetKeys("Zeta"), (std::vector<std::string> { "b", "a", "k" }));
	EXPECT_EQ(ValueTexts(ini, "Zeta", "k"), (std::vector<std::string> { "1", "2" }));
	// For a repeated key the single-value getter takes the last value.
	EXPECT_EQ(ini.GetString("Zeta", "k", "d"), "2");
	EXPECT_EQ(ini.Serialize(), "; head comment\r\n"
	                           "\r\n"
	                           "; second line\r\n"
	                           "[Zeta]\r\n"
	                           "b=2\r\n"
	                           "; about a\r\n"
	                           "a=1\r\n"
	                           "k=1\r\n"
	                           "k=2\r\n"
	                           "\r\n"
	                           "[Alpha]\r\n"
	                           "unknown=x\r\n");
	// Serialised text parses back to the same text.
	EXPECT_EQ(ParseOk(ini.Serialize()).Serialize(), ini.Serialize());
}

// A comment block starts at its first comment line, so the two blank lines after [s] are dropped.
// The stored comment keeps its mix of CRLF and LF; Serialize writes CRLF for both.
TEST(IniParse, CommentBlockKeepsBlankLinesInsideAndIsTakenByTheNextLine)
{
	IniFile ini = ParseOk("[s]\n\n\n  ; c1\r\n\n;c2\nkey=v\n");
	auto values = ini.GetValues("s", "key");
	ASSERT_EQ(values.size(), 1U);
	ASSERT_TRUE(values[0].comment.has_value());
	EXPECT_EQ(*values[0].comment, "  ; c1\r\n\n;c2\n");
	EXPECT_EQ(ini.Serialize(), "[s]\r\n  ; c1\r\n\r\n;c2\r\nkey=v\r\n");
	// A value without a comment block has an empty, present comment.
	IniFile plain = ParseOk("[s]\nk=v");
	ASSERT_TRUE(plain.GetValues("s", "k")[0].comment.has_value());
	EXPECT_EQ(*plain.GetValues("s", "k")[0].comment, "");
}

// Section names keep their inner spaces, keys lose the spaces around them, and values lose just
// the leading ones. The first = splits the line, so a=b=c gives key a and value b=c. A semicolon
// inside a value and a leading # are ordinary characters.
TEST(IniParse, NamesKeysAndValuesAreTakenExactly)
{
	IniFile ini = ParseOk("[Audio]\n[audio]\n[ sp ]   \t\n  key  =  value  \n=empty name\na=b=c\nnone=\n;x\n[]\nk=v;not a comment\n#k=v\n");
	EXPECT_EQ(ini.Sections().size(), 4U);
	EXPECT_TRUE(ini.Sections().contains("Audio"));
	EXPECT_TRUE(ini.Sections().contains("audio"));
	EXPECT_EQ(ini.GetString(" sp ", "key", "d"), "value  ");
	EXPECT_EQ(ini.GetString(" sp ", "", "d"), "empty name");
	EXPECT_EQ(ini.GetString(" sp ", "a", "d"), "b=c");
	// An empty value makes the getters return their default, yet the entry is stored and GetValues
	// still lists it.
	EXPECT_EQ(ini.GetString(" sp ", "none", "d"), "d");
	EXPECT_EQ(ini.GetValues(" sp ", "none").size(), 1U);
	EXPECT_EQ(ini.GetInt(" sp ", "none", 7), 7);
	EXPECT_EQ(ini.GetBool(" sp ", "none", true), true);
	EXPECT_EQ(ini.GetFloat(" sp ", "none", 2.5F), 2.5F);
	EXPECT_EQ(ini.GetString("", "k", "d"), "v;not a comment");
	EXPECT_EQ(ini.GetString("", "#k", "d"), "v");
	EXPECT_EQ(ini.GetString("Missing", "k", "d"), "d");
	EXPECT_TRUE(ini.GetValues("Missing", "k").empty());
	EXPECT_TRUE(ini.GetKeys("Missing").empty());
}

TEST(IniParse, LastLineEndings)
{
	EXPECT_EQ(ParseOk("[s]\nk=v\r").GetString("s", "k", ""), "v\r");
	EXPECT_EQ(ParseOk("[s]\nk=v\r\n").GetString("s", "k", ""), "v");
	EXPECT_EQ(ParseOk("").Serialize(), "");
	// A comment belongs to the line after it, so text with comments alone leaves nothing to write.
	EXPECT_EQ(ParseOk(";only\n\n; comments").Serialize(), "");
}

TEST(IniParse, Errors)
{
	struct Case {
		std::string_view text;
		std::string_view error;
	};
	// Lines count from 1, blank and comment lines included. The section check comes before the
	// search for =, so novalue reports the missing section. In the last case the key keeps its two
	// trailing spaces, which makes three before "has".
	const Case cases[] = {
		{ "\xEF\xBB\xBF\n[abc\n", "line 2: unclosed section name abc" },
		{ "[a] x\n", "line 1: content after section [a]: x" },
		{ "[a]x y\n", "line 1: content after section [a]: x y" },
		{ "; c\nk=v\n", "line 2: key not in any section" },
		{ "novalue\n", "line 1: key not in any section" },
		{ "[s]\r\n\r\n  key only  \r\n", "line 3: key key only   has no value" },
	};
	for (const Case &c : cases) {
		auto result = IniFile::Parse(c.text);
		ASSERT_FALSE(result.has_value()) << c.text;
		EXPECT_EQ(result.error(), c.error);
	}
}

TEST(IniGet, TypedConversions)
{
	IniFile ini = ParseOk("[s]\nt=1\nf=0\ni=12abc\nneg=-42\nmax=2147483647\nmin=-2147483648\n"
	                      "fl=0.07\nfx=0.5x\nhex=0x10\nz=0e999\ninf=-INFINITY\nnan=nan(ab_1)\nexp=1e\n");
	EXPECT_TRUE(ini.GetBool("s", "t", false));
	EXPECT_FALSE(ini.GetBool("s", "f", true));
	// A number is read as far as it goes and the rest is ignored: 12abc gives 12 and 1e gives 1.
	// For 0x10 reading stops at the x, and the default of 1 shows that the 0 was parsed.
	EXPECT_EQ(ini.GetInt("s", "i", 0), 12);
	EXPECT_EQ(ini.GetInt("s", "neg", 0), -42);
	EXPECT_EQ(ini.GetInt("s", "max", 0), 2147483647);
	EXPECT_EQ(ini.GetInt("s", "min", 0), std::numeric_limits<int32_t>::min());
	EXPECT_EQ(ini.GetFloat("s", "fl", 0), 0.07F);
	EXPECT_EQ(ini.GetFloat("s", "fx", 0), 0.5F);
	EXPECT_EQ(ini.GetFloat("s", "hex", 1), 0.0F);
	EXPECT_EQ(ini.GetFloat("s", "z", 1), 0.0F);
	EXPECT_EQ(ini.GetFloat("s", "inf", 0), -std::numeric_limits<float>::infinity());
	EXPECT_TRUE(std::isnan(ini.GetFloat("s", "nan", 0)));
	EXPECT_EQ(ini.GetFloat("s", "exp", 0), 1.0F);
	EXPECT_EQ(ini.GetFloat("s", "i", 0), 12.0F);
}

// Bool accepts no trailing text, not even a space. 2147483648 is one above the int32 maximum, 1e39
// is above the largest float (about 3.4e38), and 1e-50 is below the smallest one, which is fatal
// rather than rounded to 0.
TEST(IniGet, UnconvertibleValuesAreFatal)
{
	IniFile ini = ParseOk("[s]\nb=true\nb1=1 \nbig=2147483648\nplus=+1\nminus=-\nsp= \t\nf=1e39\ntiny=1e-50\nfplus=+1\n");
	// Parsing strips leading spaces from a value, so one that begins with a space has to be stored
	// through the setter.
	ini.SetString("s", "sp", std::string(" 5"));
	EXPECT_EQ(FatalMessageOf([&] { (void)ini.GetBool("s", "b", false); }), "ini: Failed to parse s.b=true as bool");
	EXPECT_EQ(FatalMessageOf([&] { (void)ini.GetBool("s", "b1", false); }), "ini: Failed to parse s.b1=1  as bool");
	EXPECT_EQ(FatalMessageOf([&] { (void)ini.GetInt("s", "big", 0); }), "ini: Failed to parse s.big=2147483648 as int");
	EXPECT_EQ(FatalMessageOf([&] { (void)ini.GetInt("s", "plus", 0); }), "ini: Failed to parse s.plus=+1 as int");
	EXPECT_EQ(FatalMessageOf([&] { (void)ini.GetInt("s", "minus", 0); }), "ini: Failed to parse s.minus=- as int");
	EXPECT_EQ(FatalMessageOf([&] { (void)ini.GetInt("s", "sp", 0); }), "ini: Failed to parse s.sp= 5 as int");
	EXPECT_EQ(FatalMessageOf([&] { (void)ini.GetFloat("s", "f", 0); }), "ini: Failed to parse s.f=1e39 as float");
	EXPECT_EQ(FatalMessageOf([&] { (void)ini.GetFloat("s", "tiny", 0); }), "ini: Failed to parse s.tiny=1e-50 as float");
	EXPECT_EQ(FatalMessageOf([&] { (void)ini.GetFloat("s", "fplus", 0); }), "ini: Failed to parse s.fplus=+1 as float");
}

TEST(IniGet, Utf8BufferNeverSplitsASequence)
{
	IniFile ini = ParseOk("[s]\nname=ab\xC3\xA9z\n");
	char buf[4];
	ini.GetStringInto("s", "name", "", buf, sizeof(buf));
	EXPECT_STREQ(buf, "ab"); // the two-byte letter would not fit whole
	char big[16];
	ini.GetStringInto("s", "missing", "default", big, sizeof(big));
	EXPECT_STREQ(big, "default");
	char one[1];
	ini.GetStringInto("s", "name", "", one, sizeof(one));
	EXPECT_STREQ(one, "");
}

TEST(IniSet, TypedTexts)
{
	IniFile ini;
	ini.SetFloat("s", "f1", 0.07F);
	// The shorter form is written: 100000 needs six characters against five for 1e+05, while 10000
	// ties at five and stays plain.
	ini.SetFloat("s", "f2", 100000.0F);
	ini.SetFloat("s", "f3", 10000.0F);
	ini.SetFloat("s", "f4", -1.5F);
	ini.SetFloat("s", "f5", 2.5e-7F);
	ini.SetBool("s", "b", true);
	ini.SetInt("s", "i", int32_t { -120 });
	ini.SetString("s", "lit", "text");
	EXPECT_EQ(ini.Serialize(), "[s]\r\nf1=0.07\r\nf2=1e+05\r\nf3=10000\r\nf4=-1.5\r\nf5=2.5e-07\r\nb=1\r\ni=-120\r\nlit=text\r\n");
	EXPECT_EQ(FormatIniFloat(std::numeric_limits<float>::infinity()), "inf");
	EXPECT_EQ(FormatIniFloat(-std::numeric_limits<float>::infinity()), "-inf");
	// The NaN texts depend on exact bits. A negative NaN with just the quiet bit gives -nan(ind),
	// one with a further payload bit gives -nan, and a clear quiet bit gives nan(snan).
	EXPECT_EQ(FormatIniFloat(std::bit_cast<float>(0xFFC00000U)), "-nan(ind)");
	EXPECT_EQ(FormatIniFloat(std::bit_cast<float>(0x7FC00000U)), "nan");
	EXPECT_EQ(FormatIniFloat(std::bit_cast<float>(0xFFC00001U)), "-nan");
	EXPECT_EQ(FormatIniFloat(std::bit_cast<float>(0x7F800001U)), "nan(snan)");
}

TEST(IniSet, ChangedFlagCommentsAndErasure)
{
	IniFile ini = ParseOk("[s]\n; about k\nk=old\n; about l\nl=1\nl=2\n[t]\nonly=x\n");
	ini.SetString("s", "k", "old");
	EXPECT_FALSE(ini.changed);
	ini.SetString("s", "k", "new");
	EXPECT_TRUE(ini.changed);
	ini.SetValues("s", "l", { "a" });                            // keeps the comment at position 0, drops the second value
	ini.SetValues("t", "only", std::span<const std::string> {}); // erases the key and the now empty section
	ini.SetInt("new", "key", int32_t { 3 });
	ini.SetBool("s", "added", false);
	EXPECT_EQ(ini.Serialize(), "[s]\r\n; about k\r\nk=new\r\n; about l\r\nl=a\r\nadded=0\r\n\r\n[new]\r\nkey=3\r\n");

	IniFile fresh;
	// Erasing a key that does not exist creates no section and leaves the flag clear.
	fresh.SetValues("x", "y", std::span<const std::string> {});
	EXPECT_FALSE(fresh.changed);
	EXPECT_TRUE(fresh.Sections().empty());
	const std::vector<std::string> list { "one", "two" };
	fresh.SetValues("x", "y", list);
	EXPECT_TRUE(fresh.changed);
	EXPECT_EQ(ValueTexts(fresh, "x", "y"), list);
	// A value added by a setter has no comment, while a parsed one has a comment that may be
	// empty.
	EXPECT_FALSE(fresh.GetValues("x", "y")[0].comment.has_value());
}

} // namespace
} // namespace morvellian
