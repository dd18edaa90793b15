// The missile list: creation through the one spawn routine, and what one tick does to the list: handlers
// and animation, spawns during the walk, end-of-tick deletion, the tile marks, the mana shield's end, and
// the reset when a level is built.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "fixtures/missiles/missile_world.hpp"
#include "engine/gameplay_services.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile.hpp"
#include "missiles/missile_handlers.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {
namespace {

using test::SampleGraphic::Arrow;
using test::SampleGraphic::Fireball;

// The enum is scoped, so it doesn't convert to an array index by itself; SetAdd needs this to pick
// the slot in MissileAddHandlers.
size_t AddIndex(MissileAddFn id)
{
	return static_cast<size_t>(id);
}

size_t ProcessIndex(MissileProcessFn id)
{
	return static_cast<size_t>(id);
}

// googletest builds a new fixture object for each test, so world is constructed afresh each time.
// The two setters write to tables that live outside the fixture, so a test has to install its
// handlers before it spawns or ticks.
class MissileListTest : public ::testing::Test {
protected:
	test::SampleMissileWorld world;

	/// Gives the kind the per-tick handler.
	static void SetProcess(MissileID id, MissileProcessFn fn, MissileProcessHandler handler)
	{
		// Two tables are involved: the kind's row names a function id, and the id selects the
		// handler. The replacement belongs to the id, so any other kind whose row names the same
		// id gets this handler as well.
		MissileDataTable[static_cast<size_t>(id)].processFn = fn;
		MissileProcessHandlers[ProcessIndex(fn)] = handler;
	}
	static void SetAdd(MissileID id, MissileAddFn fn, MissileAddHandler handler)
	{
		MissileDataTable[static_cast<size_t>(id)].addFn = fn;
		MissileAddHandlers[AddIndex(fn)] = handler;
	}
	// Shoots as player 0 at monsters, five tiles along x, with damage 10 and spell level 2. The
	// first test checks these values on the record, so changing them here breaks its expectations.
	static Missile *Spawn(MissileID id, Point tile = { 30, 40 }, int direction = 3)
	{
		return SpawnMissile(tile, { tile.x + 5, tile.y }, direction, id, TargetKind::Monsters, 0, 10, 2);
	}
};

TEST_F(MissileListTest, SpawnFillsTheRecordFromTheKind)
{
	Missile *missile = Spawn(MissileID::Firebolt, { 30, 40 }, 5);
	ASSERT_NE(missile, nullptr);
	EXPECT_EQ(missile->position.tile, (WorldTilePosition { 30, 40 }));
	EXPECT_EQ(missile->position.start, (WorldTilePosition { 30, 40 }));
	EXPECT_EQ(missile->graphic, Fireball);
	EXPECT_EQ(missile->direction, 5);
	EXPECT_EQ(missile->animStep, 1);
	EXPECT_EQ(missile->animFrame, 1);
	EXPECT_EQ(missile->animLength, 4);
	EXPECT_EQ(missile->animDelay, 1);
	EXPECT_EQ(missile->animWidth, 96);
	EXPECT_EQ(missile->animWidth2, 16);
	EXPECT_EQ(missile->lightId, -1);
	EXPECT_EQ(missile->damage, 10);
	EXPECT_EQ(missile->spellLevel, 2);
	EXPECT_EQ(missile->source, 0);
	EXPECT_TRUE(missile->drawFlag);
	EXPECT_EQ(Missiles.size(), 1U);

	// A graphic of fewer than 8 files draws direction 0, whatever direction is asked for.
	EXPECT_EQ(Spawn(MissileID::Guardian, { 30, 40 }, 5)->direction, 0);
	// The arrow is asked for direction 5 but gets 0, while the firebolt above kept its 5 because
	// its graphic has enough files.
	EXPECT_EQ(Spawn(MissileID::Arrow, { 30, 40 }, 5)->direction, 0);
	EXPECT_FALSE(Spawn(MissileID::Invisibility)->drawFlag);
	// A kind the table does not have is refused.
	EXPECT_EQ(SpawnMissile({ 30, 40 }, { 31, 40 }, 0, static_cast<MissileID>(MissileIdCount), TargetKind::Monsters, 0, 0, 0), nullptr);
}

TEST_F(MissileListTest, AUniqueMonstersMissileCarriesItsColourTranslation)
{
	Monster &unique = world.AddMonster({ 40, 40 });
	unique.uniqueId = 3;
	unique.uniqueTrnIndex = 6;
	Monster &plain = world.AddMonster({ 41, 40 });
	const auto fire = [](const Monster &monster, TargetKind kind) {
		// The target kind decides how the source number is read: with Players as targets it is a
		// monster index, with Monsters as targets it is a player's.
		return SpawnMissile(monster.tile(), { 30, 30 }, 0, MissileID::Firebolt, kind, static_cast<int>(MonsterIndexOf(monster)), 0, 0);
	};
	// The stored value is the index plus one, 6 + 1 = 7, which keeps 0 free to mean no
	// translation, as the plain monster shows. The third shot passes the same number, but there it
	// names a player, so the monster's colours are not looked up.
	EXPECT_EQ(fire(unique, TargetKind::Players)->uniqueTrn, 7);
	EXPECT_EQ(fire(plain, TargetKind::Players)->uniqueTrn, 0);
	EXPECT_EQ(fire(unique, TargetKind::Monsters)->uniqueTrn, 0) << "a player's missile";
}

TEST_F(MissileListTest, CastSoundsComeFromTheKindUnlessGiven)
{
	Spawn(MissileID::Firebolt, { 30, 40 });
	// The null is the parent; it is spelled out only to reach the sound argument behind it.
	SpawnMissile({ 31, 40 }, { 35, 40 }, 0, MissileID::Firebolt, TargetKind::Monsters, 0, 0, 0, nullptr, int16_t { 90 });
	SpawnMissile({ 32, 40 }, { 35, 40 }, 0, MissileID::Firebolt, TargetKind::Monsters, 0, 0, 0, nullptr, int16_t { -1 });
	Spawn(MissileID::Arrow);
	// Four spawns leave two sounds. The first plays the kind's own 77 and the second its override
	// 90, each at the starting tile; -1 silences the third, and the arrow's kind adds none.
	ASSERT_EQ(world.missiles.sounds.size(), 2U);
	EXPECT_EQ(world.missiles.sounds[0], (std::pair<int16_t, Point> { 77, { 30, 40 } }));
	EXPECT_EQ(world.missiles.sounds[1], (std::pair<int16_t, Point> { 90, { 31, 40 } }));
}

TEST_F(MissileListTest, SurvivorsModeRefusesForbiddenKindsAndWarnsOnce)
{
	struct Forbidding : SurvivorsServices {
		bool IsMissileAllowed(int missile) override { return missile != static_cast<int>(MissileID::Firebolt); }
	} survivors;
	SetSurvivorsServices(&survivors);
	GameplayServices &gameplay = GetGameplayServices();
	gameplay.playerMessages.clear();
	// A monster's missile is refused silently; the local player's first one shows the warning.
	EXPECT_EQ(SpawnMissile({ 30, 40 }, { 31, 40 }, 0, MissileID::Firebolt, TargetKind::Players, 4, 0, 0), nullptr);
	EXPECT_TRUE(gameplay.playerMessages.empty());
	EXPECT_EQ(Spawn(MissileID::Firebolt), nullptr);
	EXPECT_EQ(Spawn(MissileID::Firebolt), nullptr);
	// Both casts by the local player were refused, yet there is one message: the second refusal
	// found the warning already given.
	ASSERT_EQ(gameplay.playerMessages.size(), 1U);
	EXPECT_EQ(gameplay.playerMessages[0].text, "This spell is unavailable in Survivors mode.");
	EXPECT_EQ(gameplay.playerMessages[0].flags, 0x20000U);
	// A mode refusal comes before a record is added, so nothing is left to delete. A refusal by an
	// add handler, tested below, does leave a record.
	EXPECT_TRUE(Missiles.empty());
	EXPECT_NE(Spawn(MissileID::Arrow), nullptr);
	// The services object is a local of this test, so the pointer is withdrawn before the object
	// goes out of scope.
	SetSurvivorsServices(nullptr);
}

TEST_F(MissileListTest, ARefusingHandlerLeavesTheRecordUntilTheNextDeletion)
{
	SetAdd(MissileID::Arrow, MissileAddFn::AddArrow, [](Missile &missile, AddMissileParameter &parameter) {
		// The two flags do different jobs: cancelled makes the spawn return null, while deleteFlag
		// lets the next deletion remove the record that is already in the list.
		parameter.cancelled = true;
		missile.deleteFlag = true;
	});
	EXPECT_EQ(Spawn(MissileID::Arrow), nullptr);
	ASSERT_EQ(Missiles.size(), 1U);
	DeleteFlaggedMissiles();
	EXPECT_TRUE(Missiles.empty());
	// The handler sees the destination, the direction and the parent.
	SetAdd(MissileID::Guardian, MissileAddFn::AddGuardian, [](Missile &missile, AddMissileParameter &parameter) {
		missile.aux1 = parameter.destination.x;
		// This is the direction as asked for, 6 in the call below, even though the record itself
		// draws direction 0 for the guardian's graphic.
		missile.aux2 = parameter.direction;
		missile.aux3 = parameter.parent != nullptr ? parameter.parent->aux7 : -1;
	});
	Missile *parent = Spawn(MissileID::Firebolt);
	ASSERT_NE(parent, nullptr);
	parent->aux7 = 44;
	Missile *child = SpawnMissile({ 30, 40 }, { 37, 41 }, 6, MissileID::Guardian, TargetKind::Both, -1, 0, 0, parent);
	ASSERT_NE(child, nullptr);
	EXPECT_EQ(child->aux1, 37);
	EXPECT_EQ(child->aux2, 6);
	EXPECT_EQ(child->aux3, 44);
}

/// Counts the ticks a missile's handler ran; the firebolt's handler spawns one guardian on its first tick.
int processed = 0;

TEST_F(MissileListTest, AMissileSpawnedDuringTheWalkRunsInTheSameTick)
{
	// The counter is a global because the handlers capture nothing, so it has to be reset before
	// use.
	processed = 0;
	SetProcess(MissileID::Firebolt, MissileProcessFn::ProcessGenericProjectile, [](Missile &missile) {
		// True on the first run only: aux1 goes from 0 to 1, so later ticks spawn no further
		// guardians.
		if (missile.aux1++ == 0)
			SpawnMissile(ToPoint(missile.position.tile), { 40, 40 }, 0, MissileID::Guardian, TargetKind::Monsters, 0, 0, 0);
		// The reference is used again after a record was appended from inside the handler. This
		// relies on the list not moving its records when it grows.
		PutMissile(missile);
	});
	SetProcess(MissileID::Guardian, MissileProcessFn::ProcessGuardian, [](Missile &missile) {
		processed++;
		PutMissile(missile);
	});
	Spawn(MissileID::Firebolt);
	ProcessMissiles();
	ASSERT_EQ(Missiles.size(), 2U);
	EXPECT_EQ(processed, 1);
	// The guardian's graphic has a delay of 2: its counter advanced once in that tick.
	EXPECT_EQ(Missiles.back().animCounter, 1);
}

/// The first missile's frame as the second one's handler saw it.
int frameSeen = 0;

TEST_F(MissileListTest, AMissileEndedDuringTheWalkStillAnimatesAndLeavesNoMark)
{
	SetProcess(MissileID::Firebolt, MissileProcessFn::ProcessGenericProjectile, [](Missile &missile) {
		missile.deleteFlag = true;
		PutMissile(missile);
	});
	SetProcess(MissileID::Arrow, MissileProcessFn::ProcessArrow, [](Missile &missile) {
		// The ended firebolt is still at the front here, because flagged records leave the list
		// only after the walk.
		frameSeen = Missiles.front().animFrame;
		PutMissile(missile);
	});
	frameSeen = 0;
	Spawn(MissileID::Firebolt, { 30, 40 });
	Spawn(MissileID::Arrow, { 31, 40 });
	DungeonFlagMap[30][40] = 0;
	ProcessMissiles();
	// The firebolt starts on frame 1 with a delay of 1, so one advance gives 2. Seeing it from the
	// arrow's handler proves that each missile animates right after its own handler, not in a
	// separate pass at the end.
	EXPECT_EQ(frameSeen, 2) << "the ended missile advanced its frame before the next one ran";
	ASSERT_EQ(Missiles.size(), 1U);
	EXPECT_EQ(Missiles.front().missileId, MissileID::Arrow);
	EXPECT_EQ(DungeonFlagMap[30][40] & TileMissile, 0);
	EXPECT_NE(DungeonFlagMap[31][40] & TileMissile, 0);
}

TEST_F(MissileListTest, AnimationsWrapBothWaysAndStillGraphicsKeepTheirFrame)
{
	struct Case {
		int step;
		int frame;
		int length;
		int delay;
		int counter;
		MissileGraphicFlags flags;
		int frameAfter;
		int counterAfter;
	};
	// Going forward, frame 4 of 4 wraps to 1; going backward, frame 1 wraps to 4. With delay 3 the
	// counter goes from 0 to 1 and the frame holds, while from 2 it reaches 3, returns to 0 and
	// the frame moves on. A still graphic changes neither number.
	const Case cases[] {
		{ 1, 4, 4, 1, 0, MissileGraphicFlags::None, 1, 0 },
		{ 1, 2, 4, 1, 0, MissileGraphicFlags::None, 3, 0 },
		{ -1, 1, 4, 1, 0, MissileGraphicFlags::None, 4, 0 },
		{ 1, 2, 4, 3, 0, MissileGraphicFlags::None, 2, 1 },
		{ 1, 2, 4, 3, 2, MissileGraphicFlags::None, 3, 0 },
		{ 1, 2, 4, 1, 0, MissileGraphicFlags::NotAnimated, 2, 0 },
	};
	for (const Case &c : cases) {
		Missiles.clear();
		Missile &missile = *Spawn(MissileID::Arrow);
		missile.animStep = c.step;
		missile.animFrame = c.frame;
		missile.animLength = c.length;
		missile.animDelay = c.delay;
		missile.animCounter = c.counter;
		missile.spriteFlags = c.flags;
		ProcessMissiles();
		// The record is read after the tick, so the arrow has to survive it for the reference to
		// stay valid.
		EXPECT_EQ(missile.animFrame, c.frameAfter) << c.step << " " << c.frame << " " << c.delay;
		EXPECT_EQ(missile.animCounter, c.counterAfter) << c.step << " " << c.frame << " " << c.delay;
	}
}

TEST_F(MissileListTest, WallMarksDescribeTheWallsOfTheLastTick)
{
	SetProcess(MissileID::FireWall, MissileProcessFn::ProcessFireWall, [](Missile &missile) {
		if (--missile.range <= 0)
			missile.deleteFlag = true;
		PutMissile(missile);
	});
	SetProcess(MissileID::LightningWall, MissileProcessFn::ProcessLightningWall, [](Missile &missile) { PutMissile(missile); });
	// These two bits have nothing to do with missiles; they are set so that the checks below
	// notice if refreshing the marks wipes them.
	DungeonFlagMap[35][40] = TileExplored | TileReserved;
	// The range is overwritten after creation. The first wall counts 1 down to 0 and ends in the
	// first tick, while the second goes 5, 4, 3 and is still burning after both, so two of the
	// three walls remain.
	Spawn(MissileID::FireWall, { 35, 40 })->range = 1;
	Spawn(MissileID::FireWall, { 35, 40 })->range = 5;
	Spawn(MissileID::LightningWall, { 36, 40 });
	ProcessMissiles();
	EXPECT_EQ(Missiles.size(), 2U);
	EXPECT_EQ(DungeonFlagMap[35][40], TileExplored | TileReserved | TileMissile | TileFireWall);
	ProcessMissiles();
	EXPECT_EQ(DungeonFlagMap[35][40], TileExplored | TileReserved | TileMissile | TileFireWall) << "the other wall marks it again";
	EXPECT_EQ(DungeonFlagMap[36][40], TileMissile | TileLightningWall);

	// After a load the grid lacks the marks; they come back from the list.
	DungeonFlagMap[35][40] = TileExplored;
	DungeonFlagMap[36][40] = 0;
	// Rebuilds the marks from the records alone: no handler runs, so no wall loses range.
	UpdateMissileTileFlags();
	EXPECT_EQ(DungeonFlagMap[35][40], TileExplored | TileMissile | TileFireWall);
	EXPECT_EQ(DungeonFlagMap[36][40], TileMissile | TileLightningWall);
}

TEST_F(MissileListTest, AMissileOffTheGridEndsWithoutWritingAnything)
{
	SetProcess(MissileID::Arrow, MissileProcessFn::ProcessArrow, [](Missile &missile) {
		// Column 111 is the last on the grid, so 112 is one step past it. The handler sets no
		// delete flag itself; placing the missile is what ends it. The guardian below covers the
		// other case, a missile that is off the grid from the start.
		missile.position.tile = { 112, 3 };
		PutMissile(missile);
	});
	uint8_t before[MapSize][MapSize];
	// The copy is taken before the spawns, so a write made during creation would show up in the
	// comparison too.
	std::memcpy(before, DungeonFlagMap, sizeof(before));
	Spawn(MissileID::Arrow, { 111, 3 });
	Spawn(MissileID::Guardian, { 200, 3 });
	ProcessMissiles();
	EXPECT_TRUE(Missiles.empty());
	EXPECT_EQ(std::memcmp(before, DungeonFlagMap, sizeof(before)), 0);
}

TEST_F(MissileListTest, TheManaShieldEndsBelowOneWholePointOfMana)
{
	Player &local = *LocalPlayer();
	MultiplayerServices &net = GetMultiplayerServices();
	// Mana counts in 64ths, so 64 is exactly one point and keeps the shield, while 63 falls short.
	// No missile is spawned, which shows that the check doesn't depend on the list having entries.
	for (const auto &[mana, ends] : { std::pair { 64, false }, std::pair { 63, true }, std::pair { -10, true } }) {
		net.queuedCommands.clear();
		local._pManaShield = true;
		local._pMana = mana;
		ProcessMissiles();
		ProcessMissiles();
		EXPECT_EQ(local._pManaShield, !ends) << mana;
		const auto sent = std::count_if(net.queuedCommands.begin(), net.queuedCommands.end(),
		    [](const NetCommand &command) { return command.id == CmdManaShieldOff && command.highPriority; });
		// Two ticks ran but one command is expected: the first tick clears the shield, so the
		// second finds nothing to end.
		EXPECT_EQ(sent, ends ? 1 : 0) << mana;
	}
	local._pManaShield = false;
	// An empty list otherwise only resets the pre-draw flag.
	MissilePreDrawPresent = true;
	ProcessMissiles();
	EXPECT_FALSE(MissilePreDrawPresent);
}

TEST_F(MissileListTest, ClearingEndsTheLocalPlayersSpellStatesAndEveryMissile)
{
	Player &local = *LocalPlayer();
	local._pHitPoints = local._pHPBase = 10 * 64;
	local._pSpellFlags = SpellFlagEtherealize | SpellFlagRageActive;
	AutomapShowItems = true;
	Missile *rage = Spawn(MissileID::Rage);
	rage->damage = 50;
	Spawn(MissileID::FireWall, { 35, 40 });
	// Places the wall on its tile without running a tick, so that clearing has marks to remove.
	PutMissile(Missiles.back());
	ClearMissiles();
	EXPECT_TRUE(Missiles.empty());
	EXPECT_FALSE(AutomapShowItems);
	EXPECT_EQ(local._pSpellFlags, 0);
	// The interrupted rage's penalty leaves one life point.
	ASSERT_EQ(world.missiles.damage.size(), 1U);
	EXPECT_EQ(world.missiles.damage[0].wholePoints, 50);
	EXPECT_EQ(world.missiles.damage[0].minimumLife, 1);
	// The hero has 10 points and the penalty is 50, so the minimum of 1 decides the result: 1 x 64
	// = 64.
	EXPECT_EQ(local._pHitPoints, 64);
	EXPECT_EQ(DungeonFlagMap[35][40] & (TileMissile | TileFireWall), 0);
}

TEST_F(MissileListTest, SpritesFollowTheGraphicAndTheDirection)
{
	Missile &missile = *Spawn(MissileID::Firebolt, { 30, 40 }, 7);
	// Frame and counter are moved off their starting values so that the reset by the sprite change
	// can be seen.
	missile.animFrame = 3;
	missile.animCounter = 1;
	SetMissileSprite(missile, 59);
	EXPECT_EQ(missile.graphic, 59);
	// This graphic has no animation data in the sample tables, so length, delay and width become
	// 0, yet the frame still starts at 1.
	EXPECT_EQ(missile.animLength, 0);
	EXPECT_EQ(missile.animDelay, 0);
	EXPECT_EQ(missile.animWidth, 0);
	EXPECT_EQ(missile.animFrame, 1);
	EXPECT_EQ(missile.animCounter, 0);
	EXPECT_EQ(missile.animStep, 1);
	SetMissileSprite(missile, Arrow);
	EXPECT_EQ(missile.animLength, 16);
	EXPECT_EQ(missile.graphic, Arrow);
}

} // namespace
} // namespace morvellian
