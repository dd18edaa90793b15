// The Survivors sectors on the sample monster world turned into a rolling window: the legacy switch, the
// rows of the travel decision, legacy travel, the missile kinds the map allows, and the off-window world:
// monsters dropped or parked, the guardian's pursuit, parked missiles, items, features, chests and souls.
#include "survivors_hunt/survivors_sectors.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/objects/object_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "hud/player_messages.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_data.hpp"
#include "monsters/monster_population.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/coop_channel.hpp"
#include "survivors_hunt/coop_protocol.hpp"
#include "utils/endian.hpp"
#include "world/object_data.hpp"
#include "world_snapshot/world_capture.hpp"
#include "world_snapshot/world_snapshot.hpp"

namespace morvellian {
namespace {

// Turns a plain walled hall into the rolling sector map and checks what happens as its
// 112-tile-class window is moved in steps of 32. Most tests build the map, place the hero near a
// row that triggers a shift, run one sector pass and compare window tiles with the origin; others
// call the shift directly. What leaves the window is dropped or parked in the sector state and
// comes back when the origin does. Legacy tests set an environment variable before building and
// use party travel instead. The cooperative fixture adds a second hunter and the exchange between
// authority and client.
constexpr uint32_t LevelSeed = 4242;
constexpr uint16_t WallPiece = 1;

/// A walled hall of three floor pieces (10, 11 and 12) in the generated level's area.
void BuildHall()
{
	std::memset(PieceFlags, 0, sizeof(PieceFlags));
	PieceFlags[WallPiece] = PieceSolid | PieceBlocksMissiles;
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			const bool inside = x > 16 && x < 95 && y > 16 && y < 95;
			PieceMap[x][y] = inside ? static_cast<uint16_t>(10 + (x / 2 + y / 3) % 3) : WallPiece;
		}
	}
}

class SurvivorsSectorsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		unsetenv("SKARVENDEL_LEGACY_SURVIVORS_SECTORS");
		ResetSurvivorsProfileState();
		test::InstallSampleObjectTable();
		ClearObjects();
		std::memset(ObjectMap, 0, sizeof(ObjectMap));
		ClearFloorItems();
		Missiles.clear();
		InitLevelMonsters();
		AddMonsterType(MT_GOLEM, PlacementSpecial);
		ASSERT_TRUE(AddMonsterType(test::SampleMonster::Walker, PlacementScatter).has_value());
		ReserveGolemRecords();
		CurrentGameData = GameData {};
		CurrentGameData.gameSeed = { 11, 22, 0, 0 };
		LevelSeeds.seeds[CurrentLevel] = LevelSeed;
		BuildHall();
		ClearPlayerMessages();
		InstallSurvivorsRun();
		SetSurvivorsMode(true);
		run.tickRate = 20;
		run.hunters[0].inRun = true;
	}
	void TearDown() override
	{
		unsetenv("SKARVENDEL_LEGACY_SURVIVORS_SECTORS");
		SetSurvivorsMode(false);
		SetSurvivorsServices(nullptr);
		SetSurvivorsRunServices(nullptr);
		ResetSurvivorsProfileState();
		ClearObjects();
		std::memset(ObjectMap, 0, sizeof(ObjectMap));
		ObjectDataTable.clear();
		ClearFloorItems();
		Missiles.clear();
	}

	Player &Hero() { return *LocalPlayer(); }

	/// Puts the hero on a tile (all of its position) and onto the player map.
	void PlaceHero(int x, int y)
	{
		RemovePlayerFromMap(Hero());
		Hero().position = {};
		Hero().position.tile = Hero().position.future = Hero().position.old = { static_cast<uint8_t>(x), static_cast<uint8_t>(y) };
		SetPlayerMapCell(Hero(), { x, y }, false);
	}

	void Tick() { ProcessSurvivorsSector(run.souls, run.actBoss, run.soulReaper); }

	Monster &Spawn(Point tile)
	{
		Monster *monster = SpawnMonster(tile, 0, 1, true);
		EXPECT_NE(monster, nullptr);
		return *monster;
	}

	static int CountMessages(const std::string &text)
	{
		return static_cast<int>(std::count_if(PlayerMessages.begin(), PlayerMessages.end(), [&](const PlayerMessageEntry &entry) { return entry.text == text; }));
	}

	static int ObjectsAt(Point tile)
	{
		int count = 0;
		ForEachLiveObject([&](const DungeonObject &object) { count += object.position == tile ? 1 : 0; });
		return count;
	}

	test::ScratchPrefPath prefPath;
	test::SampleMonsterWorld world { 2 };
	SurvivorsRun &run = GetSurvivorsRun();
	SurvivorsSectorState &sectors = GetSurvivorsSectors();
};

