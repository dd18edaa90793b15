// The interface scale and canvas layout: the scale a screen allows for a requested one, the canvas, the
// pixels left over, the centred 640 x 480 rectangle, and canvas rectangles mapped to screen pixels.
#include "engine/ui_layout.hpp"

#include <gtest/gtest.h>

#include "utils/display.hpp"

namespace morvellian {
namespace {

TEST(UiLayout, ScaleCanvasOffsetsAndUiRectangleFollowTheScreenAndTheSetting)
{
	const struct {
		int32_t width, height, setting;
		int32_t scale, canvasWidth, canvasHeight, offsetX, offsetY;
		Rectangle ui;
	} cases[] = {
		{ 1920, 1080, 8, 8, 960, 540, 0, 0, { 160, 30, 640, 480 } },
		{ 1280, 720, 8, 6, 853, 480, 0, 0, { 106, 0, 640, 480 } },
		{ 1282, 722, 6, 6, 854, 481, 1, 0, { 107, 0, 640, 480 } },
		{ 640, 480, 16, 4, 640, 480, 0, 0, { 0, 0, 640, 480 } },
		{ 600, 440, 4, 4, 600, 440, 0, 0, { -20, -20, 640, 480 } },
		{ 1920, 1080, 2, 4, 1920, 1080, 0, 0, { 640, 300, 640, 480 } },
	};
	const int32_t saved = UiScaleSetting;
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.setting);
		StoreScreenSize(c.width, c.height);
		UiScaleSetting = c.setting;
		UpdateUiLayout();
		const UiLayout &l = GetUiLayout();
		EXPECT_EQ(l.scale, c.scale);
		EXPECT_EQ(l.canvasWidth, c.canvasWidth);
		EXPECT_EQ(l.canvasHeight, c.canvasHeight);
		EXPECT_EQ(l.offsetX, c.offsetX);
		EXPECT_EQ(l.offsetY, c.offsetY);
		EXPECT_EQ(l.uiRectangle.x, c.ui.x);
		EXPECT_EQ(l.uiRectangle.y, c.ui.y);
	}
	UiScaleSetting = saved;
}

TEST(UiLayout, CanvasRectanglesMapToScreenPixels)
{
	const int32_t saved = UiScaleSetting;
	UiScaleSetting = 6;
	StoreScreenSize(1282, 722);
	// The layout is recomputed for the new screen size on the first mapping.
	const Rectangle corner = CanvasRectToWindow({ 0, 0, 10, 4 });
	EXPECT_EQ(GetUiLayout().scale, 6);
	EXPECT_EQ(corner.x, 0) << "canvas x 0 stays at screen x 0 beside a positive offset";
	EXPECT_EQ(corner.width, 1 + 15);
	EXPECT_EQ(corner.height, 6);
	const Rectangle inside = CanvasRectToWindow({ 2, 2, 2, 2 });
	EXPECT_EQ(inside.x, 1 + 3);
	EXPECT_EQ(inside.y, 3);
	EXPECT_EQ(inside.width, 3);
	const Rectangle edge = CanvasRectToWindow({ 850, 0, 100, 1 });
	EXPECT_EQ(edge.x + edge.width, 1282) << "clamped to the screen";

	UiScaleSetting = 4;
	StoreScreenSize(640, 480);
	const Rectangle same = CanvasRectToWindow({ -3, 5, 7, 9 });
	EXPECT_EQ(same.x, -3);
	EXPECT_EQ(same.width, 7);
	EXPECT_EQ(same.height, 9);
	UiScaleSetting = saved;
}

} // namespace
} // namespace morvellian
