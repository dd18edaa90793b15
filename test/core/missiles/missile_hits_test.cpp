// Missile hits: one missile against one tile, the four hit rules with their to-hit rolls, blocking,
// resistances, knockback and deflection, damage applied only where this machine decides it, and the
// re-test of a standing missile when something walks into it.
#include <functional>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "missiles/missile_hits.hpp"
#include "missiles/missile_motion.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object.hpp"
#include "objects/object_services.hpp"
#include "players/class_data.hpp"
#include "players/companion_party.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"

namespace morvellian {
namespace {

/// A seed whose first draw below 100 passes the test.
uint32_t SeedWithRoll(const std::function<bool(int)> &test)
{
	// Tries seeds from 1 upward and leaves the generator moved on by the trial draw, so callers
	// seed again with the result. The test has to accept some value from 0 to 99, or the loop does
	// not end.
	for (uint32_t seed = 1;; ++seed) {
		SetGameRandomSeed(seed);
		if (test(GameRandomBelow(100)))
			return seed;
	}
}

/// The state after n draws from the seed.
uint32_t StateAfter(uint32_t seed, int n)
{
	SetGameRandomSeed(seed);
	DiscardGameRandom(static_cast<uint32_t>(n));
	return GetGameRandomState();
}

class MissileHitsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// A solo game's three records; the third stays out of play.
		ResetPlayerTable(3);
		for (int i = 0; i < 2; ++i) {
			Player &player = PlayerTable[i];
			player._pActive = true;
			player.plrlevel = 5;
			player._pClass = 0;
			player._pLevel = 10;
			// Life is counted in 1/64 of a point: 6400 is 100 points. Damage in the tests'
			// expectations uses the same unit.
			player._pHitPoints = player._pMaxHP = player._pHPBase = player._pMaxHPBase = 100 * 64;
			player._pMagic = 40;
			player._pDexterity = 50;
			player._pMode = 0;
		}
		// Player 0 is this machine's own; player 1 stands for one run by another machine, unless a
		// test hires slot 1 as a companion. The pointer and the id have to name the same player.
		SetLocalPlayer(&PlayerTable[0]);
		MyPlayerId = 0;
		ClearPlayerMap();
		PlaceAt(PlayerTable[0], { 30, 30 });
	}
	void TearDown() override
	{
		// Undoes the rule switches a test may have set, even when an ASSERT ended it early.
		// CurrentLevel, the monster type table and the object services are not reset here, so a
		// test that changes one of them puts it back itself.
		MultiplayerFlag = false;
		AshmournActive = false;
		SetCompanionSlotHired(1, false);
		ClearPlayerMap();
		SetLocalPlayer(nullptr);
		ResetPlayerTable(0);
	}
	static void PlaceAt(Player &player, Point tile)
	{
		// Tile, future tile and map cell have to agree. The cell the player stood on before is not
		// cleared here, so this suits a first placing and not a move.
		player.position.tile = player.position.future = ToTile(tile);
		SetPlayerMapCell(player, tile, false);
	}
	// The source is a player index with TargetKind::Monsters and a monster index with
	// TargetKind::Players, where -1 means a trap. A range of 10 lets a test tell a missile that
	// flies on (10) from a spent one (0), and the distance of 4 counts against its chance to hit.
	static Missile Fired(MissileID id, TargetKind kind, int source, Point tile)
	{
		Missile missile;
		missile.missileId = id;
		missile.targetKind = kind;
		missile.source = source;
		missile.position.tile = missile.position.start = ToTile(tile);
		missile.range = 10;
		missile.distance = 4;
		missile.graphic = test::SampleGraphic::Fireball;
		return missile;
	}

	// Stands in for the services and logs what they are asked to do. The logs grow through a test,
	// so it clears them or reads just the last entry before judging a new shot.
	test::SampleMissileWorld world;
};

