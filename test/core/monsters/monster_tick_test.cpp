// The monster tick: AI routines and ids without one, the bounded think-and-act loop, the modes per tick,
// alertness and the choice of enemy, sounds, and a populated level ticked the same way twice.
#include "monsters/monster_tick.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/random.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/sound_events.hpp"
#include "levels/level_grids.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_population.hpp"
#include "monsters/monster_services.hpp"
#include "players/player.hpp"

namespace morvellian {
namespace {

namespace Sample = test::SampleMonster;

// Both routines below add to this count. SetUp zeroes it for each test, and a test that measures
// several ticks zeroes it again between them.
int routineCalls = 0;

// Leaves the monster untouched, so a change of mode or frame in a test that installs it comes from
// the tick itself.
void CountingRoutine(Monster &)
{
	++routineCalls;
}

/// Staggers a standing monster: with a one-frame hit animation that mode ends at once.
void StaggeringRoutine(Monster &monster)
{
	++routineCalls;
	if (monster.mode == MonsterMode::Stand)
		StartMonsterHitRecovery(monster);
}

// Gives each test a level with two monster types and the golem records in place. The golem type is
// added first and so gets slot 0, which later tests pass as a literal; `slot` holds the walker's.
// The `world` member is constructed before SetUp runs, so the level is built inside an existing
// sample world.
class TickTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		routineCalls = 0;
		InitLevelMonsters();
		AddMonsterType(MT_GOLEM, PlacementSpecial);
		slot = *AddMonsterType(Sample::Walker, PlacementScatter);
		ReserveGolemRecords();
	}
	// The table is global: a routine left in it would still be called by monsters of the next
	// test.
	void TearDown() override { MonsterAiTable = {}; }
	Monster &Spawn(Point tile, size_t typeSlot)
	{
		Monster *monster = SpawnMonster(tile, 0, typeSlot, true);
		EXPECT_NE(monster, nullptr);
		return *monster;
	}

	test::SampleMonsterWorld world;
	size_t slot = 0;
};

TEST_F(TickTest, IdsWithoutARoutineThinkNothing)
{
	// Only the walkers' own id gets a routine. All four monsters are walkers, so a count of
	// exactly 1 shows that the three changed ids were skipped.
	MonsterAiTable[static_cast<size_t>(MonsterAiId::Zombie)] = CountingRoutine;
	Monster &thinking = Spawn({ 30, 40 }, slot);
	Monster &invalid = Spawn({ 32, 40 }, slot);
	Monster &fireMan = Spawn({ 34, 40 }, slot);
	Monster &unknown = Spawn({ 36, 40 }, slot);
	invalid.ai = static_cast<uint8_t>(MonsterAiId::Invalid);
	fireMan.ai = static_cast<uint8_t>(MonsterAiId::FireMan);
	unknown.ai = 200;
	ProcessMonsters();
	EXPECT_EQ(routineCalls, 1);
	for (const Monster *monster : { &thinking, &invalid, &fireMan, &unknown })
		EXPECT_EQ(monster->mode, MonsterMode::Stand);
}

