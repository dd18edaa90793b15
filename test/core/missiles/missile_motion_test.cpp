// Missile motion: velocities toward a tile, the tile and offset of a travelled distance, the tile checks of
// one tick's step with its sub-steps and corners, the stop before a failing tile, the direction helpers,
// and projectiles fired at a ring of walls that none may pass.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/missiles/missile_world.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "missiles/missile_motion.hpp"

namespace morvellian {
namespace {

Missile MissileAt(Point tile)
{
	Missile missile;
	missile.position.tile = missile.position.start = ToTile(tile);
	return missile;
}

class MissileMotionTest : public ::testing::Test {
protected:
	test::SampleMissileWorld world;
};

TEST_F(MissileMotionTest, VelocitiesPointAtTheDestination)
{
	struct Case {
		Point from;
		Point to;
		int speed;
		Displacement velocity;
	};
	// Worked out with single-precision square roots and divisions, truncated as the motion does.
	const Case cases[] {
		{ { 50, 50 }, { 60, 50 }, 16, { 741440, 370720 } },
		{ { 50, 50 }, { 50, 61 }, 16, { -741440, 370720 } },
		{ { 50, 50 }, { 58, 53 }, 32, { 867776, 954560 } },
		{ { 50, 50 }, { 41, 47 }, 7, { -205156, -205156 } },
		{ { 20, 90 }, { 95, 17 }, 1, { 65530, 442 } },
		{ { 50, 50 }, { 50, 50 }, 16, { 0, 0 } },
	};
	for (const Case &c : cases) {
		Missile missile = MissileAt(c.from);
		missile.position.velocity = { 5, 5 };
		SetMissileVelocity(missile, c.to, c.speed);
		EXPECT_EQ(missile.position.velocity, c.velocity) << c.to.x << "," << c.to.y;
	}
}

TEST_F(MissileMotionTest, TheTravelledDistanceGivesTileAndOffset)
{
	struct Case {
		Displacement pixels;
		WorldTilePosition tile;
		Displacement offset;
	};
	const Case cases[] {
		{ { 0, 0 }, { 50, 50 }, { 0, 0 } },
		{ { 32, 16 }, { 51, 50 }, { 0, 0 } },
		{ { -32, 16 }, { 50, 51 }, { 0, 0 } },
		{ { 31, 0 }, { 50, 50 }, { 31, 0 } },
		{ { 32, 0 }, { 51, 49 }, { -32, 0 } },
		{ { -32, 0 }, { 49, 51 }, { 32, 0 } },
		{ { 20, -30 }, { 49, 49 }, { 20, 2 } },
	};
	for (const Case &c : cases) {
		Missile missile = MissileAt({ 50, 50 });
		missile.position.traveled = { c.pixels.x * 65536, c.pixels.y * 65536 };
		UpdateMissilePosition(missile);
		EXPECT_EQ(missile.position.tile, c.tile) << c.pixels.x << "," << c.pixels.y;
		EXPECT_EQ(missile.position.offset, c.offset) << c.pixels.x << "," << c.pixels.y;
	}
}

/// The tiles a step checks, passing all of them, as offsets from the start.
std::vector<Point> CheckedTiles(Missile &missile)
{
	std::vector<Point> tiles;
	const Point start = ToPoint(missile.position.start);
	MoveMissile(
	    missile, [&](Point tile) {
		    tiles.push_back({ tile.x - start.x, tile.y - start.y });
		    return true;
	    },
	    false);
	return tiles;
}

TEST_F(MissileMotionTest, SubStepsAre32PixelsAcrossAnd16DownAndSkipCorners)
{
	// Across the screen: every second sub-step lies on a tile corner and checks nothing.
	Missile across = MissileAt({ 50, 50 });
	across.position.velocity = { 320 * 65536, 0 };
	EXPECT_EQ(CheckedTiles(across), (std::vector<Point> { { 1, -1 }, { 2, -2 }, { 3, -3 }, { 4, -4 }, { 5, -5 } }));
	// Down the screen: 16-pixel sub-steps, again every second on a corner.
	Missile down = MissileAt({ 50, 50 });
	down.position.velocity = { 0, 96 * 65536 };
	EXPECT_EQ(CheckedTiles(down), (std::vector<Point> { { 1, 1 }, { 2, 2 }, { 3, 3 } }));
	// A slow missile that stays on its tile checks nothing and reports no change.
	Missile slow = MissileAt({ 50, 50 });
	slow.position.velocity = { 65536, 0 };
	bool called = false;
	EXPECT_FALSE(MoveMissile(
	    slow, [&](Point) {
		    called = true;
		    return true;
	    },
	    false));
	EXPECT_FALSE(called);
	// One tile a tick: only the new tile is checked.
	Missile step = MissileAt({ 50, 50 });
	step.position.velocity = { 32 * 65536, 16 * 65536 };
	EXPECT_EQ(CheckedTiles(step), (std::vector<Point> { { 1, 0 } }));
}

TEST_F(MissileMotionTest, AFailingTileStopsTheMissileOnItOrBeforeIt)
{
	const Point wall { 53, 47 };
	const auto notWall = [&](Point tile) { return tile != wall; };
	Missile onIt = MissileAt({ 50, 50 });
	onIt.position.velocity = { 320 * 65536, 0 };
	EXPECT_TRUE(MoveMissile(onIt, notWall, false));
	EXPECT_EQ(ToPoint(onIt.position.tile), wall);
	EXPECT_EQ(onIt.position.traveled, (Displacement { 192 * 65536, 0 }));
	EXPECT_EQ(onIt.position.velocity, (Displacement { 320 * 65536, 0 }));

	Missile before = MissileAt({ 50, 50 });
	before.position.velocity = { 320 * 65536, 0 };
	before.position.renderTile = { 9, 9 };
	EXPECT_TRUE(MoveMissile(before, notWall, true));
	// The sub-step just before the wall lies on a corner that rounds onto the wall: the missile stops on
	// the last sub-step whose tile passed.
	EXPECT_EQ(before.position.traveled, (Displacement { 128 * 65536, 0 }));
	EXPECT_EQ(ToPoint(before.position.tile), (Point { 52, 48 }));
	EXPECT_EQ(before.position.velocity, (Displacement {}));

	// A failing new tile reached without sub-steps: stopped one velocity back.
	Missile near = MissileAt({ 50, 50 });
	near.position.velocity = { 32 * 65536, 16 * 65536 };
	EXPECT_TRUE(MoveMissile(
	    near, [](Point) { return false; }, true));
	EXPECT_EQ(near.position.traveled, (Displacement {}));
	EXPECT_EQ(ToPoint(near.position.tile), (Point { 50, 50 }));

	// When the first sub-step of a tick fails, the missile falls back to where the tick started, never to
	// the sub-step grid's rounded start, which can lie on the refused tile itself.
	const Point solid { 59, 79 };
	Missile shot = MissileAt({ 55, 84 });
	SetMissileVelocity(shot, { 69, 66 }, 65);
	for (int tick = 0; tick < 5; ++tick) {
		SCOPED_TRACE(tick);
		const Displacement startOfTick = shot.position.traveled;
		MoveMissile(
		    shot, [&](Point tile) { return tile != solid; }, true);
		EXPECT_NE(ToPoint(shot.position.tile), solid);
		if (shot.position.velocity == Displacement {}) {
			EXPECT_EQ(shot.position.traveled, startOfTick) << "stopped where the tick started";
			break;
		}
	}
	EXPECT_EQ(shot.position.velocity, (Displacement {})) << "the shot stopped before the solid tile";

	// A stopped missile still on the tile it was drawn on keeps its drawn offset.
	Missile drawn = MissileAt({ 50, 50 });
	drawn.position.renderTile = { 50, 50 };
	drawn.position.renderOffset = { 7, -3 };
	StopMissile(drawn);
	EXPECT_EQ(drawn.position.offset, (Displacement { 7, -3 }));
}

TEST_F(MissileMotionTest, DirectionHelpers)
{
	EXPECT_FALSE(TileInDirection({ 0, 5 }, 4).has_value());
	EXPECT_EQ(TileInDirection({ 5, 5 }, 0), (Point { 6, 6 }));
	EXPECT_EQ(TileInDirection({ 5, 5 }, 8), (Point { 5, 5 }));
	EXPECT_FALSE(TileInDirection({ 111, 5 }, 7).has_value());
	struct Case {
		Point to;
		int direction;
	};
	// The eight ways of the grid land on the even directions; the odd ones lie between.
	const Case cases[] { { { 10, 10 }, 0 }, { { 0, 10 }, 2 }, { { -10, 10 }, 4 }, { { -10, 0 }, 6 }, { { -10, -10 }, 8 },
		{ { 0, -10 }, 10 }, { { 10, -10 }, 12 }, { { 10, 0 }, 14 }, { { 3, 10 }, 1 }, { { 10, 3 }, 15 }, { { -10, 4 }, 5 },
		{ { 5, -10 }, 11 }, { { 10, 1 }, 14 }, { { 10, 7 }, 0 } };
	for (const Case &c : cases)
		EXPECT_EQ(GetDirection16({ 0, 0 }, c.to), c.direction) << c.to.x << "," << c.to.y;
}

TEST_F(MissileMotionTest, PathsMeetSolidPiecesOnTheWayAndAtTheTarget)
{
	// The sample level's wall between the rooms stands at x 56 with a doorway at y 50..52.
	EXPECT_TRUE(IsPathBlockedBySolid({ 40, 40 }, { 70, 40 }));
	EXPECT_FALSE(IsPathBlockedBySolid({ 50, 51 }, { 62, 51 }));
	EXPECT_FALSE(IsPathBlockedBySolid({ 40, 40 }, { 50, 30 }));
	EXPECT_TRUE(IsPathBlockedBySolid({ 40, 40 }, { 56, 40 }));
	EXPECT_FALSE(IsPathBlockedBySolid({ 56, 40 }, { 50, 40 })) << "the start is not tested";
}

TEST_F(MissileMotionTest, NoneOf10000ProjectilesPassesARingOfWalls)
{
	constexpr uint16_t Wall = 2;
	constexpr Point Centre { 56, 56 };
	constexpr int Radius = 20;
	std::memset(PieceFlags, 0, sizeof(PieceFlags));
	PieceFlags[Wall] = PieceSolid | PieceBlocksMissiles;
	const auto ring = [&](Point tile) { return std::max(std::abs(tile.x - Centre.x), std::abs(tile.y - Centre.y)); };
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y)
			PieceMap[x][y] = ring({ x, y }) == Radius ? Wall : 0;
	}
	std::mt19937 random(20261227);
	const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
	int stopped = 0;
	for (int shot = 0; shot < 10000; ++shot) {
		const Point from { Centre.x + between(-Radius + 1, Radius - 1), Centre.y + between(-Radius + 1, Radius - 1) };
		Point to;
		do {
			to = { Centre.x + between(-Radius - 30, Radius + 30), Centre.y + between(-Radius - 30, Radius + 30) };
		} while (to == from);
		const bool stopBefore = between(0, 1) == 1;
		Missile missile = MissileAt(from);
		SetMissileVelocity(missile, to, between(1, 100));
		bool blocked = false;
		// The slowest shots make half a pixel a tick; crossing the ring corner to corner takes some 5,000.
		for (int tick = 0; tick < 8000 && !blocked; ++tick) {
			MoveMissile(
			    missile, [&](Point tile) {
				    blocked = (TilePieceFlags(tile) & PieceBlocksMissiles) != 0;
				    return !blocked;
			    },
			    stopBefore);
			const int distance = ring(ToPoint(missile.position.tile));
			ASSERT_LE(distance, stopBefore && blocked ? Radius - 1 : Radius)
			    << "shot " << shot << " from " << from.x << "," << from.y << " to " << to.x << "," << to.y << " tick " << tick;
		}
		stopped += blocked ? 1 : 0;
	}
	EXPECT_EQ(stopped, 10000);
}

} // namespace
} // namespace morvellian
