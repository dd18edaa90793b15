// World view geometry: effective zoom, the viewport numbers, panels on a 640 x 480 screen, tiles in view
// and the zoomed view rectangle and its upscale.
#include <gtest/gtest.h>

#include <vector>

#include "view/view_geometry.hpp"
#include "engine/hd_capture.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "utils/display.hpp"

namespace morvellian {
namespace {

// Checks the numbers that place the world on the screen: zoom, tile counts, offsets, the room left
// by side panels, and the enlarged view. Zoom is counted in quarters, so 4 is 1x and 8 is 2x. The
// view hooks answer from these three flags and a fixed view tile at (50, 50), and the fixture
// starts each of its tests at 1x on 640 x 480. A test then changes flags, zoom or screen size and
// asks the geometry functions again. The last two tests need no hooks: they build rectangles from
// plain numbers and enlarge pixels and capture tags in place.
bool hdTiles;
bool rightPanel;
bool leftPanel;

class ViewGeometryTest : public testing::Test {
protected:
	void SetUp() override
	{
		hdTiles = false;
		rightPanel = false;
		leftPanel = false;
		ViewHooks hooks;
		hooks.hdTileSetUsable = [] { return hdTiles; };
		hooks.rightPanelOpen = [] { return rightPanel; };
		hooks.leftPanelOpen = [] { return leftPanel; };
		hooks.viewTile = [] { return Point { 50, 50 }; };
		previous = SetViewHooks(hooks);
		// The options and the screen size outlive a test and TearDown puts back only the hooks, so
		// they are set anew each time.
		OptionsInstance().Gameplay.smoothMovement.SetValue(true);
		SetZoom(4);
		SetScreenSize(640, 480);
	}
	void TearDown() override { SetViewHooks(previous); }

	static void SetZoom(int value) { OptionsInstance().Graphics.zoomLevel.SetValue(value); }

