/*
 * Fits the interface scale to the screen, derives a canvas from it and maps canvas coordinates to
 * screen pixels. The results sit in one file-level layout that the mapping reads. The mapping
 * refreshes it when the screen size differs, but a new `UiScaleSetting` alone waits for the next
 * `UpdateUiLayout` call.
 */
#include "engine/ui_layout.hpp"

#include <algorithm>

#include "utils/display.hpp"

namespace morvellian {

int32_t UiScaleSetting = 4;

namespace {

UiLayout layout;

} // namespace

const UiLayout &GetUiLayout()
{
	return layout;
}

void UpdateUiLayout()
{
	const int32_t w = GetScreenWidth();
	const int32_t h = GetScreenHeight();
	const int32_t n = FitUiScale(w, h, UiScaleSetting);
	layout.scale = n;
	layout.canvasWidth = std::max(1, w * 4 / n);
	layout.canvasHeight = std::max(1, h * 4 / n);
	// What the rounded canvas cannot cover: at width 1366 and scale 5 the canvas is 1092 wide and
	// covers 1365 pixels, so the offset is 1.
	layout.offsetX = w - static_cast<int32_t>(UiCeilDivide4(int64_t { layout.canvasWidth } * n));
	layout.offsetY = h - static_cast<int32_t>(UiCeilDivide4(int64_t { layout.canvasHeight } * n));
	layout.screenWidth = w;
	layout.screenHeight = h;
	layout.uiRectangle = { (layout.canvasWidth - 640) / 2, (layout.canvasHeight - 480) / 2, 640, 480 };
}

int32_t FitUiScale(int32_t screenWidth, int32_t screenHeight, int32_t requested)
{
	int32_t n = requested;
	if (n <= 4)
		return 4;
	while (n > 4 && (screenWidth * 4 / n < 641 || screenHeight * 4 / n < 480))
		--n;
	return n;
}

int64_t UiCeilDivide4(int64_t value)
{
	return value >= 0 ? (value + 3) / 4 : -((-value) / 4);
}

int UiSpanStart(const UiLayout &layout, int axis, int64_t i)
{
	// The first canvas pixel absorbs the offset: at scale 5 with offset 1, index 1 starts at 3, so
	// index 0 covers three screen pixels.
	if (i <= 0)
		return 0;
	const int offset = axis == 0 ? layout.offsetX : layout.offsetY;
	const int screen = axis == 0 ? layout.screenWidth : layout.screenHeight;
	return static_cast<int>(std::min<int64_t>(screen, offset + UiCeilDivide4(i * layout.scale)));
}

Rectangle CanvasRectToWindow(const Rectangle &rect)
{
	if (layout.screenWidth != GetScreenWidth() || layout.screenHeight != GetScreenHeight())
		UpdateUiLayout();
	if (layout.scale == 4)
		return rect;
	// Both edges go through the same mapping and the size is their difference, so rectangles that
	// touch on the canvas also touch on the screen.
	const int x0 = UiSpanStart(layout, 0, rect.x);
	const int y0 = UiSpanStart(layout, 1, rect.y);
	const int x1 = UiSpanStart(layout, 0, int64_t { rect.x } + rect.width);
	const int y1 = UiSpanStart(layout, 1, int64_t { rect.y } + rect.height);
	return { x0, y0, x1 - x0, y1 - y0 };
}

} // namespace morvellian
