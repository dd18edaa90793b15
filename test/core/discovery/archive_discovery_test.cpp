// Search paths, the archive table after start-up, its fatal cases, the language archive and the HD pack.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery_fixture.hpp"
#include "utils/paths.hpp"

namespace morvellian::test {
namespace {

// One start-up scenario. Fields left out mean English, no expansion, nothing opened and a start-up
// that runs to its end, so a row names only what differs from that.
struct StartUpCase {
	const char *name;
	std::vector<const char *> archives = {}; ///< archives to write, relative to the root
	std::vector<const char *> damaged = {};  ///< files that exist but are no archive
	const char *language = "en";
	bool loadAshmourn = false; ///< the expansion's scripts load its archives
	bool forceAshmourn = false;
	// Keyed by priority, with paths relative to the tree's root. The whole table is compared, so
	// an archive opened without being listed fails the row too. In a row with a fatal error these
	// are the archives opened before it was raised.
	std::map<int, std::string> expected = {};
	std::optional<std::string> fatal = std::nullopt; ///< the fatal error's caption and message
	// May only be set together with fatal, because the test appends the folder list to that
	// message without checking that there is one.
	bool listsFolders = false;                       ///< the message ends with the folders searched
};

const std::vector<StartUpCase> &StartUpCases()
{
	// The rows with a fatal error show the order of the steps. A missing amvoice.mpq stops the run
	// in LoadAshmournArchives, after 8000, 8100 and 8200 but before InitMainDataArchives, so 1000
	// is absent. A missing ashmourn.mpq in a forced expansion is noticed only after 1000 is open.
	// Forcing alone checks that the archive exists and puts no 8000 in the table.
	static const std::vector<StartUpCase> cases {
		{ .name = "main archive in the base folder",
		    .archives = { "base/VHORDAT.MPQ" },
		    .expected = { { 1000, "base/VHORDAT.MPQ" } } },
		{ .name = "lower-case main archive",
		    .archives = { "config/vhordat.mpq" },
		    .expected = { { 1000, "config/vhordat.mpq" } } },
		{ .name = "upper-case name searched in every folder before the lower-case one",
		    .archives = { "base/vhordat.mpq", "pref/VHORDAT.MPQ" },
		    .expected = { { 1000, "pref/VHORDAT.MPQ" } } },
		{ .name = "base folder before save folder before configuration folder",
		    .archives = { "base/fonts.mpq", "pref/fonts.mpq", "config/morvellianz.mpq", "pref/VHORDAT.MPQ", "config/VHORDAT.MPQ" },
		    .expected = { { 1000, "pref/VHORDAT.MPQ" }, { 9000, "config/morvellianz.mpq" }, { 9200, "base/fonts.mpq" } } },
		{ .name = "bard and barbarian archives are optional",
		    .archives = { "base/VHORDAT.MPQ", "base/ambard.mpq", "pref/ambarb.mpq" },
		    .expected = { { 1000, "base/VHORDAT.MPQ" }, { 8110, "base/ambard.mpq" }, { 8120, "pref/ambarb.mpq" } } },
		{ .name = "language archive of the active code",
		    .archives = { "base/VHORDAT.MPQ", "pref/de.mpq", "pref/fr.mpq" },
		    .language = "de",
		    .expected = { { 1000, "base/VHORDAT.MPQ" }, { 9100, "pref/de.mpq" } } },
		{ .name = "English has no language archive",
		    .archives = { "base/VHORDAT.MPQ", "base/en.mpq" },
		    .expected = { { 1000, "base/VHORDAT.MPQ" } } },
		{ .name = "expansion archives",
		    .archives = { "base/VHORDAT.MPQ", "base/ashmourn.mpq", "base/ammonk.mpq", "config/ammusic.mpq", "pref/amvoice.mpq" },
		    .loadAshmourn = true,
		    .expected = { { 1000, "base/VHORDAT.MPQ" }, { 8000, "base/ashmourn.mpq" }, { 8100, "base/ammonk.mpq" },
		        { 8200, "config/ammusic.mpq" }, { 8500, "pref/amvoice.mpq" } } },
		{ .name = "ashmourn.mpq itself is optional when the expansion is not forced",
		    .archives = { "base/VHORDAT.MPQ", "base/ammonk.mpq", "base/ammusic.mpq", "base/amvoice.mpq" },
		    .loadAshmourn = true,
		    .expected = { { 1000, "base/VHORDAT.MPQ" }, { 8100, "base/ammonk.mpq" }, { 8200, "base/ammusic.mpq" }, { 8500, "base/amvoice.mpq" } } },
		{ .name = "forced expansion with its archive present",
		    .archives = { "base/VHORDAT.MPQ", "config/ashmourn.mpq" },
		    .forceAshmourn = true,
		    .expected = { { 1000, "base/VHORDAT.MPQ" } } },
		{ .name = "an unreadable archive is skipped for the next folder",
		    .archives = { "pref/VHORDAT.MPQ" },
		    .damaged = { "base/VHORDAT.MPQ" },
		    .expected = { { 1000, "pref/VHORDAT.MPQ" } } },
		{ .name = "no main archive",
		    .archives = { "base/fonts.mpq", "base/VHORDAT.MPQ.bak" },
		    .expected = { { 9200, "base/fonts.mpq" } },
		    .fatal = "Data File Error: Unable to open main data archive (VHORDAT.MPQ).\n\nMake sure that it is in the game folder.",
		    .listsFolders = true },
		{ .name = "main archive unreadable everywhere",
		    .damaged = { "base/VHORDAT.MPQ", "config/vhordat.mpq" },
		    .fatal = "Data File Error: Unable to open main data archive (VHORDAT.MPQ).\n\nMake sure that it is in the game folder.",
		    .listsFolders = true },
		{ .name = "forced expansion without its archive",
		    .archives = { "base/VHORDAT.MPQ" },
		    .forceAshmourn = true,
		    .expected = { { 1000, "base/VHORDAT.MPQ" } },
		    .fatal = "Data File Error: Unable to open main data archive (ashmourn.mpq).\n\nMake sure that it is in the game folder.",
		    .listsFolders = true },
		{ .name = "an expansion archive missing",
		    .archives = { "base/VHORDAT.MPQ", "base/ashmourn.mpq", "base/ammonk.mpq", "base/ammusic.mpq" },
		    .loadAshmourn = true,
		    .expected = { { 8000, "base/ashmourn.mpq" }, { 8100, "base/ammonk.mpq" }, { 8200, "base/ammusic.mpq" } },
		    .fatal = "Some Ashmourn MPQs are missing: Not all Ashmourn MPQs were found.\nPlease copy all the am*.mpq files." },
	};
	return cases;
}

using StartUpTest = DiscoveryTest;

/// The start-up's order: core archives, language, the mod loading (with the expansion's scripts), then the
/// main data.
TEST_F(StartUpTest, OpensTheArchivesWithTheirPrioritiesAndPathsOrFails)
{
	for (const StartUpCase &c : StartUpCases()) {
		SCOPED_TRACE(c.name);
		// SetUp runs once for the whole table of rows, so flags, override folders and archives of
		// the previous row have to be dropped here.
		ResetDiscovery();
		// A tree per row, in place of the fixture's tree_, keeps files of earlier rows out of the
		// search. For this reason the table below is built by hand and not by ArchiveTable, which
		// strips the root of tree_.
		DataTree tree;
		tree.UseFolders("base", "pref", "config");
		for (const char *archive : c.archives)
			tree.WriteArchive(archive);
		for (const char *file : c.damaged)
			tree.WriteFile(file, "this is not an archive at all, only text that is long enough");
		// Has to follow ResetDiscovery, which sets the flag back to false.
		IsAshmournForced = c.forceAshmourn;

		std::optional<std::string> fatal;
		// Declared outside the try block so that the log can still be read in the handler, and
		// anew per row so that LastError cannot return a line of an earlier row.
		LogCapture log;
		// The fixture's exit handler throws ExitRaised, so a fatal error leaves the sequence at
		// the step that raised it and the later steps do not run.
		try {
			LoadCoreArchives();
			SetForcedLanguageCode(c.language);
			LoadLanguageArchive();
			UnloadModArchives();
			LoadModArchives({});
			if (c.loadAshmourn)
				LoadAshmournArchives();
			InitMainDataArchives();
		} catch (const ExitRaised &exit) {
			EXPECT_STREQ(exit.what(), "exit 1");
			fatal = log.LastError();
		}
		std::optional<std::string> expected = c.fatal;
		if (c.listsFolders) {
			*expected += "\n\nFolders searched:\n" + tree.Root().string() + "/base/\n" + tree.Root().string() + "/pref/\n"
			    + tree.Root().string() + "/config/\n" + std::filesystem::current_path().string() + " (the working folder)";
		}
		// The value is set only in the handler above, so a line that is merely logged, such as the
		// one for a damaged archive passed over for the next folder, does not count as fatal.
		EXPECT_EQ(fatal, expected);
		EXPECT_FALSE(log.Has("")) << "no empty log line";

		std::map<int, std::string> table;
		const std::string root = tree.Root().string() + "/";
		// A path outside the root is kept whole, because substr then starts at 0. An archive
		// picked up from the working directory therefore shows in the comparison.
		for (const auto &[priority, archive] : LoadedMpqArchives)
			table[priority] = archive.path().substr(archive.path().starts_with(root) ? root.size() : 0);
		EXPECT_EQ(table, c.expected);
		// Releases the archives of this row while its tree still exists; the tree is destroyed at
		// the end of the iteration.
		LoadedMpqArchives.clear();
	}
}

// The archive lies in the last of the three folders and still sets the flag. Opening it is left to
// LoadAshmournArchives, hence the empty table.
TEST_F(DiscoveryTest, FindsTheExpansionArchiveWithoutOpeningIt)
{
	tree_.UseFolders("base", "pref", "config");
	tree_.WriteArchive("config/ashmourn.mpq");
	LoadCoreArchives();
	EXPECT_TRUE(IsAshmournArchiveFound);
	EXPECT_TRUE(LoadedMpqArchives.empty());
}

struct SearchPathCase {
	const char *name;
	const char *base;
	const char *pref;
	const char *config;
	std::vector<const char *> expected; ///< folders below the root; "" = the working directory
};

// A repeated folder keeps its first position: base, base, config gives base, config and the
// working directory. The order matters because the first folder that holds a usable archive
// supplies it.
TEST_F(DiscoveryTest, SearchPathsListEachFolderOnceThenTheWorkingDirectory)
{
	const std::vector<SearchPathCase> cases {
		{ "distinct folders", "base", "pref", "config", { "base", "pref", "config", "" } },
		{ "one folder for all three", "same", "same", "same", { "same", "" } },
		{ "portable layout", "base", nullptr, nullptr, { "base", "" } },
		{ "save folder is the base folder", "base", "base", "config", { "base", "config", "" } },
		{ "configuration folder is the save folder", "base", "pref", "pref", { "base", "pref", "" } },
	};
	for (const SearchPathCase &c : cases) {
		SCOPED_TRACE(c.name);
		tree_.UseFolders(c.base, c.pref, c.config);
		std::vector<std::string> expected;
		for (const char *folder : c.expected)
			expected.push_back(*folder == '\0' ? std::string() : tree_.Folder(folder));
		EXPECT_EQ(GetMpqSearchPaths(), expected);
	}
}

TEST_F(DiscoveryTest, AnArchiveThatDoesNotOpenIsLoggedWithItsPathAsTheSystemWritesIt)
{
	tree_.UseFolders("base", "pref", "config");
	tree_.WriteFile("base/VHORDAT.MPQ", "this is not an archive at all, only text that is long enough");
	// With a usable archive further down the search the start-up goes on, so the failed open shows
	// as a log line and not as a fatal exit.
	tree_.WriteArchive("pref/VHORDAT.MPQ");
	LogCapture log;
	InitMainDataArchives();
	EXPECT_TRUE(log.Has("Error not a valid MPQ archive (signature not found): " + tree_.Root().string() + "/base/VHORDAT.MPQ"))
	    << log.LastError().value_or("nothing logged");
	EXPECT_EQ(ArchiveTable(), (std::map<int, std::string> { { 1000, "pref/VHORDAT.MPQ" } }));
}

// The first archive keeps the priority. The return value and found tell that the archive was
// located, not that it is in the table: second.mpq reports true and its own path while 5 still
// maps to base/first.mpq.
TEST_F(DiscoveryTest, ASecondArchiveForATakenPriorityIsClosedAndStillReportsSuccess)
{
	tree_.UseFolders("base", "pref", "config");
	tree_.WriteArchive("base/first.mpq");
	tree_.WriteArchive("pref/second.mpq");
	const std::vector<std::string> paths = GetMpqSearchPaths();
	std::string found;
	ASSERT_TRUE(LoadMpqArchive(paths, "first", 5, ".mpq", &found));
	EXPECT_EQ(found, tree_.Folder("base") + "first.mpq");
	EXPECT_TRUE(LoadMpqArchive(paths, "second", 5, ".mpq", &found));
	EXPECT_EQ(found, tree_.Folder("pref") + "second.mpq");
	EXPECT_EQ(ArchiveTable(), (std::map<int, std::string> { { 5, "base/first.mpq" } }));
	EXPECT_FALSE(LoadMpqArchive(paths, "third", 6, ".mpq", &found));
}

TEST_F(DiscoveryTest, ALanguageChangeReplacesTheLanguageArchive)
{
	tree_.UseFolders("base", "pref", "config");
	tree_.WriteArchive("base/de.mpq", { { "de.mo", "german" } });
	tree_.WriteArchive("config/pt_BR.mpq", { { "pt_BR.mo", "brazilian" } });
	// On disk but not opened, since LoadCoreArchives is not called. The table checks below would
	// show it if a language change opened more than its own archive.
	tree_.WriteArchive("base/fonts.mpq");

	SetForcedLanguageCode("de");
	LoadLanguageArchive();
	EXPECT_EQ(ReadAssetText("de.mo"), "german");
	SetForcedLanguageCode("pt_BR");
	LoadLanguageArchive();
	EXPECT_EQ(ArchiveTable(), (std::map<int, std::string> { { 9100, "config/pt_BR.mpq" } }));
	// There is no fr.mpq, yet pt_BR.mpq must go, or its texts would stay in use under another
	// language.
	SetForcedLanguageCode("fr");
	LoadLanguageArchive();
	EXPECT_TRUE(ArchiveTable().empty());

	// Puts an archive back first. The table is already empty here, so without this the check for
	// English would prove nothing.
	SetForcedLanguageCode("de");
	LoadLanguageArchive();
	SetForcedLanguageCode("en");
	LoadLanguageArchive();
	EXPECT_TRUE(ArchiveTable().empty()) << "English drops a loaded language archive";
}

// The steps build on each other: files are added to the same tree and the choice is expected to
// move or to stay. On a case-sensitive file system hd and HD are two folders, which the last two
// steps depend on.
TEST_F(DiscoveryTest, HdPackFolderPrefersTheMainDataFolderThenLowerCase)
{
	tree_.UseFolders("base", "pref", "config");
	EXPECT_EQ(FindHdPackDir(), "");

	tree_.WriteFile("pref/hd/ui.txt", "");
	EXPECT_EQ(FindHdPackDir(), tree_.Folder("pref") + "hd\\");

	// A folder that holds the main data archive comes first, though it is later in the search paths.
	tree_.WriteFile("config/VHORDAT.MPQ", "");
	tree_.WriteFile("config/HD/3d/hd/manifest.json", "{}");
	EXPECT_EQ(FindHdPackDir(), tree_.Folder("config") + "HD\\");

	// Within a root, "hd" comes before "HD"; a folder without a marker file is no pack.
	tree_.WriteFile("config/hd/readme.txt", "");
	EXPECT_EQ(FindHdPackDir(), tree_.Folder("config") + "HD\\");
	tree_.WriteFile("config/hd/3d/free/manifest.json", "{}");
	EXPECT_EQ(FindHdPackDir(), tree_.Folder("config") + "hd\\");
}

// A backslash is appended only when no separator ends the path, so /sounds/ does not end up with
// two of them.
TEST_F(DiscoveryTest, SoundFolderGetsATrailingSeparator)
{
	SetSoundDirectoryPath("/sounds");
	EXPECT_EQ(GetSoundDirectoryPath(), "/sounds\\");
	SetSoundDirectoryPath("/sounds/");
	EXPECT_EQ(GetSoundDirectoryPath(), "/sounds/");
	SetSoundDirectoryPath("");
	EXPECT_EQ(GetSoundDirectoryPath(), "");
}

} // namespace
} // namespace morvellian::test
