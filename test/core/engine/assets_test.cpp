/*
 * Checks where an asset name is resolved, how its bytes are read or streamed, and what a failed
 * read reports. The tests fill an AssetTree with loose files and archive members, then call
 * Install, which writes the archives and points the global asset tables at the tree. Members for
 * the archives must be added before that call. The tests then ask the readers for a name and
 * compare the text, the locator or the error message with what the chosen place should give.
 * Because the tables are shared and the tree's destructor empties them, only one tree may be in
 * use at a time.
 */
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "data/services.hpp"
#include "engine/archive_stream.hpp"
#include "engine/assets.hpp"
#include "fixtures/mpq/raw_archive.hpp"
#include "archives/writer.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

namespace fs = std::filesystem;

/// Where a test places a file.
enum class Place {
	Mod1,      // first override folder
	Mod2,      // second override folder
	SoundPack, // third override folder, a sequel sound pack ("v2sounds")
	High,      // archive of priority 1000
	Low,       // archive of priority 0
	Assets,    // the assets folder
	Hd,        // the HD pack folder
};

// Also the content that Add writes, so the text read back tells which place answered.
const char *PlaceName(Place place)
{
	switch (place) {
	case Place::Mod1: return "mod1";
	case Place::Mod2: return "mod2";
	case Place::SoundPack: return "v2sounds";
	case Place::High: return "high";
	case Place::Low: return "low";
	case Place::Assets: return "assets";
	case Place::Hd: return "hd";
	}
	return "?";
}

/// A fresh tree of override folders, two archives, an assets folder and an HD folder, and the asset
/// tables pointing at them.
class AssetTree {
public:
	// The process number and the name keep the trees of parallel test runs apart. A folder left by
	// an earlier run is removed first.
	explicit AssetTree(const std::string &name)
	    : root_(fs::temp_directory_path() / ("sk_assets_" + std::to_string(::getpid()) + "_" + name))
	{
		fs::remove_all(root_);
		for (const char *folder : { "mod1", "mod2", "v2sounds", "assets", "hdpack" })
			fs::create_directories(root_ / folder);
	}
	~AssetTree()
	{
		// The tables are global. The archives are dropped before their files are deleted, and the
		// next tree starts without folders or art mode from this one.
		LoadedMpqArchives.clear();
		OverrideFolders.clear();
		SetHdAssetFolder("");
		SetArtOverrideMode(0);
		fs::remove_all(root_);
	}

	/// A loose file, at the asset name's path with backslashes as folders.
	void AddLoose(Place place, std::string name, const std::string &content)
	{
		// On Linux a backslash is an ordinary character in a file name, so
		// levels\towndata\town.sol has to be turned into folders here.
		std::replace(name.begin(), name.end(), '\\', '/');
		const fs::path path = LooseFolder(place) / name;
		fs::create_directories(path.parent_path());
		std::ofstream(path, std::ios::binary) << content;
	}
	// Only collects the member. The archive is written by Install, so anything added after that
	// call does not reach it. The name keeps its backslashes, as archive members are stored with
	// them.
	void AddToArchive(Place place, const std::string &name, const std::string &content)
	{
		archiveFiles_[place == Place::High ? 1000 : 0].emplace_back(name, content);
	}
	void Add(Place place, const std::string &name)
	{
		if (place == Place::High || place == Place::Low)
			AddToArchive(place, name, PlaceName(place));
		else
			AddLoose(place, name, PlaceName(place));
	}

	/// Writes the archives with the project's writer and fills the asset tables.
	void Install(bool withHdFolder = true)
	{
		for (auto &[priority, files] : archiveFiles_) {
			const std::string path = (root_ / (priority == 1000 ? "high.mpq" : "low.mpq")).string();
			MpqWriterHandle *writer = nullptr;
			// The ASSERT macros leave the enclosing function with a plain return, which is why
			// Install returns void.
			ASSERT_EQ(MpqWriterOpen(path.c_str(), 64, &writer), MpqSuccess);
			for (const auto &[name, content] : files)
				ASSERT_EQ(MpqWriterAddFile(writer, name.c_str(), content.data(), content.size()), MpqSuccess);
			// The archive is complete only once the writer is closed, so it is opened after that.
			ASSERT_EQ(MpqWriterClose(writer), MpqSuccess);
			auto archive = MpqArchiveOpen(path.c_str());
			ASSERT_TRUE(archive.has_value()) << archive.error();
			LoadedMpqArchives.emplace(priority, std::move(*archive));
		}
		// The order of this list is the search order: mod1 first, the sound pack last.
		OverrideFolders = { Folder("mod1"), Folder("mod2"), Folder("v2sounds") };
		SetAssetsPath(Folder("assets"));
		SetHdAssetFolder(withHdFolder ? Folder("hdpack") : "");
	}