// UpdateMonsterMode returning true means the mode ended and the monster may think again within the
// same tick. This test drives that loop through ProcessMonsters, first with a mode that ends once,
// then with one that ends on every pass.
TEST_F(TickTest, AModeThatEndsLetsTheMonsterActAgainButNotForEver)
{
	MonsterAiTable[static_cast<size_t>(MonsterAiId::Zombie)] = StaggeringRoutine;
	Monster &monster = Spawn({ 30, 40 }, slot);

	// A two-frame hit: the staggered monster's mode ends on the next tick and it thinks again at once.
	LevelMonsterTypes[slot].anims[static_cast<size_t>(MonsterGraphic::Hit)].frameCount = 2;
	ProcessMonsters();
	// The standing monster thinks, is staggered, and the first of the two hit frames does not end
	// the mode, so the pass stops after one call.
	EXPECT_EQ(routineCalls, 1);
	EXPECT_EQ(monster.mode, MonsterMode::HitRecovery);
	routineCalls = 0;
	ProcessMonsters();
	// The first call finds the monster in hit recovery and changes nothing; then the second frame
	// ends the mode. The second call finds it standing and staggers it again, which starts a fresh
	// two-frame hit.
	EXPECT_EQ(routineCalls, 2) << "the mode ended, so it thought twice";

	// A one-frame hit ends on every pass: the loop is cut at its cap and that is logged once.
	LevelMonsterTypes[slot].anims[static_cast<size_t>(MonsterGraphic::Hit)].frameCount = 1;
	// Static so that the lambda can use it without a capture: only a captureless lambda converts
	// to the plain function pointer SDL takes. It outlives the test body, hence the separate
	// reset.
	static int warnings = 0;
	warnings = 0;
	SDL_LogOutputFunction previousOutput = nullptr;
	void *previousData = nullptr;
	SDL_LogGetOutputFunction(&previousOutput, &previousData);
	SDL_LogSetOutputFunction([](void *, int, SDL_LogPriority, const char *message) {
		if (std::string_view(message).find("ended its mode") != std::string_view::npos)
			++warnings;
	},
	    nullptr);
	routineCalls = 0;
	ProcessMonsters();
	ProcessMonsters();
	// The output function is global to SDL, so it is put back before the expectations report
	// anything.
	SDL_LogSetOutputFunction(previousOutput, previousData);
	// Each tick stops at the cap on its own, so two ticks make twice MaxThinkRepeats calls.
	EXPECT_EQ(routineCalls, 2 * MaxThinkRepeats);
	// Two ticks reached the cap, yet at most one line may appear: the warning is not repeated per
	// tick.
	EXPECT_LE(warnings, 1);
}

TEST_F(TickTest, APetrifiedMonsterThinksButDoesNotAnimate)
{
	MonsterAiTable[static_cast<size_t>(MonsterAiId::Zombie)] = CountingRoutine;
	Monster &monster = Spawn({ 30, 40 }, slot);
	PetrifyMonster(monster);
	const int8_t frame = monster.anim.frame;
	const int8_t tick = monster.anim.tickInFrame;
	ProcessMonsters();
	EXPECT_EQ(routineCalls, 1);
	EXPECT_EQ(monster.anim.frame, frame);
	EXPECT_EQ(monster.anim.tickInFrame, tick);
	// Stone does not shield a monster from removal: with no life left, the next tick must clear
	// its map tile and drop it from the active list.
	monster.life = 0;
	ProcessMonsters();
	EXPECT_EQ(MonsterMap[30][40], 0) << "a stone monster without life crumbles";
	EXPECT_EQ(ActiveMonsterCount, 4u) << "and is removed with the finished ones; the golem records stay";
}

// Sight and tracking are separate: `enemyTile` follows the player's future tile even when unseen,
// while `position.last` changes only on a tick with sight. The boss stands beside the monster as
// the exception to the countdown.
TEST_F(TickTest, AlertnessFollowsSightAndCoolsDown)
{
	Monster &monster = Spawn({ 30, 33 }, slot);
	const size_t bossSlot = *AddMonsterType(MT_VHORAK, PlacementSpecial);
	Monster &boss = Spawn({ 34, 33 }, bossSlot);
	world.MarkSight(5);
	ProcessMonsters();
	EXPECT_EQ(monster.alertTicks, 255) << "seen by the player it hunts";
	EXPECT_EQ(monster.enemy, 0);
	EXPECT_EQ(monster.enemyTile, (WorldTilePosition { 30, 30 }));
	EXPECT_EQ(monster.position.last, (WorldTilePosition { 30, 30 }));
	// Wipes every flag on the level, which takes away the sight marked above.
	std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
	// Only the future tile moves, so the expected (31, 31) below shows that this is the position
	// tracked.
	PlayerTable[0].position.future = { 31, 31 };
	ProcessMonsters();
	EXPECT_EQ(monster.alertTicks, 254);
	EXPECT_EQ(monster.enemyTile, (WorldTilePosition { 31, 31 })) << "tracked while unseen";
	EXPECT_EQ(monster.position.last, (WorldTilePosition { 30, 30 })) << "but not seen where it went";
	EXPECT_EQ(boss.alertTicks, 255) << "the final boss never cools down";
}

