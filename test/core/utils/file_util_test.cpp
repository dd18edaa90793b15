/*
 * Checks the file helpers, UTF-8 validation, Dirname and the program's folder settings against the
 * real file system. Paths go in with backslashes and the results are read back through
 * std::filesystem, so a helper is not checked by itself alone. FolderTest gives each test its own
 * working directory and collects SDL's log lines, which lets a test tell a silent refusal from a
 * reported one. The default folders are cached per process and are therefore examined in child
 * processes that report through stderr.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/file_util.hpp"
#include "utils/utf8.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// SDL takes a plain function as its log output, so the lines are collected in a global that SetUp
// clears.
std::vector<std::string> loggedLines;

void RecordLog(void *, int, SDL_LogPriority, const char *message)
{
	loggedLines.emplace_back(message);
}

/// A fresh folder for one test, entered as the working directory; the previous one is restored after.
class FolderTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		previous = fs::current_path();
		root = fs::temp_directory_path() / ("sk_utils_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
		fs::remove_all(root);
		fs::create_directories(root);
		// Relative paths in the tests resolve against this folder. The working directory belongs
		// to the whole process, which is why the old one is stored first.
		fs::current_path(root);
		loggedLines.clear();
		SDL_LogSetOutputFunction(RecordLog, nullptr);
	}
	void TearDown() override
	{
		SDL_LogSetOutputFunction(nullptr, nullptr);
		// The process leaves the folder before it is deleted.
		fs::current_path(previous);
		fs::remove_all(root);
	}
	static void Write(const fs::path &path, const std::string &text)
	{
		std::ofstream(path, std::ios::binary) << text;
	}
	static std::string Read(const fs::path &path)
	{
		std::ifstream in(path, std::ios::binary);
		// A file that cannot be opened reads as an empty string.
		return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
	}

	fs::path previous;
	fs::path root;
};

TEST_F(FolderTest, BackslashPathsReachTheFileSystem)
{
	// One call creates the whole chain of folders; if the backslashes were not translated, a
	// single folder with them in its name would appear on Linux.
	CreateDirectoriesUtf8("save\\hero\\slot1");
	CreateDirectoriesUtf8("save\\hero\\slot1"); // existing: no error
	EXPECT_TRUE(fs::is_directory(root / "save/hero/slot1"));
	EXPECT_TRUE(DirectoryExists("save\\hero"));
	EXPECT_TRUE(loggedLines.empty());

	std::FILE *file = OpenFileUtf8("save\\hero\\game.sv", "wb");
	ASSERT_NE(file, nullptr);
	std::fputs("twelve bytes", file);
	std::fclose(file);
	EXPECT_EQ(Read(root / "save/hero/game.sv"), "twelve bytes");
	EXPECT_TRUE(FileExists("save\\hero\\game.sv"));
	EXPECT_FALSE(DirectoryExists("save\\hero\\game.sv"));
	std::uintmax_t size = 0;
	EXPECT_TRUE(GetFileSizeUtf8("save\\hero\\game.sv", &size));
	EXPECT_EQ(size, 12u);
	EXPECT_FALSE(GetFileSizeUtf8("save\\hero\\missing.sv", &size));
	EXPECT_FALSE(FileExists("save\\hero\\missing.sv"));
	// Here the parent folder is missing as well, which is also plain absence and not an error.
	EXPECT_FALSE(FileExists("save\\missing\\deeper.sv"));
	EXPECT_TRUE(loggedLines.empty()) << "plain absence is not logged";

	// A UTF-8 name is kept byte for byte.
	ASSERT_NE(file = OpenFileUtf8("save\\h\xC3\xA9ros.txt", "wb"), nullptr);
	std::fclose(file);
	EXPECT_TRUE(fs::exists(root / "save/h\xC3\xA9ros.txt"));
}

TEST_F(FolderTest, CopyReplacesRenameNeverDoesAndRemoveDeletes)
{
	Write("a.txt", "alpha");
	Write("b.txt", "beta");
	CopyFileUtf8("a.txt", "b.txt");
	EXPECT_EQ(Read("b.txt"), "alpha");

	// The copy has overwritten b.txt, so it gets its own content back; otherwise a rename that
	// replaced it would leave the same text and go unnoticed.
	Write("b.txt", "beta");
	// An existing target makes the rename do nothing: both files keep their content and nothing is
	// logged.
	RenameFileUtf8("a.txt", "b.txt");
	EXPECT_EQ(Read("a.txt"), "alpha");
	EXPECT_EQ(Read("b.txt"), "beta");
	EXPECT_TRUE(loggedLines.empty());

	RenameFileUtf8("a.txt", "c.txt");
	EXPECT_FALSE(fs::exists("a.txt"));
	EXPECT_EQ(Read("c.txt"), "alpha");

	RemoveFileUtf8("c.txt");
	EXPECT_FALSE(fs::exists("c.txt"));
	RemoveFileUtf8("c.txt"); // already gone: nothing reported
	EXPECT_TRUE(loggedLines.empty());

	CopyFileUtf8("missing.txt", "d.txt");
	// The list must hold exactly this one line, so the failed copy is reported once.
	EXPECT_THAT(loggedLines, ElementsAre("Failed to copy missing.txt to d.txt"));
}

TEST_F(FolderTest, ListingsGiveNamesOneLevelDeep)
{
	fs::create_directories("mods/first/lua");
	fs::create_directories("mods/second");
	Write("mods/manifest.ini", "");
	Write("mods/first/readme.txt", "");
	// The nested lua folder and manifest.ini must not show up. The order is left open because a
	// directory is not read in a defined order.
	EXPECT_THAT(ListDirectoriesUtf8("mods"), UnorderedElementsAre("first", "second"));
	// A trailing separator names the same folder.
	EXPECT_THAT(ListDirectoriesUtf8("mods\\"), UnorderedElementsAre("first", "second"));
	EXPECT_THAT(ListFilesUtf8("mods"), ElementsAre("manifest.ini"));
	EXPECT_THAT(ListFilesUtf8("mods\\first"), ElementsAre("readme.txt"));
	EXPECT_TRUE(ListFilesUtf8("mods\\missing").empty());
	EXPECT_TRUE(ListDirectoriesUtf8("nowhere").empty());
	EXPECT_TRUE(loggedLines.empty());
}

TEST_F(FolderTest, WriteableMeansExistingAndNotReadOnly)
{
	Write("rw.ini", "");
	Write("ro.ini", "");
	// The new mode replaces the old one and leaves no write bit for anyone.
	fs::permissions("ro.ini", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
	EXPECT_TRUE(FileExistsAndIsWriteable("rw.ini"));
	EXPECT_FALSE(FileExistsAndIsWriteable("ro.ini"));
	EXPECT_FALSE(FileExistsAndIsWriteable("missing.ini"));
}

TEST_F(FolderTest, SizesAbove4GiBAreReportedWhole)
{
	// This is 5,368,709,137 bytes. Cut to 32 bits it would read 1,073,741,841, so a narrow type on
	// the way would show. The operand is widened before the shift because 5 << 30 does not fit a
	// 32-bit int.
	const std::uintmax_t big = (std::uintmax_t { 5 } << 30) + 17;
	{
		std::ofstream create("sparse.bin");
	}
	// Growing the file by truncate writes no data, so on file systems with sparse files it takes
	// up hardly any space.
	ASSERT_EQ(::truncate("sparse.bin", static_cast<off_t>(big)), 0);
	std::uintmax_t size = 0;
	EXPECT_TRUE(GetFileSizeUtf8("sparse.bin", &size));
	EXPECT_EQ(size, big);
}

TEST_F(FolderTest, EmptyAndInvalidUtf8PathsAreRefusedByEveryOperation)
{
	// The invalid name exists on disk, so only the check can refuse it.
	const std::string invalid = "bad\xFF.txt";
	Write(root / invalid, "data");
	fs::create_directories(root / "dir\xC0\xAF");

	const std::string conversionError = "UTF-8 -> UTF-16 conversion error code ";
	// `refused` returns true when the call had no effect. How that is seen depends on the
	// operation: by the return value, by the absence of the output file, or by the input still
	// being there.
	struct Case {
		const char *name;
		std::function<bool(const char *)> refused;
	};
	// For the empty path, root / p is the root folder itself, which exists. RemoveFileUtf8 and
	// CreateDirectoriesUtf8 therefore accept it outright, and the log line checked below is the
	// evidence for them.
	std::uintmax_t size = 0;
	const Case cases[] = {
		{ "FileExists", [](const char *p) { return !FileExists(p); } },
		{ "FileExistsAndIsWriteable", [](const char *p) { return !FileExistsAndIsWriteable(p); } },
		{ "DirectoryExists", [](const char *p) { return !DirectoryExists(p); } },
		{ "GetFileSizeUtf8", [&](const char *p) { return !GetFileSizeUtf8(p, &size); } },
		{ "OpenFileUtf8", [](const char *p) { return OpenFileUtf8(p, "rb") == nullptr; } },
		{ "CopyFileUtf8", [](const char *p) { CopyFileUtf8(p, "copy.txt"); return !fs::exists("copy.txt"); } },
		{ "RenameFileUtf8", [](const char *p) { RenameFileUtf8(p, "moved.txt"); return !fs::exists("moved.txt"); } },
		{ "RemoveFileUtf8", [&](const char *p) { RemoveFileUtf8(p); return *p == '\0' || fs::exists(root / p); } },
		{ "ListFilesUtf8", [](const char *p) { return ListFilesUtf8(p).empty(); } },
		{ "CreateDirectoriesUtf8", [&](const char *p) { CreateDirectoriesUtf8(p); return *p == '\0' || !fs::is_directory(root / p); } },
	};
	for (const Case &c : cases) {
		for (const std::string &path : { std::string(), invalid }) {
			SCOPED_TRACE(std::string(c.name) + (path.empty() ? " (empty)" : " (invalid)"));
			// Cleared for each path, so a line from an earlier call cannot satisfy the check.
			loggedLines.clear();
			EXPECT_TRUE(c.refused(path.c_str()));
			// Asserted because front() on an empty vector is undefined.
			ASSERT_FALSE(loggedLines.empty());
			// Only the prefix is compared, as the error code at the end is not part of what is
			// checked.
			EXPECT_THAT(loggedLines.front(), ::testing::StartsWith(conversionError));
		}
	}
	EXPECT_TRUE(ListDirectoriesUtf8("dir\xC0\xAF").empty()) << "an overlong form is invalid UTF-8";
}

TEST(Utf8Test, ValidityFollowsTheEncodingRules)
{
	struct Case {
		const char *text;
		bool valid;
	};
	// A sequence needs its full length, proper continuation bytes, the shortest possible form and
	// a code point that is allowed. For example, E2 82 AC joins 2, 02 and 2C to U+20AC, while ED
	// A0 80 is well formed but gives U+D800, a surrogate.
	const Case cases[] = {
		{ "plain ascii", true },
		{ "\xC3\xA9", true },          // U+00E9
		{ "\xE2\x82\xAC", true },      // U+20AC
		{ "\xF0\x9F\x98\x80", true },  // U+1F600
		{ "\xF4\x8F\xBF\xBF", true },  // U+10FFFF
		{ "\xC3", false },             // cut short
		{ "\xE2\x82", false },         // cut short
		{ "\xC0\x80", false },         // overlong NUL
		{ "\xE0\x80\xAF", false },     // overlong slash
		{ "\xED\xA0\x80", false },     // surrogate
		{ "\xF4\x90\x80\x80", false }, // above U+10FFFF
		{ "\x80", false },             // lone continuation
		{ "\xC3\x28", false },         // bad continuation
		{ "\xFF", false },
	};
	// The text is printed through PrintToString, since raw invalid bytes would be unreadable in
	// the failure message.
	for (const Case &c : cases)
		EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(std::string(c.text));
}

TEST(DirnameTest, OnlyBackslashesSeparate)
{
	struct Case {
		const char *path;
		const char *parent;
	};
	// Trailing backslashes are dropped before the last component is cut off, so one or three of
	// them after a\b give the same parent, a. A path with no separator has the parent ".", a path
	// made only of backslashes gives a single one, and a name directly under the root gives an
	// empty string.
	const Case cases[] = {
		{ "a\\b\\c", "a\\b" },
		{ "a\\b\\", "a" },
		{ "a\\b\\\\\\", "a" },
		{ "abc", "." },
		{ "a/b/c", "." },
		{ "\\\\", "\\" },
		{ "\\", "\\" },
		{ "\\abc", "" },
	};
	for (const Case &c : cases)
		EXPECT_EQ(Dirname(c.path), c.parent) << c.path;
}

TEST(FolderSettersTest, SettersAddOneTrailingBackslash)
{
	SetBasePath("/opt/game");
	EXPECT_EQ(GetBasePath(), "/opt/game\\");
	SetBasePath("C:\\Games\\");
	EXPECT_EQ(GetBasePath(), "C:\\Games\\");
	// An empty path stays empty; with a backslash added it would point at a root instead of the
	// working directory.
	SetBasePath("");
	EXPECT_EQ(GetBasePath(), "");
	SetPrefPath("saves/");
	EXPECT_EQ(GetPrefPath(), "saves/\\") << "a forward slash does not count";
	SetConfigPath("cfg");
	EXPECT_EQ(GetConfigPath(), "cfg\\");
	// The assets folder differs from the others: its forward slashes become backslashes before the
	// end is checked, so "assets/" ends in one separator and not two.
	SetAssetsPath("/usr/share/game/assets");
	EXPECT_EQ(GetAssetsPath(), "\\usr\\share\\game\\assets\\");
	SetAssetsPath("assets/");
	EXPECT_EQ(GetAssetsPath(), "assets\\");
}

// The folder caches fill once per process, so each default is checked in a child process of its own.
class FolderDefaultsTest : public FolderTest {
protected:
	void SetUp() override
	{
		// The base class runs first because the environment variables below are built from root.
		FolderTest::SetUp();
		// In this style the child starts the test program anew and runs the test from its
		// beginning, so folder values cached by earlier tests in the parent are not inherited.
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		// Keep SDL's per-user folder inside the test folder.
		::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
		::setenv("HOME", root.c_str(), 1);
	}
};

TEST_F(FolderDefaultsTest, DefaultFoldersComeFromTheProgramAndUserFolders)
{
	// A failed check inside the child would not reach the parent, so the comparison is printed and
	// matched there. Unlike a path given to a setter, the default per-user path keeps SDL's own
	// ending, a forward slash with no backslash added.
	EXPECT_EXIT(
	    {
		    SetBasePath("elsewhere"); // --data-dir moves the base folder, not the assets folder
		    char *program = SDL_GetBasePath();
		    char *user = SDL_GetPrefPath(PrefPathOrganisation, PrefPathApplication);
		    const bool ok = GetProgramFolder() == program && GetAssetsPath() == std::string(program) + "assets\\"
		        && GetPrefPath() == user && GetConfigPath() == user && GetBasePath() == "elsewhere\\";
		    std::fprintf(stderr, "%s %s\n", ok ? "defaults ok" : "defaults wrong", GetPrefPath().c_str());
		    SDL_free(program);
		    SDL_free(user);
		    std::exit(0);
	    },
	    testing::ExitedWithCode(0), "defaults ok .*/morvellian/\n");
}