	// The final backslash is part of the path, since the lookup's folders are kept in that form.
	[[nodiscard]] std::string Folder(const std::string &name) const { return (root_ / name).string() + "\\"; }
	[[nodiscard]] const fs::path &root() const { return root_; }

private:
	[[nodiscard]] fs::path LooseFolder(Place place) const
	{
		switch (place) {
		case Place::Mod1: return root_ / "mod1";
		case Place::Mod2: return root_ / "mod2";
		case Place::SoundPack: return root_ / "v2sounds";
		case Place::Hd: return root_ / "hdpack";
		default: return root_ / "assets";
		}
	}

	fs::path root_;
	std::map<int, std::vector<std::pair<std::string, std::string>>> archiveFiles_;
};

std::string Text(const AssetData &data)
{
	return { reinterpret_cast<const char *>(data.data.get()), data.size };
}

struct LookupCase {
	const char *name;
	const char *asset;
	std::vector<std::pair<Place, std::string>> files; // place and the name stored there
	std::optional<Place> expected;                    // none: not found
	uint8_t artMode = 0;
	bool hdFolder = true;
};

const char Town[] = "levels\\towndata\\town.sol";
const char Warrior[] = "sfx\\warrior\\wa01.wav";

const LookupCase LookupCases[] = {
	{ "first override folder wins", Town, { { Place::Mod2, Town }, { Place::Mod1, Town }, { Place::High, Town } }, Place::Mod1 },
	{ "an override beats every archive", Town, { { Place::Mod2, Town }, { Place::High, Town }, { Place::Assets, Town } }, Place::Mod2 },
	{ "higher archive priority wins", Town, { { Place::Low, Town }, { Place::High, Town }, { Place::Assets, Town } }, Place::High },
	{ "any archive beats the assets folder", Town, { { Place::Low, Town }, { Place::Assets, Town } }, Place::Low },
	{ "assets folder last", Town, { { Place::Assets, Town } }, Place::Assets },
	{ "found nowhere", Town, {}, std::nullopt },
	{ "name ending with a backslash", "levels\\towndata\\", { { Place::Mod1, "levels\\towndata\\x" }, { Place::Assets, "levels\\towndata\\x" } }, std::nullopt },
	{ "empty name", "", { { Place::Mod1, "x" } }, std::nullopt },
	{ "hd\\ name from the HD folder", "hd\\ui\\a.png", { { Place::Hd, "ui\\a.png" }, { Place::Mod1, "hd\\ui\\a.png" } }, Place::Hd },
	{ "hd/ name from the HD folder", "hd/ui/a.png", { { Place::Hd, "ui\\a.png" }, { Place::Mod1, "hd\\ui\\a.png" } }, Place::Hd },
	{ "hd\\ name missing in the HD folder goes on whole", "hd\\ui\\a.png", { { Place::Mod1, "hd\\ui\\a.png" } }, Place::Mod1 },
	{ "hd\\ name without an HD folder", "hd\\ui\\a.png", { { Place::Hd, "ui\\a.png" }, { Place::Low, "hd\\ui\\a.png" } }, Place::Low, 0, false },
	{ "HD\\ in upper case never takes the HD route", "HD\\ui\\a.png", { { Place::Hd, "ui\\a.png" }, { Place::Assets, "HD\\ui\\a.png" } }, Place::Assets },
	{ "classic art: hero sound not from the sound pack", Warrior, { { Place::SoundPack, Warrior }, { Place::Low, Warrior } }, Place::Low },
	{ "classic art: any letter case and slashes", "SFX/Warrior/WA01.wav", { { Place::SoundPack, "SFX\\Warrior\\WA01.wav" }, { Place::Low, Warrior } }, Place::Low },
	{ "classic art: hero sound from a mod folder", Warrior, { { Place::Mod2, Warrior }, { Place::Low, Warrior } }, Place::Mod2 },
	{ "sequel art: hero sound from the sound pack", Warrior, { { Place::SoundPack, Warrior }, { Place::Low, Warrior } }, Place::SoundPack, 1 },
	{ "other sounds from the sound pack in either mode", "sfx\\misc\\door.wav", { { Place::SoundPack, "sfx\\misc\\door.wav" }, { Place::Low, "sfx\\misc\\door.wav" } }, Place::SoundPack },
};

class AssetLookupTest : public ::testing::TestWithParam<SDL_LogPriority> {
protected:
	// The results must not depend on whether debug logging is on, so the table runs once per
	// level. The priority is global to SDL and has to be reset afterwards.
	void SetUp() override { SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, GetParam()); }
	void TearDown() override { SDL_LogResetPriorities(); }
};

