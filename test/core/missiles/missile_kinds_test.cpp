// Every missile kind with the game's tables: what creation sets up (aiming, ranges, damage, refusals), what
// the spell effects do to players and monsters, and what the per-tick handlers do until the missile ends.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "levels/level_grids.hpp"
#include "levels/triggers.hpp"
#include "missiles/missile.hpp"
#include "missiles/missile_add_handlers.hpp"
#include "missiles/missile_handler_support.hpp"
#include "missiles/missile_processing.hpp"
#include "missiles/missile_process_handlers.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_population.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "view/lighting.hpp"

namespace morvellian {
namespace {

using test::SeedWhere;

constexpr int WallPiece = 1;

class MissileKindsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		test::InstallGameMissileTables();
		Player &hero = Hero();
		hero._pLevel = 10;
		hero._pMagic = 40;
		hero._pClass = 0;
		hero._pDir = 0;
		CurrentLevelType = DTYPE_CATHEDRAL;
		TriggerCount = 0;
	}
	void TearDown() override
	{
		AshmournActive = false;
		TriggerCount = 0;
	}
	static Player &Hero() { return PlayerTable[0]; }
	static Missile *Cast(MissileID id, Point from, Point to, int direction = 0, int spellLevel = 0, int damage = 0)
	{
		return SpawnMissile(from, to, direction, id, TargetKind::Monsters, 0, damage, spellLevel);
	}
	static Missile *Trap(MissileID id, Point from, Point to, int direction = 0)
	{
		return SpawnMissile(from, to, direction, id, TargetKind::Players, -1, 0, 0);
	}
	static Missile &Last() { return Missiles.back(); }
	static int Count(MissileID id)
	{
		return static_cast<int>(std::count_if(Missiles.begin(), Missiles.end(), [&](const Missile &m) { return m.missileId == id && !m.deleteFlag; }));
	}
	/// Ticks until the missile is gone (at most `limit` ticks); the ticks it took.
	static int TicksUntilGone(const Missile *missile, int limit = 2000)
	{
		for (int tick = 1; tick <= limit; ++tick) {
			ProcessMissiles();
			if (std::none_of(Missiles.begin(), Missiles.end(), [&](const Missile &m) { return &m == missile; }))
				return tick;
		}
		return -1;
	}
	static void Wall(Point tile) { PieceMap[tile.x][tile.y] = WallPiece; }

	test::SampleMissileWorld world;
};

TEST_F(MissileKindsTest, AMissileAimedAtItsOwnTileTakesTheGivenDirectionButForTheKindsThatStay)
{
	const Point tile { 40, 40 };
	// Direction 7 is (x + 1, y).
	for (const MissileID id : { MissileID::Arrow, MissileID::Firebolt, MissileID::Fireball, MissileID::HolyBolt, MissileID::ChargedBolt, MissileID::BloodStar }) {
		SCOPED_TRACE(static_cast<int>(id));
		Missile *missile = Cast(id, tile, tile, 7);
		ASSERT_NE(missile, nullptr);
		EXPECT_GT(missile->position.velocity.x, 0) << "it flies toward (41, 40)";
		Missiles.clear();
	}
	for (const MissileID id : { MissileID::Acid, MissileID::MagmaBall, MissileID::NovaBall, MissileID::HorkSpawn }) {
		SCOPED_TRACE(static_cast<int>(id));
		Missile *missile = SpawnMissile(tile, tile, 7, id, TargetKind::Players, -1, 0, 0);
		ASSERT_NE(missile, nullptr);
		EXPECT_EQ(missile->position.velocity.x, 0);
		EXPECT_EQ(missile->position.velocity.y, 0);
		Missiles.clear();
	}
	// A standing acid or magma ball lives one tick under the expansion's rules, its usual range else.
	const struct {
		MissileID id;
		bool expansion;
		int range;
	} rows[] = { { MissileID::Acid, true, 1 }, { MissileID::Acid, false, 20 }, { MissileID::MagmaBall, true, 1 }, { MissileID::MagmaBall, false, 256 } };
	for (const auto &row : rows) {
		AshmournActive = row.expansion;
		const Missile *missile = SpawnMissile(tile, tile, 7, row.id, TargetKind::Players, -1, 0, 0);
		ASSERT_NE(missile, nullptr);
		EXPECT_EQ(missile->range, row.range) << static_cast<int>(row.id) << " expansion " << row.expansion;
		Missiles.clear();
	}
}

