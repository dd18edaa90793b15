// Mods: load order by requirements, folders and archives, registration, manifests and the mod reload.
#include <algorithm>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "discovery_fixture.hpp"
#include "options/mod_list.hpp"
#include "options/options.hpp"

namespace morvellian::test {
namespace {

// Names in load order; the suffix marks a mod that is enabled but has neither folder nor archive.
std::vector<std::string> IdentityNames()
{
	std::vector<std::string> names;
	for (const ModIdentity &identity : ModIdentities())
		names.push_back(identity.name + (identity.missing ? " (missing)" : ""));
	return names;
}

class ModArchivesTest : public DiscoveryTest {
protected:
	void SetUp() override
	{
		// This override replaces the base version, so the reset and the exit handler need the
		// explicit call.
		DiscoveryTest::SetUp();
		tree_.UseFolders("base", "pref", "config");
	}

	[[nodiscard]] std::vector<std::string> Folders(std::initializer_list<const char *> relative) const
	{
		std::vector<std::string> folders;
		for (std::string_view folder : relative) {
			// The core builds mod folders as top folder + "mods\\" + name + "\\".
			const std::size_t slash = folder.find('/');
			// Without a slash substr takes the whole text, so pref stays the top folder, while
			// base/mods/B becomes the base folder followed by mods\B\.
			std::string path = tree_.Folder(folder.substr(0, slash));
			if (slash != std::string_view::npos) {
				std::string rest(folder.substr(slash + 1));
				std::replace(rest.begin(), rest.end(), '/', '\\');
				path += rest + "\\";
			}
			folders.push_back(path);
		}
		return folders;
	}
};

TEST_F(ModArchivesTest, RequiredModsLoadFirstSoTheirLooseFilesWinAndTheirMembersLose)
{
	tree_.WriteArchive("base/mods/A.mpq", { { "manifest.ini", "[mod]\nrequires=B\n" }, { "member.txt", "A" } });
	tree_.WriteArchive("config/mods/B.mpq", { { "member.txt", "B" } });
	tree_.WriteFile("pref/mods/A/loose.txt", "A");
	tree_.WriteFile("base/mods/B/loose.txt", "B");

	// A is configured first but requires B, so B takes 10000 and A 10001. Archives are searched
	// from the highest priority down and give A's member; override folders are searched from the
	// front and give B's loose file.
	LoadModArchives({ "A", "B" });

	EXPECT_EQ(ArchiveTable(), (std::map<int, std::string> { { 10000, "config/mods/B.mpq" }, { 10001, "base/mods/A.mpq" } }));
	EXPECT_EQ(OverrideFolders, Folders({ "base/mods/B", "pref/mods/A", "pref" }));
	EXPECT_EQ(ReadAssetText("member.txt"), "A");
	EXPECT_EQ(ReadAssetText("loose.txt"), "B");
	EXPECT_EQ(IdentityNames(), (std::vector<std::string> { "B", "A" }));
	// Index 1 is A, as the identities follow the load order and not the configured one.
	EXPECT_EQ(ModIdentities()[1].manifest.requires_, std::vector<std::string> { "B" });
}

TEST_F(ModArchivesTest, ACycleLoadsInConfiguredOrderAndAMissingRequirementIsReported)
{
	tree_.WriteArchive("base/mods/A.mpq", { { "manifest.ini", "[mod]\nrequires=B\n" } });
	tree_.WriteArchive("base/mods/B.mpq", { { "manifest.ini", "[mod]\nrequires=A\n" } });
	tree_.WriteArchive("base/mods/C.mpq", { { "manifest.ini", "[mod]\nrequires=D\n" } });

	LogCapture log;
	// C keeps its place although D is not enabled. A and B wait for each other, so neither can go
	// first; both are logged and then loaded in the order given, at 10001 and 10002.
	LoadModArchives({ "C", "A", "B" });

	EXPECT_EQ(ArchiveTable(),
	    (std::map<int, std::string> { { 10000, "base/mods/C.mpq" }, { 10001, "base/mods/A.mpq" }, { 10002, "base/mods/B.mpq" } }));
	EXPECT_TRUE(log.Has("Mod 'A' has an unsatisfiable required-mod dependency (cycle); loading anyway."));
	EXPECT_TRUE(log.Has("Mod 'B' has an unsatisfiable required-mod dependency (cycle); loading anyway."));
	EXPECT_TRUE(log.Has("Mod 'C' requires 'D', which is not enabled."));
}

TEST_F(ModArchivesTest, AFolderModIsNotRegisteredAndAModWithNeitherIsMissing)
{
	tree_.WriteFile("pref/mods/F/data.txt", "folder");
	tree_.WriteArchive("base/mods/Z.mpq");

	// Positions are counted over the whole list: F takes 0 and M takes 1 without opening an
	// archive, so Z lands at 10000 + 2.
	LoadModArchives({ "F", "M", "Z" });

	EXPECT_EQ(OverrideFolders, Folders({ "pref/mods/F", "pref" }));
	EXPECT_EQ(ArchiveTable(), (std::map<int, std::string> { { 10002, "base/mods/Z.mpq" } }));
	EXPECT_EQ(IdentityNames(), (std::vector<std::string> { "M (missing)", "Z" }));
}

TEST_F(ModArchivesTest, SoundPacksComeFromTheSoundFolderAndKeepTheirPosition)
{
	SetSoundDirectoryPath(tree_.Dir("sounds").string());
	tree_.WriteFile("sounds/v2sounds/manifest.ini", "[mod]\nname=Sequel sounds\n");
	tree_.WriteArchive("base/mods/v2sounds.mpq");
	tree_.WriteFile("pref/mods/v2sounds/ignored.txt", "");
	tree_.WriteArchive("base/mods/Z.mpq");

	// A folder of this name in the sound folder takes the place of both the archive and the mod
	// folder, and the pack is not registered as a mod. It still uses up position 0, so Z gets
	// 10001.
	LoadModArchives({ "v2sounds", "Z" });

	EXPECT_EQ(OverrideFolders, Folders({ "sounds/v2sounds", "pref" }));
	EXPECT_EQ(ArchiveTable(), (std::map<int, std::string> { { 10001, "base/mods/Z.mpq" } }));
	EXPECT_EQ(IdentityNames(), std::vector<std::string> { "Z" });
	EXPECT_EQ(ReadModManifest("v2sounds").name, "Sequel sounds");
}

TEST_F(ModArchivesTest, AModReloadOpensEveryStartUpArchiveAgain)
{
	for (const char *archive : { "base/VHORDAT.MPQ", "base/ambard.mpq", "base/ambarb.mpq", "base/ashmourn.mpq", "base/ammonk.mpq",
	         "base/ammusic.mpq", "base/amvoice.mpq", "base/fonts.mpq", "base/morvellianz.mpq", "pref/de.mpq", "base/mods/A.mpq" })
		tree_.WriteArchive(archive);
	tree_.WriteFile("pref/mods/A/loose.txt", "A");

	// Start-up, with the expansion's scripts loading its archives.
	LoadCoreArchives();
	SetForcedLanguageCode("de");
	LoadLanguageArchive();
	UnloadModArchives();
	LoadModArchives({ "A" });
	LoadAshmournArchives();
	InitMainDataArchives();
	const std::map<int, std::string> startUp = ArchiveTable();
	const std::vector<std::string> startUpFolders = OverrideFolders;
	// Six archives of the core, the language and the main data, the four of the expansion at 8000,
	// 8100, 8200 and 8500, and mod A at 10000.
	ASSERT_EQ(startUp.size(), 11U);

	// The expansion's four archives go together with the mod at 10000, since the mod loading and
	// its scripts bring them back. The other six stay open.
	UnloadModArchives();
	EXPECT_TRUE(OverrideFolders.empty());
	EXPECT_EQ(ArchiveTable(),
	    (std::map<int, std::string> { { 1000, "base/VHORDAT.MPQ" }, { 8110, "base/ambard.mpq" }, { 8120, "base/ambarb.mpq" },
	        { 9000, "base/morvellianz.mpq" }, { 9100, "pref/de.mpq" }, { 9200, "base/fonts.mpq" } }));

	// InitMainDataArchives is not called again, because its archives survived the unloading.
	LoadModArchives({ "A" });
	LoadAshmournArchives();
	EXPECT_EQ(ArchiveTable(), startUp);
	EXPECT_EQ(OverrideFolders, startUpFolders);
	EXPECT_EQ(IdentityNames(), std::vector<std::string> { "A" });
}

// A mod name is one folder or archive name below a mods folder: names that climb out of it or name
// another folder are refused like every name that is not a mod, and load nothing.
TEST_F(ModArchivesTest, NamesThatLeaveTheModsFolderAreRefused)
{
	// This file and the archive below exist so that a name that got out of the mods folder would
	// find something to load.
	tree_.WriteFile("outside/loose.txt", "outside");
	tree_.WriteArchive("base/outside.mpq", { { "member.txt", "outside" } });
	tree_.WriteFile("pref/mods/A/loose.txt", "A");

	// A\..\A would lead back to the mod itself and is refused all the same; only the last name
	// adds a folder.
	LoadModArchives({ "..", "..\\..\\outside", "../../outside", "..\\outside", ".", "", "A\\..\\A", "A" });

	EXPECT_EQ(OverrideFolders, Folders({ "pref/mods/A", "pref" }));
	// Mod archives are numbered from 10000, so a smaller priority cannot come from a mod.
	for (const auto &[priority, path] : ArchiveTable())
		EXPECT_LT(priority, 10000) << path;
	// rfind with position 0 tests the start of the name: names that begin with dots must not even
	// be registered as missing.
	for (const std::string &name : IdentityNames())
		EXPECT_EQ(name.rfind("A", 0), 0U) << name;
}

TEST_F(ModArchivesTest, ManifestsComeFromTheModFolderBeforeTheArchive)
{
	tree_.WriteArchive("base/mods/both.mpq", { { "manifest.ini", "[mod]\nname=From archive\n" } });
	tree_.WriteFile("config/mods/both/manifest.ini", "[mod]\nname=From folder\n");
	tree_.WriteArchive("base/mods/packed.mpq", { { "manifest.ini", "[mod]\nname=Packed\nrequires=both\n" } });
	tree_.WriteFile("pref/mods/empty/manifest.ini", "");
	tree_.WriteArchive("base/mods/plain.mpq");

	// The folder wins although config comes after base in the search paths, so an archive in an
	// earlier root does not outrank it.
	EXPECT_EQ(ReadModManifest("both").name, "From folder");
	EXPECT_EQ(ReadModManifest("packed").name, "Packed");
	EXPECT_EQ(ReadModManifest("packed").requires_, std::vector<std::string> { "both" });
	EXPECT_EQ(ReadModManifest("empty").name, "");
	EXPECT_EQ(ReadModManifest("plain").name, "");
	EXPECT_EQ(ReadModManifest("absent").name, "");

	// An archive that opens but has no manifest is no failure, so the error stays 0.
	const ManifestLookup none = FindModArchiveManifest(GetMpqSearchPaths(), "plain");
	EXPECT_FALSE(none.manifest.has_value());
	EXPECT_EQ(none.error, 0);
}

TEST_F(ModArchivesTest, TheModSwitchesLearnTheExpansionAndTheManifestsFromDiscovery)
{
	tree_.WriteArchive("base/ashmourn.mpq");
	tree_.WriteArchive("pref/mods/packed.mpq", { { "manifest.ini", "[mod]\nname=Packed Mod\n" } });
	LoadCoreArchives();

	ModOptions mods;
	RefreshModOptions(mods);
	const auto &entries = mods.GetModEntries();
	const auto find = [&entries](std::string_view id) {
		return std::find_if(entries.begin(), entries.end(), [id](const ModOptions::ModEntry &entry) { return entry.id == id; });
	};
	EXPECT_NE(find("am"), entries.end());
	// Stops the test before the iterator is dereferenced below.
	ASSERT_NE(find("packed"), entries.end());
	EXPECT_EQ(find("packed")->name, "Packed Mod");
}

} // namespace
} // namespace morvellian::test
