#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/back_buffer.hpp"
#include "engine/hd_capture.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "fixtures/test_host/test_host.hpp"
#include "utils/display.hpp"

namespace morvellian {
namespace {

struct SizeCase {
	int requestedWidth, requestedHeight;
	int screenWidth, screenHeight;
	Rectangle uiRectangle;
	int viewportHeight;
};

TEST(DisplayTest, TheRequestedSizeGivesTheScreenTheUiRectangleAndTheBackBuffer)
{
	const SizeCase cases[] = {
		{ 0, 0, 640, 480, { 0, 0, 640, 480 }, 352 },
		{ 800, 0, 800, 480, { 80, 0, 640, 480 }, 480 },
		{ 0, 600, 640, 600, { 0, 60, 640, 480 }, 472 },
		{ 1280, 720, 1280, 720, { 320, 120, 640, 480 }, 720 },
		{ 641, 481, 641, 481, { 0, 0, 640, 480 }, 481 },
		{ 320, 200, 320, 200, { -160, -140, 640, 480 }, 72 },
	};
	for (const SizeCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.requestedWidth << " x " << c.requestedHeight);
		SetHostRequestedSize(c.requestedWidth, c.requestedHeight);
		InitEmbeddedDisplay();
		EXPECT_EQ(GetScreenWidth(), c.screenWidth);
		EXPECT_EQ(GetScreenHeight(), c.screenHeight);
		EXPECT_EQ(GetUiRectangle(), c.uiRectangle);
		EXPECT_EQ(GetViewportHeight(), c.viewportHeight);
		EXPECT_EQ(WindowActiveFlag, 1);

		SDL_Surface *frame = GetBackBufferSdlSurface();
		ASSERT_NE(frame, nullptr);
		EXPECT_EQ(frame->w, c.screenWidth);
		EXPECT_EQ(frame->h, c.screenHeight);
		EXPECT_EQ(frame->format->format, SDL_PIXELFORMAT_INDEX8);
		EXPECT_EQ(frame->format->palette, GetPaletteObject());
		const Surface out = GetBackBufferSurface();
		EXPECT_EQ(out.surface, frame);
		EXPECT_EQ(out.region.x, 0);
		EXPECT_EQ(out.region.w, c.screenWidth);
		EXPECT_EQ(out.region.h, c.screenHeight);
		EXPECT_EQ(HdLightCapture.frameBase, frame->pixels);
		EXPECT_EQ(HdLightCapture.pitch, frame->pitch);
		EXPECT_EQ(HdLightCapture.rows, c.screenHeight);
	}
	ShutdownDisplay();
	EXPECT_EQ(GetBackBufferSdlSurface(), nullptr);
	EXPECT_EQ(GetPaletteObject(), nullptr);
	EXPECT_EQ(HdLightCapture.frameBase, nullptr);
	EXPECT_EQ(HdLightCapture.tagPlane, nullptr);
	EXPECT_FALSE(IsFullscreen());
}

using Span = std::pair<int, int>;

TEST(DisplayTest, TheBackBufferRecordsWhatItsWritersTouch)
{
	SetHostRequestedSize(320, 200);
	InitEmbeddedDisplay();
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 0, 200 })) << "a new back buffer is touched whole";
	EXPECT_EQ(TouchedBackBufferColumns(199), (Span { 0, 320 }));
	ClearBackBufferTouches();
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 0, 0 }));

	// Readers and drawing that marks for itself record nothing.
	(void)GetBackBufferForReading();
	(void)GetBackBufferForMarkedDrawing();
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 0, 0 }));

	// Marks join per row and are clipped to the buffer; an empty or outside rectangle records nothing.
	MarkBackBufferTouched({ 10, 5, 4, 2 });
	MarkBackBufferTouched({ 300, 6, 100, 3 });
	MarkBackBufferTouched({ -5, 198, 7, 10 });
	MarkBackBufferTouched({ 50, 50, 0, 10 });
	MarkBackBufferTouched({ 320, 0, 10, 10 });
	MarkBackBufferTouched({ 0, -20, 10, 20 });
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 5, 200 }));
	EXPECT_EQ(TouchedBackBufferColumns(4), (Span { 0, 0 }));
	EXPECT_EQ(TouchedBackBufferColumns(5), (Span { 10, 14 }));
	EXPECT_EQ(TouchedBackBufferColumns(6), (Span { 10, 320 }));
	EXPECT_EQ(TouchedBackBufferColumns(8), (Span { 300, 320 }));
	EXPECT_EQ(TouchedBackBufferColumns(9), (Span { 0, 0 }));
	EXPECT_EQ(TouchedBackBufferColumns(199), (Span { 0, 2 }));
	EXPECT_EQ(TouchedBackBufferColumns(200), (Span { 0, 0 }));
	ClearBackBufferTouches();
	EXPECT_EQ(TouchedBackBufferColumns(6), (Span { 0, 0 }));

	// The surfaces that can write anywhere record the whole buffer.
	for (const bool sdl : { false, true }) {
		if (sdl)
			(void)GetBackBufferSdlSurface();
		else
			(void)GetBackBufferSurface();
		EXPECT_EQ(TouchedBackBufferRows(), (Span { 0, 200 }));
		EXPECT_EQ(TouchedBackBufferColumns(100), (Span { 0, 320 }));
		ClearBackBufferTouches();
	}
	ShutdownDisplay();
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 0, 0 }));
}

