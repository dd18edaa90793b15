#pragma once
// The layout of the classic panels on the interface canvas: the 640 x 128 main panel, centred at the
// bottom, and the height of the world view above it; and the screen size change that the layouts follow.
#include <cstdint>

#include "utils/rectangle.hpp"

namespace morvellian {

/// Stores the size in the display state, updates the interface layout and the UI rectangle, then
/// recomputes the panel layout.
void SetScreenSize(int32_t width, int32_t height);

/// Recomputes the panel rectangles from the screen and canvas sizes and sets the viewport height: the
/// screen height, less 128 when the canvas is at most 640 pixels wide.
void ComputePanelLayout();

/// The main panel in canvas coordinates.
const Rectangle &MainPanelRect();

} // namespace morvellian