// Enemy ids share one number range: a player is 200 plus the player number, while a monster is its
// plain index in the monster table.
TEST_F(TickTest, EnemiesAreTheNearestInTheMonstersOwnRoom)
{
	ResetPlayerTable(2);
	for (int p = 0; p < 2; ++p) {
		PlayerTable[p]._pActive = true;
		PlayerTable[p].plrlevel = CurrentLevel;
		PlayerTable[p]._pHitPoints = 6400;
	}
	SetLocalPlayer(&PlayerTable[0]);
	// Both players are 4 columns from the monster at x = 54, so distance cannot decide and the
	// room has to.
	PlayerTable[0].position.tile = PlayerTable[0].position.future = { 50, 40 }; // 4 tiles, same room
	PlayerTable[1].position.tile = PlayerTable[1].position.future = { 58, 40 }; // 4 tiles, the other room
	Monster &monster = Spawn({ 54, 40 }, slot);
	FindMonsterEnemy(monster);
	EXPECT_EQ(GetMonsterEnemyId(monster), 200) << "its own room first";
	// By tile, player 0 is now 8 columns away against 4 for player 1; choosing by distance alone
	// would give 201.
	PlayerTable[0].position.tile = { 46, 40 };
	FindMonsterEnemy(monster);
	EXPECT_EQ(GetMonsterEnemyId(monster), 200) << "even when farther";
	PlayerTable[0]._pChangingLevel = true;
	FindMonsterEnemy(monster);
	EXPECT_EQ(GetMonsterEnemyId(monster), 201) << "a player arriving on the level is no enemy yet";

	// A golem takes monsters only, and no other player's golem.
	monster.life = 0;
	const size_t golemSlot = 0;
	Monster &golem = Spawn({ 70, 70 }, golemSlot);
	// One tile from the first golem, while the prey is four away: a search that did not exclude
	// golems would pick this one.
	Monster &otherGolem = Spawn({ 71, 70 }, golemSlot);
	Monster &prey = Spawn({ 74, 70 }, slot);
	FindMonsterEnemy(golem);
	EXPECT_EQ(GetMonsterEnemyId(golem), static_cast<int>(MonsterIndexOf(prey)));
	EXPECT_NE(GetMonsterEnemyId(golem), static_cast<int>(MonsterIndexOf(otherGolem)));
	prey.life = 0;
	FindMonsterEnemy(golem);
	EXPECT_TRUE(golem.hasFlag(MFLAG_NO_ENEMY));

	// An ordinary monster hunts golems, beyond one tile only when it shoots.
	Monster &hunter = Spawn({ 73, 72 }, slot);
	// With both players out of the game, the golems are the only candidates left for the hunter.
	PlayerTable[0]._pActive = PlayerTable[1]._pActive = false;
	FindMonsterEnemy(hunter);
	EXPECT_TRUE(hunter.hasFlag(MFLAG_NO_ENEMY)) << "the golems are two tiles away";
	hunter.ai = static_cast<uint8_t>(MonsterAiId::SkeletonRanged);
	FindMonsterEnemy(hunter);
	// The flag tells how to read `enemy`: when set, it is an index into Monsters and not a player
	// number.
	EXPECT_TRUE(hunter.hasFlag(MFLAG_TARGETS_MONSTER));
	ResetPlayerTable(1);
}

/// The pass' spawner: at its first thought a golem stands up beside the last monster of the pass, at its
/// second the first monster loses the golem flag.
int spawnerThoughts = 0;
Point spawnedGolemTile;
Monster *unflagged = nullptr;