TEST_F(MissileKindsTest, CreationDrawsAndRangesAsTheKindsGiveThem)
{
	// The jester's firebolt for draws 0 and 1.
	for (const int draw : { 0, 1 }) {
		ASSERT_NE(SeedWhere([&] { return GameRandomBelow(10) == draw; }), 0u);
		Cast(MissileID::Jester, { 30, 40 }, { 36, 40 });
		EXPECT_EQ(Count(MissileID::Firebolt), 1) << draw;
		EXPECT_EQ(Count(MissileID::Jester), 0) << "the jester itself ends";
		Missiles.clear();
	}

	// The fireball's and the elemental's spell power draw exactly two numbers.
	for (const MissileID id : { MissileID::Fireball, MissileID::Elemental }) {
		SetGameRandomSeed(77);
		Cast(id, { 30, 40 }, { 36, 40 });
		const uint32_t after = GetGameRandomState();
		SetGameRandomSeed(77);
		(void)GameRandomBelow(10);
		(void)GameRandomBelow(10);
		EXPECT_EQ(GetGameRandomState(), after) << static_cast<int>(id);
		Missiles.clear();
	}

	// A trap's fire wall on level 5 lives (10 + 5) x 16 ticks.
	CurrentLevel = 5;
	EXPECT_EQ(Trap(MissileID::FireWall, { 40, 40 }, { 40, 40 })->range, 240);
	Missiles.clear();

	// The apocalypse's box is clipped to 1..111.
	const Missile *apocalypse = Cast(MissileID::Apocalypse, { 3, 108 }, { 3, 108 });
	EXPECT_EQ(apocalypse->aux2, 100);
	EXPECT_EQ(apocalypse->aux3, 111);
	EXPECT_EQ(apocalypse->aux4, 1);
	EXPECT_EQ(apocalypse->aux5, 11);
	Missiles.clear();

	// The guardian lives at least 30 ticks and at most 480.
	Hero()._pLevel = 1;
	EXPECT_EQ(Cast(MissileID::Guardian, { 30, 40 }, { 33, 40 }, 0, 0)->range, 30);
	EXPECT_EQ(Cast(MissileID::Guardian, { 30, 40 }, { 33, 44 }, 0, 30)->range, 480);
	Missiles.clear();

	// The open nest's explosions stand at their fixed tiles.
	Trap(MissileID::OpenNest, { 30, 40 }, { 30, 40 });
	std::set<std::pair<int, int>> tiles;
	for (const Missile &missile : Missiles) {
		if (missile.missileId == MissileID::BigExplosion)
			tiles.emplace(missile.position.tile.x, missile.position.tile.y);
	}
	EXPECT_EQ(tiles, (std::set<std::pair<int, int>> { { 80, 62 }, { 80, 63 }, { 81, 62 }, { 81, 63 } }));
}

TEST_F(MissileKindsTest, RunesAndWallsAreRefusedWithoutARoom)
{
	// A rune thrown through a wall is removed at once.
	for (int y = 35; y <= 45; ++y)
		Wall({ 33, y });
	ASSERT_NE(Cast(MissileID::RuneOfFire, { 30, 40 }, { 36, 40 }), nullptr);
	EXPECT_TRUE(Last().deleteFlag);
	// Thrown where it can go, it waits for its victim there with its light.
	Missiles.clear();
	Cast(MissileID::RuneOfNova, { 30, 40 }, { 30, 44 });
	EXPECT_FALSE(Last().deleteFlag);
	EXPECT_EQ(Last().aux1, static_cast<int>(MissileID::Nova));

	// Wall control boxed in by walls within 5 tiles is refused; the start tile itself never counts.
	Missiles.clear();
	for (int x = 44; x <= 56; ++x) {
		for (int y = 44; y <= 56; ++y) {
			if (x != 50 || y != 50)
				Wall({ x, y });
		}
	}
	EXPECT_EQ(Cast(MissileID::FireWallControl, { 50, 50 }, { 50, 50 }), nullptr);
	EXPECT_EQ(Cast(MissileID::FireWallControl, { 30, 40 }, { 30, 44 })->range, 7);
}