TEST_P(AssetLookupTest, AssetsResolveInLookupOrder)
{
	for (const LookupCase &c : LookupCases) {
		SCOPED_TRACE(c.name);
		// Made anew for each row. Its destructor empties the tables at the end of the iteration,
		// before the next Install fills them.
		AssetTree tree("order");
		for (const auto &[place, name] : c.files)
			tree.Add(place, name);
		tree.Install(c.hdFolder);
		SetArtOverrideMode(c.artMode);

		auto data = ReadAssetData(c.asset);
		if (!c.expected) {
			ASSERT_FALSE(data.has_value());
			EXPECT_TRUE(data.error().starts_with(std::string("Asset not found: ") + c.asset + "\nPlaces searched:\n")) << data.error();
			EXPECT_FALSE(OpenAssetFile(c.asset).found());
			EXPECT_EQ(OpenAssetRwops(c.asset), nullptr);
			continue;
		}
		ASSERT_TRUE(data.has_value()) << data.error();
		EXPECT_EQ(Text(*data), PlaceName(*c.expected));

		const AssetLocator locator = OpenAssetFile(c.asset);
		const bool inArchive = *c.expected == Place::High || *c.expected == Place::Low;
		// A found asset has exactly one source: a pointer to an archive or an open file of its
		// own.
		EXPECT_EQ(locator.archive != nullptr, inArchive);
		EXPECT_EQ(locator.directHandle != nullptr, !inArchive);
		EXPECT_EQ(locator.fromOverrideFolder, *c.expected == Place::Mod1 || *c.expected == Place::Mod2 || *c.expected == Place::SoundPack);
		if (inArchive) {
			// The locator points into the table itself, so it is valid only while that archive
			// stays loaded.
			EXPECT_EQ(locator.archive, &LoadedMpqArchives.at(*c.expected == Place::High ? 1000 : 0));
			EXPECT_NE(locator.fileNumber, -1);
			// Compares addresses, not text: the caller's name has to outlive the locator.
			EXPECT_EQ(locator.fileName.data(), c.asset) << "a view of the caller's text";
		}
	}
}

INSTANTIATE_TEST_SUITE_P(LogPriorities, AssetLookupTest, ::testing::Values(SDL_LOG_PRIORITY_INFO, SDL_LOG_PRIORITY_DEBUG),
    [](const auto &info) { return info.param == SDL_LOG_PRIORITY_INFO ? std::string("Info") : std::string("Debug"); });

TEST(AbsoluteAssetPathTest, IsOpenedDirectly)
{
	AssetTree tree("absolute");
	tree.AddLoose(Place::Assets, "abs.txt", "absolute");
	tree.Install();
	const std::string path = (tree.root() / "assets" / "abs.txt").string();
	auto data = ReadAssetData(path);
	ASSERT_TRUE(data.has_value()) << data.error();
	EXPECT_EQ(Text(*data), "absolute");
}

TEST(AssetLookupConfinementTest, NamesFromDataAndModsStayBeneathTheirFolders)
{
	AssetTree tree("confined");
	fs::create_directories(tree.root() / "outside");
	std::ofstream(tree.root() / "outside" / "secret.txt") << "secret";
	tree.AddLoose(Place::Assets, "inside.txt", "inside");
	// Links inside the lookup's folders that lead out of them. The archive member added below has
	// the same name as a path through the first one.
	fs::create_directory_symlink(tree.root() / "outside", tree.root() / "mod1" / "away");
	fs::create_directory_symlink(tree.root() / "outside", tree.root() / "assets" / "away");
	fs::create_directory_symlink(tree.root() / "outside", tree.root() / "hdpack" / "away");
	fs::create_symlink(tree.root() / "outside" / "secret.txt", tree.root() / "mod2" / "secret.txt");
	tree.AddToArchive(Place::Low, "away\\secret.txt", "archive");
	tree.Install();

	const std::string outside = (tree.root() / "outside" / "secret.txt").string();
	const std::string climbing = "..\\outside\\secret.txt";
	// Begins with the assets folder but climbs out of it, so comparing the start of the path is
	// not enough.
	const std::string absoluteClimb = (tree.root() / "assets").string() + "/../outside/secret.txt";
	// The names with a zero byte are built with an explicit length, 22 and 25 characters, since a
	// plain literal would end at the zero. Passed on as C text they would be cut to .. and hd\..,
	// so the lookup has to judge the whole name. secret.txt is a link in mod2 whose target lies
	// outside.
	for (const std::string &name : { outside, climbing, absoluteClimb, std::string("hd\\away\\secret.txt"), std::string("secret.txt"),
	         std::string("mod2\\..\\..\\outside\\secret.txt"), std::string("..\0\\outside\\secret.txt", 22),
	         std::string("hd\\..\0\\outside\\secret.txt", 25) }) {
		auto data = ReadAssetData(name);
		EXPECT_FALSE(data.has_value()) << name << " read " << (data ? Text(*data) : "");
	}
	// A link inside an override folder does not hide the archive's file of that name.
	auto archived = ReadAssetData("away\\secret.txt");
	ASSERT_TRUE(archived.has_value()) << archived.error();
	EXPECT_EQ(Text(*archived), "archive");
	// A name given as an absolute path inside one of the lookup's folders is still read.
	auto inside = ReadAssetData((tree.root() / "assets" / "inside.txt").string());
	ASSERT_TRUE(inside.has_value()) << inside.error();
	EXPECT_EQ(Text(*inside), "inside");
}

