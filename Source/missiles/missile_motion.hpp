#pragma once
// Missile motion in screen pixels: a 16.16 fixed-point velocity toward a destination, the travelled
// distance turned into a tile and a pixel offset through the isometric projection, and the step that
// moves a missile one tick on and tests every tile its straight path crosses, so that a fast missile
// cannot skip a wall or a target between two ticks. Also the direction helpers the handlers use.
//
// Everything is integer arithmetic except the length of the velocity vector and the sub-step's scale,
// which are single-precision floats truncated exactly as specified; this file is compiled without
// floating-point contraction and fast-math so that every peer of a network game gets the same tiles.
#include <cstdint>
#include <optional>

#include "missiles/missile.hpp"
#include "utils/function_ref.hpp"

namespace morvellian {

/// A tile check of `MoveMissile`: true lets the missile pass the tile.
using MissileTileCheck = FunctionRef<bool(Point tile)>;

/// The velocity toward the destination tile at `speed` whole pixels per tick; none toward its own tile.
void SetMissileVelocity(Missile &missile, Point destination, int speed);
/// The tile, pixel offset and light offset from the travelled distance.
void UpdateMissilePosition(Missile &missile);
/// Moves the missile one tick and runs the check for each crossed tile in order, stopping at the first
/// that fails: on that tile, or with `stopBeforeFailedTile` on the last passing sub-step with no velocity.
/// True when the missile's tile changed.
bool MoveMissile(Missile &missile, MissileTileCheck check, bool stopBeforeFailedTile);
/// No velocity; a missile still on the tile it was drawn on stays where it was drawn.
void StopMissile(Missile &missile);
/// The direction 0..15 from one tile to another, for sprites of 16 directions.
[[nodiscard]] int GetDirection16(Point from, Point to);
/// The neighbour in an 8-way direction, or none off the grid.
[[nodiscard]] std::optional<Point> TileInDirection(Point tile, int direction);
/// A walk of single steps from one tile toward another meets a solid piece (the target included, the
/// start not).
[[nodiscard]] bool IsPathBlockedBySolid(Point from, Point to);

/// The tile offset (from the start tile) of a point travelled in whole screen pixels.
[[nodiscard]] Displacement ScreenPixelsToTileOffset(Displacement pixels);

} // namespace morvellian
