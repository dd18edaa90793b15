// A hero in play: a corridor walk tick by tick against a table worked out from the mode rules, walk
// paths, the placement of an arriving hero, and the level numbers of level changes.
#include "player_actions/player_tick.hpp"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/players/hero_fixtures.hpp"
#include "levels/level_grids.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player_map.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "options/options.hpp"
#include "players/player_modes.hpp"
#include "view/lighting.hpp"

namespace morvellian {
namespace {

constexpr uint16_t Wall = 1; // the sample level's solid piece

/// Walls the rows above and below y = 30 from x = 28 to 36: a corridor one tile wide.
void BuildCorridor()
{
	for (int x = 28; x <= 36; ++x) {
		PieceMap[x][29] = Wall;
		PieceMap[x][31] = Wall;
	}
}

TEST(PlayerWalkTest, ACorridorWalkMatchesTheTickTable)
{
	test::Arena arena(0);
	BuildCorridor();
	Player &hero = arena.Hero();
	ASSERT_EQ(TileOf(hero), Point(30, 30));
	ASSERT_EQ(hero._pWalkingFrames, 8);
	ASSERT_EQ(MakePlayerWalkPath(hero, { 33, 30 }, true), 3);
	EXPECT_EQ(hero._pWalkPath[0], 3) << "step code 3 moves (+1, 0)";
	EXPECT_EQ(hero._pWalkPath[2], 3);
	EXPECT_EQ(hero._pWalkPath[3], -1);

	// The first step starts from Stand with two skipped frames (frame -2, advanced to -1 in that tick) and
	// ends when the tick begins on the last of the 8 frames, in tick 10. The finished step starts the next
	// at once with one skipped frame more, so every later step takes 8 ticks: arrivals in ticks 10, 18
	// and 26, after which the hero stands (the stand animation's first tick of its 4 per frame).
	struct Row {
		int tick;
		PlayerMode mode;
		int tileX, futureX;
		int frame;
	};
	constexpr PlayerMode Walk = PlayerMode::WalkSouth;
	// clang-format off
	const Row table[] = {
		{ 1, Walk, 30, 31, -1 }, { 2, Walk, 30, 31, 0 }, { 3, Walk, 30, 31, 1 }, { 4, Walk, 30, 31, 2 }, { 5, Walk, 30, 31, 3 },
		{ 6, Walk, 30, 31, 4 }, { 7, Walk, 30, 31, 5 }, { 8, Walk, 30, 31, 6 }, { 9, Walk, 30, 31, 7 }, { 10, Walk, 31, 32, 0 },
		{ 11, Walk, 31, 32, 1 }, { 12, Walk, 31, 32, 2 }, { 13, Walk, 31, 32, 3 }, { 14, Walk, 31, 32, 4 }, { 15, Walk, 31, 32, 5 },
		{ 16, Walk, 31, 32, 6 }, { 17, Walk, 31, 32, 7 }, { 18, Walk, 32, 33, 0 }, { 19, Walk, 32, 33, 1 }, { 20, Walk, 32, 33, 2 },
		{ 21, Walk, 32, 33, 3 }, { 22, Walk, 32, 33, 4 }, { 23, Walk, 32, 33, 5 }, { 24, Walk, 32, 33, 6 }, { 25, Walk, 32, 33, 7 },
		{ 26, PlayerMode::Stand, 33, 33, 0 }, { 27, PlayerMode::Stand, 33, 33, 0 },
	};
	// clang-format on
	for (const Row &row : table) {
		SCOPED_TRACE(row.tick);
		arena.Tick();
		EXPECT_EQ(ModeOf(hero), row.mode);
		EXPECT_EQ(hero.position.tile.x, row.tileX);
		EXPECT_EQ(hero.position.tile.y, 30);
		EXPECT_EQ(hero.position.future.x, row.futureX);
		EXPECT_EQ(hero._pAnimInfo.frame, row.frame);
		// A walking hero holds its tile and, complemented, the tile it enters.
		EXPECT_EQ(PlayerMap[row.tileX][30], 1);
		if (row.futureX != row.tileX) {
			EXPECT_EQ(PlayerMap[row.futureX][30], -1);
			EXPECT_EQ(FindPlayerAtTile({ row.futureX, 30 }), &hero);
			EXPECT_EQ(FindPlayerAtTile({ row.futureX, 30 }, true), nullptr);
		}
	}
	EXPECT_EQ(PlayerMap[30][30], 0);
	EXPECT_EQ(PlayerMap[32][30], 0);
	EXPECT_EQ(hero._pWalkPath[0], -1);
	EXPECT_EQ(hero.position.old, hero.position.tile);
}

TEST(PlayerWalkTest, WalkPathsStopBesideTheTargetWithoutEndspaceAndKeepTheOldPathWhenNoneIsFound)
{
	test::Arena arena(0);
	BuildCorridor();
	Player &hero = arena.Hero();
	EXPECT_EQ(MakePlayerWalkPath(hero, { 31, 30 }, false), 0) << "a one-step path without its last step is empty";
	EXPECT_EQ(hero._pWalkPath[0], -1);
	arena.Tick();
	EXPECT_EQ(ModeOf(hero), PlayerMode::Stand);
	EXPECT_EQ(TileOf(hero), Point(30, 30));

	ASSERT_EQ(MakePlayerWalkPath(hero, { 34, 30 }, false), 3);
	EXPECT_EQ(GetPlayerPathDestination(hero), Point(33, 30));
	// Inside the solid rock around the rooms: no path, the old one stays.
	EXPECT_EQ(MakePlayerWalkPath(hero, { 5, 5 }, true), 0);
	EXPECT_EQ(GetPlayerPathDestination(hero), Point(33, 30));
	EXPECT_EQ(MakePlayerWalkPath(hero, TileOf(hero), true), 0) << "already there";
}

TEST(PlayerWalkTest, AnArrivingHeroTakesTheFirstFreeNearbyTile)
{
	test::Arena arena(0);
	Player &hero = arena.Hero();
	// A monster on the hero's tile and walls on the next two of the nearby order: (1, 0) and (0, 1).
	RemovePlayerFromMap(hero);
	arena.AddMonster({ 40, 40 });
	PieceMap[41][40] = Wall;
	PieceMap[40][41] = Wall;
	hero.position.tile = hero.position.future = ToTile({ 40, 40 });
	// The level entry started the hero's vision where it entered.
	ResetLighting();
	StartVision({ 40, 40 }, 10, 0);
	PlacePlayerOnLevelEntry(hero);
	EXPECT_EQ(TileOf(hero), Point(41, 41));
	EXPECT_EQ(PlayerMap[41][41], 1);
	EXPECT_EQ(hero.position.future, hero.position.tile);
	EXPECT_EQ(ToPoint(VisionRecords[0].tile), Point(41, 41)) << "the vision moves with the hero";
	EXPECT_TRUE(VisionActive[0]);

	// Placed on the tile it entered, the hero leaves its vision as it is.
	ResetLighting();
	StartVision({ 41, 41 }, 10, 0);
	RestoreLightingChangeMarks(false, false);
	PlacePlayerOnLevelEntry(hero);
	EXPECT_EQ(TileOf(hero), Point(41, 41));
	EXPECT_FALSE(IsVisionChanged());
}

TEST(PlayerWalkTest, LevelChangesSetTheLevelAndItsSectionStart)
{
	test::Arena arena(0);
	Player &hero = arena.Hero();
	struct Case {
		LevelChangeEvent event;
		int level;
		uint8_t sectionStart;
	};
	const Case cases[] = {
		{ LevelChangeEvent::NextLevel, 4, 1 },
		{ LevelChangeEvent::NextLevel, 5, 5 },
		{ LevelChangeEvent::PreviousLevel, 12, 9 },
		{ LevelChangeEvent::TownWarp, 13, 13 },
		{ LevelChangeEvent::NextLevel, 16, 13 },
		{ LevelChangeEvent::NextLevel, 17, 13 }, // above 16 the section stays
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.level);
		hero._pWalkPath[0] = 3;
		SetDestAction(hero, DestAction::AttackTile);
		StartNewLvl(hero, c.event, c.level);
		EXPECT_EQ(hero.plrlevel, c.level);
		EXPECT_FALSE(hero._pOnSetLevel);
		EXPECT_EQ(hero._pSectionStartLevel, c.sectionStart);
		EXPECT_EQ(ModeOf(hero), PlayerMode::NewLevel);
		EXPECT_TRUE(hero._pInvincible);
		EXPECT_TRUE(hero._pChangingLevel);
		EXPECT_EQ(hero._pLevelEntryDelay, 10);
		EXPECT_EQ(hero._pWalkPath[0], -1);
		EXPECT_EQ(DestActionOf(hero), DestAction::None);
	}
	EXPECT_EQ(SectionStartOf(1), 1);
	EXPECT_EQ(SectionStartOf(8), 5);
}

TEST(PlayerWalkTest, EveryMachineDrawsTheSameFromTheGamesGeneratorAsTheHeroesOnALevelTakeTheirPlaces)
{
	// A level's objects, monsters and items are drawn from the game's generator after the heroes on it take
	// their places: every machine makes the same level whether its own hero is living or dead and whoever
	// else is on it yet.
	struct Case {
		const char *name;
		bool own, dead;
	};
	const Case cases[] = { { "own living hero", true, false }, { "own dead hero", true, true }, { "another's living hero", false, false },
		{ "another's dead hero", false, true } };
	std::vector<uint32_t> states;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		test::Arena arena(0, 5, 2);
		Player &hero = arena.Hero();
		if (c.dead)
			hero._pHitPoints = hero._pHPBase = 0;
		SetLocalPlayer(c.own ? &hero : &PlayerTable[1]);
		SetGameRandomSeed(1234);
		InitPlayerOnLevelEntry(hero, false);
		states.push_back(GetGameRandomState());
		EXPECT_EQ(ModeOf(hero), c.dead ? PlayerMode::Death : PlayerMode::Stand);
		SetLocalPlayer(&hero);
	}
	EXPECT_NE(states[0], 1234u) << "the own hero's idle frame is the game's draw, as it ever was";
	EXPECT_EQ(states[1], states[0]) << "a dead own hero draws as many";
	EXPECT_EQ(states[2], 1234u) << "another's hero draws nothing of it";
	EXPECT_EQ(states[3], 1234u);
}

