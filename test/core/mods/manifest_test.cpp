/*
 * Checks how manifest text becomes a ModManifest, from the classic [mod] fields to the stricter
 * package schema and the normalising of mod ids. Bad input is met in three ways: an invalid
 * compatible line is skipped with a log line, unparsable text gives a default record, and a bad
 * schema marks the manifest as rejected. The schema cases call ParseModPackageSchema directly to
 * see the exact error.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "mods/manifest.hpp"

namespace morvellian {
namespace {

using Strings = std::vector<std::string>;

TEST(ModManifestTest, ClassicFieldsTakeTheLastValue)
{
	test::LogCapture log;
	const ModManifest empty = ParseModManifestText("");
	EXPECT_EQ(empty.schemaState, ModSchemaState::None);
	EXPECT_TRUE(empty.name.empty());
	EXPECT_TRUE(log.lines.empty());

	// Single fields keep the last value, while requires collects one entry per line. Its value is
	// not split at commas, keeps its trailing blank and may repeat; only the empty line adds
	// nothing.
	const ModManifest m = ParseModManifestText(
	    "[mod]\nname=Foo\nname=Bar\ndescription=Desc\nversion=v1 beta\nauthor=Me\nhomepage=h\nlicense=l\n"
	    "saveExtension=.sav\nprogramId=ABCD\nrequires=a, b\nrequires=\nrequires=c \nrequires=a, b\n");
	EXPECT_EQ(m.name, "Bar");
	EXPECT_EQ(m.description, "Desc");
	EXPECT_EQ(m.version, "v1 beta");
	EXPECT_EQ(m.author, "Me");
	EXPECT_EQ(m.homepage, "h");
	EXPECT_EQ(m.license, "l");
	EXPECT_EQ(m.saveExtension, ".sav");
	EXPECT_EQ(m.programId, "ABCD");
	EXPECT_EQ(m.requires_, (Strings { "a, b", "c ", "a, b" }));
	EXPECT_FALSE(m.package.has_value());

	// An empty later value still counts as the last one and clears the name.
	EXPECT_EQ(ParseModManifestText("[mod]\nname=Foo\nname=\n").name, "");
}

TEST(ModManifestTest, CompatibleIdentifiersMustBeSixtyFourHexDigits)
{
	test::LogCapture log;
	// The digits mix upper and lower case, and the rows mirror each other, so bytes 15 and 16 are
	// both 0xFF. Of the five lines below, three are refused: one has 63 digits, one a trailing
	// blank and one a final "g".
	const std::string valid = "00112233445566778899AABBCCDDEEFFffeeddccbbaa99887766554433221100";
	const std::string text = "[mod]\ncompatible=" + valid + "\ncompatible=" + valid.substr(1) + "\ncompatible=" + valid + " \ncompatible=" + valid.substr(0, 63)
	    + "g\ncompatible=" + std::string(64, 'a') + "\n";
	const ModManifest m = ParseModManifestText(text);
	ASSERT_EQ(m.compatible.size(), 2U);
	EXPECT_EQ(m.compatible[0][0], 0x00);
	EXPECT_EQ(m.compatible[0][1], 0x11);
	EXPECT_EQ(m.compatible[0][15], 0xFF);
	EXPECT_EQ(m.compatible[0][16], 0xFF);
	EXPECT_EQ(m.compatible[0][31], 0x00);
	EXPECT_EQ(m.compatible[1][5], 0xAA);
	ASSERT_EQ(log.lines.size(), 3U);
	EXPECT_EQ(log.lines[0], "Ignoring invalid compatible identifier in mod manifest: " + valid.substr(1));
}

TEST(ModManifestTest, UnparsableTextIsLoggedAndGivesTheDefaultRecord)
{
	test::LogCapture log;
	// A key before the first section makes the whole text unparsable, so even the valid name after
	// it is not taken.
	const ModManifest m = ParseModManifestText("name=outside\n[mod]\nname=x\n");
	EXPECT_TRUE(m.name.empty());
	ASSERT_EQ(log.lines.size(), 1U);
	EXPECT_EQ(log.lines[0].rfind("Failed to parse mod manifest: line 1", 0), 0U) << log.lines[0];
}

TEST(ModManifestTest, PackageSchemaIsReadOrRejected)
{
	// The id is trimmed and lower-cased. Aliases are split at commas, lower-cased, gathered over
	// both lines and stripped of duplicates, giving a and b. The provides list keeps letter case,
	// so X and x remain two entries.
	const ModManifest good = ParseModManifestText("[schema]\nversion=1\n[package]\nid= My.Mod \nversion=1.0.0\n"
	                                              "aliases=B, a\naliases=b\n[capabilities]\nprovides=X, x, X\n[mod]\nname=Mine\n");
	EXPECT_EQ(good.schemaState, ModSchemaState::Read);
	ASSERT_TRUE(good.package.has_value());
	EXPECT_EQ(good.package->id, "my.mod");
	EXPECT_EQ(good.package->version, "1.0.0");
	EXPECT_EQ(good.package->aliases, (Strings { "a", "b" }));
	EXPECT_EQ(good.package->provides, (Strings { "X", "x" }));
	EXPECT_EQ(good.name, "Mine");

	// Even a commented-out [schema] heading rejects the manifest, and the classic fields are then
	// left empty.
	const ModManifest commented = ParseModManifestText("; [schema]\n[mod]\nname=Hidden\n");
	EXPECT_EQ(commented.schemaState, ModSchemaState::Rejected);
	EXPECT_EQ(commented.schemaError, ModPackageError::InvalidSchema);
	EXPECT_TRUE(commented.name.empty());

	// Three numbers are required, with at most one suffix, opened by either "-" or "+". A leading
	// zero is refused in the first number only: "01.2.3" fails but "1.02.3" passes.
	struct Case {
		const char *version;
		bool accepted;
	};
	// clang-format off
	const Case versions[] = {
		{ "1.2", false }, { "01.2.3", false }, { "1.2.3-", false }, { "1.2.3-a+b", false }, { "0.0.0", true }, { "1.02.3", true },
		{ "1.2.3-rc.1", true }, { "1.2.3+build.5", true }, { "0.1.2", true }, { "10.20.30-x-y", true }, { "1.2.3.4", false },
		{ "1..3", false }, { "1.2.", false }, { "a.2.3", false }, { "1.2.3+", false }, { "1.2.3_a", false }, { "00.1.2", false },
	};
	// clang-format on
	for (const Case &c : versions) {
		auto result = ParseModPackageSchema(std::string("[schema]\nversion=1\n[package]\nid=x\nversion=") + c.version + "\n");
		if (c.accepted)
			EXPECT_TRUE(std::holds_alternative<ModPackage>(result)) << c.version;
		else
			EXPECT_EQ(std::get<ModPackageError>(result), ModPackageError::InvalidVersion) << c.version;
	}
	// The schema version must be exactly the text "1"; the equal number written as "01" is
	// refused.
	for (const char *schema : { "1.0", "01", "2", "" }) {
		auto result = ParseModPackageSchema(std::string("[schema]\nversion=") + schema + "\n[package]\nid=x\nversion=1.0.0\n");
		EXPECT_EQ(std::get<ModPackageError>(result), ModPackageError::InvalidSchema) << schema;
	}
	// This id consists of separators and blanks alone, so it normalises to nothing and counts as
	// missing.
	EXPECT_EQ(std::get<ModPackageError>(ParseModPackageSchema("[schema]\nversion=1\n[package]\nid= ./\\ \nversion=1.0.0\n")),
	    ModPackageError::MissingIdOrVersion);
	EXPECT_EQ(std::get<ModPackageError>(ParseModPackageSchema("[schema]\nversion=1\n[package]\nid=x\n")), ModPackageError::MissingIdOrVersion);
	EXPECT_EQ(std::get<ModPackageError>(ParseModPackageSchema("[schema\n")), ModPackageError::InvalidSchema);
	// A very long version string is simply checked, not a danger.
	const std::string longVersion = "1.2.3-" + std::string(200000, 'a');
	EXPECT_TRUE(std::holds_alternative<ModPackage>(ParseModPackageSchema("[schema]\nversion=1\n[package]\nid=x\nversion=" + longVersion + "\n")));
}

// Blanks, tabs and line breaks vanish, slashes and backslashes become dots, runs of dots shrink to
// one and dots at the ends are cut: "..a//B\c.." gives "a.b.c". Only ASCII letters are
// lower-cased, so the UTF-8 bytes of a capital letter with an umlaut pass unchanged.
TEST(ModManifestTest, ModIdsAreNormalised)
{
	// clang-format off
	const std::pair<const char *, const char *> cases[] = {
		{ "  Foo.Bar  ", "foo.bar" }, { "My Mod", "mymod" }, { "..a//B\\c..", "a.b.c" }, { "/./", "" }, { "A\tB.\nC", "ab.c" }, { "\xC3\x84x", "\xC3\x84x" },
	};
	// clang-format on
	for (const auto &[input, expected] : cases)
		EXPECT_EQ(NormalizeModId(input), expected) << input;
}

} // namespace
} // namespace morvellian