TEST_F(SurvivorsSectorsTest, OnlyTheLegacyValueOneKeepsTheLevelAsGenerated)
{
	struct Case {
		const char *value;
		bool rolling;
	};
	for (const Case &c : { Case { nullptr, true }, Case { "1", false }, Case { "true", true }, Case { "01", true }, Case { "0", true }, Case { "", true } }) {
		if (c.value == nullptr)
			unsetenv("SKARVENDEL_LEGACY_SURVIVORS_SECTORS");
		else
			setenv("SKARVENDEL_LEGACY_SURVIVORS_SECTORS", c.value, 1);
		BuildHall();
		run.travelRequested = false;
		BuildSurvivorsSectorMap();
		const char *name = c.value == nullptr ? "(unset)" : c.value;
		EXPECT_EQ(IsRollingSectorsEnabled(), c.rolling) << name;
		EXPECT_EQ(sectors.built, c.rolling) << name;
		EXPECT_EQ(HasSurvivorsSectorMap(), c.rolling) << name;
		EXPECT_EQ(GetSurvivorsServices().UsesSurvivorsSectorLayout(), c.rolling) << name;
		EXPECT_TRUE(RequestPartyTravel()) << name;
		EXPECT_EQ(run.travelRequested, !c.rolling) << name;
		if (c.rolling) {
			// The generated walls are gone: the floor is made only of the level's walkable blocks.
			EXPECT_GE(PieceMap[0][0], 10) << name;
			EXPECT_FALSE(IsTileSolid({ 0, 0 })) << name;
		} else {
			EXPECT_TRUE(IsTileSolid({ 0, 0 })) << name;
		}
	}
}

TEST_F(SurvivorsSectorsTest, TheWindowMovesWhenTheHeroCrossesTheRowsAtFortyAndSeventyThree)
{
	struct Case {
		int from, to;
		int64_t originX;
		int heroX;
	};
	for (const Case &c : { Case { 40, 39, -32, 71 }, Case { 72, 73, 32, 41 }, Case { 40, 40, 0, 40 }, Case { 41, 40, 0, 40 }, Case { 56, 57, 0, 57 },
	         Case { 71, 72, 0, 72 } }) {
		BuildHall();
		BuildSurvivorsSectorMap();
		ASSERT_TRUE(sectors.built);
		PlaceHero(c.from, 56);
		Tick();
		ASSERT_EQ(sectors.tiling.originX, 0);
		PlaceHero(c.to, 56);
		Tick();
		EXPECT_EQ(sectors.tiling.originX, c.originX) << c.from << " -> " << c.to;
		EXPECT_EQ(sectors.tiling.originY, 0);
		EXPECT_EQ(Hero().position.tile.x, c.heroX) << c.from << " -> " << c.to;
		EXPECT_EQ(SurvivorsSectorOffsetX(), c.originX);
		EXPECT_EQ(GetSurvivorsServices().SectorMap().x, c.originX);
		EXPECT_EQ(sectors.mapId, c.originX == 0 ? 0 : 1);
		EXPECT_EQ(PlayerMap[c.heroX][56], 1) << "the player map scrolled with the hero";
	}
	// The piece map shows the same world as a fresh fill at the new origin.
	auto fresh = std::make_unique<SurvivorsTileGrid>();
	FillSurvivorsTiles(sectors.tiling, *fresh);
	EXPECT_EQ(std::memcmp(fresh->data(), PieceMap, sizeof(PieceMap)), 0);
}

TEST_F(SurvivorsSectorsTest, AFutureOrPreviousTileThatWouldLeaveTheMapBlocksTheShift)
{
	BuildSurvivorsSectorMap();
	for (const auto &[future, last] : std::array<std::array<int, 2>, 3> { { { 85, 0 }, { 39, 90 }, { 39, 0 } } }) {
		PlaceHero(39, 56);
		Hero().position.future = { static_cast<uint8_t>(future), 56 };
		if (last != 0)
			Hero().position.last = { static_cast<uint8_t>(last), 56 };
		Tick();
		const bool shifted = future == 39 && last == 0;
		EXPECT_EQ(sectors.tiling.originX, shifted ? -32 : 0) << future << "," << last;
	}
}

TEST_F(SurvivorsSectorsTest, MissileKindsOfTheLastClassAreRefusedOnlyWithTheMap)
{
	EXPECT_TRUE(IsMissileKindAllowed(10));
	EXPECT_TRUE(GetSurvivorsServices().IsMissileAllowed(10));
	BuildSurvivorsSectorMap();
	ASSERT_TRUE(sectors.built);
	EXPECT_FALSE(IsMissileKindAllowed(10));
	EXPECT_FALSE(GetSurvivorsServices().IsMissileAllowed(10));
	EXPECT_TRUE(IsMissileKindAllowed(13));
	EXPECT_TRUE(IsMissileKindAllowed(0));
}

