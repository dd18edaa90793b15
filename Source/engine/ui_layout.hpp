#pragma once
// The layout of the interface canvas on the screen: the interface scale in quarter steps (4 = 1x), the
// canvas size, the screen pixels left over and the 640 x 480 rectangle centred in the canvas.
//
// `UpdateUiLayout` computes it from the screen size and the requested scale; above 1x the scale is lowered
// until the canvas is at least 641 x 480.
#include <cstdint>

#include "utils/rectangle.hpp"

namespace morvellian {

struct UiLayout {
	int32_t scale = 4;
	int32_t offsetX = 0;
	int32_t offsetY = 0;
	int32_t screenWidth = 0;
	int32_t screenHeight = 0;
	int32_t canvasWidth = 1;
	int32_t canvasHeight = 1;
	/// ((canvas width - 640) / 2, (canvas height - 480) / 2, 640, 480), halves truncated toward zero.
	Rectangle uiRectangle;
};

/// The "UI Scale" setting in quarter steps; the graphics options store into it.
extern int32_t UiScaleSetting;

/// The current layout, as last computed.
const UiLayout &GetUiLayout();

/// Recomputes the layout from the screen size and `UiScaleSetting`.
void UpdateUiLayout();

/// The scale a screen of that size gets for a requested scale: at most 4 (1x) stays 4; above it, the
/// largest scale from the request down to 5 whose canvas is at least 641 x 480, else 4.
[[nodiscard]] int32_t FitUiScale(int32_t screenWidth, int32_t screenHeight, int32_t requested);

/// value / 4 rounded up (towards zero for negative values).
[[nodiscard]] int64_t UiCeilDivide4(int64_t value);
/// The first screen pixel of canvas index i on an axis (0 x, 1 y).
[[nodiscard]] int UiSpanStart(const UiLayout &layout, int axis, int64_t i);

/// A rectangle in canvas pixels as screen pixels (unchanged at 1x); the layout is recomputed first when
/// the screen size changed since it was made.
[[nodiscard]] Rectangle CanvasRectToWindow(const Rectangle &rect);

} // namespace morvellian