/// True when every pixel of the rows [first, last) of the back buffer has the colour.
bool RowsHold(int first, int last, uint8_t colour)
{
	const SDL_Surface *surface = GetBackBufferForReading();
	for (int y = first; y < last; ++y)
		for (int x = 0; x < surface->w; ++x)
			if (static_cast<const uint8_t *>(surface->pixels)[y * surface->pitch + x] != colour)
				return false;
	return true;
}

TEST(DisplayTest, TheViewRowsClearReachesWhatWasWrittenSinceTheLastClear)
{
	SetHostRequestedSize(320, 200);
	InitEmbeddedDisplay();
	SDL_Surface *surface = GetBackBufferSdlSurface();
	std::memset(surface->pixels, 7, static_cast<size_t>(surface->pitch) * surface->h);
	ClearBackBufferTouches();
	// After a write that recorded the whole buffer, every row of the view.
	ClearDrawnBackBufferRows(150);
	EXPECT_TRUE(RowsHold(0, 150, 0));
	EXPECT_TRUE(RowsHold(150, 200, 7));
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 0, 150 }));
	ClearBackBufferTouches();

	// The primitives note what they write, clipped to their surface's region; other surfaces note nothing.
	const Surface out = GetBackBufferForMarkedDrawing();
	FillSurfaceRectRows(out, 10, 20, 5, 3, 9);
	FillSurfaceRectRows(out.subregion(100, 100, 50, 50), -10, 0, 20, 2, 5);
	DrawHorizontalLine(out, { 0, 160 }, 30, 4);
	SDL_Surface *other = SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 8, SDL_PIXELFORMAT_INDEX8);
	FillSurfaceRectRows(Surface(other), 0, 50, 320, 10, 3);
	SDL_FreeSurface(other);
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 20, 161 }));
	EXPECT_EQ(TouchedBackBufferColumns(21), (Span { 10, 15 }));
	EXPECT_EQ(TouchedBackBufferColumns(50), (Span { 0, 0 }));
	EXPECT_EQ(TouchedBackBufferColumns(101), (Span { 100, 110 }));
	EXPECT_EQ(TouchedBackBufferColumns(102), (Span { 0, 0 }));
	EXPECT_EQ(TouchedBackBufferColumns(160), (Span { 0, 30 }));
	ClearBackBufferTouches();

	// The clear reaches what was written into the view's rows and records it; below them nothing changes.
	ClearDrawnBackBufferRows(150);
	EXPECT_TRUE(RowsHold(0, 150, 0));
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 20, 102 }));
	EXPECT_EQ(TouchedBackBufferColumns(22), (Span { 10, 15 }));
	EXPECT_EQ(TouchedBackBufferColumns(100), (Span { 100, 110 }));
	EXPECT_EQ(TouchedBackBufferColumns(160), (Span { 0, 0 }));
	EXPECT_EQ(static_cast<const uint8_t *>(surface->pixels)[160 * surface->pitch + 29], 4);
	ClearBackBufferTouches();
	ClearDrawnBackBufferRows(150);
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 0, 0 })) << "nothing written since the last clear";

	// More rows (the classic HUD hidden): what was written below the view since the whole write, too.
	MarkBackBufferTouched({ 300, 10, 5, 1 });
	ClearDrawnBackBufferRows(200);
	EXPECT_TRUE(RowsHold(0, 200, 0));
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 10, 200 }));
	EXPECT_EQ(TouchedBackBufferColumns(10), (Span { 300, 305 }));
	EXPECT_EQ(TouchedBackBufferColumns(160), (Span { 0, 320 }));
	ClearBackBufferTouches();
	ClearDrawnBackBufferRows(200);
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 0, 0 }));
	ShutdownDisplay();
	ClearDrawnBackBufferRows(200); // no back buffer: nothing
}

