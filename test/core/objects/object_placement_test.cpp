// The objects of a new level: the order of its steps by level type, the searches that give up, the
// chains of barrels, wall traps and trapped chests, and what the Survivors mode keeps.
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/objects/object_world.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "objects/object.hpp"
#include "objects/object_placement.hpp"
#include "objects/object_services.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {
namespace {

int CountType(int type)
{
	int count = 0;
	for (int i = 0; i < ActiveObjectCount; ++i)
		count += Objects[ActiveObjects[i]].type == type ? 1 : 0;
	return count;
}

std::set<int> TypesPlaced()
{
	std::set<int> types;
	for (int i = 0; i < ActiveObjectCount; ++i)
		types.insert(Objects[ActiveObjects[i]].type);
	return types;
}

/// The quest arrangements the placement asks for, in order.
struct RecordingQuestObjects : ObjectServices {
	// Records the step and creates nothing, so the tests see the order of the requests without any
	// quest objects.
	void PlaceQuestObjects(QuestObjectStep step) override { steps.push_back(step); }
	std::vector<QuestObjectStep> steps;
};

struct EveryQuest : LevelServices {
	bool QuestAvailableHere(int quest) override { return quest != Q_ROCK && quest != Q_SCHAMB; }
};

struct SurvivorsRun : SurvivorsServices {
	bool IsSurvivorsMode() override { return true; }
};

/// The generator after n draws from the seed.
uint32_t StateAfterDraws(uint32_t seed, int n)
{
	SetGameRandomSeed(seed);
	DiscardGameRandom(static_cast<uint32_t>(n));
	return GetGameRandomState();
}

TEST(ObjectPlacementTest, EveryLevelTypeGetsItsObjects)
{
	struct Expect {
		uint8_t level;
		std::vector<int> types;
		std::vector<int> absent;
	};
	const Expect levels[] {
		{ 2, { OBJ_L1LDOOR, OBJ_L1RDOOR, OBJ_L1LIGHT, OBJ_SARC, OBJ_CHEST1, OBJ_CHEST2, OBJ_CHEST3, OBJ_BARREL }, { OBJ_TCHEST1, OBJ_POD } },
		{ 6, { OBJ_L2LDOOR, OBJ_L2RDOOR, OBJ_TORCHL2, OBJ_TORCHR2, OBJ_CHEST1, OBJ_BARREL }, { OBJ_SARC } },
		{ 10, { OBJ_L3LDOOR, OBJ_L3RDOOR, OBJ_CHEST1, OBJ_BARREL }, { OBJ_SARC } },
		{ 14, { OBJ_TNUDEM1, OBJ_TNUDEW3, OBJ_DECAP, OBJ_CAULDRON, OBJ_CHEST1, OBJ_BARREL }, { OBJ_TRAPL, OBJ_TRAPR } },
		{ 18, { OBJ_POD, OBJ_CHEST1 }, { OBJ_BARREL } },
		{ 22, { OBJ_L5LDOOR, OBJ_L5RDOOR, OBJ_L5SARC, OBJ_URN, OBJ_CHEST1 }, { OBJ_BARREL } },
	};
	for (const Expect &expect : levels) {
		test::SampleObjectLevel level(expect.level);
		SetGameRandomSeed(99);
		InitLevelObjects();
		const std::set<int> placed = TypesPlaced();
		for (const int type : expect.types)
			EXPECT_TRUE(placed.contains(type)) << "level " << int { expect.level } << " type " << type;
		for (const int type : expect.absent)
			EXPECT_FALSE(placed.contains(type)) << "level " << int { expect.level } << " type " << type;
		// Nothing stands on the reserved block, the player or the pieces that refuse objects; every live
		// object's own tile names it.
		for (int i = 0; i < ActiveObjectCount; ++i) {
			const DungeonObject &object = Objects[ActiveObjects[i]];
			// The map stores the object's index plus one, which leaves zero to mean an empty tile:
			// object 0 is written as 1.
			EXPECT_EQ(ObjectMap[object.position.x][object.position.y], ActiveObjects[i] + 1);
			// These kinds are exempt from the floor checks below; a wall trap, for one, stands on
			// a wall tile.
			if (object.type == OBJ_TRAPL || object.type == OBJ_TRAPR || object.type == OBJ_L1LIGHT || object.isDoor)
				continue;
			EXPECT_EQ(DungeonFlagMap[object.position.x][object.position.y] & TileReserved, 0);
			EXPECT_NE(object.position, level.playerTile);
			const uint16_t piece = PieceMap[object.position.x][object.position.y];
			EXPECT_FALSE(piece >= 126 && piece <= 142) << piece;
		}
	}
}

TEST(ObjectPlacementTest, QuestArrangementsComeAtTheirPoints)
{
	RecordingQuestObjects quests;
	EveryQuest available;
	SetObjectServices(&quests);
	SetLevelServices(&available);
	using enum QuestObjectStep;
	// The lists are compared whole, so an additional, missing or reordered step fails the level.
	const std::pair<uint8_t, std::vector<QuestObjectStep>> levels[] {
		{ 4, { MushroomPatch, StoryBook, Butcher, PoisonedWater, Banner } },
		{ 6, { MushroomPatch, Blind, Blood } },
		{ 9, { SlainHero, MushroomPatch } },
		{ 13, { MushroomPatch, Warlord, BetrayerStand } },
		{ 16, { Seals } },
		{ 22, { MushroomPatch, CryptStoryBooks } },
		{ 24, { MushroomPatch, CryptLeverAndBooks } },
	};
	for (const auto &[number, steps] : levels) {
		test::SampleObjectLevel level(number);
		// One recorder serves all the levels, so the steps of the previous one have to go first.
		quests.steps.clear();
		SetGameRandomSeed(5);
		InitLevelObjects();
		EXPECT_EQ(quests.steps, steps) << "level " << int { number };
		if (number == 16) {
			// On this level the seals are the one request made, and the recorder places nothing
			// for it.
			EXPECT_EQ(ActiveObjectCount, 0);
		}
	}
	// Both services are locals of this test and must not stay installed after it returns.
	SetLevelServices(nullptr);
	SetObjectServices(nullptr);
}

TEST(ObjectPlacementTest, SearchesGiveUpAfterTheirDraws)
{
	test::SampleObjectLevel level(2);
	// No 5 x 5 block is free anywhere: the search gives up after 20,001 draws of x and y.
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			// Reserves every fourth diagonal. Any four neighbouring tiles of a row include one
			// with x + y divisible by 4, so no 5 x 5 block is free although three quarters of the
			// single tiles are.
			if ((x + y) % 4 == 0)
				DungeonFlagMap[x][y] |= TileReserved;
		}
	}
	SetGameRandomSeed(7);
	EXPECT_FALSE(FindRandomFreeArea(2, 2).has_value());
	EXPECT_EQ(GetGameRandomState(), StateAfterDraws(7, 2 * 20001));
	// Placing with room then places nothing more: its count is drawn, then one search fails.
	SetGameRandomSeed(7);
	PlaceRandomObjectsWithRoom(2, 4, OBJ_STAND);
	EXPECT_EQ(ActiveObjectCount, 0);
	EXPECT_EQ(GetGameRandomState(), StateAfterDraws(7, 1 + 2 * 20001));
	// A count of min == max draws nothing for itself.
	SetGameRandomSeed(7);
	PlaceRandomObjectsWithRoom(0, 0, OBJ_STAND);
	EXPECT_EQ(GetGameRandomState(), StateAfterDraws(7, 0));
}