TEST_F(MissileHitsTest, ATileOffTheGridIsLeftAlone)
{
	Missile missile = Fired(MissileID::Firebolt, TargetKind::Monsters, 0, { 30, 30 });
	SetGameRandomSeed(5);
	// Column 112 is the first past the grid and row -1 the last before it; neither may be used to
	// index the map.
	CheckMissileCollision(missile, DamageType::Fire, 1, 3, false, { 112, 30 }, false);
	CheckMissileCollision(missile, DamageType::Fire, 1, 3, false, { 30, -1 }, false);
	EXPECT_EQ(GetGameRandomState(), StateAfter(5, 0));
	EXPECT_EQ(missile.range, 10);
	EXPECT_TRUE(world.missiles.sounds.empty());
}

TEST_F(MissileHitsTest, APlayersMissileHitsAMonsterByItsToHitAndTheAuthorityDealsTheDamage)
{
	Monster &monster = world.AddMonster({ 40, 40 });
	// Magic to-hit: the class's 50 + magic 40 - twice the monster's level 3 - the distance 4 = 80.
	const int hit = GetClassCombatData(0).baseMagicToHit + 40 - 2 * MonsterItemLevel(monster, 0) - 4;
	ASSERT_EQ(hit, 80);
	struct Case {
		const char *what;
		int player;
		bool resisted;
		int companion;
		bool lands;
		std::vector<std::string> calls;
		int life;
	};
	// Three whole points are 192; a resisted hit deals a quarter, 192 / 4 = 48, and brings no
	// reaction call. A shot by another machine's player brings the reaction without damage, as
	// that machine decides the loss; a hired companion's damage is decided here.
	const Case cases[] {
		{ "a hit", 0, false, -1, true, { "damage 192", "hit by 0 192" }, 100 * 64 - 192 },
		{ "a miss", 0, false, -1, false, {}, 100 * 64 },
		{ "a resisted hit", 0, true, -1, true, { "damage 48" }, 100 * 64 - 48 },
		{ "another machine's player", 1, false, -1, true, { "hit by 1 192" }, 100 * 64 },
		{ "a companion", 1, false, 1, true, { "damage 192", "hit by 1 192" }, 100 * 64 - 192 },
	};
	for (const Case &c : cases) {
		// The cases share one monster: its life, alert ticks and player mark are set back before
		// each shot.
		monster.life = 100 * 64;
		monster.alertTicks = 0;
		monster.hitByPlayers = 0;
		world.monsters.calls.clear();
		world.monsters.resistant = c.resisted;
		SetCompanionSlotHired(1, c.companion == 1);
		Player &player = PlayerTable[c.player];
		// The to-hit roll is the first draw: a case that should land gets a seed rolling 0 to 79,
		// a miss one rolling 80 to 99.
		SetGameRandomSeed(SeedWithRoll([&](int roll) { return (roll < hit) == c.lands; }));
		const bool spent = PlayerMissileHitMonster(player, monster, 3, 3, 4, MissileID::Firebolt, { 30, 30 }, DamageType::Fire, false);
		EXPECT_EQ(spent, c.lands) << c.what;
		EXPECT_EQ(world.monsters.calls, c.calls) << c.what;
		EXPECT_EQ(monster.life, c.life) << c.what;
		if (c.lands) {
			EXPECT_EQ(monster.alertTicks, 255) << c.what;
			EXPECT_EQ(monster.position.last, player.position.tile) << c.what;
		}
		EXPECT_EQ(monster.hitByPlayers, c.resisted ? 1 : 0) << c.what;
	}

	// A hit that leaves 63/64 or less kills by the player's hand, with the message.
	monster.life = 100;
	world.monsters.calls.clear();
	world.monsters.resistant = false;
	SetGameRandomSeed(SeedWithRoll([&](int roll) { return roll < hit; }));
	PlayerMissileHitMonster(PlayerTable[0], monster, 3, 3, 4, MissileID::Firebolt, { 30, 30 }, DamageType::Fire, false);
	// 100 - 192 = -92, below the 64 that make one point, so the death call takes the place of the
	// reaction.
	EXPECT_EQ(world.monsters.calls, (std::vector<std::string> { "damage 192", "killed by 0 sent" }));

	// An immune monster is not hit, and nothing is drawn.
	world.monsters.immune = true;
	SetGameRandomSeed(9);
	EXPECT_FALSE(PlayerMissileHitMonster(PlayerTable[0], monster, 3, 3, 4, MissileID::Firebolt, { 30, 30 }, DamageType::Fire, false));
	EXPECT_EQ(GetGameRandomState(), StateAfter(9, 0));
}