TEST_F(SurvivorsSectorsTest, LegacyTravelStepsWestAndArrivesOnTheEastSide)
{
	setenv("SKARVENDEL_LEGACY_SURVIVORS_SECTORS", "1", 1);
	BuildSurvivorsSectorMap();
	ASSERT_FALSE(sectors.built);
	EXPECT_EQ(MixSectorLevelSeed(777), 777U) << "sector (0, 0) keeps the level's seed";
	PlaceHero(40, 50);
	run.arrivalTick = 100;
	run.runTick = 100 + 59;
	ASSERT_TRUE(RequestPartyTravel());
	EXPECT_FALSE(TryPartyTravel());
	EXPECT_EQ(CountMessages("Cannot travel yet. Defeat the guardian or wait after arriving."), 1);
	EXPECT_FALSE(run.travelRequested);

	run.runTick = 100 + 60;
	ASSERT_TRUE(RequestPartyTravel());
	EXPECT_TRUE(TryPartyTravel());
	EXPECT_EQ(run.sectorX, -1);
	EXPECT_EQ(run.sectorY, 0);
	EXPECT_EQ(run.lastStepX, -1);
	EXPECT_TRUE(run.travelPending);
	EXPECT_TRUE(run.sectorArrivalPending);
	EXPECT_EQ(run.levelSequence, 1U);
	EXPECT_NE(MixSectorLevelSeed(777), 777U);
	const Point arrival = PickSectorArrivalTile({ 56, 56 }, 777);
	EXPECT_GT(arrival.x, 56) << "the party came from the east";
	EXPECT_EQ(arrival.y, 56);
	EXPECT_FALSE(RequestPartyTravel()) << "a travel is pending";

	SetSurvivorsMode(false);
	run.sectorX = -1;
	EXPECT_EQ(MixSectorLevelSeed(777), 777U) << "no run";
}

TEST(SectorArrivalCellTest, ThePartyArrivesOnTheSideItCameFrom)
{
	// Rows 18..22 open from column 5 (row 20 from 7) to column 30 (row 19 to 28).
	bool mask[40][40] {};
	for (int b = 18; b <= 22; ++b) {
		for (int a = b == 20 ? 7 : 5; a <= (b == 19 ? 28 : 30); ++a)
			mask[a][b] = true;
	}
	struct Case {
		const char *name;
		int32_t stepX, stepY;
		Point cell;
	};
	const Case cases[] = {
		{ "no step: the middle", 0, 0, { 20, 20 } },
		{ "a step north: near the south edge", 0, -1, { 20, 32 } },
		{ "a step south: near the north edge", 0, 1, { 20, 7 } },
		{ "a step west: inside the nearest east end of the rows", -1, 0, { 25, 20 } },
		{ "a step east: inside the farthest west start of the rows", 1, 5, { 10, 20 } },
	};
	for (const Case &c : cases)
		EXPECT_EQ(FindSectorArrivalCell(mask, c.stepX, c.stepY), c.cell) << c.name;
}

TEST_F(SurvivorsSectorsTest, ALegacyHunterAwayFromEveryEdgeIsToldToMove)
{
	setenv("SKARVENDEL_LEGACY_SURVIVORS_SECTORS", "1", 1);
	BuildSurvivorsSectorMap();
	PlaceHero(56, 56);
	run.runTick = 1000;
	ASSERT_TRUE(RequestPartyTravel());
	EXPECT_FALSE(TryPartyTravel());
	EXPECT_EQ(CountMessages("Move near an edge to travel."), 1);
	EXPECT_EQ(run.sectorX, 0);
}

TEST_F(SurvivorsSectorsTest, AnOffWindowMonsterIsDroppedUnlessItsMissileStillFlies)
{
	BuildSurvivorsSectorMap();
	PlaceHero(40, 56);
	Monster &alone = Spawn({ 90, 56 });
	Monster &shooter = Spawn({ 95, 60 });
	const auto aloneIndex = static_cast<int>(MonsterIndexOf(alone));
	const auto shooterIndex = static_cast<int>(MonsterIndexOf(shooter));
	Missile arrow;
	arrow.missileId = MissileID::Arrow;
	arrow.targetKind = TargetKind::Players;
	arrow.source = shooterIndex;
	arrow.range = 40;
	arrow.position.tile = arrow.position.start = arrow.position.renderTile = { 60, 56 };
	Missiles.push_back(arrow);

	PlaceHero(39, 56);
	Tick();
	ASSERT_EQ(sectors.tiling.originX, -32);
	const auto isActive = [](int index) { return std::find(ActiveMonsters.begin(), ActiveMonsters.begin() + ActiveMonsterCount, static_cast<uint32_t>(index)) != ActiveMonsters.begin() + ActiveMonsterCount; };
	EXPECT_FALSE(isActive(aloneIndex)) << "no missile of its own: dropped";
	EXPECT_TRUE(isActive(shooterIndex));
	EXPECT_TRUE(IsMonsterMarkedForSector(shooterIndex));
	EXPECT_TRUE(GetSurvivorsServices().IsMonsterMarkedForSector(shooterIndex));
	ASSERT_EQ(Missiles.size(), 1U);
	EXPECT_EQ(Missiles.front().position.tile.x, 92) << "the arrow fits and moves with the window";

	Missiles.clear();
	UpdateParkedMonsters(run.actBoss, run.soulReaper);
	EXPECT_FALSE(IsMonsterMarkedForSector(shooterIndex)) << "gone at the first pass without references";
	DeleteMonsterList();
	EXPECT_FALSE(isActive(shooterIndex));
}