TEST(ObjectPlacementTest, AFullTableRefusesFurtherObjectsAndThePlacementGoesOn)
{
	test::SampleObjectLevel level(10);
	// Fills the table up to three free slots, in rows of 30 tiles from (17, 17).
	for (int i = 0; i < MaxObjects - 3; ++i)
		ASSERT_NE(SpawnObject(OBJ_SKPILE, { 17 + i % 30, 17 + i / 30 }), nullptr);
	// At least five chests are asked for, but three fit.
	PlaceRandomObjects(5, 6, OBJ_CHEST1);
	EXPECT_EQ(ActiveObjectCount, MaxObjects);
	EXPECT_EQ(CountType(OBJ_CHEST1), 3);
	AddBarrels();
	EXPECT_EQ(ActiveObjectCount, MaxObjects);
}

// Replays by hand the draws that AddBarrels should make for a seed, then reseeds and runs it for
// real. An additional or missing draw before the second barrel would shift the values that follow
// and change its position or type.
TEST(ObjectPlacementTest, TheFirstStepOfABarrelChainDrawsNoContinueTest)
{
	test::SampleObjectLevel level(10);
	constexpr Point Steps[] { { -1, -1 }, { 0, -1 }, { 1, -1 }, { -1, 0 }, { 1, 0 }, { -1, 1 }, { 0, 1 }, { 1, 1 } };
	// The draws of a group whose start and first step are free: the group count, x, y, the exploding test,
	// the barrel's own set-up (seed, skeleton chance, item kind), one direction and the second barrel's
	// exploding test; no continue test comes before that direction.
	for (uint32_t seed = 1; seed < 200; ++seed) {
		SetGameRandomSeed(seed);
		// Gives 3 to 7 groups.
		const int groups = 3 + GameRandomBelow(5);
		const Point start { 16 + GameRandomBelow(80), 16 + GameRandomBelow(80) };
		// Seeds with a blocked start or first step are passed over, because the replay covers just
		// the draws of a chain that finds both tiles free.
		if (!IsTileFreeForObject(start))
			continue;
		const bool exploding = GameRandomOneIn(4);
		NextGameRandom();
		// The short circuit matters: the draw below 10 is made for an ordinary barrel and not for
		// an exploding one. Results of 8 and 9 are passed over, as the replay does not follow a
		// barrel that holds a skeleton.
		if (!exploding && GameRandomBelow(10) >= 8)
			continue;
		// Drawn for both kinds of barrel; the value is unused here, but the generator has to
		// advance.
		GameRandomBelow(3);
		const Point step = Steps[GameRandomBelow(8)];
		const Point next { start.x + step.x, start.y + step.y };
		if (!IsTileFreeForObject(next))
			continue;
		// Chained barrels explode one time in five, where the first of a group does so one time in
		// four.
		const bool explodingNext = GameRandomOneIn(5);
		SetGameRandomSeed(seed);
		AddBarrels();
		// Each group has at least one barrel and the first has two, hence groups + 1.
		ASSERT_GE(ActiveObjectCount, groups + 1);
		const DungeonObject &first = Objects[ActiveObjects[0]];
		const DungeonObject &second = Objects[ActiveObjects[1]];
		EXPECT_EQ(first.position, start);
		EXPECT_EQ(first.type, exploding ? OBJ_BARRELEX : OBJ_BARREL);
		EXPECT_EQ(second.position, next);
		EXPECT_EQ(second.type, explodingNext ? OBJ_BARRELEX : OBJ_BARREL);
		// One seed that fits is enough; the loop runs out, and the test fails, if there is none.
		return;
	}
	FAIL() << "no seed starts a chain on free floor";
}

