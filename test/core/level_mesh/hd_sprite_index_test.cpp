// The process-wide HD clip table: its load from the sprite index (the asset lookup finds the pack's
// first), the states a load leaves, the messages, the clips registered beside the index, the clips whose
// image is unreadable or smaller than their grid (PNG and WebP sheets) and the synthetic pack's index.
#include "level_mesh/hd_sprite_index.hpp"

#include <gtest/gtest.h>

#include "core/host_interface/log_capture.hpp"
#include "engine/assets.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/hdpack/hd_pack.hpp"
#include "level_mesh/hd_pack.hpp"

namespace morvellian {
namespace {

using test::DataTree;

// The clip table and its load state are process-wide and outlive a test, so both ends of the
// fixture reset them. The tree supplies no sprite index, which leaves the selected pack as the one
// source for it.
class HdSpriteIndexTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		tree.UseFolders("base", "pref", "config");
		// Needed before each test: once a load has settled, LoadHdSprites answers from the kept
		// state and does not read a newly chosen pack.
		ResetHdSpriteIndex();
	}
	void TearDown() override
	{
		SelectHdPack("", true);
		ResetHdSpriteIndex();
		LoadedMpqArchives.clear();
		OverrideFolders.clear();
	}

	DataTree tree;
};

TEST_F(HdSpriteIndexTest, AnIndexWithoutAGoodLineLeavesTheSpritesUnavailable)
{
	DataTree pack;
	// Each line fails for its own reason: too few fields, a record word in the wrong case, and a
	// frame count of 0.
	pack.WriteFile("p/sprites.txt", "clip a\nClip b/s b.png 1 1 4 4 0 0 0\nclip c/s c.png 0 1 4 4 0 0 0\n");
	SelectHdPack(pack.Dir("p").string(), false);
	LogCapture log;
	EXPECT_FALSE(LoadHdSprites());
	EXPECT_EQ(GetHdSpriteIndexState(), HdSpriteIndexState::Unavailable);
	// Settled means that the attempt is over, not that it succeeded.
	EXPECT_TRUE(IsHdSpriteIndexSettled());
	// Compared as a whole, so the order counts too: a bad line does not stop the parser, errors
	// come in line order, and the summary follows even with 0 clips.
	const std::vector<std::string> expected { "HD sprites (assets): line 1: malformed clip record",
		"HD sprites (assets): line 2: unknown record 'Clip'", "HD sprites (assets): line 3: clip sizes must be positive",
		"HD sprites: 0 clips from assets" };
	EXPECT_EQ(log.Lines(), expected);
}

TEST_F(HdSpriteIndexTest, ThePackIndexLoadsOnceAndRegisteredClipsJoinIt)
{
	DataTree pack;
	pack.WriteFile("p/sprites.txt", "clip warrior/stand/s hd/w.png 8 4 128 192 64 176 1\nbad line\n");
	SelectHdPack(pack.Dir("p").string(), false);
	// Choosing a pack does not read its index; that waits for LoadHdSprites.
	EXPECT_FALSE(IsHdSpriteIndexSettled());
	{
		LogCapture log;
		EXPECT_TRUE(LoadHdSprites());
		// One bad line costs just itself. The good clip before it is kept and the load still
		// succeeds.
		EXPECT_EQ(log.Lines(), (std::vector<std::string> { "HD sprites (assets): line 2: unknown record 'bad'", "HD sprites: 1 clips from assets" }));
	}
	EXPECT_EQ(GetHdSpriteIndexState(), HdSpriteIndexState::Loaded);
	// Emptying the file would make a second read fail, so the true result below shows that the
	// file is not read again.
	pack.WriteFile("p/sprites.txt", "");
	EXPECT_TRUE(LoadHdSprites()) << "a loaded index is final";
	ASSERT_EQ(GetHdClipTable().clips.size(), 1U);
	ASSERT_NE(GetHdClip(0), nullptr);
	EXPECT_EQ(GetHdClip(0)->path, "hd/w.png");
	// The table holds one clip, so 1 is just past its end. Indexes outside the table give null on
	// both sides.
	EXPECT_EQ(GetHdClip(1), nullptr);
	EXPECT_EQ(GetHdClip(-1), nullptr);

	// A new name is appended after the clips of the index, so with one clip loaded it gets index
	// 1.
	const int32_t added = RegisterHdClip({ "item/axe/rest", "hd/axe.png", 1, 1, 32, 32, 16, 16, false });
	EXPECT_EQ(added, 1);
	EXPECT_EQ(RegisterHdClip({ "item/axe/rest", "hd/other.png", 2, 2, 8, 8, 0, 0, true }), 1);
	EXPECT_EQ(GetHdClip(1)->path, "hd/axe.png") << "a registered name keeps its first record";
	// Names from the index count as taken too: the call returns the existing clip 0, and the empty
	// path given here does not matter.
	EXPECT_EQ(RegisterHdClip({ "warrior/stand/s", "", 1, 1, 1, 1, 0, 0, false }), 0);
}