TEST_F(MissileKindsTest, TheSpellEffectsOfTheCaster)
{
	// Teleport without a free tile within 5 is refused and moves nobody.
	for (int x = 58; x <= 72; ++x)
		for (int y = 58; y <= 72; ++y)
			PlayerMap[x][y] = 2;
	EXPECT_EQ(Cast(MissileID::Teleport, { 30, 30 }, { 65, 65 }), nullptr);
	// Phasing with no free corner tile within 4 to 6 is deleted without moving the hero.
	Missile *phasing = SpawnMissile({ 65, 65 }, { 65, 65 }, 0, MissileID::Phasing, TargetKind::Monsters, 0, 0, 0);
	ASSERT_NE(phasing, nullptr);
	EXPECT_TRUE(phasing->deleteFlag);
	std::memset(PlayerMap, 0, sizeof(PlayerMap));
	SetPlayerMapCell(Hero(), { 30, 30 }, false);
	Missiles.clear();

	// Warp on a level without stairs lands near the caster's own tile.
	Missile *warp = Cast(MissileID::Warp, { 30, 30 }, { 60, 60 });
	ASSERT_NE(warp, nullptr);
	EXPECT_LE(std::max(std::abs(warp->position.tile.x - 30), std::abs(warp->position.tile.y - 30)), 5);
	Missiles.clear();

	// Reflect charges stop growing below 65535; a second Search extends the first.
	Hero()._pReflections = 65000;
	Cast(MissileID::Reflect, { 30, 30 }, { 30, 30 }, 0, 60);
	EXPECT_EQ(Hero()._pReflections, 65000) << "65000 + 600 would pass 65535";
	Cast(MissileID::Reflect, { 30, 30 }, { 30, 30 }, 0, 5);
	EXPECT_EQ(Hero()._pReflections, 65050);
	Missile *first = Cast(MissileID::Search, { 30, 30 }, { 30, 30 }, 0, 1);
	const int range = first->range;
	Cast(MissileID::Search, { 30, 30 }, { 30, 30 }, 0, 1);
	EXPECT_EQ(first->range, 2 * range);
	EXPECT_EQ(Count(MissileID::Search), 1);
	Missiles.clear();

	// Rage needs more life than its level x 64 and a rested hero; leaving the level during it costs at once.
	Hero()._pHitPoints = Hero()._pMaxHP = Hero()._pHPBase = Hero()._pMaxHPBase = 200 * 64;
	Hero()._pSpellFlags = 0;
	ASSERT_NE(Cast(MissileID::Rage, { 30, 30 }, { 30, 30 }), nullptr);
	EXPECT_NE(Hero()._pSpellFlags & SpellFlagRageActive, 0);
	EXPECT_EQ(Cast(MissileID::Rage, { 30, 30 }, { 30, 30 }), nullptr) << "not twice";
	world.missiles.damage.clear();
	ClearMissiles();
	ASSERT_EQ(world.missiles.damage.size(), 1u);
	EXPECT_EQ(world.missiles.damage[0].wholePoints, 60) << "level 10 x 6";
	EXPECT_EQ(world.missiles.damage[0].minimumLife, 1);
}

TEST_F(MissileKindsTest, AGolemCastOverALivingGolemOnlyKillsIt)
{
	InitLevelMonsters();
	ClearMonsterMap();
	ASSERT_TRUE(AddMonsterType(MT_GOLEM, PlacementSpecial).has_value());
	ReserveGolemRecords();
	Monster &golem = Monsters[0];
	Cast(MissileID::Golem, { 30, 30 }, { 34, 30 }, 0, 2);
	ASSERT_NE(golem.position.tile, GolemHoldingTile);
	EXPECT_GT(golem.life, 0);
	EXPECT_EQ(golem.goalData3, 0);
	Cast(MissileID::Golem, { 30, 30 }, { 34, 34 }, 0, 2);
	EXPECT_TRUE(golem.life == 0 || golem.mode == MonsterMode::Death) << "the old golem dies";
	EXPECT_NE(ToPoint(golem.position.tile), (Point { 34, 34 })) << "and no new one comes";
}

