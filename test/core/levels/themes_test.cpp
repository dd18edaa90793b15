#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/levels/fake_level_services.hpp"
#include "core/levels/level_test_support.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "levels/themes.hpp"
#include "levels/triggers.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

constexpr uint16_t Floor = 0;
constexpr uint16_t Wall = 1;
constexpr uint16_t ShelfWall = 2; // a wall that can carry a wall object

/// An open rectangle of world tiles in the region, walled by solid tiles of the same region.
struct Room {
	int x;
	int y;
	int w;
	int h;
	uint8_t region;
};

class ThemesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		services.solidPieces = { Wall, ShelfWall };
		services.wallObjectPieces = { ShelfWall };
		for (auto &column : PieceMap)
			std::fill(std::begin(column), std::end(column), Wall);
		std::memset(TransparencyMap, 0, sizeof(TransparencyMap));
		std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
		TriggerCount = 0;
		ThemeRoomCount = 0;
		NextTransparencyId = 1;
		OnLevel(2, DTYPE_CATHEDRAL);
	}
	void TearDown() override
	{
		ThemeCount = 0;
		ThemeRoomCount = 0;
		CurrentLevel = 0;
		CurrentLevelType = DTYPE_TOWN;
	}
	static void OnLevel(int level, int8_t type)
	{
		CurrentLevel = static_cast<uint8_t>(level);
		CurrentLevelType = type;
	}
	static void Build(const Room &room)
	{
		for (int x = room.x - 1; x <= room.x + room.w; ++x) {
			for (int y = room.y - 1; y <= room.y + room.h; ++y) {
				const bool inside = x >= room.x && x < room.x + room.w && y >= room.y && y < room.y + room.h;
				PieceMap[x][y] = inside ? Floor : Wall;
				TransparencyMap[x][y] = room.region;
			}
		}
		NextTransparencyId = std::max<uint8_t>(NextTransparencyId, static_cast<uint8_t>(room.region + 1));
	}
	int CountObjects(int type) const
	{
		return static_cast<int>(std::count_if(services.objects.begin(), services.objects.end(), [type](const auto &o) { return o.type == type; }));
	}
	FakeLevelServices services;
};

TEST_F(ThemesTest, WhichCathedralRegionsCanBeThemeRooms)
{
	// Region sizes count every tile of the region.
	const struct {
		const char *name;
		int tiles;
		bool fit;
	} sizes[] = { { "8 tiles", 8, false }, { "9 tiles", 9, true }, { "100 tiles", 100, true }, { "101 tiles", 101, false } };
	for (const auto &s : sizes) {
		SetUp();
		// A closed room of open floor: a row of `tiles` open tiles, walled with region 0 (not counted).
		for (int i = 0; i < s.tiles; ++i) {
			const int x = 5 + i % 100;
			const int y = 30 + i / 100;
			PieceMap[x][y] = Floor;
			TransparencyMap[x][y] = 7;
		}
		EXPECT_EQ(IsRegionFitForTheme(7), s.fit) << s.name;
	}

	// Not closed: open floor of the room touches open floor outside it.
	SetUp();
	Build({ 20, 20, 3, 3, 4 });
	EXPECT_TRUE(IsRegionFitForTheme(4));
	PieceMap[23][21] = Floor; // a gap in the east wall, of region 4
	PieceMap[24][21] = Floor; // and open floor of another region beyond it
	EXPECT_FALSE(IsRegionFitForTheme(4));

	// A trigger or a set piece tile in the region.
	SetUp();
	Build({ 20, 20, 3, 3, 4 });
	TriggerCount = 1;
	TriggerList[0] = { 21, 21, TriggerNextLevel, 0 };
	EXPECT_FALSE(IsRegionFitForTheme(4));
	TriggerCount = 0;
	DungeonFlagMap[22][22] |= TileReserved;
	EXPECT_FALSE(IsRegionFitForTheme(4));
}

TEST_F(ThemesTest, NoThemesWhereTheyAreNotMade)
{
	const struct {
		const char *name;
		int level;
		int8_t type;
		bool survivors;
	} cases[] = {
		{ "level 16", 16, DTYPE_HELL, false },
		{ "nest", 17, DTYPE_HIVE, false },
		{ "crypt", 21, DTYPE_CRYPT, false },
		{ "Survivors run", 2, DTYPE_CATHEDRAL, true },
	};
	for (const auto &c : cases) {
		SetUp();
		Build({ 20, 20, 6, 6, 3 });
		ThemeRoomCount = 1;
		ThemeRooms[0] = { 2, 2, 5, 5, 3 };
		services.survivors = c.survivors;
		OnLevel(c.level, c.type);
		SelectThemeRooms();
		EXPECT_EQ(ThemeCount, 0) << c.name;
		ProtectThemeRooms();
		EXPECT_EQ(CountTilesWithFlag(TileReserved), 0) << c.name;
	}
}