/// Moves the arena's hero to the town (the level type decides the town rules, the level number the
/// active level).
void MoveToTown(Player &hero)
{
	CurrentLevel = 0;
	CurrentLevelType = DTYPE_TOWN;
	hero.plrlevel = 0;
}

TEST(PlayerTickTest, RunningDrainsStaminaPerWalkingTickAndRefillsEverySecondTick)
{
	test::Arena arena(0);
	Player &hero = arena.Hero();
	const bool enableRun = *OptionsInstance().Gameplay.enableRun;
	OptionsInstance().Gameplay.enableRun.SetValue(true);
	hero._pRunning = true;
	hero._pRunStamina = 1;
	ASSERT_EQ(MakePlayerWalkPath(hero, { 45, 30 }, true), 15);

	arena.Tick(); // standing when the stamina is looked at: the walk starts, stamina refills
	EXPECT_EQ(hero._pRunStamina, 1);
	EXPECT_EQ(hero._pRunRegenTicks, 1);
	arena.Tick(); // walking: the last point goes, with an extra animation step
	EXPECT_EQ(hero._pRunStamina, 0);
	EXPECT_TRUE(hero._pRunExhausted);
	EXPECT_EQ(hero._pAnimInfo.frame, 1) << "one frame ahead of a walk";
	for (int tick = 3; tick <= 51; ++tick)
		arena.Tick();
	EXPECT_EQ(hero._pRunStamina, 24) << "one point per two ticks";
	EXPECT_TRUE(hero._pRunExhausted);
	arena.Tick();
	EXPECT_EQ(hero._pRunStamina, 25);
	EXPECT_FALSE(hero._pRunExhausted) << "running is allowed again from 25";
	ASSERT_TRUE(IsPlayerWalking(hero));
	arena.Tick();
	EXPECT_EQ(hero._pRunStamina, 24);

	// Turning the option off ends the local player's running at the next tick; a multiplayer game never
	// runs.
	OptionsInstance().Gameplay.enableRun.SetValue(false);
	arena.Tick();
	EXPECT_FALSE(hero._pRunning);
	OptionsInstance().Gameplay.enableRun.SetValue(true);
	hero._pRunning = true;
	MultiplayerFlag = true;
	const uint8_t stamina = hero._pRunStamina;
	arena.Tick();
	EXPECT_GE(hero._pRunStamina, stamina);
	MultiplayerFlag = false;
	OptionsInstance().Gameplay.enableRun.SetValue(enableRun);
}