TEST_F(MissileKindsTest, AnotherPlayersGolemCastComesOutOnEveryLockstepPeerAndAsksNobody)
{
	InitLevelMonsters();
	ClearMonsterMap();
	ASSERT_TRUE(AddMonsterType(MT_GOLEM, PlacementSpecial).has_value());
	ReserveGolemRecords();
	const std::size_t slots = PlayerTable.size();
	const std::ptrdiff_t localSlot = LocalPlayer() == nullptr ? -1 : LocalPlayer() - PlayerTable.data();
	if (slots < 2)
		PlayerTable.resize(2);
	const bool secondWasActive = PlayerTable[1]._pActive;
	for (Player &player : PlayerTable) {
		player._pActive = true;
		player.plrlevel = CurrentLevel;
	}
	// This peer runs player 1; player 0 casts.
	SetLocalPlayer(&PlayerTable[1]);
	MultiplayerFlag = true;
	GetMultiplayerServices().queuedCommands.clear();
	GetMultiplayerServices().highPriorityMessages.Clear();
	Cast(MissileID::Golem, { 30, 30 }, { 34, 30 }, 0, 2);
	const Monster &golem = Monsters[0];
	EXPECT_EQ(ToPoint(golem.position.tile), (Point { 34, 30 }));
	EXPECT_GT(golem.life, 0);
	EXPECT_EQ(golem.goalData3, 0) << "player 0's golem";
	EXPECT_TRUE(GetMultiplayerServices().queuedCommands.empty()) << "no request to the level's owner and no announcement";
	EXPECT_EQ(GetMultiplayerServices().highPriorityMessages.used(), 0u);
	MultiplayerFlag = false;
	PlayerTable[1]._pActive = secondWasActive;
	if (slots < 2)
		PlayerTable.resize(slots);
	SetLocalPlayer(localSlot < 0 ? nullptr : &PlayerTable[static_cast<std::size_t>(localSlot)]);
}

TEST_F(MissileKindsTest, StoneCurseAndTheMonstersItHolds)
{
	Monster &monster = world.AddMonster({ 40, 40 });
	Missile *curse = Cast(MissileID::StoneCurse, { 30, 40 }, { 40, 40 }, 0, 1);
	ASSERT_NE(curse, nullptr);
	EXPECT_EQ(monster.mode, MonsterMode::Petrified);
	EXPECT_EQ(curse->range, 16 * 7);
	// A second curse on the stone monster uses the spell up without a new effect.
	Missile *second = Cast(MissileID::StoneCurse, { 30, 40 }, { 40, 40 });
	ASSERT_NE(second, nullptr);
	EXPECT_TRUE(second->deleteFlag);
	// The stone monster dies: the missile shatters for 11 ticks, then leaves a corpse.
	ProcessMissiles();
	monster.life = 0;
	ProcessMissiles();
	EXPECT_EQ(curse->graphic, static_cast<uint8_t>(MissileGraphicId::StoneCurseShatter));
	EXPECT_EQ(curse->range, 11);
	EXPECT_GT(TicksUntilGone(curse), 0);
}

TEST_F(MissileKindsTest, AFireballEndsOnTheWallTileAndItsSplashSkipsHiddenNeighbours)
{
	for (int y = 30; y <= 50; ++y)
		Wall({ 40, y });
	TransparencyList.fill(true);
	Missile *fireball = Cast(MissileID::Fireball, { 30, 40 }, { 45, 40 });
	ASSERT_NE(fireball, nullptr);
	for (int tick = 0; tick < 60 && fireball->graphic != static_cast<uint8_t>(MissileGraphicId::BigExplosion); ++tick)
		ProcessMissiles();
	ASSERT_EQ(fireball->graphic, static_cast<uint8_t>(MissileGraphicId::BigExplosion));
	EXPECT_EQ(ToPoint(fireball->position.tile), (Point { 40, 40 })) << "it explodes on the wall tile whose check failed";
	// Where the explosion's tile is not drawn see-through, it is drawn from the tile below.
	const int offsetY = fireball->position.offset.y;
	Missiles.clear();
	TransparencyList.fill(false);
	Missile *hidden = Cast(MissileID::Fireball, { 30, 40 }, { 45, 40 });
	for (int tick = 0; tick < 60 && hidden->graphic != static_cast<uint8_t>(MissileGraphicId::BigExplosion); ++tick)
		ProcessMissiles();
	EXPECT_EQ(ToPoint(hidden->position.tile), (Point { 41, 41 }));
	EXPECT_EQ(hidden->position.offset.y, offsetY - 32);
	TransparencyList.fill(true);
	// A monster behind the wall beside the explosion is hidden from the start: no splash reaches it.
	Missiles.clear();
	Monster &behind = world.AddMonster({ 41, 40 });
	const int life = behind.life;
	Missile *again = Cast(MissileID::Fireball, { 30, 40 }, { 45, 40 });
	for (int tick = 0; tick < 60 && again->graphic != static_cast<uint8_t>(MissileGraphicId::BigExplosion); ++tick)
		ProcessMissiles();
	EXPECT_EQ(behind.life, life);
}