TEST_F(MissileHitsTest, PetrifiedMonstersAreAlwaysHitAndBoneSpiritTakesAThird)
{
	Monster &monster = world.AddMonster({ 40, 40 });
	monster.mode = MonsterMode::Petrified;
	PlayerTable[0]._pMagic = 0;
	// To-hit clamps to 5; a roll of 5 or more still hits the stone.
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll >= 5; }));
	EXPECT_TRUE(PlayerMissileHitMonster(PlayerTable[0], monster, 1, 1, 0, MissileID::Firebolt, { 30, 30 }, DamageType::Fire, false));

	monster.mode = MonsterMode::Stand;
	monster.life = 3000;
	world.monsters.calls.clear();
	PlayerTable[0]._pMagic = 200;
	SetGameRandomSeed(1);
	EXPECT_TRUE(PlayerMissileHitMonster(PlayerTable[0], monster, 1, 1, 0, MissileID::BoneSpirit, { 30, 30 }, DamageType::Magic, false));
	ASSERT_FALSE(world.monsters.calls.empty());
	// The spirit takes its damage from the monster's life and not from the range 1 to 1: 3000 / 3
	// = 1000, cut to 15 whole points, then 15 x 64 = 960.
	EXPECT_EQ(world.monsters.calls[0], "damage 960") << "3000 / 3 >> 6 is 15 whole points";
}

TEST_F(MissileHitsTest, ArrowsUseRangedToHitPhysicalBonusesAndKnockBack)
{
	Monster &monster = world.AddMonster({ 40, 40 });
	Player &player = PlayerTable[0];
	player._pClass = 1;
	player._pDamageMod = 8;
	player._pIBonusDam = 50;
	player._pIBonusDamMod = 2;
	player._pIFlags = ItemSpecialEffect::Knockback;
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 95; }));
	EXPECT_TRUE(PlayerMissileHitMonster(player, monster, 4, 4, 1, MissileID::Arrow, { 38, 40 }, DamageType::Physical, false));
	// 4 + 4 x 50 / 100 + 2 + the whole strength bonus 8, in 1/64.
	ASSERT_FALSE(world.monsters.calls.empty());
	EXPECT_EQ(world.monsters.calls[0], "damage 1024");
	// The shot came from column 38 along the same row, so the push goes one tile on in its
	// direction, from column 40 to 41.
	EXPECT_EQ(monster.tile(), (Point { 41, 40 })) << "knocked away from the start tile";

	// Three times the damage against a demon with the item flag; half the strength bonus for class 0.
	MonsterTypeTable[monster.type().typeId].monsterClass = MonsterClass::Demon;
	player._pIFlags = ItemSpecialEffect::TripleDemonDamage;
	player._pClass = 0;
	world.monsters.calls.clear();
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 95; }));
	EXPECT_TRUE(PlayerMissileHitMonster(player, monster, 4, 4, 1, MissileID::Arrow, { 38, 40 }, DamageType::Physical, false));
	// 4 base + 2 by percent + 2 flat + 4, half the strength bonus of 8, is 12; tripled it is 36
	// points, 2304 in 1/64.
	EXPECT_EQ(world.monsters.calls[0], "damage " + std::to_string((4 + 2 + 2 + 4) * 3 * 64));
	MonsterTypeTable[monster.type().typeId].monsterClass = MonsterClass::Undead;
}