TEST(AssetLookupFolderTest, AFolderNamedLikeAnAssetIsNoAsset)
{
	AssetTree tree("folder_named_like_asset");
	// On Linux a folder can be opened for reading and fails only when it is read. The lookup has
	// to tell it from a file, or these folders would hide the real asset.
	fs::create_directories(tree.root() / "mod1" / "levels" / "towndata" / "town.sol");
	fs::create_directories(tree.root() / "assets" / "levels" / "towndata" / "town.sol");
	fs::create_directories(tree.root() / "hdpack" / "art.pcx");
	fs::create_directories(tree.root() / "assets" / "only.bin");
	tree.AddToArchive(Place::Low, "levels\\towndata\\town.sol", "archive");
	// In the HD folder art.pcx is a folder, so the whole name goes on to the override folders and
	// is found here.
	tree.AddLoose(Place::Mod2, "hd\\art.pcx", "mod2");
	tree.Install();

	// The lookup passes over the folders to the archive, and to the next folder.
	AssetLocator locator = OpenAssetFile("levels\\towndata\\town.sol");
	EXPECT_EQ(locator.directHandle, nullptr);
	EXPECT_EQ(locator.archive, &LoadedMpqArchives.at(0));
	auto town = ReadAssetData("levels\\towndata\\town.sol");
	ASSERT_TRUE(town.has_value()) << town.error();
	EXPECT_EQ(Text(*town), "archive");
	auto art = ReadAssetData("hd\\art.pcx");
	ASSERT_TRUE(art.has_value()) << art.error();
	EXPECT_EQ(Text(*art), "mod2");

	// A folder found nowhere else is not found at all.
	auto only = ReadAssetData("only.bin");
	ASSERT_FALSE(only.has_value());
	EXPECT_TRUE(only.error().starts_with("Asset not found: only.bin\nPlaces searched:\n")) << only.error();
	// An arbitrary start value, to see that a failed open does not write to size.
	size_t size = 7;
	EXPECT_EQ(OpenAssetRwopsWithSize("only.bin", size), nullptr);
	EXPECT_EQ(size, 7u);
	EXPECT_FALSE(ReadWholeFile<uint8_t>("only.bin").has_value());
}