TEST_F(ThemesTest, SelectionInTheCathedral)
{
	// Three closed rooms; no wall can carry a shrine and the level has no monster types, so the
	// preferred themes are refused and the room falls back to the themes it can take.
	for (uint32_t seed = 0; seed < 200; ++seed) {
		SetUp();
		Build({ 10, 10, 6, 6, 1 });
		Build({ 30, 10, 6, 6, 2 });
		Build({ 50, 10, 6, 6, 3 });
		SetGameRandomSeed(seed);
		SelectThemeRooms();
		ASSERT_EQ(ThemeCount, 3) << seed;
		int treasures = 0;
		int bloodFountains = 0;
		for (int i = 0; i < ThemeCount; ++i) {
			const int type = ThemeList[i].type;
			ASSERT_EQ(ThemeList[i].region, i + 1);
			ASSERT_TRUE(type != THEME_SHRINE && type != THEME_LIBRARY && type != THEME_SKELROOM && type != THEME_GOATSHRINE && type != THEME_CAULDRON)
			    << seed << ": " << type;
			ASSERT_TRUE(type != THEME_ARMORSTAND && type != THEME_WEAPONRACK) << "no stands in the cathedral";
			treasures += type == THEME_TREASURE ? 1 : 0;
			bloodFountains += type == THEME_BLOODFOUNTAIN ? 1 : 0;
		}
		ASSERT_LE(treasures, 1) << seed;
		ASSERT_LE(bloodFountains, 1) << seed;
		ProtectThemeRooms();
		ASSERT_TRUE(DungeonFlagMap[12][12] & TileReserved);
		ASSERT_FALSE(DungeonFlagMap[20][12] & TileReserved);
	}

	// With a shelf wall and a goat type, the preferred themes become possible.
	SetUp();
	Build({ 10, 10, 6, 6, 1 });
	PieceMap[12][9] = ShelfWall;
	services.monsterTypes = { { 3, 1 }, { 36, 0 } };
	bool seenGoats = false;
	bool seenShrine = false;
	for (uint32_t seed = 0; seed < 100; ++seed) {
		SetGameRandomSeed(seed);
		SelectThemeRooms();
		seenGoats = seenGoats || ThemeList[0].type == THEME_GOATSHRINE;
		seenShrine = seenShrine || ThemeList[0].type == THEME_SHRINE || ThemeList[0].type == THEME_LIBRARY;
	}
	EXPECT_TRUE(seenGoats);
	EXPECT_TRUE(seenShrine);
}

TEST_F(ThemesTest, SpotSearches)
{
	// Two fountain candidates (a 5 x 6 room has two tiles with a 5 x 5 floor around them); a draw of 3 still
	// finds one, the second.
	Build({ 20, 20, 5, 6, 5 });
	ThemeList[0] = { THEME_NONE, 5 };
	uint32_t seed = 0;
	for (;; ++seed) {
		SetGameRandomSeed(seed);
		if (GameRandomBelow(5) == 3)
			break;
	}
	SetGameRandomSeed(seed);
	EXPECT_TRUE(FindFountainSpot(0));
	EXPECT_EQ(ThemeSpot, (Point { 22, 23 }));
	ThemeList[0] = { THEME_NONE, 9 };
	EXPECT_FALSE(FindFountainSpot(0)) << "no tile of that region";

	// Wall shrines: a shelf wall north of a tile with free floor beside it (variant 1), or west of it
	// (variant 2).
	SetUp();
	Build({ 20, 20, 5, 5, 5 });
	ThemeList[0] = { THEME_NONE, 5 };
	EXPECT_FALSE(FindWallShrineSpot(0));
	PieceMap[22][19] = ShelfWall;
	EXPECT_TRUE(FindWallShrineSpot(0));
	EXPECT_EQ(ThemeSpot, (Point { 22, 20 }));
	EXPECT_EQ(ThemeVariant, 1);
	PieceMap[22][19] = Wall;
	PieceMap[19][22] = ShelfWall;
	EXPECT_TRUE(FindWallShrineSpot(0));
	EXPECT_EQ(ThemeSpot, (Point { 20, 22 }));
	EXPECT_EQ(ThemeVariant, 2);
	services.SpawnObject(OBJ_BARREL, { 19, 21 });
	EXPECT_FALSE(FindWallShrineSpot(0)) << "an object beside the wall";

	// Skeleton rooms need a skeleton type, and a cathedral or catacombs level.
	SetUp();
	Build({ 20, 20, 5, 5, 5 });
	ThemeList[0] = { THEME_NONE, 5 };
	services.monsterTypes = { { 3, 1 }, { 24, 1 } };
	EXPECT_TRUE(FindSkeletonRoomSpot(0));
	EXPECT_EQ(ThemeVariant, 1);
	OnLevel(9, DTYPE_CAVES);
	EXPECT_FALSE(FindSkeletonRoomSpot(0));
}

