// The encircling ring: offsets on the edge of the view kept 8 to 18 tiles out, the candidate tiles, the
// spawn with a full monster table, and the hold and release of the ring's monsters.
#include "survivors_hunt/encircle_ring.hpp"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "fixtures/monsters/monster_world.hpp"
#include "monsters/level_monster_types.hpp"
#include "players/player.hpp"
#include "panels/panel_layout.hpp"

namespace morvellian {
namespace {

int Chebyshev(Point a, Point b)
{
	return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

TEST(EncircleRingTest, OffsetsStayBetweenEightAndEighteenTiles)
{
	const std::pair<int, int> views[] = { { 320, 176 }, { 640, 240 }, { 1920, 540 }, { 3840, 1080 }, { 1, 1 } };
	for (const auto &[w, h] : views) {
		for (uint32_t n : { 1U, 4U, 13U, 36U }) {
			for (uint32_t i = 0; i < n; ++i) {
				const Point offset = ComputeRingOffset(i, n, 0.37, w, h);
				const int d = Chebyshev(offset, {});
				EXPECT_GE(d, 8) << w << "x" << h << " " << i << "/" << n;
				EXPECT_LE(d, 18) << w << "x" << h << " " << i << "/" << n;
			}
		}
	}
	// Along the x axis the half height plays no part: R = 320 + 56, 376 / 32 / 2 = 5.875 -> (6, -6) ... scaled up.
	EXPECT_EQ(ComputeRingOffset(0, 4, 0, 320, 240), (Point { 8, -8 }));
}

TEST(EncircleRingTest, TilesKeepTheirDistanceAndStayOnTheMap)
{
	const Point centre { 3, 3 };
	const auto onMap = [](Point tile) { return tile.x >= 0 && tile.x < 112 && tile.y >= 0 && tile.y < 112; };
	const std::vector<Point> tiles = CollectRingTiles(centre, 24, 0.5, 640, 240, onMap);
	EXPECT_LT(tiles.size(), 24U);
	EXPECT_FALSE(tiles.empty());
	for (const Point &tile : tiles) {
		EXPECT_TRUE(onMap(tile));
		EXPECT_GE(Chebyshev(tile, centre), 6);
		EXPECT_EQ(std::count(tiles.begin(), tiles.end(), tile), 1);
	}
	const std::vector<Point> open = CollectRingTiles({ 56, 56 }, 24, 0.5, 640, 240, onMap);
	EXPECT_EQ(open.size(), 24U);
}

class EncircleSpawnTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		SetScreenSize(640, 480);
		InitLevelMonsters();
		AddMonsterType(MT_GOLEM, PlacementSpecial);
		slot = *AddMonsterType(test::SampleMonster::Walker, PlacementScatter);
		PlayerTable[0].position.tile = ToTile(Point { 56, 40 });
		ClearEncircleRing();
	}
	void TearDown() override { ClearEncircleRing(); }
	test::SampleMonsterWorld world;
	size_t slot = 0;
};

TEST_F(EncircleSpawnTest, CountZeroFullTableAndRelease)
{
	EncircleRingRequest request { &PlayerTable[0], static_cast<uint32_t>(slot), 0, 0.25, 100, 20, {} };
	const size_t before = ActiveMonsterCount;
	EXPECT_EQ(SpawnEncircleRing(request), 0U);
	EXPECT_EQ(ActiveMonsterCount, before);

	// Fill the table to five free records: the ring stops there and returns what it placed.
	for (int y = 0; ActiveMonsterCount < MaxMonsters - 5; ++y)
		ASSERT_NE(SpawnMonster({ 90, 20 + y % 70 }, 0, slot, false), nullptr);
	int hooked = 0;
	request.count = 16;
	request.onSpawn = [&](Monster &) { ++hooked; };
	EXPECT_EQ(SpawnEncircleRing(request), 5U);
	EXPECT_EQ(hooked, 5);
	EXPECT_EQ(ActiveMonsterCount, static_cast<size_t>(MaxMonsters));
	ASSERT_EQ(HeldRingMonsters().size(), 5U);
	const Point centre { 56, 40 };
	for (const HeldRingMonster &held : HeldRingMonsters()) {
		const Monster &monster = Monsters[held.monsterIndex];
		EXPECT_GE(Chebyshev(monster.tile(), centre), 6);
		EXPECT_LE(Chebyshev(monster.tile(), centre), 22);
		EXPECT_EQ(monster.aiId(), MonsterAiId::SkeletonMelee);
		EXPECT_EQ(monster.alertTicks, 255);
		EXPECT_EQ(held.releaseTick, 100U + 14 * 20);
	}
	// A monster under one whole point is dropped without its AI restored; the others at the release tick
	// get theirs back.
	Monster &weak = Monsters[HeldRingMonsters()[0].monsterIndex];
	weak.life = 63;
	UpdateEncircleRing(101);
	EXPECT_EQ(HeldRingMonsters().size(), 4U);
	EXPECT_EQ(weak.aiId(), MonsterAiId::SkeletonMelee);
	const uint32_t index = HeldRingMonsters()[0].monsterIndex;
	const uint8_t saved = HeldRingMonsters()[0].savedAi;
	UpdateEncircleRing(100 + 14 * 20);
	EXPECT_TRUE(HeldRingMonsters().empty());
	EXPECT_EQ(Monsters[index].ai, saved);
}

} // namespace
} // namespace morvellian