TEST(ObjectPlacementTest, WallTrapsGuardObjectsAndTrappedChestsSkipThem)
{
	test::SampleObjectLevel level(6);
	// Two tiles from the room's wall, so that a walk along x soon meets it.
	const Point chestTile { test::SampleRoomWallX + 2, 50 };
	bool guarded = false;
	for (uint32_t seed = 1; seed < 400 && !guarded; ++seed) {
		ClearObjects();
		// Zeroed along with the table, so that no number from the previous seed's objects is left
		// on a tile.
		std::memset(ObjectMap, 0, sizeof(ObjectMap));
		DungeonObject *chest = SpawnObject(OBJ_CHEST1, chestTile);
		ASSERT_NE(chest, nullptr);
		SetGameRandomSeed(seed);
		AddTraps();
		// Whether a trap appears depends on the seed, so seeds are tried until one guards the
		// chest.
		if (!chest->trapped)
			continue;
		guarded = true;
		ASSERT_EQ(ActiveObjectCount, 2);
		const DungeonObject &trap = Objects[ActiveObjects[1]];
		// The wall the walk met: along x the room wall, along y the level's border.
		if (trap.position.y == chestTile.y) {
			EXPECT_EQ(trap.type, OBJ_TRAPL);
			EXPECT_EQ(trap.position.x, test::SampleRoomWallX);
		} else {
			EXPECT_EQ(trap.type, OBJ_TRAPR);
			EXPECT_EQ(trap.position, (Point { chestTile.x, 15 }));
		}
		// The trap remembers the tile of the object it guards.
		EXPECT_EQ(trap.param1, chestTile.x);
		EXPECT_EQ(trap.param2, chestTile.y);
		// Conversion is random, so a single seed that leaves the chest alone would prove little;
		// 99 are tried on the guarded chest.
		for (uint32_t again = 1; again < 100; ++again) {
			SetGameRandomSeed(again);
			AddTrappedChests();
			EXPECT_EQ(chest->type, OBJ_CHEST1);
		}
	}
	EXPECT_TRUE(guarded);
}