TEST(AssetReadTest, WholeFileReadersCheckSizesAndReportTheirErrors)
{
	AssetTree tree("readers");
	tree.AddLoose(Place::Assets, "three.bin", "abc");
	tree.AddLoose(Place::Assets, "four.bin", "abcd");
	tree.AddLoose(Place::Assets, "empty.bin", "");
	tree.AddToArchive(Place::Low, "packed\\eight.bin", "01234567");
	tree.AddToArchive(Place::Low, "packed\\big.bin", std::string(100, 'x'));
	tree.Install();

	size_t count = 99;
	// 3 bytes do not divide into 2-byte elements, so the read is refused and no odd byte is
	// dropped.
	auto three = ReadWholeFile<uint16_t>("three.bin", &count);
	ASSERT_FALSE(three.has_value());
	EXPECT_EQ(three.error(), "File size does not align with type\nthree.bin");

	// The count is in elements, not bytes: 4 bytes give 2 here and 8 bytes give 1 below.
	auto four = ReadWholeFile<uint16_t>("four.bin", &count);
	ASSERT_TRUE(four.has_value()) << four.error();
	EXPECT_EQ(count, 2u);
	EXPECT_EQ(std::memcmp(four->get(), "abcd", 4), 0);

	auto eight = ReadWholeFile<uint64_t>("packed\\eight.bin", &count);
	ASSERT_TRUE(eight.has_value()) << eight.error();
	EXPECT_EQ(count, 1u);
	EXPECT_EQ(std::memcmp(eight->get(), "01234567", 8), 0);

	// The byte and 8-byte entry forms of the game's level graphics.
	auto bytes = ReadAssetToBuffer("three.bin", &count);
	ASSERT_TRUE(bytes.has_value()) << bytes.error();
	EXPECT_EQ(count, 3u);
	EXPECT_EQ(std::memcmp(bytes->get(), "abc", 3), 0);
	auto entries = ReadAssetArray("packed\\eight.bin", &count);
	ASSERT_TRUE(entries.has_value()) << entries.error();
	EXPECT_EQ(count, 1u);
	count = 99;
	auto unaligned = ReadAssetArray("four.bin", &count);
	ASSERT_FALSE(unaligned.has_value());
	EXPECT_EQ(unaligned.error(), "File size does not align with type\nfour.bin");
	EXPECT_EQ(count, 99u) << "nothing is read from a size that is no multiple of 8";
	EXPECT_FALSE(ReadAssetToBuffer("missing.bin").has_value());

	auto empty = ReadAssetData("empty.bin");
	ASSERT_TRUE(empty.has_value()) << empty.error();
	EXPECT_EQ(empty->size, 0u);
	// A file of size 0 is a success with count 0, so a count of 0 does not mean that the asset is
	// missing.
	EXPECT_TRUE(ReadWholeFile<uint8_t>("empty.bin", &count).has_value());
	EXPECT_EQ(count, 0u);

	auto missing = ReadWholeFile<uint8_t>("missing.bin", &count);
	ASSERT_FALSE(missing.has_value());
	EXPECT_TRUE(missing.error().starts_with("Failed to open file:\nmissing.bin\n\n")) << missing.error();
	EXPECT_TRUE(missing.error().ends_with("\n\nThe MPQ file(s) might be damaged. Please check the file integrity."));

	EXPECT_EQ(FormatFailedToOpenFileMessage("a.cel", "gone"),
	    "Failed to open file:\na.cel\n\ngone\n\nThe MPQ file(s) might be damaged. Please check the file integrity.");

	size_t size = 12345;
	EXPECT_EQ(OpenAssetRwopsWithSize("missing.bin", size), nullptr);
	EXPECT_EQ(size, 12345u) << "untouched when nothing is found";
	SDL_RWops *stream = OpenAssetRwopsWithSize("packed\\big.bin", size);
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(size, 100u);
	SDL_RWclose(stream);
	stream = OpenAssetRwopsWithSize("four.bin", size);
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(size, 4u);
	SDL_RWclose(stream);

	// The fixed destination: exactly its size, or an error without writing past it.
	std::array<std::byte, 120> buffer {};
	EXPECT_TRUE(ReadFileIntoBuffer("packed\\big.bin", std::span(buffer).first(100)).has_value());
	EXPECT_EQ(buffer[99], std::byte { 'x' });
	buffer.fill(std::byte { 0 });
	// The asset has 100 bytes and the span 60. The buffer is larger than the span so that a write
	// past it would show in bytes 60 to 119. What the first 60 hold after the error is not
	// checked.
	auto tooBig = ReadFileIntoBuffer("packed\\big.bin", std::span(buffer).first(60));
	ASSERT_FALSE(tooBig.has_value());
	EXPECT_TRUE(std::all_of(buffer.begin() + 60, buffer.end(), [](std::byte b) { return b == std::byte { 0 }; }));

	// The first bytes of an asset: a longer asset gives its start, a shorter or missing one an error.
	buffer.fill(std::byte { 0 });
	// Unlike ReadFileIntoBuffer, this reader accepts a span smaller than the asset. A span larger
	// than the asset fails, as with 5 bytes from a 4-byte file.
	EXPECT_TRUE(ReadAssetBytes("packed\\big.bin", std::span(buffer).first(60)).has_value());
	EXPECT_EQ(buffer[59], std::byte { 'x' });
	EXPECT_EQ(buffer[60], std::byte { 0 }) << "nothing past the count";
	EXPECT_FALSE(ReadAssetBytes("four.bin", std::span(buffer).first(5)).has_value());
	EXPECT_TRUE(ReadAssetBytes("four.bin", std::span(buffer).first(4)).has_value());
	auto absent = ReadAssetBytes("missing.bin", std::span(buffer).first(4));
	ASSERT_FALSE(absent.has_value());
	EXPECT_NE(absent.error().find("missing.bin"), std::string::npos);
}