TEST_F(MissileHitsTest, TrapsHitMonstersAndMonstersHitOnlyTheOtherSide)
{
	Monster &target = world.AddMonster({ 40, 40 });
	Monster &shooter = world.AddMonster({ 44, 40 });
	// The trap rule: 90 - armour 10 - distance 4.
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 76; }));
	Missile trap = Fired(MissileID::Firebolt, TargetKind::Players, -1, { 40, 40 });
	CheckMissileCollision(trap, DamageType::Fire, 2, 2, false, { 40, 40 }, false);
	EXPECT_EQ(trap.range, 0);
	EXPECT_TRUE(trap.hitFlag);
	EXPECT_EQ(world.monsters.calls, (std::vector<std::string> { "damage 128", "hit 128" }));
	ASSERT_FALSE(world.missiles.sounds.empty());
	EXPECT_EQ(world.missiles.sounds.back().first, 78) << "the kind's hit sound";

	// One wild monster's missile passes another wild monster without a draw.
	world.monsters.calls.clear();
	Missile wild = Fired(MissileID::Firebolt, TargetKind::Players, static_cast<int>(MonsterIndexOf(shooter)), { 40, 40 });
	SetGameRandomSeed(3);
	CheckMissileCollision(wild, DamageType::Fire, 2, 2, false, { 40, 40 }, false);
	EXPECT_EQ(wild.range, 10);
	EXPECT_EQ(GetGameRandomState(), StateAfter(3, 0));
	// A berserk shooter, or a player's golem as target, is hit by the trap rule.
	for (const auto &[flagShooter, flagTarget] : { std::pair<uint32_t, uint32_t> { MFLAG_BERSERK, 0 }, std::pair<uint32_t, uint32_t> { 0, MFLAG_GOLEM } }) {
		// One side changes at a time and the other's flags go back to 0, so each of the two
		// conditions has to be enough alone.
		shooter.flags = flagShooter;
		target.flags = flagTarget;
		world.monsters.calls.clear();
		SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 76; }));
		Missile missile = Fired(MissileID::Firebolt, TargetKind::Players, static_cast<int>(MonsterIndexOf(shooter)), { 40, 40 });
		CheckMissileCollision(missile, DamageType::Fire, 2, 2, false, { 40, 40 }, false);
		EXPECT_TRUE(missile.hitFlag);
		EXPECT_EQ(world.monsters.calls.front(), "damage 128");
	}
	// A trap's hit that kills faces the monster's own way, with the message.
	target.flags = 0;
	target.life = 100;
	target.facing = 3;
	world.monsters.calls.clear();
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 76; }));
	// Called directly with a distance of 4, so the chance stays 76. The hit takes 128 from a life
	// of 100, which kills; the 3 in the log is the facing set above.
	EXPECT_TRUE(OtherMissileHitMonster(target, 2, 2, 4, MissileID::Firebolt, DamageType::Fire, false));
	EXPECT_EQ(world.monsters.calls.back(), "kill 3 sent");
}

TEST_F(MissileHitsTest, APlayersMissileNeverHitsItsCaster)
{
	MultiplayerFlag = true;
	Missile missile = Fired(MissileID::Firebolt, TargetKind::Monsters, 0, { 30, 30 });
	SetGameRandomSeed(4);
	CheckMissileCollision(missile, DamageType::Fire, 2, 2, false, { 30, 30 }, false);
	EXPECT_EQ(missile.range, 10);
	EXPECT_EQ(GetGameRandomState(), StateAfter(4, 0));
	// Another player on the tile is hit by the player-against-player rule.
	PlaceAt(PlayerTable[1], { 31, 30 });
	MultiplayerServices &net = GetMultiplayerServices();
	net.queuedCommands.clear();
	// A roll below 5 lands with any chance of 5 or more, so the test does not depend on the exact
	// sum.
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 5; }));
	CheckMissileCollision(missile, DamageType::Fire, 2, 2, false, { 31, 30 }, false);
	EXPECT_EQ(missile.range, 0);
	ASSERT_EQ(net.queuedCommands.size(), 1U);
	EXPECT_EQ(net.queuedCommands[0].id, CmdPlayerDamage);
	EXPECT_EQ(net.queuedCommands[0].params[0], 1);
	// 2 points are 128, halved to 64. The loss goes out as a command naming player 1, since the
	// target's own machine decides its life.
	EXPECT_EQ(net.queuedCommands[0].params[1], 64) << "a magic missile deals half";
}

