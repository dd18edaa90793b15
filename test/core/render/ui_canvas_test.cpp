// The interface canvas: layouts, span maps, mouse conversion both ways, and the enlargement of what the
// interface drew at scale.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/hd_capture.hpp"
#include "render/ui_canvas.hpp"
#include "engine/ui_layout.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "render_test_support.hpp"
#include "utils/display.hpp"

namespace morvellian {
namespace {

using namespace render_test;

// Screen size, scale setting, canvas surfaces and mouse position outlive a test, so each test sets
// its own screen, and the teardown drops the surfaces and returns to 640 x 480 at 1x. Scales count
// in quarters: 4 is 1x, 6 is 1.5x and 8 is 2x.
class UiCanvasTest : public testing::Test {
protected:
	static void Screen(int width, int height, int scale)
	{
		UiScaleSetting = scale;
		SetScreenSize(width, height);
	}
	void TearDown() override
	{
		ReleaseUiCanvas();
		Screen(640, 480, 4);
	}
};

TEST_F(UiCanvasTest, LayoutsAtGivenScreens)
{
	// The setting is the scale asked for and may differ from the scale that results; ui is the 640
	// x 480 interface area in canvas pixels, not in screen pixels.
	struct Case {
		int width;
		int height;
		int setting;
		int scale;
		int canvasWidth;
		int canvasHeight;
		int offsetX;
		Rectangle ui;
	};
	// A canvas side is the screen side * 4 / scale, rounded down: 1366 * 4 / 6 gives 910. At 1280
	// x 720 a setting of 8 would leave only 360 rows, too few for the 480 of the interface, so the
	// scale drops to 6 (720 * 4 / 6 = 480). A setting of 3 is raised to 4. The interface is
	// centred: (853 - 640) / 2 = 106.
	const Case cases[] {
		{ 1920, 1080, 8, 8, 960, 540, 0, { 160, 30, 640, 480 } },
		{ 1280, 720, 8, 6, 853, 480, 0, { 106, 0, 640, 480 } },
		{ 1366, 768, 6, 6, 910, 512, 1, { 135, 16, 640, 480 } },
		{ 800, 600, 3, 4, 800, 600, 0, { 80, 60, 640, 480 } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " setting " << c.setting);
		Screen(c.width, c.height, c.setting);
		EXPECT_EQ(GetUiScale(), c.scale);
		EXPECT_EQ(GetUiCanvasWidth(), c.canvasWidth);
		EXPECT_EQ(GetUiCanvasHeight(), c.canvasHeight);
		EXPECT_EQ(GetUiLayout().offsetX, c.offsetX);
		EXPECT_EQ(GetScaledUiRectangle(), c.ui);
	}
}

TEST_F(UiCanvasTest, MapsAndMouseAt1366x768)
{
	Screen(1366, 768, 6);
	// Entry i is the first screen column of canvas column i, and one closing entry ends the last
	// span, hence 911 for 910 columns. At 1.5x the spans alternate in width. 910 columns cover
	// 1365 pixels; the spare one is the offset of 1, and the first span takes it in by starting at
	// 0.
	const std::vector<int> columns = BuildScaleSpanMap(GetUiLayout(), 0);
	ASSERT_EQ(columns.size(), 911U);
	EXPECT_EQ(std::vector<int>(columns.begin(), columns.begin() + 5), (std::vector<int> { 0, 3, 4, 6, 7 }));
	EXPECT_EQ(columns.back(), 1366);
	EXPECT_EQ(WindowToUiCoordinates({ 0, 0 }), (Point { 0, 0 }));
	// The way back starts from the offset, so canvas column 0 gives screen column 1 although
	// screen column 0 also maps to it.
	EXPECT_EQ(UiToWindowCoordinates({ 0, 0 }).x, 1);
	EXPECT_EQ(WindowToUiCoordinates({ 1365, 767 }), (Point { 909, 511 }));
	// Positions outside the window are clamped to the canvas edges, 909 on the right and 0 at the
	// top.
	EXPECT_EQ(WindowToUiCoordinates({ 5000, -50 }), (Point { 909, 0 }));

	// Several window pixels share one canvas pixel: columns 4 and 5 both fall into canvas column
	// 2. The exact window position therefore has to be remembered, and it holds only while
	// MousePosition is unchanged.
	SetMousePosition({ 5, 9 });
	EXPECT_EQ(MousePosition, WindowToUiCoordinates({ 5, 9 }));
	EXPECT_EQ(GetWindowMousePosition(), (Point { 5, 9 })) << "an unmoved pointer keeps its window pixel";
	// Writing MousePosition directly makes the remembered window pixel stale, so the answer is now
	// converted from the canvas position.
	MousePosition = { 100, 100 };
	EXPECT_EQ(GetWindowMousePosition(), UiToWindowCoordinates({ 100, 100 }));
}

TEST_F(UiCanvasTest, OneXPassesEverythingThrough)
{
	Screen(800, 600, 4);
	EXPECT_EQ(WindowToUiCoordinates({ 12, 34 }), (Point { 12, 34 }));
	EXPECT_EQ(UiToWindowCoordinates({ 12, 34 }), (Point { 12, 34 }));
	EXPECT_EQ(GetMainPanelScreenHeight(), 128);
	// At 1x there is no separate canvas: preparing hands back the output itself, and finishing
	// must cope with having nothing to enlarge or restore.
	EXPECT_EQ(GetUiCanvasSdlSurface(), nullptr);
	SurfacePtr sdl = MakeSurface(800, 600);
	const Surface out(sdl.get());
	const Surface drawn = PrepareScaledInterface(out);
	EXPECT_EQ(drawn.surface, sdl.get());
	FinishScaledInterface(out, true);
}

TEST_F(UiCanvasTest, ScaleChangeReMapsTheMouse)
{
	// Static so that the hook can count without capturing anything; it is set to zero here because
	// it survives a repeated run of the test.
	static int redraws;
	redraws = 0;
	UiCanvasHooks hooks;
	hooks.gameRunning = [] { return true; };
	hooks.redrawEverything = [] { ++redraws; };
	const UiCanvasHooks previous = SetUiCanvasHooks(hooks);
	Screen(1920, 1080, 4);
	SetMousePosition({ 800, 600 });
	EXPECT_EQ(MousePosition, (Point { 800, 600 }));
	// The pointer must stay on the same screen pixel when the scale doubles, so its canvas
	// position halves from (800, 600) to (400, 300).
	OptionsInstance().Graphics.uiScale.SetValue(8);
	OnUiScaleChanged();
	EXPECT_EQ(GetUiScale(), 8);
	EXPECT_EQ(MousePosition, (Point { 400, 300 }));
	EXPECT_EQ(GetWindowMousePosition(), (Point { 800, 600 }));
	EXPECT_EQ(redraws, 1);
	OnUiScaleChanged();
	EXPECT_EQ(redraws, 1) << "an unchanged scale does nothing more";
	// The fixture's teardown does not touch this option, so it is put back here, while the
	// counting hooks are still installed.
	OptionsInstance().Graphics.uiScale.SetValue(4);
	OnUiScaleChanged();
	SetUiCanvasHooks(previous);
}

TEST_F(UiCanvasTest, MainPanelHeightOnScreen)
{
	Screen(1920, 1080, 8);
	// Canvas 960 x 540: the panel's top at canvas row 412 is screen row 824.
	EXPECT_EQ(GetMainPanelScreenHeight(), 1080 - 824);
	// The view height is that of the whole canvas, 1080 * 4 / 8, with the panel's 128 rows not
	// taken off.
	EXPECT_EQ(GetUiCanvasViewHeight(), 540);
}

TEST_F(UiCanvasTest, DownscaleTakesTheFirstPixelOfEachBlock)
{
	Screen(1366, 768, 6);
	const UiLayout &layout = GetUiLayout();
	// The values wrap at 256, but direct neighbours differ by 7 across and 3 down, so a sample
	// taken one pixel off shows up.
	std::vector<uint8_t> frame(1366 * 768);
	for (int y = 0; y < 768; ++y)
		for (int x = 0; x < 1366; ++x)
			frame[y * 1366 + x] = static_cast<uint8_t>(x * 7 + y * 3);
	std::vector<uint8_t> canvas(910 * 512);
	DownscaleToUiCanvas(frame.data(), 1366, canvas.data(), 910, layout);
	const std::vector<int> columns = BuildScaleSpanMap(layout, 0);
	const std::vector<int> rows = BuildScaleSpanMap(layout, 1);
	// The samples cover both edges and the uneven spans: canvas columns 1 and 2 must read screen
	// columns 3 and 4.
	for (int i : { 0, 1, 255, 511 })
		for (int j : { 0, 1, 2, 500, 909 })
			EXPECT_EQ(canvas[i * 910 + j], frame[rows[i] * 1366 + columns[j]]);
}

TEST_F(UiCanvasTest, SingleChangedPixelAtTwoXWritesItsBlock)
{
	Screen(1920, 1080, 8);
	SurfacePtr sdl = MakeSurface(1920, 1080);
	const Surface out(sdl.get());
	// Each row gets one value from 1 to 200, so the 250 drawn later cannot be confused with the
	// background.
	for (int y = 0; y < 1080; ++y)
		std::memset(Pixel(sdl.get(), 0, y), y % 200 + 1, 1920);
	std::vector<uint8_t> before(static_cast<uint8_t *>(sdl->pixels),
	    static_cast<uint8_t *>(sdl->pixels) + static_cast<size_t>(sdl->pitch) * 1080);

	// Preparing fills the canvas from the output; finishing writes back only canvas pixels that
	// were changed since, which is why an untouched canvas leaves every output byte alone.
	Surface canvas = PrepareScaledInterface(out);
	ASSERT_NE(canvas.surface, sdl.get());
	EXPECT_EQ(canvas.w(), 960);
	FinishScaledInterface(out, false);
	EXPECT_EQ(std::memcmp(before.data(), sdl->pixels, before.size()), 0) << "drawing nothing changes nothing";

	canvas = PrepareScaledInterface(out);
	*canvas.at(10, 20) = 250;
	FinishScaledInterface(out, false);
	// Canvas pixel (10, 20) covers screen columns 20 and 21 and rows 40 and 41; the loops add a
	// margin of two pixels to catch a block that spills over.
	for (int y = 38; y < 44; ++y) {
		for (int x = 18; x < 24; ++x) {
			const bool block = x >= 20 && x < 22 && y >= 40 && y < 42;
			EXPECT_EQ(*Pixel(sdl.get(), x, y), block ? 250 : before[static_cast<size_t>(y) * sdl->pitch + x]) << x << "," << y;
		}
	}

	// With restore, the output comes back from its saved copy first.
	canvas = PrepareScaledInterface(out);
	// Nothing is drawn this time, so the value 101 at row 500 can only come from the saved copy.
	// That pixel lies far from the 250 block, which the copy now contains too.
	std::memset(sdl->pixels, 0, before.size());
	FinishScaledInterface(out, true);
	EXPECT_EQ(*Pixel(sdl.get(), 500, 500), before[500 * static_cast<size_t>(sdl->pitch) + 500]);
}

TEST_F(UiCanvasTest, ScreenSizeChangeRecreatesTheSurfaces)
{
	Screen(1920, 1080, 8);
	SurfacePtr big = MakeSurface(1920, 1080);
	Surface canvas = PrepareScaledInterface(Surface(big.get()));
	EXPECT_EQ(canvas.w(), 960);
	EXPECT_TRUE(IsUiCanvasSurface(canvas));
	Screen(1366, 768, 6);
	SurfacePtr small = MakeSurface(1366, 768);
	canvas = PrepareScaledInterface(Surface(small.get()));
	EXPECT_EQ(canvas.w(), 910);
	EXPECT_EQ(canvas.h(), 512);
	// A canvas already prepared for this output is handed out again until its used mark is
	// cleared; after that the next call prepares it anew.
	bool reused = false;
	const Surface again = ReuseOrPrepareUiCanvas(Surface(small.get()), reused);
	EXPECT_TRUE(reused);
	EXPECT_EQ(again.surface, canvas.surface);
	ClearUiCanvasUsed();
	(void)ReuseOrPrepareUiCanvas(Surface(small.get()), reused);
	EXPECT_FALSE(reused);
}

TEST_F(UiCanvasTest, OverlayTagsClearedUnderWrittenSpansOnly)
{
	Screen(1920, 1080, 8);
	SurfacePtr sdl = MakeSurface(1920, 1080);
	const Surface out(sdl.get());
	SetCaptureFrame(static_cast<uint8_t *>(sdl->pixels), static_cast<uint16_t>(sdl->pitch), 1920, 1080);
	std::memset(HdLightCapture.tagPlane, 0x20, static_cast<size_t>(sdl->pitch) * 1080);
	HdLightCapture.state = HdCaptureState::Overlay;
	Surface canvas = PrepareScaledInterface(out);
	*canvas.at(959, 539) = static_cast<uint8_t>(*canvas.at(959, 539) + 1);
	FinishScaledInterface(out, false);
	const auto tag = [&](int x, int y) { return HdLightCapture.tagPlane[static_cast<size_t>(y) * sdl->pitch + x]; };
	EXPECT_EQ(tag(1919, 1079), 0);
	EXPECT_EQ(tag(1918, 1078), 0);
	EXPECT_EQ(tag(1917, 1079), 0x20);
	EXPECT_EQ(tag(0, 0), 0x20);
	ReleaseCaptureFrame();
}

TEST_F(UiCanvasTest, TranslateRecoloursAllThree)
{
	Screen(1920, 1080, 8);
	SurfacePtr sdl = MakeSurface(1920, 1080);
	std::memset(sdl->pixels, 3, static_cast<size_t>(sdl->pitch) * 1080);
	Surface canvas = PrepareScaledInterface(Surface(sdl.get()));
	// Only colour 3 changes, to 9. The translation comes between preparing and finishing, when an
	// untinted saved copy would bring the 3 back on restore.
	uint8_t table[256];
	for (int i = 0; i < 256; ++i)
		table[i] = static_cast<uint8_t>(i == 3 ? 9 : i);
	TranslateUiCanvas(table);
	EXPECT_EQ(*canvas.at(5, 5), 9);
	// Reference and saved copy moved too: nothing differs, and a restore brings back the tinted output.
	FinishScaledInterface(Surface(sdl.get()), true);
	EXPECT_EQ(*Pixel(sdl.get(), 100, 100), 9);
}

} // namespace
} // namespace morvellian
