#include <cstring>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/back_buffer.hpp"
#include "engine/hd_capture.hpp"
#include "hostinterface/host_interface.hpp"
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

struct GameThreadEnded { };

TEST(PresentationTest, PresentFrameHandsTheBackBufferItselfToTheHostInLockstep)
{
	SetEmbeddedGameExitHook([](int) { throw GameThreadEnded {}; });
	SetHostRequestedSize(320, 240);
	static int drawnFrames = 0;
	// The game thread is an SDL thread, as the host starts it, so SDL's per-thread state is released with it.
	SDL_Thread *game = SDL_CreateThread([](void *) -> int {
		try {
			BeginEmbeddedGameThread();
			InitEmbeddedDisplay();
			for (uint8_t colour : { uint8_t { 11 }, uint8_t { 22 } }) {
				const Surface out = GetBackBufferSurface();
				std::memset(out.begin(), colour, static_cast<size_t>(out.pitch()) * out.h());
				SDL_Color entry { colour, 0, 0, 255 };
				SDL_SetPaletteColors(GetPaletteObject(), &entry, colour, 1);
				++drawnFrames;
				PresentFrame();
			}
			OnEmbeddedGameExit(0);
		} catch (const GameThreadEnded &) {
		}
		return 0;
	}, "game", nullptr);
	ASSERT_NE(game, nullptr);

	// First tick: the game runs up to its first frame.
	ASSERT_TRUE(HostTick());
	EXPECT_TRUE(HasProducedFirstFrame());
	EXPECT_EQ(drawnFrames, 1);
	HostFrame frame = GetPublishedFrame();
	const SDL_Surface *backBuffer = GetBackBufferSdlSurface();
	EXPECT_EQ(frame.pixels, backBuffer->pixels) << "the frame is handed over, not copied";
	EXPECT_EQ(frame.palette, GetPaletteObject()->colors);
	EXPECT_EQ(frame.width, 320);
	EXPECT_EQ(frame.height, 240);
	EXPECT_EQ(frame.pitch, backBuffer->pitch);
	EXPECT_EQ(frame.serial, 1u);
	EXPECT_EQ(frame.pixels[frame.pitch * 239 + 319], 11);
	EXPECT_EQ(frame.palette[11].r, 11);

	// Second tick: one more frame, drawn into the same buffer; the palette change shows without a new surface.
	ASSERT_TRUE(HostTick());
	EXPECT_EQ(drawnFrames, 2);
	frame = GetPublishedFrame();
	EXPECT_EQ(frame.pixels, backBuffer->pixels);
	EXPECT_EQ(frame.serial, 2u);
	EXPECT_EQ(frame.pixels[0], 22);
	EXPECT_EQ(frame.palette[22].r, 22);

	// Third tick: the game ends.
	EXPECT_FALSE(HostTick());
	SDL_WaitThread(game, nullptr);
	EXPECT_TRUE(HasEmbeddedGameEnded());
	EXPECT_FALSE(HostTick());
	ShutdownDisplay();
}

TEST(PresentationTest, YieldOnAnotherThreadOnlyPublishes)
{
	SetHostRequestedSize(64, 48);
	InitEmbeddedDisplay();
	const uint64_t serial = GetPublishedFrame().serial;
	const bool firstFrame = HasProducedFirstFrame();
	GameThreadYield(); // not the game thread: returns at once
	EXPECT_EQ(GetPublishedFrame().serial, serial + 1);
	EXPECT_EQ(GetPublishedFrame().pixels, GetBackBufferSdlSurface()->pixels);
	EXPECT_EQ(HasProducedFirstFrame(), firstFrame);
	ShutdownDisplay();
}

} // namespace
} // namespace morvellian
