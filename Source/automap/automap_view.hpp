#pragma once
// The automap over the game view: the isometric grid of mega-tiles around the view position, each drawn
// by its figure (or, in the Survivors sector mode, one dot per explored world cell), the arrows of the
// players, marks for nearby floor items while the Search effect lasts, and the text block. In the
// Minimap type everything goes into `MinimapRect`, which gets a darkened background and a frame.
//
// Lengths are automap units (`AutomapUnits`): k units are k x scale / 100 pixels.
#include "automap/automap_figures.hpp"
#include "engine/surface.hpp"
#include "utils/rectangle.hpp"
#include "view/animation.hpp"

namespace morvellian {

struct Player;

/// The cells to draw: `count` cells in the first row of each pair and `count` + 1 in the second,
/// `count` + 2 row pairs, the first pair's first anchor at `start`, around the centre mega-tile.
struct AutomapGrid {
	int count = 0;
	Point start;
	Point centre;
	/// Minus the local player's walking offset, in pixels.
	Displacement viewShift;
};

/// The grid of this frame; clamps `AutomapOffset` so that the centre stays inside the map (or, in the
/// sector mode, within -8192..8192).
[[nodiscard]] AutomapGrid ComputeAutomapGrid();

/// Calls `visit` (anchor, mega-tile) for every cell of the grid, row pair by row pair.
template <typename Visit>
void ForEachAutomapCell(const AutomapGrid &grid, Visit &&visit)
{
	const int step = AutomapUnits(64);
	const int row = AutomapUnits(32);
	const int half = AutomapUnits(16);
	for (int k = 0; k <= grid.count + 1; ++k) {
		const int y = grid.start.y + row * k;
		for (int i = 0; i < grid.count; ++i)
			visit(Point { grid.start.x + i * step, y }, Point { grid.centre.x - grid.count + k + i, grid.centre.y - 1 + k - i });
		for (int i = 0; i <= grid.count; ++i)
			visit(Point { grid.start.x - row + i * step, y + half }, Point { grid.centre.x - grid.count + k + i, grid.centre.y + k - i });
	}
}

/// Minimap: the centre of `MinimapRect`; otherwise the centre of the view above the main panel; both 8
/// units lower.
[[nodiscard]] Point GetAutomapScreenCentre();
/// The whole automap, then its text.
void DrawAutomap(const Surface &out);
/// One player's arrow in its facing.
void DrawAutomapPlayer(const Surface &out, Displacement viewShift, const Player &player);
/// Marks for the floor items within `radius` tiles of the local player.
void DrawAutomapItems(const Surface &out, Displacement viewShift, int radius);

} // namespace morvellian