// Several assets, loose and archived, in one buffer with the offset of each and the end; the first missing
// one ends the read with the open message that names it.
TEST(AssetReadTest, MultipleFilesLieInOneBufferWithTheirOffsets)
{
	AssetTree tree("multiple");
	tree.AddLoose(Place::Assets, "first.cl2", "abc");
	tree.AddLoose(Place::Assets, "empty.cl2", "");
	tree.AddToArchive(Place::Low, "packed\\second.cl2", "12345");
	tree.Install();

	const std::vector<std::string> names { "first.cl2", "empty.cl2", "packed\\second.cl2" };
	const std::expected<MultipleFiles, std::string> files = LoadMultipleFiles(names);
	ASSERT_TRUE(files.has_value()) << files.error();
	EXPECT_EQ(std::string(files->data.begin(), files->data.end()), "abc12345");
	// One more offset than files: lengths 3, 0 and 5 give 0, 3, 3 and 8. File i runs from offset i
	// to offset i + 1, so an empty file shows as two equal offsets.
	EXPECT_EQ(files->offsets, (std::vector<size_t> { 0, 3, 3, 8 }));

	const std::vector<std::string> gap { "first.cl2", "missing.cl2", "packed\\second.cl2" };
	const std::expected<MultipleFiles, std::string> missing = LoadMultipleFiles(gap);
	ASSERT_FALSE(missing.has_value());
	EXPECT_TRUE(missing.error().starts_with("Failed to open file:\nmissing.cl2\n\n")) << missing.error();

	// Without files there is still the end offset, so the rule of one more offset than files
	// holds.
	const std::expected<MultipleFiles, std::string> none = LoadMultipleFiles({});
	ASSERT_TRUE(none.has_value());
	EXPECT_EQ(none->offsets, std::vector<size_t> { 0 });
}

// Messages show paths as the system writes them, though the lookup's folders are kept with backslashes: a
// member found nowhere is named as the game names it with every place searched, and a member that cannot
// be read in full is named with the archive it is read from.
TEST(AssetReadTest, FailedReadsNameTheMemberAndThePlacesAsTheSystemWritesThem)
{
	AssetTree tree("messages");
	tree.AddToArchive(Place::High, "levels\\l1data\\l1.min", std::string(5000, 'm'));
	tree.AddToArchive(Place::Low, "other.bin", "low");
	tree.Install();
	// Folder uses forward slashes up to the final backslash, so this shows that the path was
	// converted when it was set. Otherwise the forward slashes expected in the messages would
	// prove nothing.
	ASSERT_EQ(GetAssetsPath().find('/'), std::string::npos) << "the assets folder is kept with backslashes";
	const std::string root = tree.root().string();
	constexpr std::string_view Damaged = "\n\nThe MPQ file(s) might be damaged. Please check the file integrity.";

	// The places are listed in lookup order, the archives from high to low priority. The name does
	// not begin with hd, so the HD folder is not among them.
	const std::string searched = "Asset not found: items\\armor2.cel\nPlaces searched:\n" + root + "/mod1/\n" + root + "/mod2/\n" + root
	    + "/v2sounds/\n" + root + "/high.mpq\n" + root + "/low.mpq\n" + root + "/assets/";
	const std::string openMessage = "Failed to open file:\nitems\\armor2.cel\n\n" + searched + std::string(Damaged);
	auto whole = ReadWholeFile<uint8_t>("items\\armor2.cel");
	ASSERT_FALSE(whole.has_value());
	EXPECT_EQ(whole.error(), openMessage);
	std::array<std::byte, 16> buffer {};
	auto into = ReadFileIntoBuffer("items\\armor2.cel", buffer);
	ASSERT_FALSE(into.has_value());
	EXPECT_EQ(into.error(), openMessage);
	// Callers that open a stream themselves take the same text from SDL's error.
	EXPECT_EQ(OpenAssetRwops("items\\armor2.cel"), nullptr);
	EXPECT_EQ(std::string(SDL_GetError()), searched);

	// The member now declares more bytes than its archive holds for it.
	LoadedMpqArchives.clear();
	// 5000 bytes were stored and 9000 are now declared, so the member opens but ends early when it
	// is read. The archives are closed before the file is changed.
	test::DeclareFileSize(tree.root() / "high.mpq", "levels\\l1data\\l1.min", 9000);
	for (const char *name : { "high.mpq", "low.mpq" }) {
		// Opened again after the change, so that the table holds an archive that knows the new
		// size.
		auto archive = MpqArchiveOpen((tree.root() / name).c_str());
		ASSERT_TRUE(archive.has_value()) << archive.error();
		LoadedMpqArchives.emplace(std::string_view(name) == "high.mpq" ? 1000 : 0, std::move(*archive));
	}
	// 9000 is a multiple of 2, so the alignment check passes and the error comes from the read
	// itself.
	auto shortRead = ReadWholeFile<uint16_t>("levels\\l1data\\l1.min");
	ASSERT_FALSE(shortRead.has_value());
	const std::string expectedStart = "Failed to read file:\nlevels\\l1data\\l1.min\n\nFewer than 9000 bytes could be read: ";
	EXPECT_TRUE(shortRead.error().starts_with(expectedStart)) << shortRead.error();
	EXPECT_TRUE(shortRead.error().ends_with("\nRead from: " + root + "/high.mpq" + std::string(Damaged))) << shortRead.error();
	// Exactly the declared size, so that this reader also gets as far as the read.
	std::vector<std::byte> large(9000);
	auto intoLarge = ReadFileIntoBuffer("levels\\l1data\\l1.min", large);
	ASSERT_FALSE(intoLarge.has_value());
	EXPECT_EQ(intoLarge.error(), shortRead.error());
}

