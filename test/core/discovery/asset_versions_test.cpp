// The version files of the core's archive and the font archive, and the archive table's release.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/asset_versions.hpp"
#include "discovery_fixture.hpp"
#include "engine/lifecycle.hpp"
#include "loadsave/save_services.hpp"

namespace morvellian::test {
namespace {

class AssetVersionsTest : public DiscoveryTest {
protected:
	/// Writes the core's archive and the font archive (each only when given) and loads them as the start-up
	/// does.
	void Install(std::optional<std::string> assetsVersion, std::optional<std::string> fontsVersion, bool fontArchive = true)
	{
		// The marker gives the archive a member even without a version file, so a missing version
		// can be told from a missing archive.
		std::vector<ArchiveMember> core { { "marker.txt", "x" } };
		if (assetsVersion)
			core.emplace_back("ASSETS_VERSION", *assetsVersion);
		tree_.WriteArchive("base/morvellianz.mpq", core);
		if (fontArchive) {
			std::vector<ArchiveMember> fonts { { "fonts\\marker.txt", "x" } };
			if (fontsVersion)
				fonts.emplace_back("fonts\\VERSION", *fontsVersion);
			tree_.WriteArchive("base/fonts.mpq", fonts);
		}
		tree_.UseFolders("base", "pref", "config");
		LoadCoreArchives();
	}
};

TEST_F(AssetVersionsTest, OnlyTheExactContentIsCurrent)
{
	// The content goes into both archives, so a row holds for the assets and the fonts alike. With
	// nullopt the version member is left out while the archive itself stays.
	struct Row {
		const char *name;
		std::optional<std::string> content;
		bool outdated;
	};
	const Row rows[] = {
		{ "one and a line feed", "1\n", false },
		{ "one without the line feed", "1", true },
		{ "carriage return before the line feed", "1\r\n", true },
		{ "a second line feed", "1\n\n", true },
		{ "another version", "2\n", true },
		{ "empty file", "", true },
		{ "no version file", std::nullopt, true },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// Without the reset the archives of the previous row would keep their priorities, and
		// those written by Install would not get into the table.
		ResetDiscovery();
		Install(row.content, row.content);
		EXPECT_EQ(AreAssetsOutdated(), row.outdated);
		EXPECT_EQ(AreFontsOutdated(), row.outdated);
	}
}

TEST_F(AssetVersionsTest, MissingFontArchiveIsNotOutdated)
{
	// Here the font archive itself is absent, unlike the nullopt row above, where it exists
	// without its version file and counts as outdated.
	Install("1\n", std::nullopt, false);
	EXPECT_FALSE(AreFontsOutdated());
	EXPECT_FALSE(AreAssetsOutdated());
}

TEST_F(AssetVersionsTest, LooseOverrideDecidesTheAssetsVersionButNotTheFonts)
{
	// Both archives hold a stale version and both loose files the current one, so each result
	// tells which source was read.
	Install("1", "1");
	tree_.WriteFile("override/ASSETS_VERSION", "1\n");
	tree_.WriteFile("override/fonts/VERSION", "1\n");
	OverrideFolders.push_back(tree_.Folder("override"));
	EXPECT_FALSE(AreAssetsOutdated());
	// The font version is read inside the font archive only.
	EXPECT_TRUE(AreFontsOutdated());

	// The reverse case: a loose file with a carriage return outranks the current version in the
	// archive.
	ResetDiscovery();
	Install("1\n", "1\n");
	tree_.WriteFile("override2/ASSETS_VERSION", "1\r\n");
	OverrideFolders.push_back(tree_.Folder("override2"));
	EXPECT_TRUE(AreAssetsOutdated());
}

TEST_F(AssetVersionsTest, AssetContentEqualsComparesTheWholeContent)
{
	tree_.WriteFile("loose/v.txt", "1\n");
	tree_.WriteFile("loose/empty.txt", "");
	OverrideFolders.push_back(tree_.Folder("loose"));
	const auto equals = [](std::string_view name, std::string_view expected) {
		AssetLocator locator = OpenAssetFile(name);
		return AssetContentEquals(locator, expected);
	};
	EXPECT_TRUE(equals("v.txt", "1\n"));
	EXPECT_FALSE(equals("v.txt", "1"));
	EXPECT_FALSE(equals("v.txt", "1\nx"));
	EXPECT_TRUE(equals("empty.txt", ""));
	EXPECT_FALSE(equals("missing.txt", ""));
}

struct RecordingSaves : SaveServices {
	std::vector<std::string> calls;
	void SaveHeroToArchive(bool withLevelData) override { calls.push_back(withLevelData ? "hero with level" : "hero"); }
	void WriteStash() override { calls.push_back("stash"); }
};

TEST_F(AssetVersionsTest, ReleaseSavesARunningMultiplayerGameThenClosesEverything)
{
	// The hooks are lambdas without captures, so the variables they use must be static. log points
	// at a local object, which is why the previous hooks are put back before the test returns.
	static std::vector<std::string> *log = nullptr;
	static bool running = false;
	RecordingSaves saves;
	log = &saves.calls;
	SaveServices *previousSaves = SetSaveServices(&saves);
	// The second hook records the table's size at the time of its call. The 0 in every row shows
	// that the archives are closed before the network.
	const ArchiveReleaseHooks previousHooks = SetArchiveReleaseHooks(
	    { [] { return running; }, [] { log->push_back("network closed, archives " + std::to_string(LoadedMpqArchives.size())); } });

	struct Row {
		bool multiplayer;
		bool gameRunning;
		std::vector<std::string> calls;
	};
	const Row rows[] = {
		{ true, true, { "hero", "stash", "network closed, archives 0" } },
		{ true, false, { "network closed, archives 0" } },
		{ false, true, { "network closed, archives 0" } },
	};
	for (const Row &row : rows) {
		ResetDiscovery();
		Install("1\n", "1\n");
		// Set by hand, as no ashmourn.mpq is written here, so that the check below sees the
		// release clear it.
		IsAshmournArchiveFound = true;
		saves.calls.clear();
		MultiplayerFlag = row.multiplayer;
		running = row.gameRunning;
		ReleaseDataArchives();
		EXPECT_EQ(saves.calls, row.calls);
		EXPECT_TRUE(LoadedMpqArchives.empty());
		EXPECT_FALSE(IsAshmournArchiveFound);
	}
	// ResetDiscovery does not cover the flag, the hooks or the save services, so later tests would
	// otherwise run with this test's values.
	MultiplayerFlag = false;
	SetArchiveReleaseHooks(previousHooks);
	SetSaveServices(previousSaves);
}

} // namespace
} // namespace morvellian::test