TEST_F(MissileHitsTest, PlayersBlockRollBeforeTheHitTestOnlyWhileStandingWithAShield)
{
	Player &player = PlayerTable[0];
	player._pCanBlock = true;
	bool blocked = false;
	// A miss (the magic rule without a source: 40): standing with a shield draws the block roll too.
	for (const auto &[mode, draws] : { std::pair { 0, 2 }, std::pair { 1, 1 }, std::pair { 4, 2 } }) {
		// The pairs hold a mode and its number of draws: one for the to-hit roll, and one more for
		// the block in modes 0 and 4, drawn even though the missile misses.
		player._pMode = static_cast<int8_t>(mode);
		const uint32_t seed = SeedWithRoll([](int roll) { return roll >= 40; });
		SetGameRandomSeed(seed);
		EXPECT_FALSE(MissileHitPlayer(player, nullptr, 0, 1, 1, MissileID::Firebolt, DamageType::Fire, false, false, blocked));
		EXPECT_EQ(GetGameRandomState(), StateAfter(seed, draws)) << "mode " << mode;
	}
	// A shifted range and the acid puddle never block, though the roll is drawn.
	player._pMode = 0;
	// A dexterity of 500 lifts the block chance so high that a shot that is not blocked shows the
	// rule at work and not a lucky draw.
	player._pDexterity = 500;
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 40; }));
	EXPECT_TRUE(MissileHitPlayer(player, nullptr, 0, 64, 64, MissileID::AcidPuddle, DamageType::Acid, false, false, blocked));
	EXPECT_FALSE(blocked);
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 40; }));
	EXPECT_TRUE(MissileHitPlayer(player, nullptr, 0, 64, 64, MissileID::Firebolt, DamageType::Fire, true, false, blocked));
	EXPECT_FALSE(blocked);
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 40; }));
	// The same bolt in whole points is blocked. The call still returns true, and only the last
	// argument tells a blocked hit from one that hurts.
	EXPECT_TRUE(MissileHitPlayer(player, nullptr, 0, 1, 1, MissileID::Firebolt, DamageType::Fire, false, false, blocked));
	EXPECT_TRUE(blocked);
	ASSERT_FALSE(world.missiles.blocks.empty());
	EXPECT_EQ(world.missiles.blocks.back(), (std::pair<int, int> { 0, player._pDir }));
}

TEST_F(MissileHitsTest, TheDeepestLevelsKeepAMinimumChanceToHit)
{
	Player &player = PlayerTable[0];
	player._pIAC = 1000;
	for (const auto &[level, minimum] : { std::pair { 16, 30 }, std::pair { 15, 25 }, std::pair { 14, 20 }, std::pair { 5, 10 } }) {
		CurrentLevel = static_cast<uint8_t>(level);
		bool blocked = false;
		// Both sides of the floor are tried: on level 16 a roll of 29 lands and 30 misses.
		SetGameRandomSeed(SeedWithRoll([&](int roll) { return roll == minimum - 1; }));
		EXPECT_TRUE(MissileHitPlayer(player, nullptr, 0, 1, 1, MissileID::Arrow, DamageType::Physical, false, false, blocked)) << level;
		SetGameRandomSeed(SeedWithRoll([&](int roll) { return roll == minimum; }));
		EXPECT_FALSE(MissileHitPlayer(player, nullptr, 0, 1, 1, MissileID::Arrow, DamageType::Physical, false, false, blocked)) << level;
	}
	CurrentLevel = 5;
}