TEST_F(SurvivorsSectorsTest, AShiftMovesMonstersTheirEnemyTileAndAScavengersCorpse)
{
	BuildSurvivorsSectorMap();
	PlaceHero(40, 56);
	Monster &near = Spawn({ 50, 60 });
	near.enemyTile = { 45, 58 };
	near.ai = static_cast<uint8_t>(MonsterAiId::Scavenger);
	near.goalData1 = 48 + 1;
	near.goalData2 = 61 + 1;
	Monster &far = Spawn({ 70, 20 });
	far.enemyTile = { 100, 20 };
	far.ai = static_cast<uint8_t>(MonsterAiId::Scavenger);
	far.goalData1 = 85 + 1;
	far.goalData2 = 20 + 1;
	PlaceHero(39, 56);
	Tick();
	ASSERT_EQ(sectors.tiling.originX, -32);
	EXPECT_EQ(near.position.tile.x, 82);
	EXPECT_EQ(near.enemyTile.x, 77);
	EXPECT_EQ(near.goalData1, 48 + 32 + 1);
	EXPECT_EQ(near.goalData2, 61 + 1);
	EXPECT_EQ(MonsterMap[82][60], static_cast<int>(MonsterIndexOf(near)) + 1);
	EXPECT_EQ(far.position.tile.x, 102);
	EXPECT_EQ(far.enemyTile, Hero().position.future) << "an enemy tile off the window becomes the hero's";
	EXPECT_EQ(far.goalData1, 0) << "a corpse off the window is forgotten";
	EXPECT_EQ(far.goalData2, 0);
}

TEST_F(SurvivorsSectorsTest, AParkedGuardianStepsTowardTheHeroEveryFifthPass)
{
	BuildSurvivorsSectorMap();
	PlaceHero(40, 56);
	Monster &guardian = Spawn({ 100, 70 });
	const auto index = static_cast<int32_t>(MonsterIndexOf(guardian));
	run.actBoss = index;
	PlaceHero(39, 56);
	Tick();
	ASSERT_TRUE(IsMonsterMarkedForSector(index));
	ParkedMonster &entry = sectors.parkedMonsters[static_cast<size_t>(index)];
	// Far away, so that it cannot walk back in during the passes.
	entry.originX += 1000;
	entry.originY -= 1000;
	const int64_t startX = entry.originX;
	const int64_t startY = entry.originY;
	sectors.passes = 0;
	for (int pass = 1; pass <= 10; ++pass) {
		UpdateParkedMonsters(run.actBoss, run.soulReaper);
		const int64_t steps = pass / 5;
		EXPECT_EQ(entry.originX, startX - steps) << pass;
		EXPECT_EQ(entry.originY, startY + steps) << pass;
	}
	EXPECT_TRUE(entry.inUse);
	// Back within reach it returns to the window at its moved tile.
	entry.originX = sectors.tiling.originX;
	entry.originY = sectors.tiling.originY;
	entry.position.tile = entry.position.future = { 80, 70 };
	entry.position.old = {};
	UpdateParkedMonsters(run.actBoss, run.soulReaper);
	EXPECT_FALSE(IsMonsterMarkedForSector(index));
	EXPECT_EQ(guardian.position.tile.x, 80);
	EXPECT_EQ(guardian.finished, 0);
	EXPECT_EQ(MonsterMap[80][70], index + 1);
}

TEST_F(SurvivorsSectorsTest, ParkedMissilesOfTheWaitingKindsNeverTimeOut)
{
	BuildSurvivorsSectorMap();
	for (const int kind : { 0, 88, 89, 91, 93, 94 }) {
		ParkedMissile parked;
		parked.missile.missileId = static_cast<MissileID>(kind);
		parked.missile.range = 2;
		sectors.parkedMissiles.push_back(parked);
	}
	for (int i = 0; i < 5; ++i)
		CountDownParkedMissiles();
	std::vector<int> left;
	for (const ParkedMissile &parked : sectors.parkedMissiles)
		left.push_back(static_cast<int>(parked.missile.missileId));
	EXPECT_EQ(left, (std::vector<int> { 89, 91, 93 }));
}