// The thought counter picks the branch. Started at 0, the first call spawns the golem and later
// calls do nothing while `unflagged` is null. Preset to 1, the first call goes straight to
// clearing the flag.
void GolemSpawningRoutine(Monster &)
{
	if (spawnerThoughts++ == 0)
		SpawnMonster(spawnedGolemTile, 0, 0, true);
	else if (unflagged != nullptr)
		unflagged->flags &= ~uint32_t { MFLAG_GOLEM };
}

// Guards against a golem list gathered once at the start of a pass. The three walkers are handled
// in spawn order, early, spawner, late, so the spawner's change falls between the two searches.
TEST_F(TickTest, AnEnemySearchLateInAPassSeesTheGolemsOfThatMoment)
{
	// Searches at the end of a stand: one before the spawner thinks, one after, in the same pass.
	const auto standsAtLastFrame = [](Monster &monster) {
		monster.mode = MonsterMode::Stand;
		monster.anim.frame = static_cast<int8_t>(monster.anim.frameCount - 1);
		monster.anim.tickInFrame = 0;
		// A hundred ticks per frame holds the animation on its last frame during the single tick,
		// so the search happens in this pass.
		monster.anim.ticksPerFrame = 100;
	};
	for (const bool unflag : { false, true }) {
		SCOPED_TRACE(unflag ? "a golem flag cleared in the pass" : "a golem spawned in the pass");
		// Repeats the fixture's setup, since the second round must not find the golem and walkers
		// of the first. The golem type again has to come first to get slot 0.
		InitLevelMonsters();
		AddMonsterType(MT_GOLEM, PlacementSpecial);
		slot = *AddMonsterType(Sample::Walker, PlacementScatter);
		ReserveGolemRecords();
		MonsterAiTable = {};
		MonsterAiTable[static_cast<size_t>(MonsterAiId::FireMan)] = GolemSpawningRoutine;
		spawnerThoughts = 0;
		// An active player would be an enemy for both searches and hide whether the golem was
		// seen.
		PlayerTable[0]._pActive = false;
		Monster &early = Spawn({ 30, 40 }, slot);
		Monster &spawner = Spawn({ 40, 40 }, slot);
		Monster &late = Spawn({ 50, 40 }, slot);
		spawner.ai = static_cast<uint8_t>(MonsterAiId::FireMan);
		spawnedGolemTile = { 51, 40 };
		unflagged = nullptr;
		if (unflag) {
			// A golem beside the late monster from the start, whose flag the spawner clears.
			Monster &golem = Spawn({ 51, 40 }, 0);
			golem.mode = MonsterMode::Delay;
			spawnerThoughts = 1;
			unflagged = &golem;
		}
		for (Monster *monster : { &early, &late })
			standsAtLastFrame(*monster);
		ProcessMonsters();
		// The early walker is 21 columns from the golem's tile, and a monster that does not shoot
		// hunts golems only within one tile. The late one is right beside it.
		EXPECT_TRUE(early.hasFlag(MFLAG_NO_ENEMY));
		if (unflag) {
			EXPECT_TRUE(late.hasFlag(MFLAG_NO_ENEMY)) << "the golem lost its flag before the late search";
		} else {
			ASSERT_FALSE(late.hasFlag(MFLAG_NO_ENEMY)) << "the golem spawned before the late search";
			EXPECT_TRUE(late.hasFlag(MFLAG_TARGETS_MONSTER));
			EXPECT_EQ(Monsters[late.enemy].position.tile, (WorldTilePosition { 51, 40 }));
		}
	}
	PlayerTable[0]._pActive = true;
}