TEST_F(MissileHitsTest, ResistancesSoftenPlayerHitsAndTheAuthorityDealsThem)
{
	Monster &monster = world.AddMonster({ 40, 40 });
	Player &player = PlayerTable[0];
	player._pFireResist = 50;
	player._pCanBlock = true;
	player._pDexterity = 500;
	bool blocked = false;
	// The magic rule of a monster's missile: twice (its level + 20 - the player's level 10 - distance 0).
	const int hit = 2 * (MonsterItemLevel(monster, 0) + 20 - 10);
	ASSERT_EQ(hit, 26);
	// A resisted monster hit is not blocked by the classic rules: half the damage, the resisted speech.
	SetGameRandomSeed(SeedWithRoll([&](int roll) { return roll < hit; }));
	// 2 points are 128, and a resistance of 50 per cent leaves 64. The damage is logged here since
	// player 0 is the local one.
	EXPECT_TRUE(MissileHitPlayer(player, &monster, 0, 2, 2, MissileID::Firebolt, DamageType::Fire, false, false, blocked));
	EXPECT_FALSE(blocked);
	ASSERT_EQ(world.missiles.damage.size(), 1U);
	EXPECT_EQ(world.missiles.damage[0].fraction, 64);
	EXPECT_EQ(world.missiles.speech.back(), (std::pair<int, int> { 0, 68 }));
	// With the expansion's rules it can be blocked, facing the monster.
	AshmournActive = true;
	SetGameRandomSeed(SeedWithRoll([&](int roll) { return roll < hit; }));
	EXPECT_TRUE(MissileHitPlayer(player, &monster, 0, 2, 2, MissileID::Firebolt, DamageType::Fire, false, false, blocked));
	EXPECT_TRUE(blocked);
	EXPECT_EQ(world.missiles.blocks.back(), (std::pair<int, int> { 0, DirectionTo({ 30, 30 }, { 40, 40 }) }));
	AshmournActive = false;

	// Another machine's player reacts but takes no damage here; a trap's damage is halved by the item.
	player._pFireResist = 0;
	player._pCanBlock = false;
	// Player 1 halves a trap's 4 points, 256, to 128. The reaction is logged with that number, but
	// no damage, because another machine decides it.
	PlayerTable[1]._pIFlags = ItemSpecialEffect::HalfTrapDamage;
	world.missiles.damage.clear();
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 40; }));
	EXPECT_TRUE(MissileHitPlayer(PlayerTable[1], nullptr, 0, 4, 4, MissileID::Firebolt, DamageType::Fire, false, false, blocked));
	EXPECT_TRUE(world.missiles.damage.empty());
	EXPECT_EQ(world.missiles.hits.back(), (std::pair<int, int> { 1, 128 }));
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 40; }));
	// The second flag marks the hit as a player's, and the damage record carries it on. Player 0
	// has no trap item, so all 256 arrive.
	EXPECT_TRUE(MissileHitPlayer(player, nullptr, 0, 4, 4, MissileID::Firebolt, DamageType::Fire, false, true, blocked));
	ASSERT_EQ(world.missiles.damage.size(), 1U);
	EXPECT_EQ(world.missiles.damage[0].fraction, 256);
	EXPECT_TRUE(world.missiles.damage[0].byPlayer);
}