TEST(ObjectPlacementTest, TrappedChestKindsFollowTheLevelTypeAndTheExpansion)
{
	AshmournActive = true;
	// The second number is an exclusive limit on the trap kind in param4: 0 to 1 on level 6, and 0
	// to 5 on level 10 with the expansion active.
	for (const auto &[number, below] : { std::pair { 6, 2 }, std::pair { 10, 6 } }) {
		test::SampleObjectLevel level(static_cast<uint8_t>(number));
		int converted = 0;
		int highest = 0;
		for (uint32_t seed = 1; seed < 300; ++seed) {
			ClearObjects();
			std::memset(ObjectMap, 0, sizeof(ObjectMap));
			DungeonObject *chest = SpawnObject(OBJ_CHEST2, { 30, 50 });
			SetGameRandomSeed(seed);
			AddTrappedChests();
			if (chest->type == OBJ_CHEST2)
				continue;
			EXPECT_EQ(chest->type, OBJ_TCHEST2);
			EXPECT_TRUE(chest->trapped);
			converted++;
			highest = std::max(highest, chest->param4);
		}
		// Enough conversions are required for the highest kind seen to mean something; with none,
		// it would stay 0 and pass the limit below.
		EXPECT_GT(converted, 10) << number;
		EXPECT_LT(highest, below) << number;
		if (below == 6) {
			EXPECT_GE(highest, 3) << "the expansion's trap kinds";
		}
	}
	// The flag is global, and later tests expect it to be off.
	AshmournActive = false;
}

TEST(ObjectPlacementTest, SurvivorsLevelsKeepOnlyTheirDoors)
{
	SurvivorsRun survivors;
	SetSurvivorsServices(&survivors);
	{
		test::SampleObjectLevel level(6);
		SetGameRandomSeed(11);
		InitLevelObjects();
		for (const int type : TypesPlaced())
			EXPECT_TRUE(type == OBJ_L2LDOOR || type == OBJ_L2RDOOR || type == OBJ_TORCHL || type == OBJ_TORCHR || type == OBJ_TORCHL2
			    || type == OBJ_TORCHR2)
			    << type;
		// Torches may be there as well, but the left door has to be kept.
		EXPECT_EQ(CountType(OBJ_L2LDOOR), 1);
	}
	{
		test::SampleObjectLevel level(22);
		InitLevelObjects();
		// In the ordinary mode the same level gets doors, sarcophagi, urns and chests; here it
		// stays empty.
		EXPECT_EQ(ActiveObjectCount, 0);
	}
	SetSurvivorsServices(nullptr);
}

} // namespace
} // namespace morvellian
