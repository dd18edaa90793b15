// The object table: slots handed out and taken back, the object map with the other tiles of large
// objects, the set-up of the kinds whose fields the later object code reads, and the tile questions that
// objects answer.
#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/objects/object_world.hpp"
#include "game/world_bridges.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "levels/level_services.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_services.hpp"
#include "monsters/tile_tests.hpp"
#include "objects/object.hpp"
#include "survivors/survivors_services.hpp"
#include "world/object_data.hpp"
#include "world/text_ids.hpp"

namespace morvellian {
namespace {

class ObjectTableTest : public ::testing::Test {
protected:
	void SetUp() override { InstallWorldBridges(); }
	void TearDown() override
	{
		SetLevelServices(nullptr);
		SetMonsterServices(nullptr);
	}
	test::SampleObjectLevel level { 2 };
};

TEST_F(ObjectTableTest, TheSlotAfterTheLastFailsAndAFreedSlotIsReused)
{
	DungeonObject *door = SpawnObject(OBJ_L2LDOOR, { 20, 20 });
	ASSERT_NE(door, nullptr);
	for (int i = 1; i < MaxObjects; ++i)
		ASSERT_NE(SpawnObject(OBJ_LEVER, { 20 + i % 60, 20 + i / 60 }), nullptr) << i;
	EXPECT_EQ(ActiveObjectCount, MaxObjects);
	EXPECT_EQ(SpawnObject(OBJ_LEVER, { 30, 60 }), nullptr);
	EXPECT_EQ(ObjectMap[30][60], 0);

	// The door is the first live object; after its removal the last live one takes its place in the list.
	const int slot = ObjectIndexOf(*door);
	const int last = ActiveObjects[MaxObjects - 1];
	DeleteObject(slot, 0);
	EXPECT_EQ(ActiveObjectCount, MaxObjects - 1);
	EXPECT_EQ(ActiveObjects[0], last);
	EXPECT_EQ(ObjectMap[20][20], 0);

	// The next object takes the freed slot, and nothing of the door stays with it.
	const DungeonObject *lever = SpawnObject(OBJ_CANDLEO, { 30, 60 });
	ASSERT_EQ(lever, door);
	EXPECT_EQ(ObjectMap[30][60], slot + 1);
	EXPECT_EQ(lever->type, OBJ_CANDLEO);
	EXPECT_FALSE(lever->isDoor);
	EXPECT_EQ(lever->selectionRegion, ObjectDataTable[OBJ_CANDLEO].selectionRegion);
	EXPECT_EQ(lever->param8, -1);
	EXPECT_EQ(SpawnObject(OBJ_LEVER, { 31, 60 }), nullptr);
}

TEST_F(ObjectTableTest, DeletingALargeObjectClearsEveryCellItCovered)
{
	const Point fountainTile { 40, 40 };
	DungeonObject *fountain = SpawnObject(OBJ_PURIFYINGFTN, fountainTile);
	DungeonObject *sarcophagus = SpawnObject(OBJ_SARC, { 30, 40 });
	ASSERT_NE(fountain, nullptr);
	ASSERT_NE(sarcophagus, nullptr);
	const int slot = ObjectIndexOf(*fountain);
	for (const Point tile : { Point { 40, 39 }, Point { 39, 40 }, Point { 39, 39 } }) {
		EXPECT_EQ(ObjectMap[tile.x][tile.y], -(slot + 1));
		EXPECT_EQ(FindObjectAtTile(tile, true), fountain);
		EXPECT_EQ(FindObjectAtTile(tile, false), nullptr);
	}
	EXPECT_EQ(FindObjectAtTile({ 30, 39 }, true), sarcophagus);

	GetItemServices().targets.object = slot;
	DeleteObject(slot, 0);
	for (const Point tile : { fountainTile, Point { 40, 39 }, Point { 39, 40 }, Point { 39, 39 } })
		EXPECT_EQ(ObjectMap[tile.x][tile.y], 0) << tile.x << "," << tile.y;
	EXPECT_EQ(GetItemServices().targets.object, -1);
	EXPECT_EQ(FindObjectAtTile({ 30, 39 }, true), sarcophagus);
}

TEST_F(ObjectTableTest, SetUpAtTheMapsEdgeWritesNoCellOffTheGrid)
{
	// A neighbour off the grid would alias a cell of the column before it ((x, -1) is (x - 1, 111)).
	for (const auto &[type, tile] : { std::pair { OBJ_SARC, Point { 5, 0 } }, std::pair { OBJ_MURKYFTN, Point { 0, 0 } },
	         std::pair { OBJ_L1LDOOR, Point { 7, 0 } }, std::pair { OBJ_L5RDOOR, Point { 0, 9 } } })
		ASSERT_NE(SpawnObject(type, tile), nullptr);
	int written = 0;
	for (const auto &column : ObjectMap) {
		for (const int8_t cell : column)
			written += cell != 0 ? 1 : 0;
	}
	EXPECT_EQ(written, 4);
	EXPECT_EQ(SpawnObject(OBJ_LEVER, { 112, 5 }), nullptr);
	EXPECT_EQ(SpawnObject(OBJ_LEVER, { -1, 5 }), nullptr);
}

TEST_F(ObjectTableTest, DoorsRememberTheirPiecesAndStartClosed)
{
	PieceMap[50][50] = 42;
	PieceMap[50][49] = 49;
	PieceMap[60][50] = 44;
	PieceMap[59][50] = 77;
	SpecialPieceMap[50][50] = 3;
	DungeonObject *left = SpawnObject(OBJ_L1LDOOR, { 50, 50 });
	DungeonObject *right = SpawnObject(OBJ_L1RDOOR, { 60, 50 });
	ASSERT_NE(SpawnObject(OBJ_L2RDOOR, { 70, 50 }), nullptr);
	ASSERT_NE(left, nullptr);
	EXPECT_TRUE(left->isDoor);
	EXPECT_EQ(left->param1, 43);
	EXPECT_EQ(left->param2, 50);
	EXPECT_EQ(left->param4, 0);
	EXPECT_EQ(left->selectionRegion, 3);
	EXPECT_FALSE(left->missilesPass);
	EXPECT_EQ(PieceMap[50][50], 42);
	EXPECT_EQ(PieceMap[50][49], 49);
	EXPECT_EQ(SpecialPieceMap[50][50], 0);
	EXPECT_EQ(right->param1, 45);
	EXPECT_EQ(right->param2, 78);
	EXPECT_EQ(PieceMap[70][50], 539);
}

TEST_F(ObjectTableTest, KindsSetUpTheirFieldsAtBirth)
{
	// Level 16: a trap draws below 6, and 3..5 keep the arrow.
	CurrentLevel = 16;
	CurrentLevelType = DTYPE_HELL;
	for (uint32_t seed = 1; seed < 200; ++seed) {
		SetGameRandomSeed(seed);
		const int r = GameRandomBelow(6);
		SetGameRandomSeed(seed);
		DungeonObject *trap = SpawnObject(OBJ_TRAPL, { 30, 30 });
		ASSERT_NE(trap, nullptr);
		EXPECT_EQ(trap->param3, r == 1 ? 1 : (r == 2 ? 7 : 0)) << seed;
		DeleteObject(ObjectIndexOf(*trap), 0);
	}

	// A story book on level 4 of the third series.
	CurrentLevel = 4;
	CurrentLevelType = DTYPE_CATHEDRAL;
	LevelSeeds.seeds[15] = 2U << 16;
	const DungeonObject *book = SpawnObject(OBJ_STORYBOOK, { 30, 30 });
	ASSERT_NE(book, nullptr);
	EXPECT_EQ(book->param1, 2);
	EXPECT_EQ(book->param2, *ParseTextId("TEXT_BOOK31"));
	EXPECT_EQ(book->frame, 1U);
	EXPECT_EQ(book->param4, 2);
	EXPECT_EQ(book->param3, 6);
	LevelSeeds.seeds[15] = 0;

	// A lit object bakes its light; a Survivors sector map leaves it for the object light update.
	const DungeonObject *candle = SpawnObject(OBJ_CANDLE2, { 40, 30 });
	EXPECT_EQ(candle->param1, -1);
	EXPECT_TRUE(candle->lit);
	EXPECT_TRUE(candle->animated);
	EXPECT_GE(candle->frame, 1U);
	EXPECT_LE(candle->frame, 7U);
	SurvivorsModeActive = SurvivorsSectorMapActive = true;
	const DungeonObject *torch = SpawnObject(OBJ_TORCHL, { 41, 30 });
	EXPECT_EQ(torch->param1, 0);
	SurvivorsModeActive = SurvivorsSectorMapActive = false;

	// A sarcophagus hides a skeleton when its chance value comes up 8 or 9.
	for (uint32_t seed = 1;; ++seed) {
		SetGameRandomSeed(seed);
		if (GameRandomBelow(10) < 8)
			continue;
		SetGameRandomSeed(seed);
		const DungeonObject *tomb = SpawnObject(OBJ_SARC, { 50, 30 });
		ASSERT_NE(tomb, nullptr);
		ASSERT_GE(tomb->param2, 4);
		EXPECT_EQ(Monsters[tomb->param2].mode, MonsterMode::Stand);
		EXPECT_EQ(Monsters[tomb->param2].type().typeId, test::SampleMonster::Skeleton);
		break;
	}
}

TEST_F(ObjectTableTest, TileQuestionsAnswerForObjects)
{
	PieceMap[60][60] = test::SampleWallPiece;
	SpawnObject(OBJ_L1LDOOR, { 60, 60 });
	SpawnObject(OBJ_SARC, { 30, 40 });
	// A door's tile is walkable when doors count as free, even on a solid piece.
	EXPECT_TRUE(IsTileWalkable({ 60, 60 }, true));
	EXPECT_FALSE(IsTileWalkable({ 60, 60 }, false));
	EXPECT_FALSE(IsTileWalkable({ 30, 39 }, false));
	EXPECT_TRUE(IsTileOccupied({ 30, 39 }));
	EXPECT_TRUE(IsMissileBlockedAt({ 30, 39 }));
	EXPECT_FALSE(IsTileOccupied({ 31, 40 }));
	for (const Point outside : { Point { 112, 5 }, Point { -1, 0 } }) {
		EXPECT_FALSE(IsTileSolid(outside));
		EXPECT_FALSE(IsTileNotSolid(outside));
		EXPECT_TRUE(IsTileOccupied(outside));
		EXPECT_FALSE(IsTileFreeForObject(outside));
	}
	// Items: a solid object's tiles, and the tile behind a selectable one.
	EXPECT_TRUE(ObjectBlocksItemAt({ 30, 39 }));
	EXPECT_TRUE(ObjectBlocksItemAt({ 29, 39 }));
	EXPECT_FALSE(ObjectBlocksItemAt({ 33, 33 }));
	EXPECT_EQ(ObjectLightRadius(OBJ_TORCHR2), 8);
	EXPECT_EQ(ObjectLightRadius(OBJ_L5CANDLE), 3);
	EXPECT_EQ(ObjectLightRadius(OBJ_TBCROSS), 5);
	EXPECT_EQ(ObjectLightRadius(OBJ_LEVER), 0);
}

} // namespace
} // namespace morvellian