TEST(DisplayTest, AKeptRectangleOutlivesTheViewRowsClearUntilItIsNoLongerKept)
{
	SetHostRequestedSize(320, 200);
	InitEmbeddedDisplay();
	const SDL_Surface *surface = GetBackBufferForReading();
	const auto pixel = [&](int x, int y) { return static_cast<const uint8_t *>(surface->pixels)[y * surface->pitch + x]; };
	ClearDrawnBackBufferRows(200);
	const Rectangle kept { 100, 150, 120, 50 };
	const Surface out = GetBackBufferForMarkedDrawing();
	// A row drawn across the kept rectangle and beside it, and a rectangle inside it.
	FillSurfaceRectRows(out, 50, 160, 220, 2, 9);
	FillSurfaceRectRows(out, 120, 180, 10, 10, 5);
	ClearBackBufferTouches();

	// Kept: only what lies beside it is cleared and recorded as touched.
	ClearDrawnBackBufferRows(200, kept);
	EXPECT_EQ(pixel(60, 160), 0);
	EXPECT_EQ(pixel(99, 161), 0);
	EXPECT_EQ(pixel(100, 160), 9);
	EXPECT_EQ(pixel(219, 161), 9);
	EXPECT_EQ(pixel(220, 160), 0);
	EXPECT_EQ(pixel(125, 185), 5);
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 160, 162 }));
	EXPECT_EQ(TouchedBackBufferColumns(160), (Span { 50, 270 }));
	ClearBackBufferTouches();
	ClearDrawnBackBufferRows(200, kept);
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 0, 0 })) << "nothing written since the last clear";
	EXPECT_EQ(pixel(100, 160), 9);

	// No longer kept: the whole rectangle is cleared once.
	ClearDrawnBackBufferRows(200);
	EXPECT_TRUE(RowsHold(0, 200, 0));
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 150, 200 }));
	EXPECT_EQ(TouchedBackBufferColumns(150), (Span { 100, 220 }));
	ClearBackBufferTouches();
	ClearDrawnBackBufferRows(200);
	EXPECT_EQ(TouchedBackBufferRows(), (Span { 0, 0 }));

	// Kept, then another rectangle kept: the first is cleared where the second does not cover it.
	FillSurfaceRectRows(out, 100, 150, 120, 50, 3);
	ClearDrawnBackBufferRows(200, kept);
	ClearDrawnBackBufferRows(200, { 100, 150, 60, 50 });
	EXPECT_EQ(pixel(159, 170), 3);
	EXPECT_EQ(pixel(160, 170), 0);
	ShutdownDisplay();
}

TEST(DisplayTest, AdapterNameIsCutAt4096BytesAndNullIsEmpty)
{
	const std::string longName(5000, 'g');
	HostSetAdapterName(longName.c_str());
	EXPECT_EQ(GetGpuAdapterName(), longName.substr(0, 4096));
	HostSetAdapterName("Software Rasteriser");
	EXPECT_EQ(GetGpuAdapterName(), "Software Rasteriser");
	HostSetAdapterName(nullptr);
	EXPECT_EQ(GetGpuAdapterName(), "");
}

