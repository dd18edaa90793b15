// The answers the areas above give to level building and the monsters: one monster-graphics loader serves
// both level building's call (a set piece's monsters) and the level loader's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "controls/input_mode.hpp"
#include "game/world_bridges.hpp"
#include "game/world_services_bridge.hpp"
#include "missiles/missile_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "levels/level_services.hpp"
#include "monsters/monster_services.hpp"
#include "players/player.hpp"
#include "menus/engine_services.hpp"
#include "view/lighting.hpp"

namespace morvellian {
namespace {

class CountingMonsterServices : public MonsterServices {
public:
	std::expected<void, std::string> LoadMonsterGraphics() override
	{
		++loads;
		if (fail)
			return std::unexpected("no sprite");
		return {};
	}
	int loads = 0;
	bool fail = false;
};

TEST(WorldBridges, LevelBuildingLoadsTheLevelsMonsterGraphicsThroughTheMonsterLoader)
{
	CountingMonsterServices monsters;
	SetMonsterServices(&monsters);
	SetLevelServices(nullptr);
	InstallWorldBridges();

	EXPECT_TRUE(GetLevelServices().LoadLevelMonsterGraphics().has_value());
	EXPECT_EQ(monsters.loads, 1);
	monsters.fail = true;
	const auto failed = GetLevelServices().LoadLevelMonsterGraphics();
	ASSERT_FALSE(failed.has_value());
	EXPECT_EQ(failed.error(), "no sprite") << "the loader's error ends the set piece's build";
	EXPECT_EQ(monsters.loads, 2);

	SetLevelServices(nullptr);
	SetMonsterServices(nullptr);
}

TEST(WorldBridges, AFinishedDeathLaysTheCorpseOfItsKindAndFacing)
{
	SetMonsterServices(nullptr);
	InstallWorldBridges();
	std::memset(CorpseMap, 0, sizeof(CorpseMap));
	GetMonsterServices().AddCorpse({ 30, 40 }, static_cast<uint8_t>(3 | 5 << 5));
	EXPECT_EQ(CorpseMap[30][40], 3 | 5 << 5);
	GetMonsterServices().AddCorpse({ -1, 40 }, 3);
	GetMonsterServices().AddCorpse({ MapSize, 0 }, 3);
	size_t laid = 0;
	for (const auto &column : CorpseMap)
		laid += static_cast<size_t>(std::count_if(std::begin(column), std::end(column), [](uint8_t b) { return b != 0; }));
	EXPECT_EQ(laid, 1U) << "a tile outside the level lays nothing";
	SetMonsterServices(nullptr);
}

/// A cathedral level with a light-blocking wall along x = 55 and one transparency region in front of it.
TEST(WorldBridges, TheHerosVisionMarksTheLevelAroundItThroughTheGamesLightingHooks)
{
	CurrentLevel = 1;
	CurrentLevelType = DTYPE_CATHEDRAL;
	OnSetLevel = false;
	std::memset(PieceMap, 0, sizeof(PieceMap));
	std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
	std::memset(TransparencyMap, 0, sizeof(TransparencyMap));
	PieceFlags[0] = 0;
	PieceFlags[7] = PieceSolid | PieceBlocksLight;
	for (int y = 0; y < MapSize; ++y)
		PieceMap[55][y] = 7;
	TransparencyMap[52][50] = 6;
	ResetPlayerTable(2);
	for (Player &player : PlayerTable) {
		player._pActive = true;
		player.plrlevel = 1;
	}
	PlayerTable[1].plrlevel = 2;
	SetLocalPlayer(&PlayerTable[0]);
	InstallWorldBridges();
	ResetLighting();

	StartVision({ 50, 50 }, 10, 0);
	StartVision({ 20, 20 }, 10, 1);
	// As a dungeon tick runs it.
	GetEngineServices().ProcessVisionList();
	constexpr uint8_t SeenByTheHero = TileVisible | TileLit | TileExplored;
	EXPECT_EQ(DungeonFlagMap[50][50] & SeenByTheHero, SeenByTheHero);
	EXPECT_EQ(DungeonFlagMap[54][50] & SeenByTheHero, SeenByTheHero);
	EXPECT_EQ(DungeonFlagMap[44][46] & SeenByTheHero, SeenByTheHero);
	EXPECT_NE(DungeonFlagMap[55][50] & TileVisible, 0) << "the wall is seen";
	EXPECT_EQ(DungeonFlagMap[56][50] & TileVisible, 0) << "nothing behind it is";
	EXPECT_TRUE(TransparencyList[6]);
	EXPECT_FALSE(VisionActive[1]) << "a player on another level sees nothing here";
	EXPECT_EQ(DungeonFlagMap[20][20], 0);

	ResetLighting();
	SetLocalPlayer(nullptr);
	ResetPlayerTable(0);
	std::memset(PieceMap, 0, sizeof(PieceMap));
	std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
	std::memset(TransparencyMap, 0, sizeof(TransparencyMap));
	PieceFlags[7] = 0;
	SetLevelServices(nullptr);
	SetMonsterServices(nullptr);
}

// The cursor spells ask whether the mouse points: not while a pad is what the interface follows, so that
// a pad-armed Identify puts the controller on the inventory and a pad-armed Telekinesis applies at once. The
// level's services name the same device to the spell casting, the item lines and the host's cursor.
TEST(WorldBridges, TheMousePointsUnlessAPadIsInUse)
{
	InstallWorldBridges();
	const InputDeviceKind mode = ActiveInputMode;
	const struct {
		InputDeviceKind mode;
		bool mouse;
		uint8_t device;
	} rows[] = { { InputDeviceKind::None, true, 1 }, { InputDeviceKind::KeyboardAndMouse, true, 1 }, { InputDeviceKind::Gamepad, false, 2 },
		{ InputDeviceKind::VirtualGamepad, false, 3 } };
	for (const auto &row : rows) {
		ActiveInputMode = row.mode;
		EXPECT_EQ(GetMissileServices().IsMouseActivePointer(), row.mouse) << static_cast<int>(row.mode);
		EXPECT_EQ(GetLevelServices().ActiveInputDevice(), row.device) << static_cast<int>(row.mode);
	}
	ActiveInputMode = mode;
	SetMissileServices(nullptr);
	SetLevelServices(nullptr);
	SetMonsterServices(nullptr);
}

} // namespace
} // namespace morvellian
