#pragma once
// The layout of the classic panels on the interface canvas: the 640 x 128 main panel, centred at the
// bottom, the height of the world view above it and the side panels' places; and the screen size change
// that the layouts follow.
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
/// The main panel's height: the band of the screen the panel takes at the bottom.
[[nodiscard]] int GetMainPanelHeight();

/// The side panels: the right one holds the inventory (and the spell book).
enum class SidePanel : uint8_t {
	Inventory = 4
};
/// The 320-pixel-wide side panel's top-left corner in canvas coordinates: the inventory's at the right
/// edge of the 640 x 480 interface rectangle.
Point SidePanelOrigin(SidePanel panel);
/// The left and right side panels' rectangles (320 x 352) in canvas coordinates: the left one at the
/// interface rectangle's left edge, the right one beside it.
[[nodiscard]] Rectangle LeftPanelRect();
/// A screen point relative to the left panel's corner, and a rectangle relative to it on the screen.
[[nodiscard]] Point LeftPanelPoint(Point screen);
[[nodiscard]] Rectangle LeftPanelScreenRect(const Rectangle &relative);
[[nodiscard]] Rectangle RightPanelRect();
/// A point relative to a side panel in classic-screen pixels: the first screen pixel of its canvas pixel.
Point PanelScreenPosition(SidePanel panel, Point point);

} // namespace morvellian
