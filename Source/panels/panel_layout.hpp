#pragma once
// The layout of the classic panels on the interface canvas: the 640 x 128 main panel, centred at the
// bottom, and the height of the world view above it.
#include "engine/rectangle.hpp"

namespace morvellian {

/// Recomputes the panel rectangles from the screen and canvas sizes and sets the viewport height: the
/// screen height, less 128 when the canvas is at most 640 pixels wide.
void ComputePanelLayout();

/// The main panel in canvas coordinates.
const Rectangle &MainPanelRect();

} // namespace morvellian