TEST_F(SurvivorsSectorsTest, AFloorItemPushedOffTheWindowReturnsWhenTheWindowComesBack)
{
	BuildSurvivorsSectorMap();
	Item item;
	item.type = ItemType::Misc;
	item.seed = 9876;
	PlaceItemOnGround(item, { 5, 50 });
	ASSERT_TRUE(ShiftSurvivorsWindow(32, 0, run.souls, -1, -1));
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, 0);
	ASSERT_EQ(sectors.parkedItems.size(), 1U);
	EXPECT_EQ(sectors.parkedItems[0].x, 5);
	EXPECT_EQ(sectors.parkedItems[0].y, 50);
	ASSERT_TRUE(ShiftSurvivorsWindow(-32, 0, run.souls, -1, -1));
	EXPECT_TRUE(sectors.parkedItems.empty());
	ASSERT_EQ(FloorItems.ActiveFloorItemCount, 1);
	const int slot = FloorItemSlotAt({ 5, 50 });
	ASSERT_GE(slot, 0);
	EXPECT_EQ(FloorItems.FloorItemSlots[static_cast<size_t>(slot)].seed, 9876U);
}

TEST_F(SurvivorsSectorsTest, FeaturesWaitForTheInnerWindowAndForHuntersToStandAway)
{
	BuildSurvivorsSectorMap();
	ClearObjects();
	std::memset(ObjectMap, 0, sizeof(ObjectMap));
	PlaceHero(56, 56);
	struct Case {
		int x, y;
		int result;
	};
	for (const Case &c : { Case { 3, 30, 1 }, Case { 108, 30, 1 }, Case { 30, 3, 1 }, Case { 60, 60, 2 }, Case { 62, 50, 2 }, Case { 63, 50, 0 },
	         Case { 4, 60, 0 }, Case { 107, 90, 0 } }) {
		const SurvivorsSectorFeature feature { c.x, c.y, 3, 0 };
		const uint32_t random = GetGameRandomState();
		EXPECT_EQ(TrySpawnSectorFeature(feature), c.result) << c.x << "," << c.y;
		EXPECT_EQ(GetGameRandomState(), random) << "a feature spawn leaves the game's random state as it found it";
		EXPECT_EQ(ObjectsAt({ c.x, c.y }), c.result == 0 ? 1 : 0) << c.x << "," << c.y;
	}
	// After a shift by -32 the feature at window x 3 lies at 35, inside.
	const SurvivorsSectorFeature edge { 3, 30, 3, 0 };
	ASSERT_TRUE(ShiftSurvivorsWindow(-32, 0, run.souls, -1, -1));
	// The full refresh after the shift filled the window with the seed's features up to the cap.
	EXPECT_EQ(ActiveObjectCount, 121);
	ClearObjects();
	std::memset(ObjectMap, 0, sizeof(ObjectMap));
	EXPECT_EQ(TrySpawnSectorFeature(edge), 0);
	EXPECT_EQ(ObjectsAt({ 35, 30 }), 1);
}

TEST_F(SurvivorsSectorsTest, NoFeatureIsPlacedWhile121ObjectsStand)
{
	BuildSurvivorsSectorMap();
	ClearObjects();
	std::memset(ObjectMap, 0, sizeof(ObjectMap));
	PlaceHero(100, 100);
	for (int i = 0; ActiveObjectCount < 121; ++i)
		ASSERT_NE(SpawnObject(OBJ_CANDLE2, { 10 + 3 * (i % 20), 10 + 3 * (i / 20) }), nullptr);
	const SurvivorsSectorFeature feature { 80, 40, 3, 0 };
	EXPECT_EQ(TrySpawnSectorFeature(feature), 2);
	DeleteObject(ActiveObjects[0], 0);
	EXPECT_EQ(TrySpawnSectorFeature(feature), 0);
}

