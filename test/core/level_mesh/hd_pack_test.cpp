// The HD pack choice: the folder's form, what a pack holds, the disabling switch, the default search, the
// "hd/" paths of the pack and of the asset lookup, pack file reads, and the HD 2D switch.
#include "level_mesh/hd_pack.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/host_interface/log_capture.hpp"
#include "engine/assets.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "options/options.hpp"
#include "utils/file_util.hpp"

namespace morvellian {
namespace {

using test::DataTree;

// The render mode source is a plain function without arguments, so the value a test wants it to
// report has to live at namespace scope. TearDown does not reset it, so a test sets it before
// asking.
uint32_t renderMode = 0;
uint32_t TestRenderMode()
{
	return renderMode;
}

// The chosen pack, the embedded flag, the render mode source and the HD option are process-wide,
// so a value left by one test would change the next. TearDown puts them all back, while the
// folders belong to the fixture, which GoogleTest builds anew for each test.
class HdPackTest : public ::testing::Test {
protected:
	void SetUp() override { tree.UseFolders("base", "pref", "config"); }
	void TearDown() override
	{
		// An empty folder with false would start the default search. With true the pack is dropped
		// and nothing is searched.
		SelectHdPack("", true);
		EmbeddedFlag = false;
		SetHostRenderModeSource(nullptr);
		OptionsInstance().Graphics.hdGraphics.SetValue(true);
		LoadedMpqArchives.clear();
		OverrideFolders.clear();
	}