TEST_F(MissileHitsTest, ABlockedArrowIsDeflectedUnderTheExpansionsRules)
{
	AshmournActive = true;
	Player &player = PlayerTable[0];
	player._pCanBlock = true;
	player._pDexterity = 500;
	player._pIAC = -1000;
	// Arrow frames run from 1 to 16 and show the direction, so a turn wraps at both ends: 16
	// becomes 15 or 1, and 1 becomes 16 or 2. A turn to either side is accepted.
	for (const auto &[frame, turned] : { std::pair { 16, std::pair { 15, 1 } }, std::pair { 1, std::pair { 16, 2 } } }) {
		Missile arrow = Fired(MissileID::Arrow, TargetKind::Players, -1, { 30, 30 });
		arrow.graphic = test::SampleGraphic::Arrow;
		arrow.animFrame = frame;
		SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 95; }));
		// The hit rule is not given the missile and can only report the block, so the turn is made
		// in the collision check, which is why the test goes through it.
		CheckMissileCollision(arrow, DamageType::Physical, 1, 1, false, { 30, 30 }, false);
		EXPECT_TRUE(arrow.hitFlag);
		EXPECT_EQ(arrow.range, 10) << "a deflected missile flies on";
		EXPECT_TRUE(arrow.animFrame == turned.first || arrow.animFrame == turned.second) << frame << " became " << arrow.animFrame;
	}
	// Any other missile turns its direction within its graphic's directions.
	Missile bolt = Fired(MissileID::Firebolt, TargetKind::Players, -1, { 30, 30 });
	// Directions count from 0 to 15, unlike the frames, so 15 turns to 14 or wraps to 0.
	bolt.direction = 15;
	player._pFireResist = 0;
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 40; }));
	CheckMissileCollision(bolt, DamageType::Fire, 1, 1, false, { 30, 30 }, false);
	EXPECT_TRUE(bolt.direction == 14 || bolt.direction == 0) << bolt.direction;
}

TEST_F(MissileHitsTest, PlayersHitPlayersOnlyInMultiplayerGames)
{
	PlaceAt(PlayerTable[1], { 31, 30 });
	Player &attacker = PlayerTable[0];
	Player &target = PlayerTable[1];
	bool blocked = false;
	SetGameRandomSeed(1);
	// The multiplayer flag is still off here. The next call, with it on, fails because of the holy
	// bolt.
	EXPECT_FALSE(PlayerMissileHitPlayer(attacker, target, 1, 1, 0, MissileID::Firebolt, DamageType::Fire, false, blocked));
	MultiplayerFlag = true;
	EXPECT_FALSE(PlayerMissileHitPlayer(attacker, target, 1, 1, 0, MissileID::HolyBolt, DamageType::Magic, false, blocked));
	// A resisted hit is never blocked: the softened damage goes to the target's machine.
	target._pFireResist = 50;
	// The target could block and its dexterity makes the block all but certain, so an unblocked
	// hit is due to the resistance.
	target._pCanBlock = true;
	target._pDexterity = 500;
	MultiplayerServices &net = GetMultiplayerServices();
	net.queuedCommands.clear();
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 5; }));
	EXPECT_TRUE(PlayerMissileHitPlayer(attacker, target, 4, 4, 0, MissileID::Firebolt, DamageType::Fire, false, blocked));
	EXPECT_FALSE(blocked);
	ASSERT_EQ(net.queuedCommands.size(), 1U);
	EXPECT_EQ(net.queuedCommands[0].params[1], 64) << "half of half of 4 whole points";
	EXPECT_EQ(world.missiles.speech.back(), (std::pair<int, int> { 1, 68 }));
	// Without a resistance the target blocks facing the attacker.
	target._pFireResist = 0;
	net.queuedCommands.clear();
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 5; }));
	EXPECT_TRUE(PlayerMissileHitPlayer(attacker, target, 4, 4, 0, MissileID::Firebolt, DamageType::Fire, false, blocked));
	EXPECT_TRUE(blocked);
	EXPECT_TRUE(net.queuedCommands.empty());
	EXPECT_EQ(world.missiles.blocks.back(), (std::pair<int, int> { 1, DirectionTo({ 31, 30 }, { 30, 30 }) }));
}