TEST_F(MissileKindsTest, ChargedBoltsTurnSlowlyAndLightningSpendsItsRange)
{
	Missile *bolt = Cast(MissileID::ChargedBolt, { 30, 40 }, { 80, 40 }, 7);
	ASSERT_NE(bolt, nullptr);
	const int base = bolt->aux2;
	// A turn comes when the 16-tick countdown has run out: ticks 0, 17, 34, 51.
	std::vector<int> turnTicks;
	Displacement velocity = bolt->position.velocity;
	for (int tick = 0; tick < 64 && !bolt->deleteFlag && bolt->graphic != static_cast<uint8_t>(MissileGraphicId::Lightning); ++tick) {
		ProcessMissiles();
		if (bolt->position.velocity.x != velocity.x || bolt->position.velocity.y != velocity.y) {
			turnTicks.push_back(tick);
			velocity = bolt->position.velocity;
		}
	}
	for (std::size_t i = 1; i < turnTicks.size(); ++i)
		EXPECT_EQ(turnTicks[i] - turnTicks[i - 1], 17) << "one turn, then 16 ticks straight";
	const int turns = static_cast<int>(turnTicks.size());
	EXPECT_LE(turns, 4);
	EXPECT_EQ(bolt->aux2, base) << "the base direction stays";
	Missiles.clear();

	Missile *control = Cast(MissileID::LightningControl, { 30, 40 }, { 90, 40 });
	Missile *bow = Cast(MissileID::LightningBow, { 30, 60 }, { 90, 60 });
	const int controlRange = control->range;
	const int bowRange = bow->range;
	ProcessMissiles();
	EXPECT_EQ(controlRange - control->range, 2);
	EXPECT_EQ(bowRange - bow->range, 1);
}

TEST_F(MissileKindsTest, WallsNovasAndRingsOnTheirTiles)
{
	// A nova beside a wall still spawns its 36 balls.
	Wall({ 31, 40 });
	Cast(MissileID::Nova, { 30, 40 }, { 30, 40 });
	ProcessMissiles();
	EXPECT_EQ(static_cast<int>(std::count_if(Missiles.begin(), Missiles.end(), [](const Missile &m) { return m.missileId == MissileID::NovaBall; })), 36);
	Missiles.clear();
	PieceMap[31][40] = 0;

	// The ring of fire stops at its first blocking tile for good.
	Wall({ 60, 37 });
	Cast(MissileID::RingOfFire, { 60, 40 }, { 60, 40 });
	ProcessMissiles();
	const int walls = Count(MissileID::FireWall);
	EXPECT_GT(walls, 0);
	EXPECT_LT(walls, 24) << "the ring stopped early";
	Missiles.clear();

	// A diagonal fire wall (growth West) burns a walker crossing a hidden corner segment only.
	Missile *control = Cast(MissileID::FireWallControl, { 70, 70 }, { 70, 70 }, 4);
	ASSERT_NE(control, nullptr);
	for (int tick = 0; tick < 8; ++tick)
		ProcessMissiles();
	int hidden = 0;
	for (const Missile &missile : Missiles) {
		if (missile.missileId == MissileID::FireWall && !missile.drawFlag) {
			++hidden;
			EXPECT_NE(missile.aux3, 0) << "a hidden segment has its gap direction";
		}
	}
	EXPECT_GT(hidden, 0);
}