TEST_F(ThemesTest, Furnishing)
{
	OnLevel(6, DTYPE_CATACOMBS);
	services.monsterTypes = { { 3, 1 }, { 24, 1 }, { 36, 0 } };
	Build({ 10, 10, 7, 7, 1 });
	Build({ 30, 10, 7, 7, 2 });
	Build({ 50, 10, 7, 7, 3 });
	Build({ 70, 10, 7, 7, 4 });
	ThemeCount = 4;
	ThemeList[0] = { THEME_ARMORSTAND, 1 };
	ThemeList[1] = { THEME_ARMORSTAND, 2 };
	ThemeList[2] = { THEME_GOATSHRINE, 3 };
	ThemeList[3] = { THEME_SKELROOM, 4 };
	ArmorStandPending = true;
	SetGameRandomSeed(1); // a seed whose rolls leave the first room a free 3 x 3 spot
	PopulateThemeRooms();
	// One armor stand for the level's first armor room; the second room gets only the empty stands.
	ASSERT_EQ(CountObjects(OBJ_ARMORSTAND), 1);
	EXPECT_LT(std::find_if(services.objects.begin(), services.objects.end(), [](const auto &o) { return o.type == OBJ_ARMORSTAND; })->tile.x, 20);
	EXPECT_GT(CountObjects(OBJ_ARMORSTANDN), 0);
	EXPECT_FALSE(ArmorStandPending);
	// The goat shrine with its eight goats around it, facing south-west.
	ASSERT_EQ(CountObjects(OBJ_GOATSHRINE), 1);
	int goats = 0;
	for (const auto &m : services.monsters)
		goats += m.type == 2 && m.direction == 1 ? 1 : 0;
	EXPECT_EQ(goats, 8);
	// The skeleton camp: its fire, and skeletons north and south of it at least.
	ASSERT_EQ(CountObjects(OBJ_SKFIRE), 1);
	const auto fire = std::find_if(services.objects.begin(), services.objects.end(), [](const auto &o) { return o.type == OBJ_SKFIRE; });
	const Point camp = fire->tile;
	EXPECT_NE(std::find(services.skeletons.begin(), services.skeletons.end(), Point { camp.x, camp.y - 1 }), services.skeletons.end());
	EXPECT_NE(std::find(services.skeletons.begin(), services.skeletons.end(), Point { camp.x, camp.y + 1 }), services.skeletons.end());

	// A room of unknown theme stops the program.
	ThemeCount = 1;
	ThemeList[0] = { THEME_NONE, 1 };
	EXPECT_NE(FatalMessageOf([] { PopulateThemeRooms(); }).find("Unknown theme type: -1"), std::string::npos);
}

TEST_F(ThemesTest, DuveLibraryOnACatacombsLevel)
{
	OnLevel(5, DTYPE_CATACOMBS);
	services.availableQuests = { Q_DUVE };
	services.monsterTypes = { { 3, 1 } };
	Build({ 10, 10, 7, 7, 1 });
	Build({ 30, 10, 7, 7, 2 });
	PieceMap[33][9] = ShelfWall; // only the second room can hold a library
	ThemeRoomCount = 2;
	ThemeRooms[0] = { 0, 0, 5, 5, 1 };
	ThemeRooms[1] = { 6, 0, 5, 5, 2 };
	SetGameRandomSeed(11);
	SelectThemeRooms();
	ASSERT_EQ(ThemeCount, 2);
	EXPECT_EQ(DuveThemeIndex, 1);
	EXPECT_EQ(ThemeList[1].type, THEME_LIBRARY);
	EXPECT_EQ(ThemeList[0].region, 1);

	ThemeList[0].type = THEME_BARREL;
	PopulateThemeRooms();
	EXPECT_EQ(CountObjects(OBJ_BOOKCASER), 1);
	for (const auto &m : services.monsters)
		EXPECT_LT(m.tile.x, 30) << "no scattered monsters in the library kept for the quest";
}

TEST_F(ThemesTest, HellRegionsMergeAfterFurnishing)
{
	OnLevel(14, DTYPE_HELL);
	Build({ 10, 10, 7, 7, 1 });
	Build({ 30, 10, 7, 7, 5 });
	ThemeRoomCount = 1;
	ThemeRooms[0] = { 0, 0, 5, 5, 1 };
	ThemeCount = 1;
	ThemeList[0] = { THEME_BARREL, 1 };
	PopulateThemeRooms();
	EXPECT_EQ(TransparencyMap[32][12], 1);
	EXPECT_EQ(TransparencyMap[5][5], 0);
}

TEST_F(ThemesTest, ScatteredMonstersNeedAScatterableType)
{
	Build({ 10, 10, 7, 7, 1 });
	ThemeList[0] = { THEME_BARREL, 1 };
	services.monsterTypes = { { 3, 0 } };
	SetGameRandomSeed(3);
	ScatterThemeMonsters(0, 1);
	EXPECT_TRUE(services.monsters.empty());
	EXPECT_EQ(GetGameRandomState(), 3U) << "no draw";
	services.monsterTypes = { { 3, 0 }, { 4, 1 } };
	ScatterThemeMonsters(0, 1);
	EXPECT_EQ(services.monsters.size(), 49U) << "chance 1 in 1 fills every free tile";
	for (const auto &m : services.monsters) {
		EXPECT_EQ(m.type, 1);
		EXPECT_GE(m.direction, 0);
		EXPECT_LT(m.direction, 8);
	}
}

} // namespace
} // namespace morvellian