TEST_F(SurvivorsSectorsTest, AnOpenedChestComesBackOpenedAndNoFreshOneIsPlaced)
{
	BuildSurvivorsSectorMap();
	PlaceHero(40, 56);
	// The generator's chests stand where the seed puts them; a chest of our own shows the same rule.
	ClearObjects();
	std::memset(ObjectMap, 0, sizeof(ObjectMap));
	const SurvivorsSectorFeature chest { 90, 30, 0, 0 };
	ASSERT_EQ(TrySpawnSectorFeature(chest), 0);
	DungeonObject *placed = FindObjectAtTile({ 90, 30 }, false);
	ASSERT_NE(placed, nullptr);
	placed->selectionRegion = 0;
	placed->frame = 2;
	placed->param1 = 1234;

	PlaceHero(39, 56);
	Tick();
	ASSERT_EQ(sectors.tiling.originX, -32);
	ASSERT_EQ(sectors.parkedObjects.size(), 1U);
	EXPECT_EQ(sectors.parkedObjects[0].object.param1, 1234);
	EXPECT_TRUE(sectors.takenFeatures.contains({ 90, 30 }));
	EXPECT_EQ(TrySpawnSectorFeature({ 90, 30, 0, 0 }), 1) << "outside the window";

	PlaceHero(73, 56);
	Tick();
	ASSERT_EQ(sectors.tiling.originX, 0);
	EXPECT_FALSE(sectors.takenFeatures.contains({ 90, 30 }));
	ASSERT_EQ(ObjectsAt({ 90, 30 }), 1);
	const DungeonObject *back = FindObjectAtTile({ 90, 30 }, false);
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->type, OBJ_CHEST1);
	EXPECT_EQ(back->frame, 2U);
	EXPECT_EQ(back->param1, 1234);
	EXPECT_EQ(TrySpawnSectorFeature(chest), 1);
	EXPECT_EQ(ObjectsAt({ 90, 30 }), 1);
}

TEST_F(SurvivorsSectorsTest, ParkedSoulsAreTakenAsOneSum)
{
	BuildSurvivorsSectorMap();
	for (const int32_t value : { 2, 20, 60 })
		run.souls.push_back({ 100, 40, value });
	run.souls.push_back({ 50, 40, 5 });
	ASSERT_TRUE(ShiftSurvivorsWindow(-32, 0, run.souls, -1, -1));
	ASSERT_EQ(run.souls.size(), 1U);
	EXPECT_EQ(run.souls[0].x, 82);
	EXPECT_EQ(sectors.parkedSouls.size(), 3U);
	EXPECT_EQ(TakeParkedSouls(), 82U);
	EXPECT_TRUE(sectors.parkedSouls.empty());
	EXPECT_EQ(TakeParkedSouls(), 0U);
}

TEST_F(SurvivorsSectorsTest, FloorAndParkedItemsAreCarriedToTheNextActsLevel)
{
	BuildSurvivorsSectorMap();
	PlaceHero(56, 56);
	Item item;
	item.type = ItemType::Misc;
	item.seed = 1;
	PlaceItemOnGround(item, { 100, 40 });
	item.seed = 2;
	PlaceItemOnGround(item, { 50, 40 });
	ASSERT_TRUE(ShiftSurvivorsWindow(-32, 0, run.souls, -1, -1));
	ASSERT_EQ(sectors.parkedItems.size(), 1U);
	std::vector<Item> collected;
	CollectSectorItems(collected);
	EXPECT_EQ(collected.size(), 1U);

	PrepareSectorLevelExit();
	EXPECT_TRUE(sectors.carryItems);
	EXPECT_EQ(sectors.carriedItems.size(), 2U);
	ClearFloorItems();
	BuildHall();
	BuildSurvivorsSectorMap();
	ASSERT_TRUE(sectors.built);
	EXPECT_TRUE(sectors.parkedItems.empty()) << "the parked stores of the previous level are gone";
	EXPECT_EQ(sectors.carriedItems.size(), 2U) << "carried items survive the level change";
	Tick();
	EXPECT_FALSE(sectors.carryItems);
	ASSERT_EQ(FloorItems.ActiveFloorItemCount, 2);
	for (int i = 0; i < 2; ++i) {
		const Item &dropped = ActiveFloorItem(i);
		EXPECT_LE(std::max(std::abs(dropped.position.x - 56), std::abs(dropped.position.y - 56)), 2) << "dropped near the hero";
	}
}

TEST_F(SurvivorsSectorsTest, AClientTakesOnlyNewerAuthoritativeOrigins)
{
	EXPECT_TRUE(ApplyAuthoritativeSector(0, 0, 0)) << "no map: only the empty origin";
	EXPECT_FALSE(ApplyAuthoritativeSector(32, 0, 1));
	BuildSurvivorsSectorMap();
	struct Case {
		int64_t x, y, id;
		bool taken;
		int64_t originX;
	};
	for (const Case &c : { Case { 0, 0, 0, true, 0 }, Case { 32, 0, 0, false, 0 }, Case { 32, 0, 1, true, 32 }, Case { 0, 0, 0, false, 32 },
	         Case { 48, 0, 2, false, 32 }, Case { 64, -32, 3, true, 64 } }) {
		EXPECT_EQ(ApplyAuthoritativeSector(c.x, c.y, c.id), c.taken) << c.x << "," << c.y << " id " << c.id;
		EXPECT_EQ(sectors.tiling.originX, c.originX);
	}
	EXPECT_EQ(sectors.mapId, 3);
	EXPECT_EQ(SurvivorsSectorOffsetY(), -32);
}