TEST_F(HdSpriteIndexTest, WithoutAnIndexTheClassicSpritesStay)
{
	SelectHdPack("", true);
	LogCapture log;
	EXPECT_FALSE(LoadHdSprites());
	EXPECT_EQ(GetHdSpriteIndexState(), HdSpriteIndexState::Unavailable);
	EXPECT_TRUE(log.Contains("HD sprites: the pack has no hd/sprites.txt; using classic sprites"));
	// The failed state is kept as well, and a repeated call gives the same answer.
	EXPECT_FALSE(LoadHdSprites());
}

TEST_F(HdSpriteIndexTest, AClipWhoseImageIsUnreadableOrSmallerThanItsGridIsDropped)
{
	DataTree pack;
	test::hdpack::WriteHdPack(pack.Dir("p"), 1);
	// The sheets are 8 frames of 64 x 128 in one row: 512 x 128 pixels; a WebP copy of one, one cut off and a
	// text named like an image beside them.
	const test::hdpack::SpriteClipPlan &plan = test::hdpack::SpriteClips().front();
	const std::string sheet = plan.path;
	const std::vector<uint8_t> pixels = test::hdpack::SpriteSheetPixels(plan);
	// The same pixels in another format, so any difference in the result comes from how WebP is
	// measured.
	test::hdpack::WriteWebpImage(pack.Dir("p") / "sprites/sheet.webp", 512, 128, pixels, 4);
	const std::vector<uint8_t> cut = test::hdpack::CutWebpBytes(512, 128, pixels, 4);
	pack.WriteFile("p/sprites/cut.webp", std::string(cut.begin(), cut.end()));
	pack.WriteFile("p/sprites/text.png", "not an image\n");
	// Replaces the index that WriteHdPack wrote. After name and path come the frame count, the
	// frames per row and the frame size. "wide" needs 8 x 65 = 520 pixels of the 512 there are;
	// "tall" has 9 frames at 8 per row, so it needs two rows, 256 pixels of 128.
	pack.WriteFile("p/sprites.txt",
	    "clip fits " + sheet + " 8 8 64 128 32 120 1\n" + "clip wide " + sheet + " 8 8 65 128 32 120 1\n" + "clip tall " + sheet
	        + " 9 8 64 128 32 120 1\n" + "clip unread hd/none.png 1 1 4 4 0 0 0\n" + "clip webp sprites/sheet.webp 8 8 64 128 32 120 1\n"
	        + "clip webp_wide sprites/sheet.webp 8 8 65 128 32 120 1\n" + "clip cut sprites/cut.webp 8 8 64 128 32 120 1\n"
	        + "clip text sprites/text.png 1 1 4 4 0 0 0\n");
	SelectHdPack(pack.Dir("p").string(), false);
	LogCapture log;
	ASSERT_TRUE(LoadHdSprites());
	const HdClipTable &table = GetHdClipTable();
	// Of the eight lines, "fits", "unread" and "webp" remain.
	ASSERT_EQ(table.clips.size(), 3U);
	// Dropped clips leave no gaps in the numbering: "unread" is the fourth line but gets index 1,
	// and "webp" is the fifth but gets 2.
	EXPECT_EQ(FindHdClip(table, "fits"), 0);
	EXPECT_EQ(FindHdClip(table, "unread"), 1) << "an image that cannot be opened is left to its reader";
	EXPECT_EQ(FindHdClip(table, "webp"), 2) << "a WebP sheet is measured like a PNG";
	EXPECT_TRUE(log.Contains("HD sprites (assets): clip 'wide' does not fit its image " + sheet + " of 512 x 128 pixels; the clip is dropped"));
	EXPECT_TRUE(log.Contains("HD sprites (assets): clip 'tall' does not fit its image " + sheet + " of 512 x 128 pixels; the clip is dropped"));
	EXPECT_TRUE(log.Contains("HD sprites (assets): clip 'webp_wide' does not fit its image sprites/sheet.webp of 512 x 128 pixels; the clip is dropped"));
	// An image that opens but cannot be measured drops its clip, unlike one that cannot be opened,
	// and it has a message of its own.
	EXPECT_TRUE(log.Contains("HD sprites (assets): clip 'cut' names sprites/cut.webp, which is no PNG or whole WebP image; the clip is dropped"));
	EXPECT_TRUE(log.Contains("HD sprites (assets): clip 'text' names sprites/text.png, which is no PNG or whole WebP image; the clip is dropped"));
}

TEST_F(HdSpriteIndexTest, TheSyntheticPackListsEveryClipItWrites)
{
	DataTree pack;
	test::hdpack::WriteHdPack(pack.Dir("p"), 1);
	SelectHdPack(pack.Dir("p").string(), false);
	LogCapture log;
	ASSERT_TRUE(LoadHdSprites());
	EXPECT_TRUE(GetHdClipTable().errors.empty());
	// Equal counts also mean that no clip was dropped for its image, so the written sheets fit the
	// grids listed for them.
	EXPECT_EQ(GetHdClipTable().clips.size(), test::hdpack::SpriteClips().size());
	// The position in the table does not matter here, so any index from 0 up counts as found.
	EXPECT_GE(FindHdClip(GetHdClipTable(), "sorcerer/heavy/unarmed/death/se"), 0);
	EXPECT_GE(FindHdClip(GetHdClipTable(), "warrior/walk/n"), 0);
	EXPECT_GE(FindHdClip(GetHdClipTable(), "towner/cow_n/idle"), 0);
}

} // namespace
} // namespace morvellian