	DataTree tree;
};

TEST_F(HdPackTest, APackIsKnownByWhatItsFolderHolds)
{
	const struct {
		const char *name;
		std::vector<const char *> files;
		std::vector<const char *> folders;
		// The expected bits of IsHdPackLoaded. Each kind of content adds its own bit, so
		// sprites.txt, the hd manifest and rogue.glb together give three bits, and a folder with
		// no known content gives 0.
		uint32_t mask;
		// True just for ui.txt: sprites or tiles alone set the 2D bit but bring no interface.
		bool uiIndex;
	} cases[] = {
		{ "placements only", {}, { "p/3d/free/placements" }, HdPackFree3D, false },
		{ "interface index only", { "p/ui.txt" }, {}, HdPack2D, true },
		{ "sprites, HD tier and one hero", { "p/sprites.txt", "p/3d/hd/manifest.json", "p/3d/rogue/rogue.glb" }, {}, HdPack2D | HdPackHd3D | HdPack3DCharacters, false },
		{ "free tier by manifest", { "p/3d/free/manifest.json" }, {}, HdPackFree3D, false },
		// Every index the game draws from makes a 2D pack, a tile set's alone too.
		{ "the town's tile set alone", { "p/tiles-town.txt" }, {}, HdPack2D, false },
		{ "the cathedral's tile set alone", { "p/tiles-cathedral.txt" }, {}, HdPack2D, false },
		{ "items alone", { "p/items.txt" }, {}, HdPack2D, false },
		{ "objects alone", { "p/objects.txt" }, {}, HdPack2D, false },
		{ "the caves' tile set alone", { "p/tiles-caves.txt" }, {}, HdPack2D, false },
		{ "a tile set the game has none of", { "p/tiles-swamp.txt" }, {}, 0, false },
		{ "nothing of a pack", { "p/readme.txt" }, {}, 0, false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// A tree per case, so that files of an earlier case cannot add bits to this one.
		DataTree pack;
		for (const char *file : c.files)
			pack.WriteFile(file, "x");
		// Dir is called for its side effect of creating the folder. The placements case holds no
		// file at all, so the bare folder must be enough for the free 3D bit.
		for (const char *folder : c.folders)
			(void)pack.Dir(folder);
		SelectHdPack(pack.Dir("p").string(), false);
		EXPECT_EQ(GetHdPackDir(), pack.Dir("p").string() + "\\");
		EXPECT_EQ(IsHdPackLoaded(), c.mask);
		// The interface check depends on this flag as well as on ui.txt, while the mask above is
		// expected whether the core is embedded or not.
		EmbeddedFlag = true;
		EXPECT_EQ(IsHdUiAvailable(), c.uiIndex);
		EmbeddedFlag = false;
		EXPECT_FALSE(IsHdUiAvailable()) << "a core that runs alone has no HD interface";
	}
}

TEST_F(HdPackTest, TheChoiceIsLoggedAndTheFolderKeepsOrGetsItsSeparator)
{
	DataTree pack;
	(void)pack.Dir("p/3d/free/placements");
	{
		LogCapture log;
		SelectHdPack(pack.Dir("p").string(), false);
		// The four booleans are the mask written out. The folder holds nothing but
		// 3d/free/placements, so FREE 3D alone is true.
		EXPECT_TRUE(log.Contains("Host: HD pack " + pack.Dir("p").string() + "\\ (2D false, FREE 3D true, HD 3D false, 3D characters false)"));
	}
	// A trailing slash already counts as a separator, so no backslash is added and the slash is
	// not converted.
	SelectHdPack(pack.Dir("p").string() + "/", false);
	EXPECT_EQ(GetHdPackDir(), pack.Dir("p").string() + "/");
	// An explicit folder is taken as given, whether it exists or not.
	SelectHdPack("C:\\games\\hd", false);
	EXPECT_EQ(GetHdPackDir(), "C:\\games\\hd\\");
	// The folder name and the mask are separate answers: a non-empty GetHdPackDir does not mean
	// that any pack content was found.
	EXPECT_EQ(IsHdPackLoaded(), 0u);
}

TEST_F(HdPackTest, TheDisablingSwitchWinsOverAnExplicitFolder)
{
	DataTree pack;
	pack.WriteFile("p/ui.txt", "x");
	SelectHdPack(pack.Dir("p").string(), false);
	// The pack must be seen first, or the zero after disabling would prove nothing.
	ASSERT_NE(IsHdPackLoaded(), 0u);
	LogCapture log;
	SelectHdPack(pack.Dir("p").string(), true);
	EXPECT_TRUE(log.Contains("Host: HD packs explicitly disabled"));
	EXPECT_EQ(GetHdPackDir(), "");
	EXPECT_EQ(IsHdPackLoaded(), 0u);
	// With no pack chosen the path comes back unchanged, prefix included.
	EXPECT_EQ(ResolveHdPackPath("hd/ui.txt"), "hd/ui.txt");
	EXPECT_FALSE(OpenAssetFile("hd/ui.txt").found()) << "the asset lookup no longer reads the pack";
}

TEST_F(HdPackTest, WithoutAFolderTheDefaultSearchDecides)
{
	{
		LogCapture log;
		SelectHdPack("", false);
		EXPECT_TRUE(log.Contains("Host: no HD pack"));
		EXPECT_EQ(GetHdPackDir(), "");
	}
	// The search finds a pack by an index the game reads, a tile set's alone too.
	tree.WriteFile("pref/hd/tiles-cathedral.txt", "scale 2");
	// The folder is examined when SelectHdPack runs, so a file written afterwards counts from the
	// next call on.
	SelectHdPack("", false);
	EXPECT_EQ(GetHdPackDir(), tree.Folder("pref") + "hd\\");
	tree.WriteFile("pref/hd/ui.txt", "sheet");
	SelectHdPack("", false);
	EXPECT_EQ(GetHdPackDir(), tree.Folder("pref") + "hd\\");
	// The tile set and ui.txt both stand for 2D art, so the two files still give a single bit.
	EXPECT_EQ(IsHdPackLoaded(), static_cast<uint32_t>(HdPack2D));

	// The chosen pack answers "hd/" paths of the core's own asset lookup.
	auto data = ReadAssetData("hd/ui.txt");
	// Stops the test here on failure, because the next line dereferences the result.
	ASSERT_TRUE(data.has_value()) << data.error();
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(data->data.get()), data->size), "sheet");
}

TEST_F(HdPackTest, OnlyLowerCaseHdPathsResolveIntoThePack)
{
	// Resolving works on the text of the path, so this folder need not exist. It already ends in a
	// backslash and gets no second one.
	SelectHdPack("D:\\p\\", false);
	// The prefix is "hd" in lower case plus either separator. It is cut off and the rest is
	// appended to the folder, so "hd/" gives the folder itself, while "hd" lacks the separator and
	// "hdx/a" has another character in its place.
	const struct {
		const char *path;
		const char *resolved;
	} cases[] = {
		{ "hd/ui.txt", "D:\\p\\ui.txt" },
		{ "hd\\x.png", "D:\\p\\x.png" },
		{ "hd/", "D:\\p\\" },
		{ "HD/ui.txt", "HD/ui.txt" },
		{ "hd", "hd" },
		{ "hdx/a", "hdx/a" },
		{ "data/x", "data/x" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(ResolveHdPackPath(c.path), PlatformPath(c.resolved)) << c.path;
}

TEST_F(HdPackTest, ResolvedPackPathsOpenAsTheyStand)
{
	DataTree pack;
	pack.WriteFile("p/tiles/town.png", "page");
	SelectHdPack(pack.Dir("p").string(), false);
	const std::string resolved = ResolveHdPackPath("hd\\tiles/town.png");
	// The stored folder ends in a backslash and the asked path mixes both separators, yet the
	// result has forward slashes in those places.
	EXPECT_EQ(resolved, pack.Dir("p").string() + "/tiles/town.png");
	std::string text;
	// A plain stream opens the path without help from the asset code, which shows that the
	// resolved form suits the platform's own file calls.
	std::ifstream(resolved) >> text;
	EXPECT_EQ(text, "page") << resolved;
}

TEST_F(HdPackTest, PackFilesAreReadWholeAndNeverFromOutsideThePack)
{
	DataTree pack;
	// 40,000 bytes that begin with CR LF and end in a zero byte: newline translation would shorten
	// the text, and C string handling would lose its last byte.
	std::string big(40000, 'a');
	big[0] = '\r';
	big[1] = '\n';
	big.back() = '\0';
	pack.WriteFile("p/big.txt", big);
	pack.WriteFile("p/empty.txt", "");
	pack.WriteFile("secret.txt", "outside");
	SelectHdPack(pack.Dir("p").string(), false);

	std::string text = "old";
	bool failed = false;
	EXPECT_TRUE(ReadHdPackFile("hd/big.txt", text, failed, false));
	EXPECT_FALSE(failed);
	EXPECT_EQ(text, big) << "bytes are taken as they are, over several chunks";
	// An empty file is a success and replaces the old text with an empty one. It is not confused
	// with a missing file.
	EXPECT_TRUE(ReadHdPackFile("hd/empty.txt", text, failed, false));
	EXPECT_EQ(text, "");

	// From here on each read fails, and a failed read must leave the caller's text as it was.
	text = "kept";
	{
		LogCapture log;
		EXPECT_FALSE(ReadHdPackFile("hd/missing.txt", text, failed, false));
		EXPECT_TRUE(failed);
		EXPECT_EQ(text, "kept");
		// The message names the resolved path in the pack folder, not the "hd/" name that was
		// asked for.
		EXPECT_TRUE(log.Contains("HD text load failed: " + PlatformPath(pack.Dir("p").string() + "\\missing.txt")));
	}
	{
		LogCapture log;
		EXPECT_FALSE(ReadHdPackFile("hd/missing.txt", text, failed, true));
		// secret.txt does exist one level above the pack, so the refusal comes from the path and
		// not from a missing file.
		EXPECT_FALSE(ReadHdPackFile("hd/../secret.txt", text, failed, true));
		EXPECT_EQ(text, "kept");
		// The earlier failures left this true; clearing it shows that the null path sets it by
		// itself.
		failed = false;
		EXPECT_FALSE(ReadHdPackFile(nullptr, text, failed, false));
		EXPECT_TRUE(failed);
		EXPECT_TRUE(log.Lines().empty()) << "quiet reads and a null path log nothing";
	}
}

TEST_F(HdPackTest, NamesThatAreNotPackPathsAreNeverRead)
{
	// The working folder holds files under every name a pack file could give; none of them is read, with a
	// pack chosen or without one.
	DataTree cwd;
	cwd.WriteFile("models/box.glb", "working folder");
	cwd.WriteFile("hd/3d/placements/town.ini", "working folder");
	cwd.WriteFile("p/x.txt", "pack");
	const std::filesystem::path previous = std::filesystem::current_path();
	std::filesystem::current_path(cwd.Root());
	// Puts the working folder back however the test ends. It is declared after cwd and so
	// destroyed before it, which means the process has left that folder by the time cwd goes.
	struct Restore {
		std::filesystem::path folder;
		~Restore() { std::filesystem::current_path(folder); }
	} restore { previous };

	const std::string absolute = (cwd.Root() / "models" / "box.glb").string();
	SelectHdPack(cwd.Dir("p").string(), false);
	std::string text;
	bool failed = false;
	// One read that must succeed, so that the refusals below cannot come from a pack that was
	// never chosen.
	EXPECT_TRUE(ReadHdPackFile("hd/x.txt", text, failed, true));
	EXPECT_EQ(text, "pack");
	for (const char *name : { "models/box.glb", "./models/box.glb", absolute.c_str(), "HD/x.txt" }) {
		text = "kept";
		EXPECT_FALSE(ReadHdPackFile(name, text, failed, true)) << name;
		EXPECT_TRUE(failed) << name;
		EXPECT_EQ(text, "kept") << name;
	}
	// With no pack even an "hd/" name has nowhere to resolve to. The first name below exists
	// relative to the working folder, so a fallback to a plain open would find it.
	SelectHdPack("", true);
	for (const char *name : { "hd/3d/placements/town.ini", "models/box.glb", absolute.c_str() }) {
		EXPECT_FALSE(ReadHdPackFile(name, text, failed, true)) << name << " without a pack";
		EXPECT_TRUE(failed) << name;
	}
}

TEST_F(HdPackTest, Hd2DNeedsTheEmbeddedHd2DModeA2DPackAndTheOption)
{
	DataTree full;
	full.WriteFile("p/sprites.txt", "x");
	DataTree only3D;
	only3D.WriteFile("p/3d/hd/manifest.json", "{}");
	DataTree onlyTiles;
	onlyTiles.WriteFile("p/tiles-town.txt", "scale 2");
	SetHostRenderModeSource(TestRenderMode);
	// The first row meets every condition, and each of the next five changes one of them, so a
	// false result points at that condition. The last row shows that a tile set is enough 2D art
	// without sprites.txt.
	const struct {
		const char *name;
		const DataTree *pack;
		bool embedded;
		uint32_t mode;
		bool option;
		bool active;
	} cases[] = {
		{ "all hold", &full, true, 2, true, true },
		{ "3D world", &full, true, 0, true, false },
		{ "original graphics", &full, true, 1, true, false },
		{ "option off", &full, true, 2, false, false },
		{ "alone", &full, false, 2, true, false },
		{ "no 2D art", &only3D, true, 2, true, false },
		{ "the town's tile set alone", &onlyTiles, true, 2, true, true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		SelectHdPack(c.pack->Dir("p").string(), false);
		EmbeddedFlag = c.embedded;
		renderMode = c.mode;
		OptionsInstance().Graphics.hdGraphics.SetValue(c.option);
		EXPECT_EQ(IsHd2DActive(), c.active);
	}
	EXPECT_EQ(GetHdSpriteMemoryBudget(), 0x40000000u);
}

} // namespace
} // namespace morvellian