TEST(DisplayTest, HardwareCursorRecordIsStoredWithItsReinitialisationFlagCleared)
{
	EXPECT_EQ(GetCurrentHardwareCursor().kind, CursorKind::None);
	EXPECT_FALSE(GetCurrentHardwareCursor().enabled);
	SetHardwareCursor({ CursorKind::None, 7, false, true });
	EXPECT_EQ(GetCurrentHardwareCursor().id, 7);
	EXPECT_FALSE(GetCurrentHardwareCursor().needsReinitialization);
}

/// The layer pixel (r, g, b, a) of the frame record at (x, y).
uint32_t LayerPixel(const HostFrame &frame, uint32_t x, uint32_t y)
{
	uint32_t rgba;
	std::memcpy(&rgba, frame.uiPixels + (static_cast<size_t>(y) * frame.uiWidth + x) * 4, 4);
	return rgba;
}

uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
	const uint8_t bytes[4] = { r, g, b, a };
	uint32_t rgba;
	std::memcpy(&rgba, bytes, 4);
	return rgba;
}

TEST(PresentationTest, PresentFrameHandsEachFrameToTheHostInLockstep)
{
	// The core starts once per process: the host runs in a child process.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	    {
		    static int drawnFrames = 0;
		    test_host::SetCoreScript([](int, char **) {
			    InitEmbeddedDisplay();
			    for (uint8_t colour : { uint8_t { 11 }, uint8_t { 22 } }) {
				    const Surface out = GetBackBufferSurface();
				    std::memset(out.begin(), colour, static_cast<size_t>(out.pitch()) * out.h());
				    SDL_Color entry { colour, 0, 0, 255 };
				    SDL_SetPaletteColors(GetPaletteObject(), &entry, colour, 1);
				    ++drawnFrames;
				    PresentFrame();
			    }
			    return 0;
		    });
		    test_host::TestHost host;
		    // The start runs the game up to its first frame.
		    EXPECT_TRUE(host.Start({ "prog" }, 320, 240));
		    EXPECT_TRUE(IsFirstFramePresented());
		    EXPECT_EQ(drawnFrames, 1);
		    const HostFrame *frame = HostGetFrame();
		    EXPECT_EQ(frame->uiWidth, 320u);
		    EXPECT_EQ(frame->uiHeight, 240u);
		    EXPECT_EQ(LayerPixel(*frame, 319, 239), Rgba(11, 0, 0, 255));

		    // Second tick: one more frame into the same buffer; the palette change shows.
		    EXPECT_EQ(host.Tick().ended, 0);
		    EXPECT_EQ(drawnFrames, 2);
		    frame = HostGetFrame();
		    EXPECT_EQ(LayerPixel(*frame, 0, 0), Rgba(22, 0, 0, 255));

		    // Third tick: the game ends.
		    EXPECT_EQ(host.Tick().ended, 1);
		    EXPECT_TRUE(IsGameEnded());
		    EXPECT_EQ(host.Tick().ended, 1);
		    HostShutdown();
		    std::fflush(nullptr);
		    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
	    },
	    testing::ExitedWithCode(0), "");
}

TEST(PresentationTest, YieldOnAnotherThreadOnlyUpdatesTheHostLayer)
{
	SetHostRequestedSize(64, 48);
	InitEmbeddedDisplay();
	GameThreadYield();
	const uint32_t serial = HostGetFrame()->uiSerial;
	const bool firstFrame = IsFirstFramePresented();
	SDL_Color entry { 1, 2, 3, 255 };
	SDL_SetPaletteColors(GetPaletteObject(), &entry, 5, 1);
	std::memset(GetBackBufferSdlSurface()->pixels, 5, static_cast<size_t>(GetBackBufferSdlSurface()->pitch) * 48);
	GameThreadYield(); // not the game thread: returns at once
	const HostFrame *frame = HostGetFrame();
	EXPECT_EQ(frame->uiSerial, serial + 1);
	EXPECT_EQ(frame->uiWidth, 64u);
	EXPECT_EQ(IsFirstFramePresented(), firstFrame);
	ShutdownDisplay();
}

} // namespace
} // namespace morvellian