TEST_F(TickTest, SoundsDrawOneRandomValueAndGoToTheHostWhenEmbedded)
{
	Monster &monster = Spawn({ 30, 40 }, slot);
	SetGameRandomSeed(8);
	PlayMonsterSound(monster, MonsterSound::Attack);
	SetGameRandomSeed(8);
	DiscardGameRandom(1);
	// The generator state after exactly one draw from seed 8, used as the yardstick for the sound
	// call.
	const uint32_t afterOne = GetGameRandomState();
	SetGameRandomSeed(8);
	PlayMonsterSound(monster, MonsterSound::Hit);
	EXPECT_EQ(GetGameRandomState(), afterOne) << "no sound layer: the draw still happens";

	PlayerTable[0]._pLevelEntryDelay = 5;
	SetGameRandomSeed(8);
	PlayMonsterSound(monster, MonsterSound::Hit);
	// Seeding makes the seed itself the state, so a state still at 8 means that nothing was drawn.
	EXPECT_EQ(GetGameRandomState(), 8u) << "nothing while the player arrives";
	PlayerTable[0]._pLevelEntryDelay = 0;
}

int hostSounds = 0;

void CountHostSound(int32_t, int32_t, int32_t, int32_t, int32_t)
{
	++hostSounds;
}

// Runs the four combinations of game type and arrival. Arrival silences the sound in both game
// types, but only in single player does it also skip the draw. A draw skipped on one machine would
// leave its generator one value behind the others.
TEST_F(TickTest, AMultiplayerSoundDrawsItsValueWhileTheLocalPlayerArrivesButStaysSilent)
{
	// Every machine of a multiplayer game runs the monster's tick alike, and only one of them has its own
	// player arriving: the draw may not depend on that.
	Monster &monster = Spawn({ 30, 40 }, slot);
	SetGameRandomSeed(8);
	DiscardGameRandom(1);
	const uint32_t afterOne = GetGameRandomState();
	const bool wasMultiplayer = MultiplayerFlag;
	const bool wasEmbedded = EmbeddedFlag;
	const HostMonsterSoundSink previous = SetHostMonsterSoundSink(CountHostSound);
	// With the embedded flag set, sounds go to the sink installed above, where they can be
	// counted.
	EmbeddedFlag = true;
	struct Case {
		bool multiplayer;
		uint8_t entryDelay;
		bool draws;
		int sounds;
	};
	for (const Case &c : { Case { false, 0, true, 1 }, Case { false, 5, false, 0 }, Case { true, 0, true, 1 }, Case { true, 5, true, 0 } }) {
		MultiplayerFlag = c.multiplayer;
		PlayerTable[0]._pLevelEntryDelay = c.entryDelay;
		hostSounds = 0;
		SetGameRandomSeed(8);
		PlayMonsterSound(monster, MonsterSound::Attack);
		EXPECT_EQ(GetGameRandomState(), c.draws ? afterOne : 8u) << "multiplayer " << c.multiplayer << ", entry delay " << int { c.entryDelay };
		EXPECT_EQ(hostSounds, c.sounds) << "multiplayer " << c.multiplayer << ", entry delay " << int { c.entryDelay };
	}
	PlayerTable[0]._pLevelEntryDelay = 0;
	(void)SetHostMonsterSoundSink(previous);
	// These flags and the sink are globals that the fixture does not reset, so the test restores
	// them itself.
	EmbeddedFlag = wasEmbedded;
	MultiplayerFlag = wasMultiplayer;
}

