/*
 * Builds a small live world in the game's global tables and checks what the snapshot capture takes
 * from it. The fixture fills the tables before each test and resets most of them afterwards. One
 * test reads the encoded level maps at computed byte offsets, and another compares the captured
 * structure with the values that were planted. The last sends the world through encoding,
 * decompression and reading, then compares the bytes with those of a direct capture.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player.hpp"
#include "utils/endian.hpp"
#include "view/lighting.hpp"
#include "world_snapshot/world_capture.hpp"

namespace morvellian {
namespace {

/// A small live world: two players, three monsters of which one is finished, one floor item.
class WorldCaptureTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		PlayerTable[0]._pActive = true;
		PlayerTable[0]._pGold = 600;
		PlayerTable[0].position.tile = { 40, 41 };
		PlayerTable[0]._pFireResist = 10;
		PlayerTable[0]._pLightningResist = 20;
		PlayerTable[0]._pMagicResist = 30;
		PlayerTable[1]._pActive = true;
		PlayerTable[1]._pDestAction = -1;
		for (std::size_t slot : { 3u, 7u, 9u }) {
			Monsters[slot] = {};
			Monsters[slot].position.tile = { static_cast<uint8_t>(slot), 2 };
			Monsters[slot].life = 64 * static_cast<int>(slot);
			// Filled on purpose, so that finding it empty in the capture proves it was left
			// behind.
			Monsters[slot].uniqueTrn = { 1, 2, 3 };
		}
		Monsters[7].finished = true;
		// The capture keeps the order of this list, not slot order: 9, 7, 3 with slot 7 finished
		// comes out as 9, 3.
		ActiveMonsters[0] = 9;
		ActiveMonsters[1] = 7;
		ActiveMonsters[2] = 3;
		ActiveMonsterCount = 3;
		FloorItems.ActiveFloorItemCount = 1;
		FloorItems.ActiveFloorItems[0] = 5;
		FloorItems.FloorItemSlots[5] = {};
		FloorItems.FloorItemSlots[5].position = { 12, 13 };
		FloorItems.FloorItemSlots[5].animFlag = true;
		FloorItems.FloorItemSlots[5].animInfo.frame = 4;
		PieceMap[0][1] = 0x1234;
		// 200 does not fit a signed byte; taken as one it is 200 - 256 = -56, which widens to
		// 0xFFFFFFC8.
		TransparencyMap[111][111] = 200;
		SpecialPieceMap[2][3] = -1;
		CurrentLevel = 3;
		CurrentLevelType = DTYPE_CATHEDRAL;
	}

	// These globals outlive the fixture object, so values left in them would reach later tests in
	// the same process. Resetting the session also drops the interaction record that the
	// round-trip test stores.
	void TearDown() override
	{
		ActiveMonsterCount = 0;
		FloorItems.ActiveFloorItemCount = 0;
		PieceMap[0][1] = 0;
		TransparencyMap[111][111] = 0;
		SpecialPieceMap[2][3] = 0;
		CurrentLevel = 0;
		CurrentLevelType = DTYPE_TOWN;
		AsyncSession() = {};
	}

	// As a member it is constructed before SetUp runs and destroyed after TearDown, so it spans
	// the whole test.
	test::SampleItemWorld items;
};

TEST_F(WorldCaptureTest, TheLevelMapsAreSixMapsOfFourByteCellsRowsFirst)
{
	const std::vector<uint8_t> blob = EncodeLevelMaps();
	ASSERT_EQ(blob.size(), 301056u);
	// One map takes 50176 bytes, and six make 301056. A cell starts at map * MapBytes + (row * 112
	// + column) * 4, so cell [2][3] of the fifth map is at 200704 + 908 = 201612.
	constexpr std::size_t MapBytes = 112 * 112 * 4;
	EXPECT_EQ(ReadLE32(blob.data() + 4), 0x1234u) << "piece map cell [0][1]";
	EXPECT_EQ(ReadLE32(blob.data() + 4 * MapBytes + (2 * 112 + 3) * 4), 0xFFFFFFFFu) << "a special piece code of -1";
	EXPECT_EQ(ReadLE32(blob.data() + 5 * MapBytes + (111 * 112 + 111) * 4), 0xFFFFFFC8u) << "transparency region 200 as a signed byte";
}

TEST_F(WorldCaptureTest, TheCaptureTakesTheLiveWorldAndTownHasNoMonsters)
{
	std::array<AuthorityInteraction, 4> interactions {};
	interactions[1] = { 33, 7, true };
	const WorldSnapshot dungeon = CaptureWorldSnapshot(interactions);
	EXPECT_EQ(dungeon.level, 3);
	EXPECT_EQ(dungeon.levelType, DTYPE_CATHEDRAL);
	ASSERT_EQ(dungeon.monsters.size(), 2u) << "the finished monster stays out";
	EXPECT_EQ(dungeon.monsters[0].slot, 9);
	EXPECT_EQ(dungeon.monsters[1].slot, 3);
	EXPECT_EQ(dungeon.monsters[1].monster.life, 3 * 64);
	EXPECT_TRUE(dungeon.monsters[1].monster.uniqueTrn.empty()) << "only the carried members";
	EXPECT_EQ(dungeon.players[0].gold, 600);
	EXPECT_EQ(dungeon.players[0].position.tile.x, 40);
	EXPECT_EQ(dungeon.players[0].resistances, (std::array<int8_t, 3> { 10, 20, 30 }));
	EXPECT_TRUE(dungeon.players[1].active);
	EXPECT_EQ(dungeon.players[1].queuedAction, -1);
	EXPECT_EQ(dungeon.players[1].interaction.counter, 7u);
	EXPECT_FALSE(dungeon.players[2].active);
	ASSERT_EQ(dungeon.groundItems.size(), 1u);
	EXPECT_EQ(dungeon.groundItems[0].slot, 5);
	EXPECT_EQ(dungeon.groundItems[0].x, 12);
	EXPECT_EQ(dungeon.groundItems[0].frame, 4);
	EXPECT_TRUE(dungeon.groundItems[0].animating);
	ASSERT_EQ(dungeon.stocks[4].size(), 1u) << "the boy's list always holds one entry";
	EXPECT_EQ(dungeon.levelMaps.size(), 301056u);

	// The active list still counts three monsters here, so the empty result comes from the change
	// to town.
	CurrentLevel = 0;
	CurrentLevelType = DTYPE_TOWN;
	EXPECT_TRUE(CaptureWorldSnapshot(interactions).monsters.empty());
}

TEST_F(WorldCaptureTest, TheEncodedWorldDecodesToTheCapture)
{
	// EncodeWorldSnapshot takes no arguments, so the record must be in the session before the
	// call.
	AsyncSession().interactions[2] = { 27, 3, true, 0 };
	const std::vector<uint8_t> envelope = EncodeWorldSnapshot();
	ASSERT_FALSE(envelope.empty());
	const std::optional<std::vector<uint8_t>> serialised = DecompressWorldSnapshot(envelope);
	ASSERT_TRUE(serialised);
	const std::optional<WorldSnapshot> decoded = ReadWorldSnapshot(*serialised);
	ASSERT_TRUE(decoded);
	EXPECT_EQ(*serialised, SerializeWorldSnapshot(*decoded));
	// The same record is passed by hand, and the world has not changed since it was encoded, so a
	// fresh capture must serialise to identical bytes.
	std::array<AuthorityInteraction, 4> interactions {};
	interactions[2] = { 27, 3, true };
	EXPECT_EQ(*serialised, SerializeWorldSnapshot(CaptureWorldSnapshot(interactions))) << "the mode's interaction records travel";
	EXPECT_EQ(decoded->players[2].interaction.kind, 27);
}

} // namespace
} // namespace morvellian