/// A host-authoritative cooperative game of two hunters on the level, this game the authority.
class SurvivorsCoopSectorsTest : public SurvivorsSectorsTest {
protected:
	void SetUp() override
	{
		SurvivorsSectorsTest::SetUp();
		ResetPlayerTable(2);
		for (Player &player : PlayerTable) {
			player._pActive = true;
			player.plrlevel = CurrentLevel;
			player._pHitPoints = player._pMaxHP = 100 * 64;
		}
		std::strcpy(PlayerTable[0]._pName, "Host");
		SetLocalPlayer(&PlayerTable[0]);
		ClearPlayerMap();
		MultiplayerFlag = true;
		AsyncMode.enabled = true;
		CurrentGameData.syncMode = HostAuthoritativeSyncMode;
		ASSERT_TRUE(IsAsyncNetActive());
		ASSERT_TRUE(IsWorldAuthority());
		// The teammate was admitted with session-only gear; the host's gear is registered by the gate.
		run.hunters[1].registered = true;
		BuildSurvivorsSectorMap();
		ASSERT_TRUE(sectors.built);
	}
	void TearDown() override
	{
		MultiplayerFlag = false;
		AsyncMode.enabled = false;
		SurvivorsSectorsTest::TearDown();
	}
	// The host's gear identity and ledger are written here.
	test::ScratchPrefPath prefPath;

	void Place(Player &player, int x, int y)
	{
		RemovePlayerFromMap(player);
		player.position = {};
		player.position.tile = player.position.future = { static_cast<uint8_t>(x), static_cast<uint8_t>(y) };
		SetPlayerMapCell(player, { x, y }, false);
	}
};

TEST_F(SurvivorsCoopSectorsTest, HuntersFarApartAreToldToRegroupEveryHundredPasses)
{
	Place(PlayerTable[0], 10, 56);
	Place(PlayerTable[1], 100, 56);
	for (int pass = 0; pass < 250; ++pass)
		Tick();
	EXPECT_EQ(sectors.tiling.originX, 0);
	EXPECT_EQ(CountMessages("Hunters are too far apart to travel farther. Regroup to continue."), 2);
}

TEST_F(SurvivorsCoopSectorsTest, AFallenHunterPushedOffTheWindowComesBackToItsTileOrBesideALivingOne)
{
	Player &fallen = PlayerTable[1];
	for (const bool revived : { false, true }) {
		Place(PlayerTable[0], 40, 56);
		Place(fallen, 90, 40);
		fallen._pHitPoints = 0;
		Tick();
		Place(PlayerTable[0], 39, 56);
		Tick();
		ASSERT_EQ(sectors.tiling.originX, -32) << revived;
		EXPECT_TRUE(sectors.parkedHunters[1].inUse);
		EXPECT_EQ(PlayerMap[90][40], 0);
		if (revived) {
			fallen._pHitPoints = 50 * 64;
			Tick();
			EXPECT_FALSE(sectors.parkedHunters[1].inUse);
			const Point tile { fallen.position.tile.x, fallen.position.tile.y };
			EXPECT_LE(std::max(std::abs(tile.x - 71), std::abs(tile.y - 56)), 1) << "beside the living hunter";
			EXPECT_EQ(PlayerMap[tile.x][tile.y], 2);
			break;
		}
		Place(PlayerTable[0], 73, 56);
		Tick();
		ASSERT_EQ(sectors.tiling.originX, 0);
		Tick();
		EXPECT_FALSE(sectors.parkedHunters[1].inUse);
		EXPECT_EQ(fallen.position.tile.x, 90);
		EXPECT_EQ(fallen.position.tile.y, 40);
		EXPECT_EQ(PlayerMap[90][40], 2);
		ResetSurvivorsSectors();
		BuildSurvivorsSectorMap();
	}
}

TEST_F(SurvivorsCoopSectorsTest, AWindowShiftMakesTheNextWorldGoOutAnew)
{
	AsyncNetEngine &engine = AsyncEngine();
	engine.Reset(0, 77);
	engine.SetPeerConnected(1, true);
	const auto tick = [&engine] { engine.ApplyQueuedCommands([](uint8_t, const async::Command &, uint32_t) {}); };
	std::vector<uint32_t> sequences;
	const AsyncSendFn send = [&sequences](uint8_t, std::span<const uint8_t> bytes) { sequences.push_back(ReadLE32(bytes.data() + 12)); };
	tick();
	engine.SendStates(std::vector<uint8_t>(40, 1), send);
	tick();
	engine.SendStates(std::vector<uint8_t>(40, 2), send);
	ASSERT_EQ(sequences, (std::vector<uint32_t> { 1, 1 })) << "unacknowledged, the first world is sent again";
	AsyncSession().broadcastYet = true;

	ASSERT_TRUE(ShiftSurvivorsWindow(-32, 0, run.souls, -1, -1));
	EXPECT_FALSE(AsyncSession().broadcastYet) << "the next world step sends at once";
	engine.SendStates(std::vector<uint8_t>(40, 3), send);
	EXPECT_EQ(sequences.back(), 2U) << "the world after the shift";
	engine.Reset(0, 0);
}

