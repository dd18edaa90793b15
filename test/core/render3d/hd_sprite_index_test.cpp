// The process-wide HD clip table: its load from the sprite index (the asset lookup finds the pack's
// first), the states a load leaves, the messages, and the clips registered beside the index.
#include "render3d/hd_sprite_index.hpp"

#include <gtest/gtest.h>

#include "core/hostinterface/log_capture.hpp"
#include "engine/assets.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "render3d/hd_pack.hpp"

namespace morvellian {
namespace {

using test::DataTree;

// The clip table, the selected pack and the asset folders are shared by the whole process, so they
// are reset around each test. The index is reset before as well as after, because a load that has
// settled would otherwise decide the next test's result.
class HdSpriteIndexTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		tree.UseFolders("base", "pref", "config");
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
	// One fault per line: missing fields, a record word in the wrong case, and a zero among the
	// sizes. Each is reported with its line number, counted from 1, and reading goes on to the
	// next line.
	pack.WriteFile("p/sprites.txt", "clip a\nClip b/s b.png 1 1 4 4 0 0 0\nclip c/s c.png 0 1 4 4 0 0 0\n");
	SelectHdPack(pack.Dir("p").string(), false);
	LogCapture log;
	EXPECT_FALSE(LoadHdSprites());
	EXPECT_EQ(GetHdSpriteIndexState(), HdSpriteIndexState::Unavailable);
	// Settled means that a load has been tried, not that it succeeded.
	EXPECT_TRUE(IsHdSpriteIndexSettled());
	const std::vector<std::string> expected { "HD sprites (assets): line 1: malformed clip record",
		"HD sprites (assets): line 2: unknown record 'Clip'", "HD sprites (assets): line 3: clip sizes must be positive",
		"HD sprites: 0 clips from assets" };
	EXPECT_EQ(log.Lines(), expected);
}

TEST_F(HdSpriteIndexTest, ThePackIndexLoadsOnceAndRegisteredClipsJoinIt)
{
	DataTree pack;
	// One good line is enough for the index to count as loaded; the bad line after it is only
	// reported.
	pack.WriteFile("p/sprites.txt", "clip warrior/stand/s hd/w.png 8 4 128 192 64 176 1\nbad line\n");
	SelectHdPack(pack.Dir("p").string(), false);
	EXPECT_FALSE(IsHdSpriteIndexSettled());
	{
		LogCapture log;
		EXPECT_TRUE(LoadHdSprites());
		EXPECT_EQ(log.Lines(), (std::vector<std::string> { "HD sprites (assets): line 2: unknown record 'bad'", "HD sprites: 1 clips from assets" }));
	}
	EXPECT_EQ(GetHdSpriteIndexState(), HdSpriteIndexState::Loaded);
	// The file is emptied to show that a second load does not read it again: the table still holds
	// its one clip.
	pack.WriteFile("p/sprites.txt", "");
	EXPECT_TRUE(LoadHdSprites()) << "a loaded index is final";
	ASSERT_EQ(GetHdClipTable().clips.size(), 1U);
	ASSERT_NE(GetHdClip(0), nullptr);
	EXPECT_EQ(GetHdClip(0)->path, "hd/w.png");
	EXPECT_EQ(GetHdClip(1), nullptr);
	EXPECT_EQ(GetHdClip(-1), nullptr);

	// Registered clips are numbered after those of the index, so the first one here gets 1. A
	// known name returns its existing number and the new record is dropped, which also holds for
	// names from the index.
	const int32_t added = RegisterHdClip({ "item/axe/rest", "hd/axe.png", 1, 1, 32, 32, 16, 16, false });
	EXPECT_EQ(added, 1);
	EXPECT_EQ(RegisterHdClip({ "item/axe/rest", "hd/other.png", 2, 2, 8, 8, 0, 0, true }), 1);
	EXPECT_EQ(GetHdClip(1)->path, "hd/axe.png") << "a registered name keeps its first record";
	EXPECT_EQ(RegisterHdClip({ "warrior/stand/s", "", 1, 1, 1, 1, 0, 0, false }), 0);
}

TEST_F(HdSpriteIndexTest, WithoutAnIndexTheClassicSpritesStay)
{
	SelectHdPack("", true);
	LogCapture log;
	EXPECT_FALSE(LoadHdSprites());
	EXPECT_EQ(GetHdSpriteIndexState(), HdSpriteIndexState::Unavailable);
	EXPECT_TRUE(log.Contains("HD sprites: hd/sprites.txt is unavailable; using classic sprites"));
	// Asking again after a failed load gives the same answer.
	EXPECT_FALSE(LoadHdSprites());
}

} // namespace
} // namespace morvellian