TEST_F(MissileKindsTest, MadeSafeForMissilesWithoutTheirSource)
{
	// Every kind from a trap (source -1) and from a monster reads no player: a level-0 caster.
	world.AddMonster({ 50, 50 });
	for (int id = 0; id < MissileIdCount; ++id) {
		SpawnMissile({ 40, 40 }, { 44, 42 }, 0, static_cast<MissileID>(id), TargetKind::Players, -1, 0, 0);
		SpawnMissile({ 40, 60 }, { 44, 62 }, 0, static_cast<MissileID>(id), TargetKind::Players, 4, 0, 0);
	}
	for (int tick = 0; tick < 50; ++tick)
		ProcessMissiles();
	SUCCEED();

	// A missile explosion without a parent ends at once.
	Missiles.clear();
	Missile *explosion = SpawnMissile({ 40, 40 }, { 0, 0 }, 0, MissileID::MagmaBallExplosion, TargetKind::Players, -1, 0, 0);
	ASSERT_NE(explosion, nullptr);
	EXPECT_TRUE(explosion->deleteFlag);

	// A trap arrow on level 6 hits for 6 to 12.
	CurrentLevel = 6;
	Missile *arrow = Trap(MissileID::Arrow, { 30, 36 }, { 30, 29 });
	ASSERT_NE(arrow, nullptr);
	world.missiles.damage.clear();
	for (int tick = 0; tick < 30 && world.missiles.damage.empty(); ++tick)
		ProcessMissiles();
	for (const auto &hit : world.missiles.damage) {
		EXPECT_GE(hit.fraction, 6 * 64);
		EXPECT_LE(hit.fraction, 12 * 64);
	}
}

TEST_F(MissileKindsTest, APuddleNamingASlotWithoutAMonsterHitsAsATrapsDoes)
{
	// A monster of the level's types is the source of its own puddle.
	Monster &monster = world.AddMonster({ 50, 50 });
	const int index = static_cast<int>(&monster - &Monsters[0]);
	Missile *own = SpawnMissile({ 50, 52 }, { 0, 0 }, 0, MissileID::AcidPuddle, TargetKind::Players, index, 1, 0);
	ASSERT_NE(own, nullptr);
	EXPECT_EQ(GetMissileSourceMonster(*own), &monster);
	Missiles.clear();

	// A hero's acid splat leaves a puddle that names the hero's index as a monster slot. On a level
	// without monster types that slot holds no type to read: the puddle hits as a trap's does.
	InitLevelMonsters();
	const Point heroTile = world.level.playerTile;
	Missile *puddle = SpawnMissile(heroTile, { 0, 0 }, 0, MissileID::AcidPuddle, TargetKind::Players, 0, 1, 0);
	ASSERT_NE(puddle, nullptr);
	EXPECT_EQ(GetMissileSourceMonster(*puddle), nullptr);
	world.missiles.damage.clear();
	for (int tick = 0; tick < 60 && world.missiles.damage.empty(); ++tick)
		ProcessMissiles();
	EXPECT_FALSE(world.missiles.damage.empty());
}

TEST_F(MissileKindsTest, TheManaSpellGivesMoreByClass)
{
	// The same draws for every class: classes 0, 3 and 5 get the base amount, 1 and 4 one and a half
	// times it, 2 twice it.
	Player &hero = Hero();
	const auto gain = [&](uint8_t heroClass) {
		hero._pClass = heroClass;
		hero._pMaxMana = hero._pMaxManaBase = 1000000;
		hero._pMana = hero._pManaBase = 0;
		SetGameRandomSeed(77);
		Cast(MissileID::Mana, { 40, 40 }, { 40, 40 }, 0, 3);
		EXPECT_EQ(hero._pManaBase, hero._pMana);
		return hero._pMana;
	};
	const int32_t base = gain(0);
	ASSERT_GT(base, 0);
	const struct {
		uint8_t heroClass;
		int32_t mana;
	} rows[] = { { 0, base }, { 1, base + base / 2 }, { 2, 2 * base }, { 3, base }, { 4, base + base / 2 }, { 5, base } };
	for (const auto &row : rows)
		EXPECT_EQ(gain(row.heroClass), row.mana) << "class " << int { row.heroClass };
}

TEST_F(MissileKindsTest, TheExplosionLightTablesHoldForLongAnimations)
{
	// A missile explosion whose sprite has 40 frames keeps the last radius of its table.
	MissileSpriteTable[static_cast<size_t>(MissileGraphicId::MagmaBallExplosion)] = test::MissileSprite(1, MissileGraphicFlags::None, 1, 40);
	Missile *parent = Cast(MissileID::Firebolt, { 30, 40 }, { 36, 40 });
	Missile *explosion = SpawnMissile({ 30, 40 }, { 0, 0 }, 0, MissileID::MagmaBallExplosion, TargetKind::Monsters, 0, 0, 0, parent);
	ASSERT_NE(explosion, nullptr);
	EXPECT_EQ(explosion->range, 40);
	EXPECT_GT(TicksUntilGone(explosion), 30);
}

} // namespace
} // namespace morvellian