TEST_F(FolderDefaultsTest, AWriteableSettingsFileInTheWorkingDirectoryMakesTheLayoutPortable)
{
	// Empty folders mean that paths resolve against the working directory. The child repeats this
	// line, as it runs the body from the start, and so finds the file in its own folder.
	Write("vhorak.ini", "");
	EXPECT_EXIT(
	    {
		    std::fprintf(stderr, "pref=[%s] config=[%s]\n", GetPrefPath().c_str(), GetConfigPath().c_str());
		    std::exit(0);
	    },
	    testing::ExitedWithCode(0), "pref=\\[\\] config=\\[\\]");

	// Existence is not enough: with a read-only file the per-user folder is used again.
	fs::permissions("vhorak.ini", fs::perms::owner_read);
	EXPECT_EXIT(
	    {
		    std::fprintf(stderr, "pref=[%s]\n", GetPrefPath().c_str());
		    std::exit(0);
	    },
	    testing::ExitedWithCode(0), "pref=\\[.*/morvellian/\\]");

	// A setter that runs first bypasses the default rule.
	fs::permissions("vhorak.ini", fs::perms::owner_all);
	// The setter affects only its own folder: pref becomes mine with one backslash, while config
	// was not set and still follows the portable rule, giving an empty path.
	EXPECT_EXIT(
	    {
		    SetPrefPath("mine");
		    std::fprintf(stderr, "pref=[%s] config=[%s]\n", GetPrefPath().c_str(), GetConfigPath().c_str());
		    std::exit(0);
	    },
	    testing::ExitedWithCode(0), "pref=\\[mine\\\\\\] config=\\[\\]");
}

} // namespace
} // namespace morvellian