TEST(AssetReadTest, TablesFromOverrideFoldersMarkGameDataAsOverridden)
{
	AssetTree tree("overridden");
	tree.AddToArchive(Place::Low, "txtdata\\items.tsv", "archive");
	tree.AddLoose(Place::Mod1, "txtdata\\monsters.tsv", "override");
	tree.Install();
	// Connects ReadAsset to the asset lookup, so that reads through it can mark game data as
	// overridden. ReadAssetData does not go that way.
	InstallDataFileAssetReader();

	std::vector<std::byte> bytes;
	ASSERT_EQ(ReadAsset("txtdata\\items.tsv", bytes), AssetReadStatus::Ok);
	EXPECT_EQ(bytes.size(), 7u);
	EXPECT_EQ(ReadAsset("txtdata\\none.tsv", bytes), AssetReadStatus::NotFound);
	auto plain = ReadAssetData("txtdata\\monsters.tsv"); // not a game-data read
	ASSERT_TRUE(plain.has_value());
	EXPECT_FALSE(IsGameDataOverridden()) << "an archive table or a plain read marks nothing";

	ASSERT_EQ(ReadAsset("txtdata\\monsters.tsv", bytes), AssetReadStatus::Ok);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size()), "override");
	EXPECT_TRUE(IsGameDataOverridden());
	// The reader is global, so it is taken out again for the tests that follow.
	SetAssetReader(nullptr);
}

TEST(AssetScanTest, OnlyFilesThatReplaceGameDataCount)
{
	struct Case {
		const char *name;
		std::vector<std::string> modFiles;
		bool overriding;
	};
	std::string deep16, deep17;
	// Up to 16 the folders go to deep16. At 16 deep17 starts as a copy, and step 17 adds d17 to it
	// alone, so the two paths differ by one level.
	for (int i = 1; i <= 17; ++i) {
		(i <= 16 ? deep16 : deep17) += "d" + std::to_string(i) + "\\";
		if (i == 16)
			deep17 = deep16;
	}
	// A table or level piece counts only if the game has a file of that name, whatever its letter
	// case; a script counts without one. Both deep tables exist in the archive, so depth alone
	// makes the difference: 16 levels are scanned, the 17th is not.
	const Case cases[] = {
		{ "a new table", { "txtdata\\newtable.tsv" }, false },
		{ "a script", { "lua\\mods\\init.lua" }, true },
		{ "a replaced table in upper case", { "TXTDATA\\MONSTERS\\MONSTDAT.TSV" }, true },
		{ "a replaced level piece from the assets folder", { "levels\\town.sol" }, true },
		{ "other files", { "txtdata\\monsters\\monstdat.txt", "ui\\x.png" }, false },
		{ "16 levels deep", { deep16 + "deep.tsv" }, true },
		{ "17 levels deep", { deep17 + "deep.tsv" }, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		AssetTree tree("scan");
		tree.AddToArchive(Place::Low, "txtdata\\monsters\\monstdat.tsv", "table");
		tree.AddToArchive(Place::Low, deep16 + "deep.tsv", "deep");
		tree.AddToArchive(Place::Low, deep17 + "deep.tsv", "deeper");
		tree.AddLoose(Place::Assets, "levels\\town.sol", "piece");
		for (const std::string &file : c.modFiles)
			tree.AddLoose(Place::Mod2, file, "mod");
		tree.Install();
		EXPECT_EQ(HasOverridingGameDataFiles(), c.overriding);
	}
}

class ArchiveStreamTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		tree.emplace("streams");
		content.resize(20000);
		// 7919 leaves 15 when divided by 26, so the text runs a, p, e, t and so on and repeats
		// after 26 bytes. Neighbouring bytes differ, so a read that starts slightly off does not
		// match.
		for (size_t i = 0; i < content.size(); ++i)
			content[i] = static_cast<char>('a' + (i * 7919) % 26);
		tree->AddToArchive(Place::Low, "music\\track.wav", content);
		tree->Install();
	}
	void TearDown() override { tree.reset(); }

	static std::string ReadAll(SDL_RWops *stream)
	{
		std::string text(static_cast<size_t>(SDL_RWsize(stream)), '\0');
		// Read as one object of the full size, so the result is 1 only when no byte is missing.
		// EXPECT is used because ASSERT needs a function that returns void.
		EXPECT_EQ(SDL_RWread(stream, text.data(), text.size(), 1), 1u);
		return text;
	}

	std::optional<AssetTree> tree;
	std::string content;
};

