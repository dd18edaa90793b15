// The three colour translation files read at level load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/assets.hpp"
#include "view/lighting.hpp"

namespace morvellian {
namespace {

// Gives each test an empty folder as the only override folder, so that a test decides which of the
// files are found there.
class ColourTranslationTest : public testing::Test {
protected:
	void SetUp() override
	{
		// mkdtemp writes the chosen name over the six X, so this must be an array that can be
		// changed.
		char pattern[] = "/tmp/trn_files_XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		folder = pattern;
		std::filesystem::create_directories(folder + "/plrgfx");
		std::filesystem::create_directories(folder + "/gendata");
		previousFolders = OverrideFolders;
		// The folder ends in a slash because file names are appended to it directly.
		OverrideFolders = { folder + "/" };
	}
	void TearDown() override
	{
		OverrideFolders = previousFolders;
		std::filesystem::remove_all(folder);
	}
	// Only the first byte differs from zero, which is enough to tell whose contents a table holds.
	// An empty file has no first byte to set.
	void Write(const std::string &name, size_t size, uint8_t first) const
	{
		std::vector<char> bytes(size, 0);
		if (size > 0)
			bytes[0] = static_cast<char>(first);
		std::ofstream(folder + "/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
	}

	std::string folder;
	std::vector<std::string> previousFolders;
};

TEST_F(ColourTranslationTest, ReadsAllThreeTables)
{
	Write("plrgfx/infra.trn", 256, 11);
	Write("plrgfx/stone.trn", 256, 22);
	// A table takes 256 bytes, and a longer file is accepted.
	Write("gendata/pause.trn", 300, 33);
	const auto loaded = LoadColourTranslations();
	ASSERT_TRUE(loaded.has_value()) << loaded.error();
	EXPECT_EQ(GetInfravisionTrn()[0], 11);
	EXPECT_EQ(GetStoneTrn()[0], 22);
	EXPECT_EQ(GetPauseTrn()[0], 33);
}

TEST_F(ColourTranslationTest, MissingOrShortFilesGiveTheirTexts)
{
	// The files are read in the order infra, stone, pause, so infra is already loaded when stone
	// is found missing.
	Write("plrgfx/infra.trn", 256, 44);
	const auto missing = LoadColourTranslations();
	ASSERT_FALSE(missing.has_value());
	EXPECT_NE(missing.error().find("plrgfx\\stone.trn"), std::string::npos) << missing.error();
	EXPECT_EQ(GetInfravisionTrn()[0], 44) << "tables read before the failure keep their contents";
	// With stone present, loading gets as far as the pause file, which is one byte short.
	Write("plrgfx/stone.trn", 256, 1);
	Write("gendata/pause.trn", 255, 1);
	const auto shortRead = LoadColourTranslations();
	ASSERT_FALSE(shortRead.has_value());
	EXPECT_EQ(shortRead.error(),
	    "Failed to read file:\ngendata\\pause.trn\n\nFewer than 256 bytes could be read\nRead from: " + folder + "/gendata/pause.trn"
	        + "\n\nThe MPQ file(s) might be damaged. Please check the file integrity.");
}

} // namespace
} // namespace morvellian
