// Level population: the budget that follows the open floor, the live limit, packs and their leaders,
// unique monsters and their places, set-piece monsters, and the bond of leashed pack members.
#include "monsters/monster_population.hpp"

#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "engine/random.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "engine/lifecycle.hpp"
#include "levels/dun_piece.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_movement.hpp"
#include "players/player_map.hpp"

namespace morvellian {
namespace {

namespace Sample = test::SampleMonster;

/// Only the first `open` tiles (column by column from (16, 16)) of the generated area are open floor.
void OpenTiles(int open)
{
	// Writes all 80 x 80 = 6400 tiles, so nothing of an earlier floor survives. With open = 3000
	// the first 37 columns (x 16 to 52) open fully and column 53 opens for its first 40 tiles.
	for (int x = 16; x < 96; ++x) {
		for (int y = 16; y < 96; ++y) {
			// Piece 0 stands for open floor and piece 1 for solid. The counter runs on below zero,
			// which keeps each tile after the last open one solid.
			PieceMap[x][y] = open > 0 ? 0 : 1;
			--open;
		}
	}
}

class PopulationTest : public ::testing::Test {
protected:
	// The flag is global and the budget test switches it per case, so it is cleared on both sides
	// of a test, even one that stopped at a failed assertion.
	void SetUp() override { MultiplayerFlag = false; }
	void TearDown() override { MultiplayerFlag = false; }

