// HD pose selection: direction names, the candidate chains of players and monsters, the pick over a clip
// table with its status answers, the frame mappings, the palette helpers and the residency plans.
#include "hd_packs/hd_poses.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvellian {
namespace {

using hd_sprites::ClipStatus;

// Checks pose selection with plain values: candidate chains are turned into short strings, and
// picks run over small clip tables built from names. Names writes each candidate as
// pose/direction, with a trailing + when it may animate, so a whole chain compares in one line.
// TableOf makes the tables, and lambdas passed to the pick and plan functions answer each clip's
// status or cost, so no image is loaded. The residency test also writes pinned lists held outside
// any test object and empties them at its end.
std::vector<std::string> Names(const std::vector<HdPoseCandidate> &list)
{
	std::vector<std::string> names;
	for (const HdPoseCandidate &c : list)
		names.push_back(HdPoseClipName("", c.pose, c.direction) + (c.animate ? "+" : ""));
	return names;
}

HdClipTable TableOf(const std::vector<std::string> &names)
{
	HdClipTable table;
	// Clips differ only in name and file, so a result rests on the names, their order and the
	// status or cost function passed in.
	for (const std::string &name : names)
		AddHdClip(table, { name, name + ".png", 4, 4, 8, 8, 0, 0, true });
	return table;
}

TEST(HdPoseSelection, DirectionNamesAndClipNames)
{
	// Directions count clockwise from south, so 4 is north and 7 is south-east; the chains below
	// step through these numbers modulo 8.
	const char *names[] = { "s", "sw", "w", "nw", "n", "ne", "e", "se" };
	for (int d = 0; d < 8; d++)
		EXPECT_EQ(HdDirectionName(d), names[d]);
	EXPECT_EQ(HdDirectionName(8), "");
	EXPECT_EQ(HdDirectionName(-1), "");
	// The folder already ends in a slash; the function adds only the slash between pose and
	// direction.
	EXPECT_EQ(HdPoseClipName("warrior/heavy/sword_shield/", "stand", 5), "warrior/heavy/sword_shield/stand/ne");
}

TEST(HdPoseSelection, CandidateChains)
{
	struct ChainCase {
		const char *label;
		std::vector<HdPoseCandidate> chain;
		std::vector<std::string> expected;
	};
	// The player arguments are pose, direction, in town, and whether neighbouring directions are
	// added. A pose shown in place of another mostly loses its +, though walk keeps it for
	// town_walk. An invalid direction gives an empty chain even with neighbours allowed. The
	// monster death case shows the neighbour order from 3: 4, 2, 5, 1, 6, 0, 7, that is one step
	// up, one down, two up and so on, wrapping at 8.
	const std::vector<ChainCase> cases {
		{ "stand outside town", HdPlayerPoseCandidates("stand", 0, false, false), { "stand/s+", "town_stand/s+", "walk/s" } },
		{ "attack outside town", HdPlayerPoseCandidates("attack", 0, false, false), { "attack/s+", "stand/s", "town_stand/s", "walk/s" } },
		{ "town walk in town", HdPlayerPoseCandidates("town_walk", 2, true, false), { "town_walk/w+", "town_stand/w", "stand/w", "walk/w+" } },
		{ "direction 8", HdPlayerPoseCandidates("stand", 8, false, true), {} },
		{ "empty pose", HdPlayerPoseCandidates("", 0, false, true), {} },
		{ "monster death", HdMonsterPoseCandidates("death", 3),
		    { "death/nw+", "death/n+", "death/w+", "death/ne+", "death/sw+", "death/e+", "death/s+", "death/se+" } },
		{ "monster direction -1", HdMonsterPoseCandidates("walk", -1), {} },
	};
	for (const ChainCase &c : cases)
		EXPECT_EQ(Names(c.chain), c.expected) << c.label;

	const std::vector<HdPoseCandidate> around = HdPlayerPoseCandidates("walk", 0, false, true);
	// Stops the test when the chain is too short, because entries 3 and 4 are read next.
	ASSERT_EQ(around.size(), 3U + 7U) << "walk, the two stands, then walk in each of the other seven directions once";
	EXPECT_EQ(Names(around)[3], "walk/sw+");
	// One step down from direction 0 wraps to 7, south-east.
	EXPECT_EQ(Names(around)[4], "walk/se+");
	EXPECT_LE(HdMonsterPoseCandidates("attack", 0).size(), 24U);
	EXPECT_EQ(HdMonsterPoseCandidates("attack", 0).size(), 24U);
}

TEST(HdPoseSelection, PickTakesTheFirstReadyClip)
{
	// Only south clips exist and there is no town_stand, so a pick has to pass over candidates the
	// table lacks.
	const HdClipTable table = TableOf({ "w/attack/s", "w/stand/s", "w/walk/s" });
	const int32_t attack = FindHdClip(table, "w/attack/s");
	// Only the attack is held back, which forces the pick on to the next candidate of the chain.
	const auto loadingAttack = [&](int32_t clip) { return clip == attack ? ClipStatus::Loading : ClipStatus::Ready; };
	const auto allLoading = [](int32_t) { return ClipStatus::Loading; };
	const auto allMissing = [](int32_t) { return ClipStatus::Missing; };
	const auto ready = [](int32_t) { return ClipStatus::Ready; };

	HdClipPick pick = PickHdPlayerClip(table, "w/", "attack", 0, false, ready, false);
	EXPECT_EQ(pick.clip, attack);
	EXPECT_TRUE(pick.exact);
	EXPECT_TRUE(pick.animate);

	// The attack is still loading, yet pending stays false because the ready stand was found;
	// pending is for a pick that ends with no clip.
	pick = PickHdPlayerClip(table, "w/", "attack", 0, false, loadingAttack, false);
	EXPECT_EQ(pick.clip, FindHdClip(table, "w/stand/s"));
	EXPECT_FALSE(pick.exact);
	EXPECT_FALSE(pick.animate) << "a stand-in for an attack is shown at frame 0";
	EXPECT_FALSE(pick.pending);

	// Nothing is ready, so the clip is -1, and pending tells the caller that one may still arrive.
	pick = PickHdPlayerClip(table, "w/", "attack", 0, false, allLoading, false);
	EXPECT_EQ(pick.clip, -1);
	EXPECT_TRUE(pick.animate);
	EXPECT_FALSE(pick.exact);
	EXPECT_TRUE(pick.pending);

	// Missing clips give nothing to wait for, so the same empty result comes without pending.
	pick = PickHdPlayerClip(table, "w/", "attack", 0, false, allMissing, false);
	EXPECT_EQ(pick.clip, -1);
	EXPECT_FALSE(pick.pending);

	// Direction 8 makes an empty chain, so even a table of ready clips gives no pick and nothing
	// pending.
	pick = PickHdPlayerClip(table, "w/", "stand", 8, false, ready, true);
	EXPECT_EQ(pick.clip, -1);
	EXPECT_TRUE(pick.animate);
	EXPECT_FALSE(pick.exact);
	EXPECT_FALSE(pick.pending);

	// South is four steps from north, the farthest neighbour, and the table has no north clip of
	// any pose to stop the search earlier.
	pick = PickHdPlayerClip(table, "w/", "attack", 4, false, ready, true);
	EXPECT_EQ(pick.clip, attack) << "with neighbours the chain reaches the south attack from the north";
}

TEST(HdPoseSelection, FrameMappings)
{
	struct WrapCase {
		int32_t frame, frames;
		bool loop;
		int32_t expected;
	};
	// Looping wraps both ways: -1 of 8 becomes 7 and 17 becomes 1. Without looping, 9 is held at 7
	// and -3 at 0. A clip of 0 frames gives 0.
	for (const WrapCase c : std::vector<WrapCase> { { -1, 8, true, 7 }, { 9, 8, false, 7 }, { 5, 0, true, 0 }, { -3, 8, false, 0 }, { 17, 8, true, 1 } })
		EXPECT_EQ(WrapOrClampFrame(c.frame, c.frames, c.loop), c.expected) << c.frame << " of " << c.frames;

	EXPECT_EQ(HdFrameFromProgress(8, false, 0.5F), 4);
	// Full progress gives 8 * 1.0 = 8, one past the end: held at 7 here, wrapped to 0 by the
	// looping call below.
	EXPECT_EQ(HdFrameFromProgress(8, false, 1.0F), 7);
	EXPECT_EQ(HdFrameFromProgress(8, true, 1.0F), 0);
	EXPECT_EQ(HdFrameFromProgress(8, true, -2.0F), 0);

	// Classic frame 7 of 16 maps to 7 * 8 / 16 = 3.5, which is cut to 3.
	EXPECT_EQ(HdFrameFromTicks(8, true, 7, 16, 0, 0, 1), 3) << "an 8-frame clip over 16 classic frames";
	// One tick and a half at 2 ticks per frame adds 0.75 to classic frame 3; 3.75 * 20 / 8 = 9.375
	// gives 9.
	EXPECT_EQ(HdFrameFromTicks(20, false, 3, 8, 1, 0.5F, 2), 9);
	EXPECT_EQ(HdFrameFromTicks(20, false, 3, 8, 1, 1.7F, 2), HdFrameFromTicks(20, false, 3, 8, 1, 1.0F, 2));
	EXPECT_EQ(HdFrameFromTicks(20, false, 3, 8, 0, 0.5F, 0), HdFrameFromTicks(20, false, 3, 8, 0, 0.5F, 1)) << "ticksPerFrame 0 acts as 1";
	EXPECT_EQ(HdFrameFromTicks(20, false, 3, 0, 0, 0.5F, 1), 0);
	// 2147483647 * 8 does not fit in 32 bits, so the mapping must not wrap before it is held to
	// the last frame.
	EXPECT_EQ(HdFrameFromTicks(8, false, 2147483647, 1, 0, 0, 1), 7) << "a huge position holds the last frame";

	// The expected values fit a position that falls from the classic frame plus one: 7 + 1 - 0 = 8
	// is held at 7, 7 + 1 - 1 = 7, and 3 + 1 - 0.5 = 3.5 gives 3.
	EXPECT_EQ(HdFrameFromTicksReverse(8, false, 7, 8, 0, 0, 1), 7);
	EXPECT_EQ(HdFrameFromTicksReverse(8, false, 7, 8, 1, 0, 1), 7);
	EXPECT_EQ(HdFrameFromTicksReverse(8, false, 0, 8, 1, 0, 1), 0);
	EXPECT_EQ(HdFrameFromTicksReverse(8, false, 3, 8, 0, 0.5F, 1), 3);
}

TEST(HdPoseSelection, PaletteHelpers)
{
	std::array<uint8_t, 256> translation {};
	for (size_t i = 0; i < 256; i++)
		translation[i] = static_cast<uint8_t>(i);
	// Entries 10, 11 and 20 itself now all map to 20, while nothing maps to 10 or 11.
	translation[10] = 20;
	translation[11] = 20;
	translation[12] = 12;
	std::array<uint8_t, 256> inverse {};
	InvertPaletteTranslation(inverse, translation);
	EXPECT_EQ(inverse[20], 10) << "the first index mapping to an entry wins";
	EXPECT_EQ(inverse[12], 12);
	EXPECT_EQ(inverse[10], 10) << "entries nothing maps to keep the identity";

	std::array<uint32_t, 256> counts {};
	// Only colour 1 has a count, so each ratio is that one colour's channel under the first table
	// divided by the same channel under the second.
	counts[1] = 3;
	std::array<std::array<uint8_t, 3>, 256> palette {};
	palette[1] = { 100, 100, 0 };
	palette[2] = { 50, 200, 0 };
	std::vector<uint8_t> toTwo(256);
	for (size_t i = 0; i < 256; i++)
		toTwo[i] = static_cast<uint8_t>(i);
	toTwo[1] = 2;
	// Every entry is 2, so reading this table in spite of its length would change the result.
	const std::vector<uint8_t> short255(255, 2);
	EXPECT_EQ(TranslationTintRatios(counts, palette, toTwo, toTwo), (std::array<float, 3> { 1, 1, 1 }));
	// Colour 1 becomes 2 under the first table and stays 1 under the second: 50 / 100 = 0.5 and
	// 200 / 100 = 2. Blue is 0 on both sides and gives 1.
	EXPECT_EQ(TranslationTintRatios(counts, palette, toTwo, short255), (std::array<float, 3> { 0.5F, 2, 1 })) << "255 entries are the identity";
	palette[2] = { 1, 255, 0 };
	// An empty table is the identity too. Red would be 100 / 1 = 100 and is limited to 8; green is
	// 100 / 255.
	EXPECT_EQ(TranslationTintRatios(counts, palette, {}, toTwo)[0], 8.0F);
	EXPECT_EQ(TranslationTintRatios(counts, palette, {}, toTwo)[1], 0.392156869F);
}

TEST(HdPoseSelection, ResidencyPlans)
{
	std::vector<std::string> names;
	for (const char *pose : { "stand", "walk", "death" }) {
		for (int d = 0; d < 8; d++)
			names.push_back(HdPoseClipName("zombie/", pose, d));
	}
	names.push_back(HdPoseClipName("bat/", "stand", 0));
	const HdClipTable table = TableOf(names);
	const auto cost = [](int32_t) -> uint64_t { return 10; };

	// At 10 bytes a clip, the nine stands take 90 and the zombie's walk brings the total to
	// exactly 170. The eight death clips then fill the prefetch budget of 80 to the byte, so both
	// limits are inclusive.
	HdResidencyPlan plan = BuildHdMonsterResidencyPlan(table, { "zombie/", "zombie/", "bat/" }, cost, 170, 80);
	ASSERT_EQ(plan.pinned.size(), 17U) << "the zombie's and the bat's stand, then the zombie's walk";
	EXPECT_EQ(plan.pinned[8], FindHdClip(table, "bat/stand/s")) << "a shared folder is listed once";
	EXPECT_EQ(plan.pinnedBytes, 170U);
	EXPECT_EQ(plan.prefetch.size(), 8U) << "death no longer fits the pinned budget";
	EXPECT_EQ(plan.prefetchBytes, 80U);

	plan = BuildHdPlayerResidencyPlan(table, "zombie/", false, cost, 79);
	// These eight clips cost 80 and are pinned although the budget is 79; at 80 one further group
	// of eight joins them.
	EXPECT_EQ(plan.pinned.size(), 8U);
	EXPECT_EQ(plan.prefetch.size(), 8U) << "the stand group over budget is prefetched";
	plan = BuildHdPlayerResidencyPlan(table, "zombie/", false, cost, 80);
	EXPECT_EQ(plan.pinned.size(), 16U);

	SetHdPlayerResidency({ 1, 2 }, {});
	SetHdMonsterPinnedClips({ 2, 3 });
	// Clip 2 is in both lists and appears once in the merged one.
	EXPECT_EQ(GetHdMergedPinnedClips(), (std::vector<int32_t> { 1, 2, 3 }));
	EXPECT_EQ(HdPlayerPinnedBytes(), 0U);
	// The lists outlive this test, so they are emptied to keep them out of later ones.
	SetHdPlayerResidency({}, {});
	SetHdMonsterPinnedClips({});
}

} // namespace
} // namespace morvellian