TEST_F(MissileHitsTest, WallsAndObjectsStopMissiles)
{
	struct Breaking : ObjectServices {
		void BreakCross(DungeonObject &object) override { broken = &object; }
		DungeonObject *broken = nullptr;
	} objects;
	SetObjectServices(&objects);
	Missile wall = Fired(MissileID::Firebolt, TargetKind::Monsters, 0, { 56, 40 });
	// Set beforehand to show that a wall clears it: the missile is spent without having hit
	// anyone.
	wall.hitFlag = true;
	CheckMissileCollision(wall, DamageType::Fire, 1, 1, false, { 56, 40 }, false);
	EXPECT_EQ(wall.range, 0);
	EXPECT_FALSE(wall.hitFlag);
	EXPECT_EQ(world.missiles.sounds.back(), (std::pair<int16_t, Point> { 78, { 56, 40 } }));

	ClearObjects();
	DungeonObject crux;
	crux.type = OBJ_CRUX1;
	crux.breakState = 1;
	crux.missilesPass = false;
	Objects[0] = crux;
	// The map holds the object's index plus one, as 0 means no object.
	ObjectMap[40][40] = 1;
	Missile kept = Fired(MissileID::Firebolt, TargetKind::Monsters, 0, { 40, 40 });
	CheckMissileCollision(kept, DamageType::Fire, 1, 1, false, { 40, 40 }, true);
	EXPECT_EQ(kept.range, 10) << "the range is kept when asked";
	EXPECT_EQ(objects.broken, &Objects[0]);
	ObjectMap[40][40] = 0;
	// The service is a local of this test, so it has to be withdrawn before it goes out of scope.
	SetObjectServices(nullptr);
}

TEST_F(MissileHitsTest, AStandingMissileIsTestedAgainWhenSomethingWalksIn)
{
	Missile missile = Fired(MissileID::Firebolt, TargetKind::Players, -1, { 40, 40 });
	MoveMissileAndCheckCollision(missile, DamageType::Fire, 1, 1, false, false);
	// The stored value is the monster's index plus one, so 0 can mean an empty tile even when the
	// first monster has index 0.
	EXPECT_EQ(missile.lastCollisionTarget, 0);
	Monster &monster = world.AddMonster({ 40, 40 });
	SetGameRandomSeed(SeedWithRoll([](int roll) { return roll < 76; }));
	MoveMissileAndCheckCollision(missile, DamageType::Fire, 1, 1, false, false);
	EXPECT_EQ(missile.range, 0);
	EXPECT_EQ(missile.lastCollisionTarget, MonsterIndexOf(monster) + 1);
	// Unchanged occupancy: no further test.
	missile.range = 10;
	SetGameRandomSeed(2);
	MoveMissileAndCheckCollision(missile, DamageType::Fire, 1, 1, false, false);
	EXPECT_EQ(GetGameRandomState(), StateAfter(2, 0));
}

TEST_F(MissileHitsTest, TheNearestVisibleMonsterIsFoundRingByRing)
{
	world.AddMonster({ 58, 40 });
	Monster &seen = world.AddMonster({ 50, 44 });
	// Both monsters are 4 columns off, but the wall at 56, 40 lies on the straight line to the
	// first. With a radius of 3 the search reaches neither.
	EXPECT_EQ(FindVisibleMonsterNear({ 54, 40 }, 19), &seen) << "the nearer one stands behind the wall";
	EXPECT_EQ(FindVisibleMonsterNear({ 54, 40 }, 3), nullptr);
	Missile fired = Fired(MissileID::Firebolt, TargetKind::Players, static_cast<int>(MonsterIndexOf(seen)), { 50, 44 });
	seen.minDamage = 3;
	seen.maxDamage = 3;
	// The source index leads to the shooter; equal bounds leave 3 as the only roll, whatever the
	// generator's state.
	EXPECT_EQ(RollSourceMonsterDamage(fired), 3);
}

} // namespace
} // namespace morvellian
