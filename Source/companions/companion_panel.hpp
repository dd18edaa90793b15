#pragma once
// The companion panel of the game screen: the order markers on the map, the flash of the last order, and
// the box of the companions' states, the AI line and the help lines.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/surface.hpp"
#include "text/ui_flags.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Draws the panel once per frame while the party is active, a game runs and the local player exists.
void DrawCompanionPanel(const Surface &out);
/// A diamond of size n (its half-height in rows) around the tile's screen anchor, in a palette colour.
void DrawTileDiamond(const Surface &out, Point tile, int size, uint8_t colour);

/// One line of the panel box with its colour.
struct CompanionPanelLine {
	std::string text;
	UiFlags colour;
};
/// The panel box's lines in order, as `DrawCompanionPanel` draws them.
[[nodiscard]] std::vector<CompanionPanelLine> CompanionPanelLines();
/// The order flash's size at the elapsed milliseconds: 18 down to 7; 0 once it is over (1,500 ms).
[[nodiscard]] int OrderFlashSize(uint32_t elapsed);

} // namespace morvellian