TEST(PlayerTickTest, TheLocalHeroWithoutAWholePointOfLifeDiesInTheDungeonOnly)
{
	for (const bool town : { false, true }) {
		SCOPED_TRACE(town ? "town" : "dungeon");
		test::Arena arena(0);
		Player &hero = arena.Hero();
		if (town)
			MoveToTown(hero);
		hero._pHitPoints = 63;
		arena.Tick();
		EXPECT_EQ(ModeOf(hero) == PlayerMode::Death, !town);
		EXPECT_EQ(hero._pHitPoints, town ? 63 : 0);
	}
}

TEST(PlayerTickTest, DrainLifeTakesFourSixtyFourthsPerTickOutsideTheTown)
{
	for (const bool town : { false, true }) {
		SCOPED_TRACE(town ? "town" : "dungeon");
		test::Arena arena(0);
		Player &hero = arena.Hero();
		if (town)
			MoveToTown(hero);
		hero._pIFlags = hero._pIFlags | ItemSpecialEffect::DrainLife;
		const int32_t life = hero._pHitPoints;
		for (int tick = 0; tick < 10; ++tick)
			arena.Tick();
		EXPECT_EQ(hero._pHitPoints, town ? life : life - 40);
	}
}

/// Ticks until the hero stands again, every tick starting on a seed whose first draw below `range` is
/// `draw` (the wear draw of the tick the mode ends in).
void TickModeToItsEnd(test::Arena &arena, int draw, int range)
{
	for (int tick = 0; tick < 60 && ModeOf(arena.Hero()) != PlayerMode::Stand; ++tick) {
		for (uint32_t seed = 1;; ++seed) {
			SetGameRandomSeed(seed);
			if (GameRandomBelow(range) == draw) {
				SetGameRandomSeed(seed);
				break;
			}
		}
		arena.Tick();
	}
	ASSERT_EQ(ModeOf(arena.Hero()), PlayerMode::Stand);
}

