#pragma once
// The hooks through which the areas below the game read the running game and the host: the whole frame's
// renderers and what a frame asks (a game running, the input device, the host's 3D view, hidden HUD and
// pointer), what the sound requests ask (the local player's class), what the archive release asks (a
// game running, the network game to close), what the item origin checks read of the monster tables and
// what the companion orders ask of the game (running, paused, the clock, where a marker goes).
#include <optional>

#include "utils/rectangle.hpp"

namespace morvellian {

/// Installs them all; `CoreMain` does so first.
void InstallCoreHooks();

/// The interface point where a marker on a tile is drawn. In the 3D view: the host's projection of the tile's
/// centre `height` above the ground, none when it cannot be projected or the view is not shown. Otherwise
/// the tile's centre on the 2D view.
[[nodiscard]] std::optional<Point> TileMarkerAnchor(Point tile, float height);

} // namespace morvellian
