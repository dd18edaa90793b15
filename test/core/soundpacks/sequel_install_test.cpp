// Finding the sequel's install: the install tests in any letter case, the configured folder first (its
// trailing separators stripped), the Steam libraries of libraryfolders.vdf, and the CASC storage path.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/saves/save_fixtures.hpp"
#include "options/options.hpp"
#include "soundpacks/sequel_install.hpp"

namespace morvellian {
namespace {

namespace fs = std::filesystem;

// Makes the missing parent folders first, since an ofstream creates none, and replaces the file if
// it exists.
void Touch(const fs::path &path, const std::string &text = "x")
{
	fs::create_directories(path.parent_path());
	std::ofstream(path, std::ios::binary) << text;
}

class SequelInstallTest : public ::testing::Test {
protected:
	void TearDown() override
	{
		// The options are shared by the whole process; a path left here would lead a later test to
		// a folder that is gone.
		OptionsInstance().Audio.vhorak2Path.clear();
		OptionsInstance().Audio.vhorak2AscendantPath.clear();
	}
	fs::path Root() const { return scratch.Folder(); }
	test::ScratchPrefPath scratch;
};

TEST_F(SequelInstallTest, InstallsAreRecognisedInAnyLetterCase)
{
	Touch(Root() / "v2" / "V2SFX.MPQ");
	EXPECT_TRUE(IsV2Install((Root() / "v2").string()));
	// The lookup returns the spelling found on disk, not the one asked for; on a case-sensitive
	// file system the asked spelling would open nothing.
	EXPECT_EQ(FindFileIgnoreCase((Root() / "v2").string(), "v2sfx.mpq"), (Root() / "v2" / "V2SFX.MPQ").string());
	EXPECT_FALSE(IsV2Install((Root() / "missing").string()));
	EXPECT_FALSE(IsV2Install(""));

	// A remastered install with .build.info needs Data/indices; without it, DATA/.build.config.
	fs::create_directories(Root() / "v2a" / "Data" / "indices");
	Touch(Root() / "v2a" / ".build.info");
	EXPECT_TRUE(IsV2aInstall((Root() / "v2a").string()));
	// With .build.info the storage path is the install folder itself; without it, as for v2b
	// below, it is the path of the .build.config file.
	EXPECT_EQ(ResolveCascStoragePath((Root() / "v2a").string()), (Root() / "v2a").string());
	Touch(Root() / "v2b" / "DATA" / ".build.config");
	EXPECT_TRUE(IsV2aInstall((Root() / "v2b").string()));
	EXPECT_EQ(ResolveCascStoragePath((Root() / "v2b").string()), (Root() / "v2b" / "DATA" / ".build.config").string());
	Touch(Root() / "v2c" / ".build.info");
	fs::create_directories(Root() / "v2c" / "data");
	EXPECT_FALSE(IsV2aInstall((Root() / "v2c").string())) << ".build.info without indices";
}

TEST_F(SequelInstallTest, TheConfiguredFolderIsTestedWithoutTrailingSeparators)
{
	Touch(Root() / "v2" / "v2sfx.mpq");
	// Both slashes go, so the folder found equals the one created rather than ending in v2//.
	OptionsInstance().Audio.vhorak2Path = (Root() / "v2").string() + "//";
	EXPECT_EQ(FindSequelInstall(0), (Root() / "v2").string());
	OptionsInstance().Audio.vhorak2Path = (Root() / "empty").string();
	EXPECT_FALSE(FindSequelInstall(0)) << "not an install, and variant 0 has no other candidates here";
	EXPECT_TRUE(ListInstallCandidates(0).empty()) << "variant 0 never looks at Steam";
}

TEST_F(SequelInstallTest, SteamLibrariesComeFromLibraryFoldersVdf)
{
	// Doubled backslashes inside a value become one. The third value breaks across a line and is
	// left out, as is the unclosed one below.
	const std::string vdf = "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\Games\\\\Steam\"\n\t}\n"
	                        "\t\"1\" { \"path\" \"/mnt/lib\" }\n\t\"2\" { \"path\" \"/broken\n\" }\n}\n";
	EXPECT_EQ(ParseLibraryFoldersVdf(vdf), (std::vector<std::string> { "D:\\Games\\Steam", "/mnt/lib" }));
	EXPECT_TRUE(ParseLibraryFoldersVdf("\"path\" \"unclosed").empty());

	const fs::path steam = Root() / "steam";
	Touch(steam / "steamapps" / "libraryfolders.vdf", "\"path\" \"" + (Root() / "lib").string() + "\"");
	std::vector<std::string> candidates;
	AddSteamLibraryCandidates(candidates, steam.string());
	// Steam's own folder comes first though the file does not list it. Neither candidate folder
	// exists: the list holds places to test, not installs.
	ASSERT_EQ(candidates.size(), 2u);
	EXPECT_EQ(candidates[0], (steam / "steamapps" / "common" / "Vhorak II Ascendant").string());
	EXPECT_EQ(candidates[1], (Root() / "lib" / "steamapps" / "common" / "Vhorak II Ascendant").string());

	// A home folder whose Steam library holds the install is found without a configured folder.
	const fs::path home = Root() / "home";
	const fs::path install = home / ".steam" / "steam" / "steamapps" / "common" / "Vhorak II Ascendant";
	Touch(install / "Data" / ".build.config");
	const char *previous = std::getenv("HOME");
	// Copied because setenv may invalidate the pointer that getenv returned.
	const std::string saved = previous != nullptr ? previous : "";
	setenv("HOME", home.c_str(), 1);
	// Variant 1 reaches .steam/steam under HOME, where Data/.build.config is enough to pass as an
	// install.
	EXPECT_EQ(FindSequelInstall(1), install.string());
	setenv("HOME", saved.c_str(), 1);
}

} // namespace
} // namespace morvellian
