// The core's own archives as the build writes them: every source file is in them (listed and read back by
// StormLib, an outside reader), two builds are byte-equal, their version files pass the start-up's checks,
// and an outdated or missing archive stops the start with its message.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/game/game_test_support.hpp"
#include "core/host_interface/fresh_process.hpp"
#include "discovery/asset_versions.hpp"
#include "engine/assets.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "fixtures/mpq/storm_fixture.hpp"
#include "host_interface/host_api.hpp"
#include "archives/mpq_archive.hpp"
#include "pack.hpp"

namespace morvellian {
namespace {

const std::filesystem::path SourceRoot = SK_ASSETS_SOURCE_DIR;

std::string FileText(const std::filesystem::path &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The source files of an archive by member name.
std::map<std::string, std::string> SourceFiles(const std::filesystem::path &folder)
{
	std::map<std::string, std::string> files;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
		if (!entry.is_regular_file())
			continue;
		std::string name;
		for (const auto &part : std::filesystem::relative(entry.path(), folder))
			name += (name.empty() ? "" : "\\") + part.string();
		files[name] = FileText(entry.path());
	}
	return files;
}

struct Archive {
	const char *file;
	const char *source;
};
constexpr Archive Archives[] { { "morvellianz.mpq", "morvellianz" }, { "fonts.mpq", "fonts" } };

/// The source folders of an archive as the build packs them: with the core's archive the interface art the
/// build draws, with the font archive the font pages when the build makes them.
std::vector<std::filesystem::path> SourceFolders(const std::filesystem::path &root, const Archive &archive)
{
	std::vector<std::filesystem::path> folders { root / archive.source };
	if (std::string_view(archive.file) == "fonts.mpq" && !std::string_view(SK_FONT_PAGES_DIR).empty())
		folders.emplace_back(SK_FONT_PAGES_DIR);
	if (std::string_view(archive.file) == "morvellianz.mpq")
		folders.emplace_back(SK_CORE_ART_DIR);
	return folders;
}

TEST(CoreArchives, StormLibListsAndExtractsEveryFileOfBoth)
{
	for (const Archive &archive : Archives) {
		SCOPED_TRACE(archive.file);
		const std::filesystem::path path = test::ShippedAssetsFolder() / archive.file;
		std::map<std::string, std::string> sources;
		for (const std::filesystem::path &folder : SourceFolders(SourceRoot, archive))
			sources.merge(SourceFiles(folder));
		ASSERT_FALSE(sources.empty());
		const auto listed = test::ListWithStorm(path);
		ASSERT_TRUE(listed.has_value()) << "StormLib cannot open " << path;
		std::set<std::string> names(listed->begin(), listed->end());
		EXPECT_EQ(names.erase("(listfile)"), 1u);
		std::set<std::string> expected;
		for (const auto &[name, bytes] : sources)
			expected.insert(name);
		EXPECT_EQ(names, expected);
		for (const auto &[name, bytes] : sources) {
			const auto read = test::ReadWithStorm(path, name);
			ASSERT_TRUE(read.has_value()) << name;
			EXPECT_EQ(std::string(read->begin(), read->end()), bytes) << name;
		}
	}
}

TEST(CoreArchives, TwoBuildsAreByteEqual)
{
	test::DataTree tree;
	for (const Archive &archive : Archives) {
		SCOPED_TRACE(archive.file);
		auto members = assets_pack::gather_members(SourceFolders(SourceRoot, archive));
		ASSERT_TRUE(members.has_value()) << members.error();
		for (const char *copy : { "a.mpq", "b.mpq" })
			ASSERT_TRUE(assets_pack::write_archive(tree.Dir("") / copy, *members).has_value());
		const std::string first = FileText(tree.Dir("") / "a.mpq");
		EXPECT_EQ(first, FileText(tree.Dir("") / "b.mpq"));
		EXPECT_EQ(first, FileText(test::ShippedAssetsFolder() / archive.file)) << "the build's archive is the same";
	}
}

TEST(CoreArchives, SourceFoldersWithLinksOrSharedNamesAreRefused)
{
	test::DataTree tree;
	tree.WriteFile("a/txtdata/one.tsv", "x");
	tree.WriteFile("b/txtdata/one.tsv", "y");
	auto shared = assets_pack::gather_members({ tree.Dir("a"), tree.Dir("b") });
	ASSERT_FALSE(shared.has_value());
	EXPECT_EQ(shared.error(), "two source folders hold txtdata\\one.tsv");

	std::filesystem::create_symlink("/etc/passwd", tree.Dir("a") / "passwd");
	auto linked = assets_pack::gather_members({ tree.Dir("a") });
	ASSERT_FALSE(linked.has_value());
	EXPECT_NE(linked.error().find("holds a link"), std::string::npos) << linked.error();

	auto missing = assets_pack::gather_members({ tree.Dir("") / "none" });
	ASSERT_FALSE(missing.has_value());
	EXPECT_NE(missing.error().find("does not exist"), std::string::npos);
}

TEST(CoreArchives, TheShippedVersionFilesAreCurrent)
{
	LoadedMpqArchives.clear();
	for (const auto &[file, priority] : { std::pair { "morvellianz.mpq", 9000 }, std::pair { "fonts.mpq", 9200 } }) {
		auto archive = MpqArchiveOpen((test::ShippedAssetsFolder() / file).string().c_str());
		ASSERT_TRUE(archive.has_value()) << file;
		LoadedMpqArchives.emplace(priority, std::move(*archive));
	}
	EXPECT_FALSE(AreAssetsOutdated());
	EXPECT_FALSE(AreFontsOutdated());
	LoadedMpqArchives.clear();
	EXPECT_EQ(FileText(SourceRoot / "morvellianz" / "ASSETS_VERSION"), "1\n");
	EXPECT_EQ(FileText(SourceRoot / "fonts" / "fonts" / "VERSION"), "1\n");
}

/// Starts the whole core on the synthetic data with the assets folder given; the start's error text
/// (empty when it started).
std::string StartError(const std::filesystem::path &assets)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	std::string error;
	// The start runs in a child process (one start per process); its text comes back through a file.
	const std::filesystem::path result = tree.Dir("") / "error.txt";
	fresh_process::RunWithDeadline(std::chrono::seconds(60), [&] {
		test::Args args({ "--data-dir", tree.Folder("game"), "--save-dir", tree.Folder("save"), "--config-dir", tree.Folder("config"),
		    "--host-hero", "Aria", "--host-class", "rogue", "--host-assets-dir", assets.string() });
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		std::ofstream out(result, std::ios::binary);
		if (!HostInit(&config))
			out << HostLastError();
		out.close();
		HostShutdown();
	});
	return FileText(result);
}

TEST(CoreArchives, AMissingOrOutdatedArchiveStopsTheStartWithItsMessage)
{
	constexpr const char *Assets
	    = "Error: Failed to load UI resources.\n\nMake sure morvellianz.mpq is in the game folder and that it is up to date.";
	constexpr const char *Fonts = "Error: Please update fonts.mpq to the latest version";
	EXPECT_EQ(StartError(test::ShippedAssetsFolder()), "") << "the shipped archives start the game";

	test::DataTree assets;
	EXPECT_EQ(StartError(assets.Dir("empty")), Assets) << "no core archive";

	// Copies of the sources with one version file changed, packed as the build packs them.
	for (const auto &[changed, message] : { std::pair { "morvellianz/ASSETS_VERSION", Assets }, std::pair { "fonts/fonts/VERSION", Fonts } }) {
		SCOPED_TRACE(changed);
		test::DataTree copy;
		std::filesystem::copy(SourceRoot, copy.Dir("src"), std::filesystem::copy_options::recursive);
		copy.WriteFile(std::string("src/") + changed, "2\n");
		for (const Archive &archive : Archives) {
			auto members = assets_pack::gather_members(SourceFolders(copy.Dir("src"), archive));
			ASSERT_TRUE(members.has_value());
			ASSERT_TRUE(assets_pack::write_archive(copy.Dir("out") / archive.file, *members).has_value());
		}
		EXPECT_EQ(StartError(copy.Dir("out")), message);
	}
}

} // namespace
} // namespace morvellian
