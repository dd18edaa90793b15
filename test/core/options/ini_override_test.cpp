// The command-line overrides stay for the whole process, so they have a test program of their own.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

// Takes the overrides through their whole path: parsed from text, laid over the loaded file, and
// written back by the save.
TEST(IniOverrideTest, OverridesAreParsedLaidOverTheFileAndSaved)
{
	struct Case {
		const char *text;
		bool accepted;
	};
	// These lack, in turn, a section, a key, the dot and the equals sign. A refused text must
	// leave nothing behind in the list.
	const Case rejected[] = { { ".Key=1", false }, { "Graphics.=1", false }, { "NoDot=1", false }, { "Graphics.Zoom Level", false } };
	for (const Case &c : rejected)
		EXPECT_EQ(AddIniOverride(c.text), c.accepted) << c.text;
	EXPECT_TRUE(GetIniOverrides().empty());

	ASSERT_TRUE(AddIniOverride("Graphics.Zoom Level=2"));
	// The section ends at the first dot and the key at the first equals sign, so later ones belong
	// to the value: "a.b=c" arrives whole.
	ASSERT_TRUE(AddIniOverride("Network.Previous Host=a.b=c"));
	ASSERT_TRUE(AddIniOverride("Network.Previous Game ID="));
	ASSERT_TRUE(AddIniOverride("Audio.Walking Sound=1"));
	ASSERT_EQ(GetIniOverrides().size(), 4U);
	EXPECT_EQ(GetIniOverrides()[1].section, "Network");
	EXPECT_EQ(GetIniOverrides()[1].key, "Previous Host");
	EXPECT_EQ(GetIniOverrides()[1].value, "a.b=c");
	EXPECT_EQ(GetIniOverrides()[2].value, "");

	std::string pattern = (std::filesystem::temp_directory_path() / "sk-override-XXXXXX").string();
	ASSERT_NE(mkdtemp(pattern.data()), nullptr);
	SetConfigPath(pattern);
	SetPrefPath(pattern);
	{
		std::ofstream out(std::filesystem::path(pattern) / "vhorak.ini", std::ios::binary);
		out << "[Graphics]\r\nZoom Level=1\r\n[Network]\r\nPrevious Game ID=old\r\n";
	}
	LoadOptions();
	Options &options = OptionsInstance();
	// Zoom is held in quarters, so the override's 2 becomes 8; the file's own 1 would have given
	// 4.
	EXPECT_EQ(*options.Graphics.zoomLevel, 8);
	EXPECT_STREQ(options.Network.szPreviousHost, "a.b=c");
	EXPECT_STREQ(options.Network.szPreviousGameId, "");
	EXPECT_TRUE(*options.Audio.walkingSound) << "an override of the walking sound skips its reset";
	// No setter ran after the load, so the overrides alone must have marked the settings as
	// changed.
	EXPECT_TRUE(GetOptionsIni().changed);
	SaveOptions();
	std::ifstream in(std::filesystem::path(pattern) / "vhorak.ini", std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	EXPECT_NE(text.str().find("Zoom Level=2\r\n"), std::string::npos);
	EXPECT_NE(text.str().find("Walking Sound=1\r\n"), std::string::npos);
	std::filesystem::remove_all(pattern);
}

} // namespace
} // namespace morvellian