TEST_F(TickTest, ModesAdvanceOncePerTick)
{
	Monster &monster = Spawn({ 30, 40 }, slot);
	monster.mode = MonsterMode::Delay;
	// A count of 1 lasts one update: the first call returns false, the second ends the delay and
	// returns true.
	monster.modeData2 = 1;
	EXPECT_FALSE(UpdateMonsterMode(monster));
	EXPECT_TRUE(UpdateMonsterMode(monster)) << "the delay ran out";
	EXPECT_EQ(monster.mode, MonsterMode::Stand);

	monster.mode = MonsterMode::Heal;
	monster.anim.frame = 0;
	monster.maxLife = 1000;
	monster.life = 900;
	// Life added per update: 900 becomes 960, and the next step would give 1020 but stops at the
	// maximum of 1000. Reaching it starts the special attack, and the call still returns false
	// because the monster may not think yet.
	monster.modeData1 = 60;
	EXPECT_FALSE(UpdateMonsterMode(monster));
	EXPECT_EQ(monster.life, 960);
	EXPECT_TRUE(monster.hasFlag(MFLAG_ALLOW_SPECIAL));
	EXPECT_FALSE(UpdateMonsterMode(monster));
	EXPECT_EQ(monster.life, 1000);
	EXPECT_EQ(monster.mode, MonsterMode::SpecialMeleeAttack);

	monster.mode = MonsterMode::FadeOut;
	// Placed on the last frame, so a single update completes the fade, hides the monster and
	// returns it to standing.
	monster.anim.frame = static_cast<int8_t>(monster.anim.frameCount - 1);
	EXPECT_TRUE(UpdateMonsterMode(monster));
	EXPECT_TRUE(monster.hasFlag(MFLAG_HIDDEN));
	EXPECT_EQ(monster.mode, MonsterMode::Stand);

	monster.mode = MonsterMode::Death;
	monster.anim.frame = 0;
	// Two frames allow both cases to be checked: frame 0 is not the last and leaves the monster
	// unfinished, frame 1 finishes it and frees its map tile.
	monster.anim.frameCount = 2;
	EXPECT_FALSE(UpdateMonsterMode(monster));
	EXPECT_EQ(monster.finished, 0);
	monster.anim.frame = 1;
	UpdateMonsterMode(monster);
	EXPECT_EQ(monster.finished, 1) << "the least death ends on its last frame";
	EXPECT_EQ(MonsterMap[30][40], 0);
}

TEST_F(TickTest, RegenerationAddsHalfTheMonsterLevel)
{
	Monster &monster = Spawn({ 30, 40 }, slot);
	monster.maxLife = 1000;
	monster.life = 500;
	// Half of 7 in whole numbers is 3, so 500 becomes 503. At level 1 the half would be 0, so the
	// level itself is added and 503 becomes 504.
	MonsterTypeTable[Sample::Walker].level = 7;
	ProcessMonsters();
	EXPECT_EQ(monster.life, 503);
	MonsterTypeTable[Sample::Walker].level = 1;
	ProcessMonsters();
	EXPECT_EQ(monster.life, 504) << "levels 0 and 1 add themselves";
	// Life is counted in 64ths of a point, so 63 is less than one point and counts as dead
	// although it is not zero.
	monster.life = 63;
	ProcessMonsters();
	EXPECT_EQ(monster.life, 63) << "the dead do not regenerate";
}

// A plain TEST without the fixture, because each run needs a world of its own. The one in the loop
// is destroyed at the end of each round, so the second run starts afresh.
TEST(MonsterDeterminism, ASeededLevelTickedTwiceEndsTheSame)
{
	uint64_t hashes[2] = {};
	size_t live = 0;
	for (uint64_t &hash : hashes) {
		test::SampleMonsterWorld world;
		test::SampleMonsterWorld::InstallWanderAi();
		ASSERT_TRUE(world.Populate(20260101));
		world.MarkSight();
		// Taken before the ticks, so that the check below shows the level was well populated; two
		// empty levels would match without proving anything.
		live = ActiveMonsterCount;
		for (int tick = 0; tick < 2000; ++tick)
			ProcessMonsters();
		hash = test::MonsterStateHash();
	}
	EXPECT_GT(live, 100u);
	EXPECT_EQ(hashes[0], hashes[1]);

	test::SampleMonsterWorld world;
	test::SampleMonsterWorld::InstallWanderAi();
	ASSERT_TRUE(world.Populate(20260102));
	for (int tick = 0; tick < 2000; ++tick)
		ProcessMonsters();
	// A hash that ignored the monsters' state would also pass the equality check above; this one
	// would catch it.
	EXPECT_NE(test::MonsterStateHash(), hashes[0]) << "another seed, another level";
}

} // namespace
} // namespace morvellian
