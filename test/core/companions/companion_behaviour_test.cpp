// The companions thinking in the arena: a Warrior next to its target strikes at once, a Rogue under Aim
// holds its shot until told to fire, a guarding Warrior blocks, a companion left far behind is caught up,
// a focus whose slot holds a new monster falls back to Follow, the reflexes drink, retreat and recover,
// and a seeded party run gives the same game twice.
#include <cstdint>

#include <gtest/gtest.h>

#include "companions/companion_reflexes.hpp"
#include "companions/companion_searches.hpp"
#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "party_fixture.hpp"
#include "player_actions/walk_paths.hpp"

namespace morvellian {
namespace {

using test::PartyTest;

// Gives the order an unfinished step, so a test can see whether a reflex closes it. The serial is
// copied from the order to tie the step to the order now in force; call this after
// SetCompanionOrder, which can change the serial.
void OpenStandStep(CompanionOrder &record)
{
	record.step = CompanionStep {};
	record.step.kind = "stand";
	record.step.serial = record.serial;
	record.step.done = false;
	record.step.startTick = test::PartyTest::CurrentTick();
}

class CompanionBehaviourTest : public PartyTest { };

TEST_F(CompanionBehaviourTest, TheOrdersAsScriptedRows)
{
	// The Rogue (slot 1) and the Warrior (slot 2) stand beside the hero with a monster near.
	struct Row {
		const char *what;
		int slot;
		CompanionOrderKind kind;
		// Both places are offsets passed to At. A negative monster x means the row has no monster.
		Point companion;
		Point monster;
		// When set, the monster is first made the focus through an Attack order, which the Aim and
		// Fire rows build on.
		bool focus;
		std::string_view action;
		PlayerMode mode;
	};
	const Row rows[] = {
		{ "a Warrior next to its target strikes in the same tick", 2, CompanionOrderKind::FollowOrder, { 1, 0 }, { 2, 0 }, false, "strike", PlayerMode::Attack },
		{ "a Rogue under Aim that can hit holds its shot", 1, CompanionOrderKind::AimOrder, { 0, 1 }, { 0, 4 }, true, "aim-ready", PlayerMode::Stand },
		{ "a Rogue under Fire shoots", 1, CompanionOrderKind::FireOrder, { 0, 1 }, { 0, 4 }, true, "draw-bow", PlayerMode::RangedAttack },
		{ "a guarding Warrior between the hero and a monster three tiles off stays", 2, CompanionOrderKind::GuardOrder, { 1, 0 }, { 3, 0 }, false, "blocking",
		    PlayerMode::Stand },
		{ "a Rogue six tiles from its target walks to a shot position", 1, CompanionOrderKind::FollowOrder, { 0, 1 }, { 0, 7 }, false, "walk", PlayerMode::Stand },
		{ "with no enemy a following companion waits near the hero", 1, CompanionOrderKind::FollowOrder, { 0, 1 }, { -1, -1 }, false, "waiting",
		    PlayerMode::Stand },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		// Rows share one fixture. A monster left over from an earlier row would be a second
		// possible target, so both the map and the count are reset.
		ClearMonsterMap();
		ActiveMonsterCount = 0;
		const int other = row.slot == 1 ? 2 : 1;
		// The companion not under test is parked out of the way before the other is placed, so it
		// neither stands on the row's tiles nor takes part.
		Place(Companion(other), At(-3, -3));
		Place(Companion(row.slot), At(row.companion.x, row.companion.y));
		const int monster = row.monster.x < 0 ? -1 : AddMonster(At(row.monster.x, row.monster.y));
		ASSERT_TRUE(row.monster.x < 0 || monster >= 0);
		// A fresh record keeps the focus, serial and action text of the previous row from leaking
		// in.
		Order(row.slot) = InitialCompanionOrder();
		ASSERT_TRUE(SetCompanionOrder(row.slot, row.focus ? CompanionOrderKind::AttackOrder : CompanionOrderKind::FollowOrder, row.focus ? monster : -1, std::nullopt, false));
		// The kind under test is given with no target of its own, so under Aim and Fire the focus
		// from the order before has to carry over.
		ASSERT_TRUE(SetCompanionOrder(row.slot, row.kind, -1, std::nullopt, false));
		Think(row.slot);
		EXPECT_EQ(Order(row.slot).action, row.action);
		EXPECT_EQ(ModeOf(Companion(row.slot)), row.mode);
		// The mode is still Stand in the tick that plans a walk, so the path is the evidence: a
		// first step of -1 would mean that there is none.
		if (row.action == "walk") {
			EXPECT_NE(Companion(row.slot)._pWalkPath[0], -1);
		}
	}
}

TEST_F(CompanionBehaviourTest, AFireOrderShootsOnceAndThenHolds)
{
	Place(Companion(2), At(-3, -3));
	Place(Companion(1), At(0, 1));
	const int monster = AddMonster(At(0, 4));
	ASSERT_GE(monster, 0);
	ASSERT_TRUE(SetCompanionOrder(1, CompanionOrderKind::AttackOrder, monster, std::nullopt, false));
	ASSERT_TRUE(SetCompanionOrder(1, CompanionOrderKind::FireOrder, -1, std::nullopt, false));
	// Read after both orders, because the release below must change the kind to Hold without
	// counting as a new order.
	const int serial = Order(1).serial;
	Think(1);
	ASSERT_EQ(ModeOf(Companion(1)), PlayerMode::RangedAttack);
	// While a shot is under way, position.temp holds the tile aimed at.
	EXPECT_EQ(Companion(1).position.temp, Monsters[static_cast<size_t>(monster)].position.future);
	Think(1);
	EXPECT_EQ(ModeOf(Companion(1)), PlayerMode::RangedAttack) << "the shot under way keeps its aim";
	// No game ticks run in this test, so the release is reported by hand. It turns Fire into Hold,
	// which is what limits the order to one shot.
	OnCompanionShotReleased(Companion(1));
	EXPECT_EQ(Order(1).kind, CompanionOrderKind::HoldOrder);
	EXPECT_EQ(Order(1).serial, serial);
	Think(1);
	EXPECT_EQ(ModeOf(Companion(1)), PlayerMode::Stand) << "the released shot ends there";
	Think(1);
	EXPECT_EQ(ModeOf(Companion(1)), PlayerMode::Stand) << "no second shot under Hold";
}

TEST_F(CompanionBehaviourTest, AShotWhoseTargetLeavesRangeIsCancelled)
{
	Place(Companion(2), At(-3, -3));
	Place(Companion(1), At(0, 1));
	const int monster = AddMonster(At(0, 4));
	ASSERT_GE(monster, 0);
	ASSERT_TRUE(SetCompanionOrder(1, CompanionOrderKind::AttackOrder, monster, std::nullopt, false));
	// Under Attack the Rogue shoots without waiting for Fire; the target is three tiles away.
	Think(1);
	ASSERT_EQ(ModeOf(Companion(1)), PlayerMode::RangedAttack);
	Monster &target = Monsters[static_cast<size_t>(monster)];
	// Only the future position moves, from three to seven tiles away, while the monster's tile
	// stays as it was. The check on a running shot therefore has to follow position.future. The
	// casts are needed because these coordinates are single bytes.
	target.position.future = { static_cast<uint8_t>(At(0, 8).x), static_cast<uint8_t>(At(0, 8).y) };
	Think(1);
	EXPECT_EQ(ModeOf(Companion(1)), PlayerMode::Stand);
	EXPECT_EQ(Order(1).action, "lane-blocked");
}

TEST_F(CompanionBehaviourTest, AFocusWhoseSlotHoldsANewMonsterFallsBackToFollow)
{
	Place(Companion(1), At(0, 1));
	const int monster = AddMonster(At(0, 5));
	ASSERT_GE(monster, 0);
	ASSERT_TRUE(SetCompanionOrder(1, CompanionOrderKind::AttackOrder, monster, std::nullopt, false));
	const int serial = Order(1).serial;
	// The focus is recognised by more than its slot number: a changed drop seed means another
	// monster. XOR with a nonzero value is certain to change it.
	Monsters[static_cast<size_t>(monster)].dropSeed ^= 0x5A5A; // the slot was reused by a new monster
	Think(1);
	EXPECT_EQ(Order(1).kind, CompanionOrderKind::FollowOrder);
	EXPECT_EQ(Order(1).focus, -1);
	// Falling back counts as a new order and raises the serial, unlike the change from Fire to
	// Hold after a shot.
	EXPECT_EQ(Order(1).serial, serial + 1);
	EXPECT_EQ(Order(1).action, "target-gone");
	EXPECT_EQ(LastMessage(), "Rogue: target is down. Following you.");
}

TEST_F(CompanionBehaviourTest, ACompanionLeftFarBehindIsCaughtUp)
{
	Place(Companion(1), At(12, 0));
	ASSERT_TRUE(SetCompanionOrder(1, CompanionOrderKind::FollowOrder, -1, std::nullopt, false));
	// The first call only notes the time, so even a companion already too far away is not moved by
	// it.
	EXPECT_FALSE(CatchUp(Companion(1), Order(1))) << "tracking starts";
	// The limit is 100 ticks, five seconds at 20 ticks each: 99 are too few, and one more is
	// enough.
	tick += 99;
	EXPECT_FALSE(CatchUp(Companion(1), Order(1))) << "not yet five seconds";
	tick += 1;
	ASSERT_TRUE(CatchUp(Companion(1), Order(1)));
	EXPECT_EQ(Order(1).action, "caught-up");
	EXPECT_LE(TileDistance(TileOf(Companion(1)), HeroTile()), 2);

	// Being caught up ended the earlier tracking, so this call starts a new one instead of moving
	// the companion.
	Place(Companion(1), At(12, 0));
	EXPECT_FALSE(CatchUp(Companion(1), Order(1)));
	Place(Companion(1), At(10, 0));
	EXPECT_FALSE(CatchUp(Companion(1), Order(1))) << "within 11 tiles tracking stops";
	// Coming back in range drops the time already counted; a later separation starts from zero.
	EXPECT_FALSE(Order(1).catchUpTracking);

	// Exactly 11 tiles away is far enough: tracking starts and the catch-up follows five seconds later.
	Place(Companion(1), At(11, 0));
	EXPECT_FALSE(CatchUp(Companion(1), Order(1)));
	EXPECT_TRUE(Order(1).catchUpTracking);
	tick += 100;
	ASSERT_TRUE(CatchUp(Companion(1), Order(1)));
	EXPECT_EQ(Order(1).action, "caught-up");
}

TEST_F(CompanionBehaviourTest, ReflexesDrinkRetreatAndRecover)
{
	Player &rogue = Companion(1);
	Place(Companion(2), At(-3, -3));
	Place(rogue, At(0, 2));
	// The belt is emptied first so that the two potions added below are the only ones, and each
	// drink can be read from its slot.
	for (Item &item : rogue._pBelt)
		item.clear();
	SetItemBaseAttributes(rogue._pBelt[0], test::HeroItem::Potion);
	SetItemBaseAttributes(rogue._pBelt[1], test::HeroItem::Potion);
	// Life is stored in 64ths of a point, so 35 points are 35 << 6, or 2240. Current and base life
	// are set together to keep them in step.
	rogue._pHitPoints = rogue._pHPBase = 35 << 6;
	ASSERT_TRUE(SetCompanionOrder(1, CompanionOrderKind::FollowOrder, -1, std::nullopt, false));

	RunReflexes(rogue, Order(1));
	EXPECT_TRUE(rogue._pBelt[0].isEmpty()) << "35% life drinks";
	// Life goes back to 35% after the drink, so only the waiting time can hold back the second
	// potion: refused after 29 ticks, taken after 30.
	rogue._pHitPoints = rogue._pHPBase = 35 << 6;
	tick += 29;
	RunReflexes(rogue, Order(1));
	EXPECT_FALSE(rogue._pBelt[1].isEmpty()) << "no second drink within 30 ticks";
	tick += 1;
	RunReflexes(rogue, Order(1));
	EXPECT_TRUE(rogue._pBelt[1].isEmpty()) << "one 30 ticks later";

	// Without potions and at 25% life: retreat from an enemy within 3, the bridge's step closed.
	rogue._pHitPoints = rogue._pHPBase = 25 << 6;
	// The monster is two tiles from the Rogue, inside the retreat distance of 3.
	const int monster = AddMonster(At(0, 4));
	ASSERT_GE(monster, 0);
	OpenStandStep(Order(1));
	ASSERT_TRUE(RunReflexes(rogue, Order(1)));
	// Reflex 3 is the retreat and 4 the recovery further down; 0 means that none is active.
	EXPECT_EQ(Order(1).activeReflex, 3);
	EXPECT_EQ(Order(1).action, "retreat");
	EXPECT_TRUE(Order(1).step.done);
	EXPECT_EQ(Order(1).step.endedReason, "reflex");
	// The walk has only been planned, so the test judges the end of the path and not the Rogue's
	// present tile.
	const Point goal = GetPlayerPathDestination(rogue);
	EXPECT_GE(NearestEnemyDistance(goal), 3) << "the retreat tile keeps 3 tiles from the enemy";

	// Far from enemies the latch keeps it recovering until 60%.
	Place(rogue, At(0, -1));
	Place(Companion(2), At(-1, -1));
	Monsters[static_cast<size_t>(monster)].position.tile = Monsters[static_cast<size_t>(monster)].position.future = { static_cast<uint8_t>(At(0, 9).x),
		static_cast<uint8_t>(At(0, 9).y) };
	// Clearing the active reflex shows that the latch is kept elsewhere: at 59% the Rogue still
	// goes into recovery. Exactly 60% releases it.
	Order(1).activeReflex = 0;
	rogue._pHitPoints = rogue._pHPBase = 59 << 6;
	ASSERT_TRUE(RunReflexes(rogue, Order(1)));
	EXPECT_EQ(Order(1).activeReflex, 4) << "still below 60%";
	rogue._pHitPoints = rogue._pHPBase = 60 << 6;
	EXPECT_FALSE(RunReflexes(rogue, Order(1)));
	EXPECT_EQ(Order(1).activeReflex, 0);
}

TEST_F(CompanionBehaviourTest, UnderHoldNoRetreatStartsAndAMeleeSwingIsNotInterrupted)
{
	Player &warrior = Companion(2);
	Place(Companion(1), At(-3, -3));
	Place(warrior, At(1, 0));
	for (Item &item : warrior._pBelt)
		item.clear();
	const int monster = AddMonster(At(2, 0));
	ASSERT_GE(monster, 0);
	// At 20% life, with an enemy adjacent and no potions, both halves of the test have every
	// ground to retreat; only the order and the swing differ.
	warrior._pHitPoints = warrior._pHPBase = 20 << 6;
	ASSERT_TRUE(SetCompanionOrder(2, CompanionOrderKind::HoldOrder, -1, std::nullopt, false));
	EXPECT_FALSE(RunReflexes(warrior, Order(2)));
	EXPECT_EQ(Order(2).activeReflex, 0);

	ASSERT_TRUE(SetCompanionOrder(2, CompanionOrderKind::FollowOrder, -1, std::nullopt, false));
	// The swing begins before the reflexes run. The retreat then takes over the turn and closes
	// the open step, yet mode and tile stay the same until the blow is finished.
	StartAttack(warrior, Direction::SouthEast, false);
	OpenStandStep(Order(2));
	const Point before = TileOf(warrior);
	ASSERT_TRUE(RunReflexes(warrior, Order(2)));
	EXPECT_EQ(Order(2).activeReflex, 3);
	EXPECT_EQ(ModeOf(warrior), PlayerMode::Attack);
	EXPECT_EQ(TileOf(warrior), before);
	EXPECT_EQ(Order(2).step.endedReason, "reflex");
}

/// Players' and monsters' places, modes and life, and the companions' counts.
uint64_t HashOfTheGame()
{
	uint64_t hash = 1469598103934665603ULL;
	// XOR followed by a multiplication modulo 2^64 makes the result depend on order as well as
	// values, so two players swapping places would change it.
	const auto mix = [&](uint64_t value) {
		hash ^= value;
		hash *= 1099511628211ULL;
	};
	for (const Player &player : PlayerTable) {
		mix(player.position.tile.x);
		mix(player.position.tile.y);
		mix(static_cast<uint64_t>(player._pMode));
		mix(static_cast<uint64_t>(player._pHitPoints));
		mix(static_cast<uint64_t>(player._pMana));
	}
	// Monsters are visited in the order of the active list, so a run that only reorders that list
	// hashes differently too.
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		mix(monster.position.tile.x);
		mix(monster.position.tile.y);
		mix(static_cast<uint64_t>(monster.life));
	}
	for (const int slot : { 1, 2 }) {
		mix(static_cast<uint64_t>(CompanionOrders[static_cast<size_t>(slot)].walks));
		mix(static_cast<uint64_t>(CompanionOrders[static_cast<size_t>(slot)].releases));
	}
	// The random state catches a run that drew one number more or less without any visible effect
	// yet.
	mix(GetGameRandomState());
	return hash;
}

// Uses the fixture as an ordinary object so that one test can play the whole game twice.
// GoogleTest does not drive it, so Run calls SetUp and TearDown itself.
class SeededPartyRun : public PartyTest {
public:
	SeededPartyRun()
	    : PartyTest(2)
	{
	}
	// Pure virtual in testing::Test, so it needs a body before the class can be instantiated.
	void TestBody() override { }
	/// 2,000 ticks of the party among monsters, the hero whole and striking east.
	uint64_t Run(int32_t &walks, int32_t &releases)
	{
		SetUp();
		// Seeding comes after SetUp, so numbers drawn during setup do not shift the start of the
		// run.
		SetGameRandomSeed(77);
		for (const Point offset : { Point { 5, 0 }, Point { 0, 6 }, Point { -5, 3 }, Point { 6, 6 }, Point { 3, -5 } })
			AddMonster(At(offset.x, offset.y));
		for (const int slot : { 1, 2 })
			EXPECT_TRUE(SetCompanionOrder(slot, CompanionOrderKind::FollowOrder, -1, std::nullopt, false));
		for (int i = 0; i < 2000; ++i) {
			arena_.HealHeroAndStrikeEast();
			arena_.Tick();
			// The fixture's own tick count must advance with the arena, since drinking and
			// catching up measure their waits by it.
			++tick;
		}
		// Counts and hash are taken before TearDown, while the game they describe still exists.
		walks = Order(1).walks + Order(2).walks;
		releases = Order(1).releases + Order(2).releases;
		const uint64_t hash = HashOfTheGame();
		TearDown();
		return hash;
	}
};

TEST(CompanionPartyRun, ASeededRunOf2000TicksHashesTheSameTwice)
{
	int32_t walks = 0;
	int32_t releases = 0;
	uint64_t first = 0;
	{
		// The block destroys the first run before the second is built, so the two do not overlap.
		SeededPartyRun run;
		first = run.Run(walks, releases);
	}
	// Two runs in which the companions stood idle could also hash the same, so this makes sure
	// there was something to compare.
	EXPECT_GT(walks + releases, 0) << "the companions acted";
	int32_t walksAgain = 0;
	int32_t releasesAgain = 0;
	uint64_t second = 0;
	{
		SeededPartyRun run;
		second = run.Run(walksAgain, releasesAgain);
	}
	EXPECT_EQ(first, second);
	// The totals are compared separately so that a mismatch shows whether walking or shooting
	// diverged, which a hash cannot tell.
	EXPECT_EQ(walks, walksAgain);
	EXPECT_EQ(releases, releasesAgain);
}

} // namespace
} // namespace morvellian