	test::SampleMonsterWorld world;
};

TEST_F(PopulationTest, TheBudgetFollowsTheOpenFloorUpToTheLiveLimit)
{
	// The limits fit one monster for every 30 open tiles on top of the 4 golem records: 3000 / 30
	// = 100, and half as many again in multiplayer gives 150. 6000 tiles would give 200 and stop
	// at 190 instead; 29 tiles round down to none.
	const struct {
		int open;
		bool multiplayer;
		size_t limit;
	} cases[] = {
		{ 3000, false, 4 + 100 },
		{ 3000, true, 4 + 150 },
		{ 6000, false, 190 },
		{ 29, false, 4 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.open);
		MultiplayerFlag = c.multiplayer;
		ASSERT_TRUE(world.Populate(9));
		OpenTiles(c.open);
		// Populate has already filled the level for the old floor, so the steps are repeated by
		// hand for the new one. The reset has to come first because it empties the type list, and
		// the golem records are reserved before the scatter so that they take indices 0 to 3.
		InitLevelMonsters();
		ClearMonsterMap();
		ASSERT_TRUE(ChooseLevelMonsterTypes().has_value());
		ReserveGolemRecords();
		ASSERT_TRUE(PopulateLevelMonsters().has_value());
		EXPECT_EQ(MonsterLimit, c.limit);
		EXPECT_EQ(ActiveMonsterCount, c.limit) << "the level has room for all of them";
		// Starts at 4 because the golem records wait on their holding tile and not on the level
		// floor. A map cell holds the index plus one, which leaves 0 to mean an empty tile.
		for (size_t i = 4; i < ActiveMonsterCount; ++i) {
			const Monster &monster = Monsters[ActiveMonsters[i]];
			EXPECT_FALSE(IsTileSolid(monster.tile()));
			EXPECT_EQ(MonsterMap[monster.position.tile.x][monster.position.tile.y], static_cast<int16_t>(ActiveMonsters[i] + 1));
		}
		// Undoes OpenTiles, so the next case populates the sample floor and not the cut-down one.
		test::SampleMonsterWorld::BuildLevel();
	}
}

TEST_F(PopulationTest, MonstersKeepOffPlayersReservedTilesAndTheStairsSurroundings)
{
	// Reserves the 39 tiles from (17, 40) to (55, 40) before the level is populated, since the
	// flags have to stand when the tiles are chosen.
	for (int x = 17; x < 56; ++x)
		DungeonFlagMap[x][40] |= TileReserved;
	ASSERT_TRUE(world.Populate(21));
	// Without a well-filled level the checks below could pass simply because few monsters were
	// placed.
	EXPECT_GT(ActiveMonsterCount, 100u);
	for (size_t i = 4; i < ActiveMonsterCount; ++i) {
		const Point tile = Monsters[ActiveMonsters[i]].tile();
		EXPECT_NE(tile, world.playerTile);
		EXPECT_EQ(DungeonFlagMap[tile.x][tile.y] & TileReserved, 0);
	}
	for (size_t i = 0; i < 4; ++i)
		EXPECT_EQ(Monsters[i].position.tile, GolemHoldingTile) << "the golem records come first";
}

TEST_F(PopulationTest, PacksStayInTheirRoomAndLeashedPacksNearTheirLeader)
{
	// No golem records are reserved here, so records fill from index 0 and the active list still
	// names them in order. That is why the loops below index Monsters directly instead of going
	// through ActiveMonsters.
	InitLevelMonsters();
	ClearMonsterMap();
	AddMonsterType(MT_GOLEM, PlacementSpecial);
	const size_t slot = *AddMonsterType(Sample::Walker, PlacementScatter);
	// The groups pile up across the 19 seeds, at most 19 * 6 = 114 monsters, which stays below the
	// limit of 200. A group may come out smaller than six, so the count is compared with what the
	// call returned.
	for (uint32_t seed = 1; seed < 20; ++seed) {
		SetGameRandomSeed(seed);
		const size_t first = ActiveMonsterCount;
		const size_t placed = PlaceMonsterGroup(slot, 6, nullptr, false);
		ASSERT_EQ(ActiveMonsterCount, first + placed);
		std::set<uint8_t> regions;
		for (size_t i = first; i < ActiveMonsterCount; ++i)
			regions.insert(TransparencyMap[Monsters[i].position.tile.x][Monsters[i].position.tile.y]);
		EXPECT_EQ(regions.size(), 1u) << "one room";
	}

	// A leashed pack: within 3 tiles of its start beside the leader, twice the rolled life.
	MonsterTypeRecord &walker = MonsterTypeTable[Sample::Walker];
	// Equal bounds take the chance out of the life roll. Each member then has 20 * 64 = 1280,
	// halved to 640 for single player and doubled back to 1280 for the leashed pack.
	walker.hitPointsMinimum = walker.hitPointsMaximum = 20;
	Monster &leader = Monsters[ActiveMonsterCount];
	// PlaceMonster fills the record but leaves the active count alone. The count is raised by hand
	// before the group is placed, otherwise the first member would take the leader's own record.
	PlaceMonster(ActiveMonsterCount, slot, { 70, 70 });
	ActiveMonsterCount++;
	// Set before the pack is placed, because the members take their leader's intelligence at that
	// moment.
	leader.intelligence = 3;
	const size_t first = ActiveMonsterCount;
	const size_t placed = PlaceMonsterGroup(slot, 8, &leader, true);
	EXPECT_EQ(placed, 8u);
	EXPECT_EQ(leader.packCount, 8);
	for (size_t i = first; i < ActiveMonsterCount; ++i) {
		const Monster &member = Monsters[i];
		EXPECT_LE(std::abs(member.position.tile.x - 70), 4);
		EXPECT_LE(std::abs(member.position.tile.y - 70), 4);
		EXPECT_EQ(member.maxLife, 2 * 20 * 64 / 2) << "single player halves, the pack doubles";
		EXPECT_EQ(member.intelligence, 3);
		EXPECT_EQ(member.leader, MonsterIndexOf(leader));
		EXPECT_EQ(member.leaderBond, LeaderBond::Leashed);
		EXPECT_EQ(member.mode, MonsterMode::Stand);
	}

	// Over many packs and seeds: every member lies within 3 tiles of the pack's start, one tile beside the
	// leader, so no two members stand more than 6 tiles apart and none more than 4 from the leader.
	int widest = 0;
	for (uint32_t seed = 1; seed <= 60; ++seed) {
		SetGameRandomSeed(seed);
		ClearMonsterMap();
		// Rewinds to one active monster so each seed reuses records 1 to 9: the leader at 1 and
		// eight members behind it. The map is cleared along with it, or the cells of the previous
		// pack would still count as occupied.
		ActiveMonsterCount = 1;
		Monster &chief = Monsters[ActiveMonsterCount];
		// Moves the leader through x = 60, 64, 68, 72 and 76, so the packs meet different
		// surroundings.
		const Point at { 60 + static_cast<int>(seed % 5) * 4, 66 };
		PlaceMonster(ActiveMonsterCount, slot, at);
		ActiveMonsterCount++;
		const size_t begin = ActiveMonsterCount;
		PlaceMonsterGroup(slot, 8, &chief, true);
		for (size_t i = begin; i < ActiveMonsterCount; ++i) {
			const Point member = Monsters[i].tile();
			ASSERT_LE(std::max(std::abs(member.x - at.x), std::abs(member.y - at.y)), 4) << "seed " << seed;
			for (size_t j = begin; j < i; ++j) {
				const Point other = Monsters[j].tile();
				widest = std::max({ widest, std::abs(member.x - other.x), std::abs(member.y - other.y) });
				ASSERT_LE(std::max(std::abs(member.x - other.x), std::abs(member.y - other.y)), 6) << "seed " << seed;
			}
		}
	}
	// The upper bounds alone would also hold for packs that bunch up tightly, so at least one pair
	// in the 60 packs has to stand 4 or more tiles apart.
	EXPECT_GE(widest, 4) << "the packs do spread";

	// The live limit shrinks a group.
	MonsterLimit = ActiveMonsterCount + 2;
	// Five are asked for but only two records are left under the limit; the call places those two
	// and reports 2 rather than failing.
	EXPECT_EQ(PlaceMonsterGroup(slot, 5, nullptr, false), 2u);
	EXPECT_EQ(ActiveMonsterCount, MonsterLimit);
}

TEST_F(PopulationTest, UniqueMonstersHaveTheirPlaces)
{
	// A set piece at (5, 7) starts at tile (2 * 5 + 16, 2 * 7 + 16) = (26, 30). Record 9 stands 4
	// tiles further on both axes, at (30, 34), and record 3 at 8 and 12 tiles further, at (34,
	// 42).
	SetPieceArea = { 5, 7, 4, 4 };
	EXPECT_EQ(GetUniqueMonsterPosition(9), (Point { 30, 34 }));
	EXPECT_EQ(GetUniqueMonsterPosition(3), (Point { 34, 42 }));
	OnSetLevel = true;
	EXPECT_EQ(GetUniqueMonsterPosition(1), (Point { 35, 47 }));
	EXPECT_EQ(GetUniqueMonsterPosition(9), (Point { 30, 34 })) << "other records fall through";
	OnSetLevel = false;
	SealedRoomTile = { 60, 44 };
	// The count is the index the next monster will get, and that is what DaRazoMonsterIndex
	// remembers when record 12 is given its place beside the sealed room. Without such a room the
	// place is random and the index is -1.
	ActiveMonsterCount = 7;
	EXPECT_EQ(GetUniqueMonsterPosition(12), (Point { 58, 44 }));
	EXPECT_EQ(DaRazoMonsterIndex, 7);
	SealedRoomTile = {};
	SetGameRandomSeed(4);
	const auto random = GetUniqueMonsterPosition(12);
	ASSERT_TRUE(random.has_value());
	EXPECT_EQ(DaRazoMonsterIndex, -1);
	EXPECT_FALSE(IsTileSolid(*random));
	ActiveMonsterCount = 0;
	SetPieceArea = {};
}

TEST_F(PopulationTest, AUniqueMonsterTakesItsRowAndLeadsItsPack)
{
	level_fixture::LevelAssets assets;
	assets.AddOverride("monsters\\monsters\\boss.trn", std::string(256, '\x03'));
	assets.Install();
	UniqueMonsterRecord boss;
	boss.type = Sample::Skeleton;
	boss.name = "Boss";
	boss.trnName = "boss";
	boss.level = CurrentLevel;
	// Stored in 64ths of a point and halved in single player, so 50 becomes 50 * 32 = 1600.
	boss.maxHp = 50;
	boss.ai = MonsterAiId::SkeletonMelee;
	boss.minDamage = 4;
	boss.maxDamage = 9;
	boss.monsterPack = UniqueMonsterPack::Leashed;
	boss.customArmorClass = 40;
	boss.talkMessage = -1;
	UniqueMonsterTable = { UniqueMonsterRecord {}, boss };
	UniqueMonsterTable[0].type = Sample::Deep; // not on this level
	ASSERT_TRUE(world.Populate(11));
	Monster *unique = FindUniqueMonster(1);
	ASSERT_NE(unique, nullptr);
	EXPECT_EQ(unique->maxLife, 50 * 32);
	EXPECT_EQ(unique->maxDamageSpecial, 9);
	EXPECT_EQ(unique->armorClass, 40);
	EXPECT_EQ(unique->uniqueTrn.size(), 256u);
	EXPECT_EQ(unique->uniqueTrnIndex, 0);
	EXPECT_NE(unique->lightId, -1);
	EXPECT_EQ(FindUniqueMonster(0), nullptr);
	// The link is kept on both sides, as the members' leader index and the leader's count, and the
	// two have to agree.
	int members = 0;
	for (size_t i = 0; i < ActiveMonsterCount; ++i)
		members += Monsters[ActiveMonsters[i]].leader == MonsterIndexOf(*unique) ? 1 : 0;
	EXPECT_GT(members, 0);
	EXPECT_EQ(unique->packCount, members);

	// A missing translation is the population's error.
	UniqueMonsterTable[1].trnName = "missing";
	// The table was changed after the level was populated, so this direct call is the first to
	// look for the missing file. The error must carry the full path built from the name.
	auto failed = PlaceUniqueMonster(1, FindLevelMonsterTypeSlot(Sample::Skeleton), 0);
	ASSERT_FALSE(failed.has_value());
	EXPECT_NE(failed.error().find("monsters\\monsters\\missing.trn"), std::string::npos);
	UniqueMonsterTable.clear();
}

TEST_F(PopulationTest, SetPieceMonstersComeFromTheLevelFile)
{
	InitLevelMonsters();
	ClearMonsterMap();
	level_fixture::Dun dun = level_fixture::Dun::Filled(2, 2, 1, true);
	std::vector<uint16_t> words = dun.Words();
	// The words are 2 for the size, 4 for the 2 x 2 pieces, then one 4 x 4 layer of 16, so the
	// monster layer starts at 22. Its cells are indexed y * 4 + x, two tiles per piece on each
	// axis.
	const size_t monsterLayer = 2 + 4 + 16;
	words[monsterLayer + 0] = 1;              // (0, 0): type 0
	words[monsterLayer + 1 * 4 + 2] = 117;    // (2, 1): the golem
	words[monsterLayer + 3 * 4 + 3] = 70;     // (3, 3): names no type
	words[monsterLayer + 2 * 4 + 1] = 0x0239; // (1, 2): only the low byte counts: code 57, type 58
	auto piece = DunPiece::Parse(words, "set.dun");
	ASSERT_TRUE(piece.has_value()) << piece.error();
	ASSERT_TRUE(PlaceSetPieceMonsters(*piece, { 40, 40 }).has_value());
	// Four cells are filled but code 70 names no type and is skipped, which leaves three monsters
	// in row order, each moved by (40, 40).
	EXPECT_EQ(ActiveMonsterCount, 3u);
	EXPECT_EQ(Monsters[0].type().typeId, 0);
	EXPECT_EQ(Monsters[0].position.tile, (WorldTilePosition { 40, 40 }));
	EXPECT_EQ(Monsters[1].type().typeId, MT_GOLEM);
	EXPECT_EQ(Monsters[1].position.tile, (WorldTilePosition { 42, 41 }));
	EXPECT_EQ(Monsters[2].type().typeId, 58);
	EXPECT_EQ(Monsters[2].position.tile, (WorldTilePosition { 41, 42 }));
	EXPECT_EQ(LevelMonsterTypes[0].typeId, MT_GOLEM) << "the golem's type comes first";
	for (size_t i = 0; i < LevelMonsterTypeCount; ++i)
		EXPECT_EQ(LevelMonsterTypes[i].placement, PlacementSpecial);

	// Codes are not simply the type plus one: 28 gives 27, but 29 gives 29 and 157 gives 33. A
	// result of -1 marks a code without a type, 0 for an empty cell included.
	const std::pair<uint16_t, int16_t> codes[] = { { 1, 0 }, { 28, 27 }, { 29, 29 }, { 38, 40 }, { 56, 59 }, { 70, -1 }, { 74, 72 }, { 115, 110 },
		{ 127, 80 }, { 150, 129 }, { 154, 137 }, { 157, 33 }, { 158, -1 }, { 0, -1 } };
	for (const auto &[code, type] : codes)
		EXPECT_EQ(DunMonsterType(code), type) << code;
}

TEST_F(PopulationTest, LeashedMembersLoseAndRegainTheirLeader)
{
	InitLevelMonsters();
	const size_t slot = *AddMonsterType(Sample::Walker, PlacementScatter);
	Monster &leader = *SpawnMonster({ 50, 30 }, 0, slot, true);
	Monster &member = *SpawnMonster({ 52, 30 }, 0, slot, true);
	// Links the two by hand on both sides: the member names its leader and its bond, and the
	// leader counts the member. A change to one side alone would make the later counts wrong.
	member.leader = static_cast<uint8_t>(MonsterIndexOf(leader));
	member.leaderBond = LeaderBond::Leashed;
	leader.packCount = 1;
	member.alertTicks = 200;
	UpdateLeaderBond(member);
	EXPECT_EQ(leader.alertTicks, 199) << "the leader follows the more alert member";
	EXPECT_EQ(leader.position.last, member.position.tile);

	// A wall between them separates the member.
	member.position.tile = { 60, 30 };
	UpdateLeaderBond(member);
	EXPECT_EQ(member.leaderBond, LeaderBond::Separated);
	EXPECT_EQ(leader.packCount, 0);
	member.position.tile = { 55, 30 };
	UpdateLeaderBond(member);
	EXPECT_EQ(member.leaderBond, LeaderBond::Separated) << "clear but 5 tiles away";
	// One tile off the row and 3 tiles away with a clear line, the member rejoins and is counted
	// again.
	member.position.tile = { 53, 31 };
	UpdateLeaderBond(member);
	EXPECT_EQ(member.leaderBond, LeaderBond::Leashed);
	EXPECT_EQ(leader.packCount, 1);

	UnlinkMonsterFromPack(member);
	EXPECT_EQ(leader.packCount, 0);
}

} // namespace
} // namespace morvellian