	ViewHooks previous;
};

TEST_F(ViewGeometryTest, EffectiveZoomAndSteps)
{
	struct Case {
		int value;
		bool hd;
		int effective;
	};
	// Without HD tiles the level goes to the nearest multiple of 4, with the half going up: 5
	// gives 4, 6 and 7 give 8. With them, 6 stays 6.
	for (const Case c : { Case { 6, false, 8 }, Case { 5, false, 4 }, Case { 7, false, 8 }, Case { 6, true, 6 },
	         Case { 12, false, 12 } }) {
		SCOPED_TRACE(c.value);
		hdTiles = c.hd;
		SetZoom(c.value);
		EXPECT_EQ(GetEffectiveZoomLevel(), c.effective);
	}
	hdTiles = true;
	SetZoom(6);
	ToggleZoom();
	EXPECT_EQ(*OptionsInstance().Graphics.zoomLevel, 4);
	ToggleZoom();
	EXPECT_EQ(*OptionsInstance().Graphics.zoomLevel, 8);
	// With HD tiles a step is one quarter, 8 to 7; without them it is a whole level of 4.
	StepZoomLevel(-1);
	EXPECT_EQ(*OptionsInstance().Graphics.zoomLevel, 7);
	hdTiles = false;
	StepZoomLevel(1);
	EXPECT_EQ(*OptionsInstance().Graphics.zoomLevel, 12) << "7 rounds to 8, then one whole level";
	// 16 is the upper end, where a further step changes nothing.
	SetZoom(16);
	StepZoomLevel(1);
	EXPECT_EQ(*OptionsInstance().Graphics.zoomLevel, 16);
}

TEST_F(ViewGeometryTest, ViewportAtOneX)
{
	ComputeViewportGeometry();
	EXPECT_EQ(ViewGeometry.zoom, 4);
	// These numbers fit the tile position checked below: x = (11 - 2) * 32 + 0 = 288 and y = (11 +
	// 2) * 16 - 17 = 191.
	EXPECT_EQ(ViewGeometry.tileShiftX, -11);
	EXPECT_EQ(ViewGeometry.tileShiftY, -2);
	EXPECT_EQ(ViewGeometry.tileOffsetX, 0);
	EXPECT_EQ(ViewGeometry.tileOffsetY, -17);
	EXPECT_EQ(ViewGeometry.tileRows, 25);
	EXPECT_EQ(ViewGeometry.tileColumns, 10);
	// The view tile is drawn with its left corner half a tile left of the view's centre column.
	EXPECT_EQ(GetScreenPositionOfTile({ 50, 50 }), (Point { 288, 191 }));
}

TEST_F(ViewGeometryTest, SidePanelsOnSmallScreen)
{
	Point plain { 50, 50 };
	Point plainOffset;
	ComputeViewOrigin(plain, plainOffset);
	rightPanel = true;
	Point shifted { 50, 50 };
	Point shiftedOffset;
	ComputeViewOrigin(shifted, shiftedOffset);
	// Two tiles in x and minus two in y move the picture 4 * 32 = 128 pixels left, and the offset
	// adds 32. The total of 160 takes the centre from 320 to 160, the middle of the left half.
	EXPECT_EQ(shifted.x, plain.x + 2);
	EXPECT_EQ(shifted.y, plain.y - 2);
	EXPECT_EQ(shiftedOffset.x, plainOffset.x - 32);
	EXPECT_EQ(GetWorldViewSpan(640), (WorldViewSpan { 320, 0 }));
	// The right panel is still open here; with both open, the view takes the right half.
	leftPanel = true;
	EXPECT_EQ(GetWorldViewSpan(640), (WorldViewSpan { 320, 320 }));
	Point left { 50, 50 };
	Point leftOffset;
	ComputeViewOrigin(left, leftOffset);
	EXPECT_EQ(leftOffset.x, plainOffset.x - 32 + 320);
	SetScreenSize(1280, 960);
	// Both panels are still open, yet on the wider screen they take nothing from the view.
	EXPECT_EQ(GetWorldViewSpan(1280), (WorldViewSpan { 1280, 0 }));
}

TEST_F(ViewGeometryTest, TilesInViewAndAlignment)
{
	SetScreenSize(800, 600);
	SetZoom(8);
	ASSERT_EQ(GetViewportHeight(), 600);
	int columns = 0;
	int rows = 0;
	GetTilesInView(columns, rows);
	// At 2x the view is 400 x 300 unscaled pixels, and partly shown tiles count: 400 / 64 = 6.25
	// gives 7, 300 / 32 = 9.4 gives 10.
	EXPECT_EQ(columns, 7);
	EXPECT_EQ(rows, 10);
	int x = 0;
	int y = 0;
	// Each result is half of what the last tile lacks: (64 - 16) / 2 = 24 and (32 - 12) / 2 = 10.
	ComputeTileAlignment(x, y);
	// W = 400 (400 mod 64 = 16), H = 300 (300 mod 32 = 12).
	EXPECT_EQ(x, 24);
	EXPECT_EQ(y, 10);
	EXPECT_EQ(GetPanelCoveredRows(), 128 * 4 / (8 * 32));
	SetScreenSize(640, 480);
	EXPECT_EQ(GetPanelCoveredRows(), 0);
	Point p { 10, 10 };
	// A column is one step of (1, -1) and a row one of (1, 1), so x = 10 + 2 + 3 and y = 10 - 2 +
	// 3.
	ShiftTileGrid(p, 2, 3);
	EXPECT_EQ(p, (Point { 15, 11 }));
}

TEST(ZoomedView, RectanglesAndUpscale)
{
	EXPECT_EQ(BuildZoomedViewRect(8, 640, 352, 640, 0), (ZoomedViewRect { 8, 0, 0, 0, 0, 640, 352, 0, 0, 320, 176 }));
	EXPECT_EQ(BuildZoomedViewRect(4, 640, 352, 320, 320), (ZoomedViewRect { 4, 0, 0, 0, 0, 640, 352, 0, 0, 640, 352 }));
	// 6/4 zoom of 101 columns: sw = ceil(404 / 6) = 68, x0 = 101 - ceil(68 * 6 / 4) = 101 - 102 = -1.
	const ZoomedViewRect odd = BuildZoomedViewRect(6, 101, 50, 101, 0);
	EXPECT_EQ(odd.sourceWidth, 68);
	EXPECT_EQ(odd.sourceX, -1);

	// A 12 x 6 region at zoom 8: the 6 x 3 source at the top-left doubles in place.
	const int pitch = 16;
	std::vector<uint8_t> pixels(pitch * 6, 0xEE);
	for (int y = 0; y < 3; ++y)
		for (int x = 0; x < 6; ++x)
			pixels[y * pitch + x] = static_cast<uint8_t>(10 * y + x);
	const ZoomedViewRect rect = BuildZoomedViewRect(8, 12, 6, 12, 0);
	// Source and destination share the top-left corner, so the order of writing matters. Going
	// left to right, column 1 would be overwritten with column 0 before it is read for columns 2
	// and 3.
	UpscaleZoomedView(pixels.data(), pitch, rect);
	for (int y = 0; y < 6; ++y)
		for (int x = 0; x < 12; ++x)
			EXPECT_EQ(pixels[y * pitch + x], 10 * (y / 2) + x / 2) << x << "," << y;
	EXPECT_EQ(pixels[12], 0xEE) << "columns past the destination stay";
}

TEST(ZoomedView, TheCaptureTagsUnderAZoomedViewAreZoomedWithIt)
{
	// A 16 x 8 frame whose view, at (2, 1), is 12 x 6; the tags of its 6 x 3 source area spell their places.
	const int pitch = 16;
	std::vector<uint8_t> frame(static_cast<size_t>(pitch) * 8, 0);
	// The surface uses the vector's memory without copying it, so the vector must outlive it.
	SDL_Surface *sdl = SDL_CreateRGBSurfaceWithFormatFrom(frame.data(), 16, 8, 8, pitch, SDL_PIXELFORMAT_INDEX8);
	ASSERT_NE(sdl, nullptr);
	SetCaptureFrame(frame.data(), pitch, 16, 8);
	ASSERT_NE(HdLightCapture.tagPlane, nullptr);
	// Resets the whole plane before each run, so that tags moved by one call cannot pass for the
	// result of the next.
	const auto fill = [&] {
		std::fill_n(HdLightCapture.tagPlane, pitch * 8, 0xEE);
		for (int y = 0; y < 3; ++y)
			for (int x = 0; x < 6; ++x)
				HdLightCapture.tagPlane[(1 + y) * pitch + 2 + x] = static_cast<uint8_t>(10 * y + x);
	};
	const Surface view(sdl, SDL_Rect { 2, 1, 12, 6 });
	const ZoomedViewRect rect = BuildZoomedViewRect(8, 12, 6, 12, 0);

	fill();
	ZoomOverlayMaskRect(view, rect);
	// Had the tags been zoomed, this place would hold 10 * (2 / 2) + 1 / 2 = 10 instead of 21.
	EXPECT_EQ(HdLightCapture.tagPlane[(1 + 2) * pitch + 2 + 1], 10 * 2 + 1) << "the capture off: the tags stay";

	HdLightCapture.state = HdCaptureState::Overlay;
	fill();
	ZoomOverlayMaskRect(view, rect);
	for (int y = 0; y < 8; ++y) {
		for (int x = 0; x < 16; ++x) {
			const bool inView = x >= 2 && x < 14 && y >= 1 && y < 7;
			// The rectangle is relative to the view, so its place (2, 1) is taken off first: frame
			// pixel (7, 4) is view pixel (5, 3) and takes source tag 12.
			EXPECT_EQ(HdLightCapture.tagPlane[y * pitch + x], inView ? 10 * ((y - 1) / 2) + (x - 2) / 2 : 0xEE) << x << "," << y;
		}
	}
	ReleaseCaptureFrame();
	SDL_FreeSurface(sdl);
}

} // namespace
} // namespace morvellian
