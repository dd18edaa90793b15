/*
 * Checks the frame the core hands to its host: the interface layer's pixels, changed rectangle and
 * serial, the empty lists outside a game, and the sound events. The fixture's tests have no game
 * thread. They write palette indices straight into the back buffer, GameThreadYield converts them
 * into the layer, and HostGetFrame returns the frame and begins a new changed rectangle. The last
 * test needs a running level, so it starts a scripted core through TestHost in a process of its
 * own and steps it with Tick.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/back_buffer.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_frame.hpp"
#include "host_interface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "host_interface/sound_events.hpp"
#include "fresh_process.hpp"
#include "options/options.hpp"
#include "sound/effects.hpp"
#include "fixtures/test_host/test_host.hpp"
#include "utils/display.hpp"

namespace morvellian {
namespace {

using test_host::PatternColour;
using test_host::PatternPixel;

struct Rgba {
	uint8_t r, g, b, a;
	bool operator==(const Rgba &) const = default;
};

Rgba PixelAt(const HostFrame &frame, uint32_t x, uint32_t y)
{
	Rgba out;
	// The layer's rows follow each other without padding, so the width serves as the pitch: pixel
	// (10, 5) of a 64 wide layer starts at byte (5 * 64 + 10) * 4 = 1320.
	std::memcpy(&out, frame.uiPixels + (static_cast<size_t>(y) * frame.uiWidth + x) * 4, 4);
	return out;
}

Rgba Opaque(uint8_t index)
{
	const SDL_Color c = PatternColour(index);
	return { c.r, c.g, c.b, 255 };
}

void DrawPatternFrame(int n)
{
	SDL_Color colours[256];
	for (int i = 0; i < 256; ++i)
		colours[i] = PatternColour(static_cast<uint8_t>(i));
	SDL_SetPaletteColors(GetPaletteObject(), colours, 0, 256);
	// Unlike the layer, the surface is addressed by its pitch, which SDL may make larger than the
	// width.
	SDL_Surface *surface = GetBackBufferSdlSurface();
	for (int y = 0; y < surface->h; ++y)
		for (int x = 0; x < surface->w; ++x)
			static_cast<uint8_t *>(surface->pixels)[y * surface->pitch + x] = PatternPixel(n, x, y);
}

void SetPixel(int x, int y, uint8_t index)
{
	SDL_Surface *surface = GetBackBufferSdlSurface();
	static_cast<uint8_t *>(surface->pixels)[y * surface->pitch + x] = index;
}

struct Dirty {
	uint32_t x, y, w, h;
	bool operator==(const Dirty &) const = default;
};
Dirty DirtyOf(const HostFrame &f)
{
	return { f.uiDirtyX, f.uiDirtyY, f.uiDirtyWidth, f.uiDirtyHeight };
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Dirty;
// a failure then prints (3, 5, 8 x 26) instead of raw bytes.
void PrintTo(const Dirty &d, std::ostream *os)
{
	*os << "(" << d.x << ", " << d.y << ", " << d.w << " x " << d.h << ")";
}

class HostFrameTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The size has to be requested before the display is set up from it. The read drops what
		// an earlier test left in the frame, but it also uses up this tick's one delivery of
		// sounds, so the handover is reset after it.
		SetHostRequestedSize(64, 48);
		InitEmbeddedDisplay();
		ResetHostSoundEvents();
		HostGetFrame();
		ResetFrameSoundHandover();
	}
	void TearDown() override { ShutdownDisplay(); }
};

TEST_F(HostFrameTest, TheInterfaceLayerIsThePaletteConvertedFrameWithItsChangedRectangle)
{
	DrawPatternFrame(0);
	GameThreadYield(); // not the game thread: only the layer is updated
	const HostFrame *frame = HostGetFrame();
	EXPECT_EQ(frame->version, 7u);
	EXPECT_EQ(frame->tick, TotalGameFrames());
	ASSERT_EQ(frame->uiWidth, 64u);
	ASSERT_EQ(frame->uiHeight, 48u);
	ASSERT_NE(frame->uiPixels, nullptr);
	for (uint32_t y = 0; y < 48; y += 7)
		for (uint32_t x = 0; x < 64; x += 3)
			ASSERT_EQ(PixelAt(*frame, x, y), Opaque(PatternPixel(0, x, y))) << x << ", " << y;
	// The pattern palette gives index 0 the colour green, so a black pixel of the game shows here
	// as (0, 255, 0).
	EXPECT_EQ(PixelAt(*frame, 0, 0), (Rgba { 0, 255, 0, 255 })) << "outside a game black stays opaque";
	EXPECT_EQ(DirtyOf(*frame), (Dirty { 0, 0, 64, 48 }));
	const uint32_t serial = frame->uiSerial;

	GameThreadYield();
	frame = HostGetFrame();
	EXPECT_EQ(frame->uiSerial, serial) << "an unchanged frame keeps the serial";
	EXPECT_EQ(DirtyOf(*frame), (Dirty { 0, 0, 0, 0 }));

	// Changes over two presented frames accumulate until the host reads them.
	SetPixel(10, 5, 200);
	GameThreadYield();
	SetPixel(3, 30, 201);
	GameThreadYield();
	frame = HostGetFrame();
	// Two presented frames changed something, so the serial rises by two although the host reads
	// once.
	EXPECT_EQ(frame->uiSerial, serial + 2);
	// The union of (10, 5) and (3, 30): columns 3 to 10 are 8, rows 5 to 30 are 26.
	EXPECT_EQ(DirtyOf(*frame), (Dirty { 3, 5, 8, 26 }));
	EXPECT_EQ(PixelAt(*frame, 10, 5), Opaque(200));

	// A palette change shows through every pixel of that index.
	SDL_Color red { 255, 0, 0, 255 };
	// No index in the back buffer changes here, so comparing indices alone would miss this. Index
	// 201 is on one pixel only, hence the 1 x 1 rectangle.
	SDL_SetPaletteColors(GetPaletteObject(), &red, 201, 1);
	GameThreadYield();
	frame = HostGetFrame();
	EXPECT_EQ(PixelAt(*frame, 3, 30), (Rgba { 255, 0, 0, 255 }));
	EXPECT_EQ(DirtyOf(*frame), (Dirty { 3, 30, 1, 1 }));
}

TEST_F(HostFrameTest, ASizeChangeMarksTheWholeLayerWithANewSerial)
{
	DrawPatternFrame(0);
	GameThreadYield();
	const uint32_t serial = HostGetFrame()->uiSerial;
	SetHostRequestedSize(32, 16);
	InitEmbeddedDisplay();
	GameThreadYield(); // a fresh surface of zeros: index 0 everywhere
	const HostFrame *frame = HostGetFrame();
	EXPECT_EQ(frame->uiWidth, 32u);
	EXPECT_EQ(frame->uiHeight, 16u);
	// The serial goes on rising over the new surface; if it started again, a host could take the
	// new layer for one it has already copied.
	EXPECT_GT(frame->uiSerial, serial);
	EXPECT_EQ(DirtyOf(*frame), (Dirty { 0, 0, 32, 16 }));
}

TEST_F(HostFrameTest, OutsideAGameTheListsAreEmpty)
{
	const HostFrame *frame = HostGetFrame();
	EXPECT_EQ(frame->entities, nullptr);
	EXPECT_EQ(frame->entityCount, 0u);
	EXPECT_EQ(frame->lights, nullptr);
	EXPECT_EQ(frame->lightCount, 0u);
	EXPECT_EQ(frame->meshVertices, nullptr);
	EXPECT_TRUE(HostEntityList().empty());
	EXPECT_TRUE(HostSpriteRefList().empty());
}

TEST_F(HostFrameTest, SoundEventsAreDeliveredOncePerTick)
{
	SoundEffectTable().assign(1, SoundEffectRecord {}); // no effect file is read
	QueueEffectEvent(4, false, 0, 0);
	QueueMusicEvent(1);
	const HostFrame *frame = HostGetFrame();
	ASSERT_EQ(frame->soundEventCount, 2u);
	EXPECT_EQ(frame->soundEvents[0].id, 4u);
	// Music ids carry the bit 0x10000, which keeps track 1 apart from effect 1.
	EXPECT_EQ(frame->soundEvents[1].id, 0x10001u);

	// Queued after this tick's delivery, the event is held back, not lost: it arrives with the
	// first read after the next handover.
	QueueEffectEvent(5, false, 0, 0);
	frame = HostGetFrame();
	EXPECT_EQ(frame->soundEventCount, 0u) << "a second read in the same tick reports none";

	ResetFrameSoundHandover(); // what each tick does
	frame = HostGetFrame();
	ASSERT_EQ(frame->soundEventCount, 1u);
	EXPECT_EQ(frame->soundEvents[0].id, 5u);
}

// Index 0 turns transparent in the rows of the game view, 0 to 351, and stays opaque from row 352
// on, where the panel starts. Coverage mask entry 16 is column 16 of row 0, so (16, 0) is kept
// while (24, 0), also black, is cut out.
TEST(HostFrameGameTest, InTheThreeDViewBlackGameViewPixelsAreTransparent)
{
	// The body changes the level type, the camera option and the game loop's state without
	// restoring them all; its own process keeps them from the other tests.
	IN_FRESH_PROCESS({
		test_host::SetCoreScript([](int, char **) { return test_host::RunPatternCore({ .runGame = true }); });
		CurrentLevelType = DTYPE_CATACOMBS;
		CurrentLevel = 6;
		OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::ThirdPerson);
		test_host::TestHost host;
		ASSERT_TRUE(host.Start({ "prog" }));
		EXPECT_EQ(host.Tick().running, 1);

		const HostFrame *frame = HostGetFrame();
		ASSERT_EQ(frame->uiWidth, 640u);
		ASSERT_EQ(frame->uiHeight, 480u);
		const uint32_t viewHeight = GetViewportHeight();
		ASSERT_EQ(viewHeight, 352u);
		EXPECT_EQ(PixelAt(*frame, 8, 0), (Rgba { 0, 0, 0, 0 }));
		EXPECT_EQ(PixelAt(*frame, 8, viewHeight - 1), (Rgba { 0, 0, 0, 0 }));
		EXPECT_EQ(PixelAt(*frame, 8, viewHeight), (Rgba { 0, 255, 0, 255 })) << "the panel rows stay opaque";
		EXPECT_EQ(PixelAt(*frame, 9, 0), Opaque(PatternPixel(1, 9, 0)));

		EXPECT_EQ(frame->levelType, 2);
		EXPECT_EQ(frame->levelNumber, 6);
		EXPECT_FLOAT_EQ(frame->anchorX, 11.0F);
		EXPECT_FLOAT_EQ(frame->anchorZ, 20.5F);
		EXPECT_EQ(frame->cameraMode, 2);
		// The start's frame queued an effect and the music, the tick's frame one more effect.
		ASSERT_EQ(frame->soundEventCount, 3u);
		EXPECT_EQ(frame->soundEvents[0].id, static_cast<uint32_t>(test_host::PatternEffect(0)));
		EXPECT_EQ(frame->soundEvents[1].id, 0x10000u);
		EXPECT_EQ(frame->soundEvents[1].music, 1);
		EXPECT_EQ(frame->soundEvents[2].id, static_cast<uint32_t>(test_host::PatternEffect(1)));
		EXPECT_EQ(HostGetFrame()->soundEventCount, 0u);

		// With the classic interface hidden the whole surface may be transparent.
		ClassicHudHidden = true;
		host.Tick();
		frame = HostGetFrame();
		EXPECT_EQ(PixelAt(*frame, 8, 479), (Rgba { 0, 0, 0, 0 }));
		ClassicHudHidden = false;

		// Where the sprite drawing covered a black pixel, it stays opaque.
		std::vector<uint8_t> mask(640 * 480, ' ');
		mask[16] = 'x';
		DrawCoverage = { mask.data(), GetBackBufferSdlSurface(), GetBackBufferSdlSurface()->pitch, 640, 480, true };
		host.Tick();
		frame = HostGetFrame();
		EXPECT_EQ(PixelAt(*frame, 16, 0), (Rgba { 0, 255, 0, 255 }));
		EXPECT_EQ(PixelAt(*frame, 24, 0), (Rgba { 0, 0, 0, 0 }));
		EXPECT_FALSE(DrawCoverage.enabled) << "each presented frame ends the coverage mode";
		DrawCoverage = {};

		// The mesh block keeps the last level's values once no level runs.
		GameLoop.runGame = false;
		CurrentLevelType = DTYPE_TOWN;
		EXPECT_EQ(host.Tick().running, 0);
		frame = HostGetFrame();
		EXPECT_EQ(frame->levelType, 2);
		EXPECT_EQ(PixelAt(*frame, 8, 0), (Rgba { 0, 255, 0, 255 })) << "outside a game black is opaque";
	});
}

} // namespace
} // namespace morvellian
