// The companions' tile searches and lines of fire on the sample monster level: a ring of radius 0, players
// and monsters on and beside a shot's line, a monster on the target tile for ordered and unordered shots,
// the retreat's distance from enemies, and shot positions near the leader.
#include <gtest/gtest.h>

#include "companions/companion_searches.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"

namespace morvellian {
namespace {

// Places one companion beside the arena's hero, on the same level and alive. The searches look at
// shared player and monster tables, so whatever a test puts there can block a tile or a shot.
class CompanionSearchTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		Player &companion = Companion();
		companion._pActive = true;
		companion.plrlevel = arena_.Hero().plrlevel;
		companion._pOnSetLevel = arena_.Hero()._pOnSetLevel;
		companion._pHitPoints = companion._pMaxHP = 640;
		companion._pClass = 1;
		Place(companion, { HeroTile().x + 1, HeroTile().y });
		// Made inactive so that a record left by another test cannot stand in the way of a tile or
		// a line.
		Player &other = PlayerTable[2];
		other._pActive = false;
	}

	Player &Companion() { return PlayerTable[1]; }
	Point HeroTile() { return { arena_.Hero().position.tile.x, arena_.Hero().position.tile.y }; }
	static void Place(Player &player, Point tile)
	{
		// The three positions are set together so that the player stands still on the tile; a
		// differing `future` or `old` would look like a walk. Coordinates are narrowed to 8 bits
		// and must fit.
		player.position.tile = player.position.future = player.position.old = { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y) };
	}
	int AddMonster(Point tile)
	{
		Monster *monster = arena_.AddMonster(tile);
		// Turns the arena's pointer into the index the searches expect, with -1 when no monster
		// could be added.
		return monster != nullptr ? static_cast<int>(monster - Monsters.data()) : -1;
	}

	test::Arena arena_ { 0, 5, 3 };
};

TEST_F(CompanionSearchTest, ARingOfRadiusZeroIsItsCentreWhenFree)
{
	const Point free { HeroTile().x + 3, HeroTile().y + 3 };
	EXPECT_EQ(RingTiles(Companion(), free, 0), std::vector<Point> { free });
	EXPECT_TRUE(RingTiles(Companion(), HeroTile(), 0).empty()) << "the hero stands there";
	// Radius 1 is the 3 x 3 block without its centre, so 8 tiles when all are free.
	EXPECT_EQ(RingTiles(Companion(), free, 1).size(), 8u);
	const std::vector<Point> around = TilesAround(Companion(), free, 2);
	// An empty list would skip the loop below and pass without checking anything.
	ASSERT_FALSE(around.empty());
	const Point own { Companion().position.tile.x, Companion().position.tile.y };
	// Neighbours in the list are compared by their larger axis distance from the companion, not
	// from the centre of the search. Equal distances may come in either order.
	for (size_t i = 1; i < around.size(); ++i)
		EXPECT_LE(std::max(std::abs(around[i - 1].x - own.x), std::abs(around[i - 1].y - own.y)),
		    std::max(std::abs(around[i].x - own.x), std::abs(around[i].y - own.y)));
}

TEST_F(CompanionSearchTest, PlayersAndMonstersOnTheLineOfFire)
{
	const Point from { HeroTile().x + 1, HeroTile().y + 4 };
	const Point to { from.x + 4, from.y };
	Place(Companion(), from);
	Place(arena_.Hero(), { from.x + 2, from.y });
	EXPECT_FALSE(IsShotClearOfPlayers(Companion(), from, to)) << "a player two tiles ahead on the line";
	Place(arena_.Hero(), { to.x + 1, to.y });
	EXPECT_TRUE(IsShotClearOfPlayers(Companion(), from, to)) << "a player behind the target";
	// A shot onto the shooter's own tile has no direction and does not count as clear.
	EXPECT_FALSE(IsShotClearOfPlayers(Companion(), from, from));

	const int target = AddMonster({ to.x, to.y + 2 });
	const int blocker = AddMonster({ to.x, to.y });
	ASSERT_GE(target, 0);
	ASSERT_GE(blocker, 0);
	// The shooter, `blocker` and `target` share one column, at -2, 0 and +2 from `to`. A shot at
	// either of the two far tiles therefore meets `blocker`.
	const Point aim { to.x, to.y + 2 };
	const Point shooter { to.x, to.y - 2 };
	Place(Companion(), shooter);
	// Moves the hero off the column, so that only monsters can affect the checks below.
	Place(arena_.Hero(), { from.x - 3, from.y - 3 });
	EXPECT_FALSE(IsShotClearOfMonsters(Companion(), shooter, to, target)) << "a monster on the target tile blocks an ordered shot";
	EXPECT_TRUE(IsShotClearOfPlayers(Companion(), shooter, to)) << "but not an unordered one";
	EXPECT_FALSE(IsShotClearOfMonsters(Companion(), shooter, aim, target)) << "a monster half a tile from the line";
}

TEST_F(CompanionSearchTest, RetreatsKeepTheirDistanceAndShotsStayNearTheLeader)
{
	const Point own { Companion().position.tile.x, Companion().position.tile.y };
	const int monster = AddMonster({ own.x + 1, own.y + 1 });
	ASSERT_GE(monster, 0);
	const std::optional<Point> retreat = FindRetreatTile(Companion());
	ASSERT_TRUE(retreat.has_value());
	EXPECT_GE(NearestEnemyDistance(*retreat), 4) << "a tile 4 or more from the enemy wins over any nearer one";
	EXPECT_TRUE(PathExists(Companion(), *retreat));
	for (const Point tile : ShotPositions(Companion(), monster, false, 20))
		EXPECT_LE(std::max(std::abs(tile.x - HeroTile().x), std::abs(tile.y - HeroTile().y)), 6);
	// The enemy stands at +1, +1 from the companion, so the gap is 4 on one axis and 0 on the
	// other; the larger one counts.
	EXPECT_EQ(NearestEnemyDistance({ own.x + 5, own.y + 1 }), 4);
	EXPECT_EQ(CompanionRange(2), 8);
	EXPECT_EQ(CompanionRange(0), 1);
}

} // namespace
} // namespace morvellian
