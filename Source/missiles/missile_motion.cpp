#include "missiles/missile_motion.hpp"

#include <cmath>
#include <cstdlib>

#include "view/lighting.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/monster.hpp"

// Peers must compute the same square roots and scales: no fast-math here (the build also turns
// contraction off for this area).
#if defined(__FAST_MATH__)
#error "Missile motion must not be built with fast-math"
#endif

namespace morvellian {

namespace {

/// v / 64 rounded to the nearest integer, halves away from zero.
int32_t RoundedDiv64(int32_t v)
{
	return v >= 0 ? (v + 32) / 64 : (v - 32) / 64;
}

Displacement WholePixels(Displacement traveled)
{
	return { traveled.x >> 16, traveled.y >> 16 };
}

WorldTilePosition AddOffset(WorldTilePosition start, Displacement offset)
{
	return { static_cast<uint8_t>(start.x + offset.x), static_cast<uint8_t>(start.y + offset.y) };
}

/// The point lies exactly on a corner where four tiles meet.
bool IsOnTileCorner(Displacement pixels)
{
	return pixels.y % 16 == 0 && pixels.x % 32 == 0 && std::abs(pixels.y / 16) % 2 != std::abs(pixels.x / 32) % 2;
}

/// Whether a component has not yet gone past the target: the side of the target it is on did not change.
bool SameSide(int32_t before, int32_t after)
{
	return (before < 0) == (after < 0);
}

/// The grid step of an 8-way direction; none for any other value.
Point DirectionStep(int direction)
{
	return DirectionOffset(direction);
}

} // namespace

Displacement ScreenPixelsToTileOffset(Displacement pixels)
{
	return { RoundedDiv64(pixels.x + 2 * pixels.y), RoundedDiv64(2 * pixels.y - pixels.x) };
}

void SetMissileVelocity(Missile &missile, Point destination, int speed)
{
	MissilePosition &position = missile.position;
	position.velocity = {};
	const Point tile = ToPoint(position.tile);
	if (destination == tile)
		return;
	const int32_t a = tile.x - destination.x;
	const int32_t b = tile.y - destination.y;
	const int32_t u = b - a;
	const int32_t w = b + a;
	const float length = std::sqrt(static_cast<float>(u * u + w * w));
	const auto vx = static_cast<int32_t>(static_cast<float>(u * 65536) / length);
	const auto vy = static_cast<int32_t>(static_cast<float>(w * 65536) / length);
	position.velocity = { vx * speed, -(vy / 2) * speed };
}

void UpdateMissilePosition(Missile &missile)
{
	MissilePosition &position = missile.position;
	const Displacement pixels = WholePixels(position.traveled);
	const Displacement tileOffset = ScreenPixelsToTileOffset(pixels);
	position.tile = AddOffset(position.start, tileOffset);
	position.offset = { pixels.x + 32 * (tileOffset.y - tileOffset.x), pixels.y - 16 * (tileOffset.x + tileOffset.y) };
	const Displacement lightOffset { (pixels.x + 2 * pixels.y) / 8 - 8 * tileOffset.x, (2 * pixels.y - pixels.x) / 8 - 8 * tileOffset.y };
	if (missile.lightId != NoLight)
		ChangeLightOffset(missile.lightId, lightOffset);
}

bool MoveMissile(Missile &missile, MissileTileCheck check, bool stopBeforeFailedTile)
{
	MissilePosition &position = missile.position;
	const WorldTilePosition previous = position.tile;
	const Displacement traveledBefore = position.traveled;
	position.traveled.x += position.velocity.x;
	position.traveled.y += position.velocity.y;
	UpdateMissilePosition(missile);

	const int dx = std::abs(position.tile.x - previous.x);
	const int dy = std::abs(position.tile.y - previous.y);
	const int moved = position.velocity.x != 0 && position.velocity.y != 0 ? dx + dy : std::max(dx, dy);
	if (moved == 0)
		return false;

	if (moved > 1) {
		// Sub-steps of 32 pixels across or 16 down the screen, whichever axis the motion follows more.
		const int32_t speedX = std::abs(position.velocity.x);
		const int32_t speedY = std::abs(position.velocity.y);
		const float scale = 2097152.0F / static_cast<float>(std::max(speedX, 2 * speedY));
		const Displacement step { static_cast<int32_t>(static_cast<float>(position.velocity.x) * scale),
			static_cast<int32_t>(static_cast<float>(position.velocity.y) * scale) };
		Displacement point = traveledBefore;
		if (step.x != 0)
			point.x = point.x / step.x * step.x;
		if (step.y != 0)
			point.y = point.y / step.y * step.y;
		WorldTilePosition lastChecked = previous;
		// The last sub-step point on a tile that passed. Stopping before a failed tile goes back to it: the
		// sub-step just before the failure may lie on a corner, whose rounding can put it on the failed tile
		// itself. Before any sub-step passed, that is where the tick started: the grid's rounded start can
		// lie on the failed tile too.
		Displacement lastPassed = traveledBefore;
		const Displacement target = position.traveled;
		while (true) {
			const Displacement before { target.x - point.x, target.y - point.y };
			point.x += step.x;
			point.y += step.y;
			if (!SameSide(before.x, target.x - point.x) || !SameSide(before.y, target.y - point.y))
				break;
			const Displacement pixels = WholePixels(point);
			const WorldTilePosition tile = AddOffset(position.start, ScreenPixelsToTileOffset(pixels));
			if (tile == position.tile)
				break;
			if (IsOnTileCorner(pixels))
				continue;
			if (tile != lastChecked) {
				lastChecked = tile;
				if (!check(ToPoint(tile))) {
					position.traveled = stopBeforeFailedTile ? lastPassed : point;
					UpdateMissilePosition(missile);
					if (stopBeforeFailedTile)
						StopMissile(missile);
					return true;
				}
			}
			lastPassed = point;
		}
	}

	if (!check(ToPoint(position.tile)) && stopBeforeFailedTile) {
		position.traveled.x -= position.velocity.x;
		position.traveled.y -= position.velocity.y;
		UpdateMissilePosition(missile);
		StopMissile(missile);
	}
	return true;
}

void StopMissile(Missile &missile)
{
	MissilePosition &position = missile.position;
	position.velocity = {};
	if (position.tile == position.renderTile)
		position.offset = position.renderOffset;
}

int GetDirection16(Point from, Point to)
{
	const int e = to.x - from.x;
	const int f = to.y - from.y;
	const int ax = std::abs(e);
	const int ay = std::abs(f);
	const bool swapped = ax > ay;
	const int big = swapped ? ax : ay;
	const int small = swapped ? ay : ax;
	int r = 3 * small > 2 * big ? 0 : (5 * small < big ? 2 : 1);
	int q = 0;
	if (e < 0) {
		r = (20 - r) % 16;
		q = 4;
	}
	if (f < 0) {
		r = (44 - r) % 16;
		q = (44 - q) % 16;
	}
	return swapped ? (2 * q + 16 - r) % 16 : r;
}

std::optional<Point> TileInDirection(Point tile, int direction)
{
	const Point step = DirectionStep(direction);
	const Point next { tile.x + step.x, tile.y + step.y };
	if (!InMonsterMap(next))
		return std::nullopt;
	return next;
}

bool IsPathBlockedBySolid(Point from, Point to)
{
	Point current = from;
	while (current != to) {
		const int e = to.x - current.x;
		const int f = to.y - current.y;
		const int ax = std::abs(e);
		const int ay = std::abs(f);
		int direction;
		if (2 * ay < 5 * ax && 2 * ax < 5 * ay)
			direction = e >= 0 ? (f >= 0 ? 0 : 6) : (f >= 0 ? 2 : 4);
		else if (2 * ay < 5 * ax)
			direction = e >= 0 ? 7 : 3;
		else
			direction = f >= 0 ? 1 : 5;
		const Point step = DirectionStep(direction);
		current.x += step.x;
		current.y += step.y;
		if ((TilePieceFlags(current) & PieceSolid) != 0)
			return true;
	}
	return false;
}

} // namespace morvellian