TEST_F(ArchiveStreamTest, ThreadSafeStreamsReadIndependentlyOnOtherThreads)
{
	// A shared-handle stream is part-way through while two thread-safe streams are read on other threads.
	SDL_RWops *shared = OpenAssetRwops("music\\track.wav", false);
	ASSERT_NE(shared, nullptr);
	std::string head(5000, '\0');
	// Leaves the shared stream at 5000, to be continued after the threads are done.
	ASSERT_EQ(SDL_RWread(shared, head.data(), head.size(), 1), 1u);

	std::string results[2];
	std::thread readers[2];
	for (int i = 0; i < 2; ++i) {
		SDL_RWops *stream = OpenAssetRwops("music\\track.wav", true);
		ASSERT_NE(stream, nullptr);
		// The stream is captured by value because the variable ends with each round, and the
		// thread takes over closing it. The reference into results stays valid, as the threads are
		// joined before the function ends.
		readers[i] = std::thread([stream, &result = results[i]] {
			result = ReadAll(stream);
			SDL_RWclose(stream);
		});
	}
	for (std::thread &reader : readers)
		reader.join();
	EXPECT_EQ(results[0], content);
	EXPECT_EQ(results[1], content);

	// The remaining 15000 bytes must follow on directly. If the other streams had moved this one's
	// read position, the joined text would not match.
	std::string rest(content.size() - 5000, '\0');
	ASSERT_EQ(SDL_RWread(shared, rest.data(), rest.size(), 1), 1u);
	EXPECT_EQ(head + rest, content);
	SDL_RWclose(shared);
}

TEST_F(ArchiveStreamTest, StreamsSeekAreReadOnlyAndRefuseLongNames)
{
	const MpqArchive &archive = LoadedMpqArchives.at(0);
	// With -1 there is no known file number, so the member is looked up by name.
	SDL_RWops *stream = MpqStream_Open(archive, -1, "music\\track.wav", false);
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(SDL_RWsize(stream), 20000);
	// 20000 - 10 = 19990: a seek gives back the new position counted from the start.
	EXPECT_EQ(SDL_RWseek(stream, -10, RW_SEEK_END), 19990);
	char tail[10];
	EXPECT_EQ(SDL_RWread(stream, tail, 1, 10), 10u);
	EXPECT_EQ(std::string(tail, 10), content.substr(19990));
	EXPECT_EQ(SDL_RWseek(stream, 100, RW_SEEK_SET), 100);
	// The step is added to the position just set, 100 + 50.
	EXPECT_EQ(SDL_RWseek(stream, 50, RW_SEEK_CUR), 150);
	EXPECT_EQ(SDL_RWseek(stream, 0, 7), -1);
	EXPECT_STREQ(SDL_GetError(), "MpqStream_Seek: unknown whence");
	EXPECT_EQ(SDL_RWwrite(stream, "x", 1, 1), 0u);
	EXPECT_STREQ(SDL_GetError(), "MpqStream_Write: read-only stream");
	SDL_RWclose(stream);

	// By number, also with a thread-safe reopen; a wrong number falls back to the name.
	const int32_t number = static_cast<int32_t>(MpqArchiveGetHashIndex(archive, "music\\track.wav"));
	for (const int32_t fileNumber : { number, number + 1 }) {
		stream = MpqStream_Open(archive, fileNumber, "music\\track.wav", true);
		ASSERT_NE(stream, nullptr);
		EXPECT_EQ(ReadAll(stream), content);
		SDL_RWclose(stream);
	}

	// This and the two calls below fail at opening with a null result, so a caller can tell by a
	// null check and does not get a stream that breaks on its first read.
	EXPECT_EQ(MpqStream_Open(archive, -1, std::string(256, 'a'), false), nullptr);
	EXPECT_EQ(MpqStream_Open(archive, -1, "music\\missing.wav", false), nullptr);
	EXPECT_EQ(MpqStream_Open(MpqArchive(), -1, "music\\track.wav", true), nullptr) << "no path to reopen";
}

} // namespace
} // namespace morvellian