TEST(PlayerTickTest, BlockingWearsTheShieldOnOneDrawInTenUnlessTheLeftHandIsIndestructible)
{
	constexpr int Left = static_cast<int>(BodySlot::LeftHand);
	constexpr int Right = static_cast<int>(BodySlot::RightHand);
	struct Case {
		const char *name;
		bool shieldLeft; ///< shields in both hands
		uint8_t leftDurability, rightDurability;
		int draw;                  ///< 0 comes up one in ten
		int leftAfter, rightAfter; ///< -1: the item broke and was removed
	};
	const Case cases[] = {
		{ "worn shield", false, 30, 16, 0, 30, 15 },
		{ "no wear on other draws", false, 30, 16, 1, 30, 16 },
		{ "the shield breaks", false, 30, 1, 0, 30, -1 },
		{ "shields in both hands", true, 16, 30, 0, 15, 29 },
		{ "indestructible left shield", true, 255, 30, 0, 255, 30 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		test::Arena arena(0);
		Player &hero = arena.Hero();
		ASSERT_EQ(hero._pEquipment[Right].IDidx, test::HeroItem::Shield);
		if (c.shieldLeft)
			hero._pEquipment[Left] = hero._pEquipment[Right];
		hero._pEquipment[Left].durability = c.leftDurability;
		hero._pEquipment[Right].durability = c.rightDurability;
		StartBlock(hero, Direction::South);
		ASSERT_EQ(ModeOf(hero), PlayerMode::Block);
		TickModeToItsEnd(arena, c.draw, 10);
		EXPECT_EQ(hero._pEquipment[Left].isEmpty() ? -1 : hero._pEquipment[Left].durability, c.leftAfter);
		EXPECT_EQ(hero._pEquipment[Right].isEmpty() ? -1 : hero._pEquipment[Right].durability, c.rightAfter);
	}
}

TEST(PlayerTickTest, AHitWearsTheHelmOnThreeDrawsInFour)
{
	constexpr int Head = static_cast<int>(BodySlot::Head);
	for (const int draw : { 0, 1, 3 }) {
		SCOPED_TRACE(draw);
		test::Arena arena(0);
		Player &hero = arena.Hero();
		hero._pEquipment[Head] = hero._pEquipment[static_cast<int>(BodySlot::RightHand)];
		hero._pEquipment[Head].durability = 20;
		StartGotHit(hero, 64 * 5, true);
		ASSERT_EQ(ModeOf(hero), PlayerMode::GotHit);
		TickModeToItsEnd(arena, draw, 4);
		EXPECT_EQ(hero._pEquipment[Head].durability, draw == 0 ? 20 : 19) << "a 0 (one in four) spares it";
	}
}

TEST(PlayerTickTest, EveryLockstepPeerWearsAHerosItemsAsItsOwnerDoes)
{
	constexpr int Head = static_cast<int>(BodySlot::Head);
	constexpr int Chest = static_cast<int>(BodySlot::Chest);
	constexpr int Left = static_cast<int>(BodySlot::LeftHand);
	struct Run {
		std::vector<uint32_t> draws;
		int head, chest, weapon; ///< -1: the piece broke and was removed
		int32_t maxLife, life;
		int8_t mode;
	};
	// The hero takes a hit with a helm and a body armour on, then lands a strike with its weapon; its own
	// machine and the other peer of the lockstep game both run them, the pieces at 20 or at their last point.
	const auto play = [&](bool owner, int32_t durability) {
		test::Arena arena(0, 5, 2);
		Player &hero = arena.Hero();
		const bool wasMultiplayer = std::exchange(MultiplayerFlag, true);
		SetLocalPlayer(owner ? &hero : &PlayerTable[1]);
		hero._pEquipment[Head] = hero._pEquipment[Left];
		hero._pEquipment[Chest] = hero._pEquipment[Left];
		for (const int slot : { Head, Chest, Left })
			hero._pEquipment[slot].durability = durability;
		StartGotHit(hero, 64 * 5, true);
		TickModeToItsEnd(arena, 1, 4);
		SetGameRandomSeed(7);
		(void)DamageWeapon(hero, 1);
		const auto left = [&](int slot) { return hero._pEquipment[slot].isEmpty() ? -1 : hero._pEquipment[slot].durability; };
		Run run { arena.draws, left(Head), left(Chest), left(Left), hero._pMaxHP, hero._pHitPoints, hero._pMode };
		SetLocalPlayer(&hero);
		MultiplayerFlag = wasMultiplayer;
		return run;
	};
	for (const int32_t durability : { 20, 1 }) {
		SCOPED_TRACE(durability);
		const Run own = play(true, durability);
		const Run other = play(false, durability);
		EXPECT_EQ(other.draws, own.draws) << "the other peer's generator goes as the owner's";
		if (durability == 20) {
			EXPECT_EQ(own.head + own.chest, 39) << "the owner wore one piece of armour";
			EXPECT_EQ(own.weapon, 19) << "and its weapon";
		} else {
			EXPECT_EQ(std::min(own.head, own.chest), -1) << "the owner's worn-out armour broke";
			EXPECT_EQ(own.weapon, -1) << "and its weapon";
		}
		EXPECT_EQ(std::vector<int>({ other.head, other.chest, other.weapon }), std::vector<int>({ own.head, own.chest, own.weapon }))
		    << "the other peer wore the same pieces on the same tick";
		EXPECT_EQ(std::vector<int32_t>({ other.maxLife, other.life, other.mode }), std::vector<int32_t>({ own.maxLife, own.life, own.mode }))
		    << "and counts the same life and mode";
	}
}

} // namespace
} // namespace morvellian