TEST_F(SurvivorsCoopSectorsTest, AClientTakesTheAuthoritysWindowFromItsWorldAndThenTheSoulsNamingIt)
{
	// The authority's window moves once: origin (-32, 0), map id 1, and its world says so.
	Place(PlayerTable[0], 40, 56);
	Place(PlayerTable[1], 41, 56);
	Tick();
	Place(PlayerTable[0], 38, 56);
	Place(PlayerTable[1], 39, 56);
	Tick();
	ASSERT_EQ(sectors.mapId, 1);
	const test::HeroTables tables;
	const std::vector<uint8_t> world = EncodeWorldSnapshot();
	const std::optional<WorldSnapshot> sent = ReadWorldSnapshot(*DecompressWorldSnapshot(world));
	ASSERT_TRUE(sent);
	EXPECT_TRUE(sent->hasSectorMap);
	EXPECT_EQ(sent->sectorGeneration, 1u);
	EXPECT_EQ(sent->sectorX, -32);
	EXPECT_EQ(sent->sectorY, 0);

	// The joiner's process, its window where its level was built.
	ResetSurvivorsSectors();
	BuildSurvivorsSectorMap();
	MyPlayerId = 1;
	const LocalSlotQuery previous = SetLocalSlotQuery([] { return uint8_t { 1 }; });
	SetLocalPlayer(&PlayerTable[1]);
	ASSERT_FALSE(IsWorldAuthority());
	run.hunters[1].inRun = true;
	const std::vector<SoulDrop> held { { 10, 10, 5 } };
	run.souls = held;
	const std::vector<uint8_t> souls = EncodeCoopSouls({ 1, static_cast<uint8_t>(run.act), 1, { { 20, 21, 7 } } });
	HandleCoopChannelMessage(0, souls);
	EXPECT_EQ(run.souls.size(), 1U) << "the souls of the authority's next window are not the client's yet";

	SurvivorsServices &services = GetSurvivorsServices();
	EXPECT_FALSE(services.ApplyAuthoritativeSector(48, 0, 1)) << "an origin off the grid";
	EXPECT_EQ(run.souls.size(), 1U);
	ASSERT_TRUE(services.ApplyAuthoritativeSector(sent->sectorX, sent->sectorY, static_cast<int64_t>(sent->sectorGeneration)));
	EXPECT_EQ(SurvivorsSectorOffsetX(), -32);
	EXPECT_EQ(services.SectorMapId(), 1);
	EXPECT_TRUE(run.souls.empty()) << "the souls of the window before the shift are dropped";
	HandleCoopChannelMessage(0, souls);
	ASSERT_EQ(run.souls.size(), 1U);
	EXPECT_EQ(run.souls[0].x, 20);
	EXPECT_EQ(run.souls[0].value, 7);
	ASSERT_TRUE(services.ApplyAuthoritativeSector(-32, 0, 1)) << "the same window again";
	EXPECT_EQ(run.souls.size(), 1U) << "keeps the souls";

	SetLocalPlayer(&PlayerTable[0]);
	SetLocalSlotQuery(previous);
	MyPlayerId = 0;
}

TEST_F(SurvivorsCoopSectorsTest, LegacyHuntersAtDifferentEdgesAreToldToGather)
{
	setenv("SKARVENDEL_LEGACY_SURVIVORS_SECTORS", "1", 1);
	BuildSurvivorsSectorMap();
	ASSERT_FALSE(sectors.built);
	run.hunters[1].inRun = true;
	run.runTick = 1000;
	Place(PlayerTable[0], 40, 50);
	Place(PlayerTable[1], 80, 50);
	ASSERT_TRUE(RequestPartyTravel());
	EXPECT_FALSE(TryPartyTravel());
	EXPECT_EQ(CountMessages("Gather all living hunters at the same edge to travel."), 1);
	Place(PlayerTable[1], 42, 60);
	ASSERT_TRUE(RequestPartyTravel());
	EXPECT_TRUE(TryPartyTravel());
	EXPECT_EQ(run.sectorX, -1);
}

} // namespace
} // namespace morvellian
