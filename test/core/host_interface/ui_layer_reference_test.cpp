// The interface layer converts only what changed since its last update, looking only where the back buffer
// records touches. Its frame records (serial, size, changed rectangle, pixels) must stay those of the
// conversion that converted and compared every pixel on every update, which `ReferenceLayer` keeps as it
// was. A scripted drawing sequence on the game thread (drawing that marks exactly what it writes, writes
// through the surfaces that record the whole buffer, touches that change nothing) updates both before each
// presented frame; the host side compares the records after every tick.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/back_buffer.hpp"
#include "fixtures/test_host/test_host.hpp"
#include "fresh_process.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_frame.hpp"
#include "host_interface/host_interface.hpp"
#include "utils/display.hpp"

namespace morvellian {
namespace {

struct LayerRecord {
	uint32_t serial = 0, width = 0, height = 0;
	uint32_t dirtyX = 0, dirtyY = 0, dirtyWidth = 0, dirtyHeight = 0;
	std::vector<uint8_t> pixels;
	bool operator==(const LayerRecord &) const = default;
};

std::string Describe(const LayerRecord &r)
{
	return "serial " + std::to_string(r.serial) + ", " + std::to_string(r.width) + " x " + std::to_string(r.height)
	    + ", dirty (" + std::to_string(r.dirtyX) + ", " + std::to_string(r.dirtyY) + ", " + std::to_string(r.dirtyWidth)
	    + " x " + std::to_string(r.dirtyHeight) + ")";
}

/// The conversion before it converted only what changed (every pixel, every update), with the changed
/// rectangle and serial that the frame record reports.
class ReferenceLayer {
public:
	void Update()
	{
		const SDL_Surface *surface = GetBackBufferForReading();
		if (surface == nullptr || surface->pixels == nullptr)
			return;
		const auto width = static_cast<uint32_t>(surface->w);
		const auto height = static_cast<uint32_t>(surface->h);
		if (width != width_ || height != height_) {
			pixels_.assign(static_cast<size_t>(width) * height * 4, 0);
			width_ = width;
			height_ = height;
			++serial_;
			Grow(0, 0, width, height);
		}
		if (width == 0 || height == 0)
			return;

		uint32_t transparentRows = 0;
		if (IsGameRunningEmbedded() && CurrentRenderMode() == 0)
			transparentRows = ClassicHudHidden ? height : std::min<uint32_t>(height, GetViewportHeight());

		const DrawCoverageMask &mask = DrawCoverage;
		const bool useMask = mask.mask != nullptr && mask.surface == surface && mask.pitch == surface->pitch
		    && mask.width >= surface->w && mask.rows >= static_cast<int>(transparentRows);

		uint32_t palette[256] {};
		const SDL_Palette *colours = surface->format->palette;
		for (int i = 0; colours != nullptr && i < 256 && i < colours->ncolors; ++i) {
			const uint8_t rgba[4] = { colours->colors[i].r, colours->colors[i].g, colours->colors[i].b, 255 };
			std::memcpy(&palette[i], rgba, 4);
		}

		uint32_t minX = width, minY = height, maxX = 0, maxY = 0;
		bool changed = false;
		const auto *source = static_cast<const uint8_t *>(surface->pixels);
		for (uint32_t y = 0; y < height; ++y) {
			const uint8_t *row = source + static_cast<size_t>(y) * surface->pitch;
			const uint8_t *maskRow = useMask ? mask.mask + static_cast<size_t>(y) * mask.pitch : nullptr;
			uint8_t *out = pixels_.data() + static_cast<size_t>(y) * width * 4;
			const bool transparentRow = y < transparentRows;
			for (uint32_t x = 0; x < width; ++x) {
				const uint8_t index = row[x];
				uint32_t colour = palette[index];
				if (transparentRow && index == 0 && !(maskRow != nullptr && maskRow[x] != ' '))
					colour = 0;
				uint32_t current;
				std::memcpy(&current, out + x * 4, 4);
				if (current == colour)
					continue;
				std::memcpy(out + x * 4, &colour, 4);
				changed = true;
				minX = std::min(minX, x);
				maxX = std::max(maxX, x);
				minY = std::min(minY, y);
				maxY = std::max(maxY, y);
			}
		}
		if (changed) {
			Grow(minX, minY, maxX + 1, maxY + 1);
			++serial_;
		}
	}

	/// The record as `HostGetFrame` reports it, which also starts a new changed rectangle.
	LayerRecord Take()
	{
		LayerRecord r { serial_, width_, height_, 0, 0, 0, 0, pixels_ };
		if (dirty_)
			r.dirtyX = left_, r.dirtyY = top_, r.dirtyWidth = right_ - left_, r.dirtyHeight = bottom_ - top_;
		dirty_ = false;
		return r;
	}

private:
	void Grow(uint32_t l, uint32_t t, uint32_t r, uint32_t b)
	{
		if (!dirty_) {
			left_ = l, top_ = t, right_ = r, bottom_ = b;
			dirty_ = true;
			return;
		}
		left_ = std::min(left_, l), top_ = std::min(top_, t), right_ = std::max(right_, r), bottom_ = std::max(bottom_, b);
	}

	std::vector<uint8_t> pixels_;
	uint32_t width_ = 0, height_ = 0, serial_ = 0;
	bool dirty_ = false;
	uint32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

LayerRecord RecordOf(const HostFrame &frame)
{
	LayerRecord r { frame.uiSerial, frame.uiWidth, frame.uiHeight, frame.uiDirtyX, frame.uiDirtyY, frame.uiDirtyWidth,
		frame.uiDirtyHeight, {} };
	if (frame.uiPixels != nullptr)
		r.pixels.assign(frame.uiPixels, frame.uiPixels + static_cast<size_t>(frame.uiWidth) * frame.uiHeight * 4);
	return r;
}

// Shared by the game thread's script and the host side, which take turns.
ReferenceLayer reference;
std::vector<uint8_t> coverage;
Player hero;
std::mt19937 random(20);

int RandomIn(int low, int high)
{
	return std::uniform_int_distribution<int>(low, high)(random);
}

/// Fills a rectangle (clipped to the back buffer) and records it, and no more, as touched.
void Fill(int x, int y, int w, int h, uint8_t index)
{
	const Surface out = GetBackBufferForMarkedDrawing();
	for (int row = y; row < std::min(y + h, out.h()); ++row)
		for (int column = x; column < std::min(x + w, out.w()); ++column)
			*out.at(column, row) = index;
	MarkBackBufferTouched({ x, y, w, h });
}

/// Sets one pixel through the writable SDL surface, which records the whole buffer as touched.
void SetPixelAnyhow(int x, int y, uint8_t index)
{
	SDL_Surface *surface = GetBackBufferSdlSurface();
	static_cast<uint8_t *>(surface->pixels)[y * surface->pitch + x] = index;
}

void SetColour(uint8_t index, SDL_Color colour)
{
	SDL_SetPaletteColors(GetPaletteObject(), &colour, index, 1);
}

void SetRunning(bool running)
{
	GameLoop.runGame = running;
	SetLocalPlayer(running ? &hero : nullptr);
}

void SetCoverage(bool on)
{
	const SDL_Surface *surface = GetBackBufferForReading();
	coverage.assign(static_cast<size_t>(surface->pitch) * surface->h, ' ');
	DrawCoverage = on ? DrawCoverageMask { coverage.data(), surface, surface->pitch, surface->w, surface->h, true } : DrawCoverageMask {};
}

void Cover(int x, int y, int w, int h, char value)
{
	const SDL_Surface *surface = GetBackBufferForReading();
	if (coverage.empty())
		return;
	for (int row = y; row < std::min(y + h, surface->h); ++row)
		for (int column = x; column < std::min(x + w, surface->w); ++column)
			coverage[static_cast<size_t>(row) * surface->pitch + column] = value;
}

void StartDisplay(int width, int height)
{
	SetHostRequestedSize(width, height);
	InitEmbeddedDisplay();
	SDL_Color colours[256];
	for (int i = 0; i < 256; ++i)
		colours[i] = test_host::PatternColour(static_cast<uint8_t>(i));
	colours[7] = colours[8]; // two indices of one colour
	SDL_SetPaletteColors(GetPaletteObject(), colours, 0, 256);
	SDL_Surface *surface = GetBackBufferSdlSurface();
	for (int y = 0; y < surface->h; ++y)
		for (int x = 0; x < surface->w; ++x)
			static_cast<uint8_t *>(surface->pixels)[y * surface->pitch + x] = test_host::PatternPixel(0, x, y);
	if (!DrawCoverage.mask != !coverage.empty())
		SetCoverage(false);
}

/// One step of the scripted drawing, before the frame is presented; returns the number of extra layer
/// updates before the presented one (changes that accumulate until the host reads them).
int DrawStep(int step)
{
	switch (step) {
	case 0: StartDisplay(640, 480); return 0;
	case 1: return 0; // a still frame
	case 2: Fill(10, 5, 1, 1, 200); return 0;
	case 3: Fill(100, 50, 64, 64, 77); return 0;
	case 4: Fill(3, 30, 1, 1, 201); return 1; // then another change before the host reads
	case 5: Fill(600, 470, 2, 2, 9); return 0;
	case 6: SetColour(201, { 255, 0, 0, 255 }); return 0;
	case 7: // the same colour again
		SetColour(201, { 255, 0, 0, 255 });
		Fill(20, 20, 5, 5, 7);
		return 0;
	case 8: Fill(20, 20, 5, 5, 8); return 1; // another index of the same colour
	case 9: SetRunning(true); return 0;      // the view's black pixels turn transparent
	case 10: Fill(0, 0, 16, 16, 0); return 0;
	case 11:
		SetCoverage(true);
		Cover(0, 0, 4, 4, 'x');
		return 0;
	case 12: Cover(8, 0, 8, 8, 'x'); return 0;
	case 13: Cover(0, 0, 2, 2, ' '); return 0;
	case 14: // one row: a drawn pixel between two newly covered black ones
		Fill(40, 1, 2, 1, 0);
		Cover(24, 1, 1, 1, 'x');
		Cover(72, 1, 1, 1, 'x');
		return 0;
	case 15: Cover(200, 400, 8, 8, 'x'); return 0; // below the view: no effect
	case 16: ClassicHudHidden = true; return 0;
	case 17: Fill(0, 470, 4, 4, 0); return 0;
	case 18: ClassicHudHidden = false; return 0;
	case 19: SetCoverage(false); return 0;
	case 20: SetRunning(false); return 0;
	case 21: StartDisplay(320, 200); return 0;
	case 22: Fill(300, 190, 30, 30, 5); return 0;
	case 23: MarkBackBufferTouched({ 0, 0, 320, 200 }); return 0; // touched, nothing changed
	case 24: SetPixelAnyhow(319, 199, 44); return 0;
	default: break;
	}
	// Random drawing of every kind.
	const SDL_Surface *surface = GetBackBufferForReading();
	const int w = surface->w, h = surface->h;
	switch (RandomIn(0, 11)) {
	case 0:
	case 1:
	case 2: Fill(RandomIn(0, w - 1), RandomIn(0, h - 1), RandomIn(1, 80), RandomIn(1, 80), static_cast<uint8_t>(RandomIn(0, 3) == 0 ? 0 : RandomIn(0, 255))); break;
	case 3: SetColour(static_cast<uint8_t>(RandomIn(0, 255)), { static_cast<uint8_t>(RandomIn(0, 255)), 0, 40, 255 }); break;
	case 4: SetCoverage(DrawCoverage.mask == nullptr); break;
	case 5: Cover(RandomIn(0, w - 1), RandomIn(0, h - 1), RandomIn(1, 40), RandomIn(1, 40), RandomIn(0, 1) != 0 ? 'x' : ' '); break;
	case 6: ClassicHudHidden = !ClassicHudHidden; break;
	case 7: SetRunning(!GameLoop.runGame); break;
	case 8: StartDisplay(RandomIn(0, 1) != 0 ? 640 : 320, RandomIn(0, 1) != 0 ? 480 : 200); break;
	case 9: SetPixelAnyhow(RandomIn(0, w - 1), RandomIn(0, h - 1), static_cast<uint8_t>(RandomIn(0, 255))); break;
	case 10: MarkBackBufferTouched({ RandomIn(-20, w), RandomIn(-20, h), RandomIn(0, 200), RandomIn(0, 200) }); break;
	default: break; // still
	}
	return RandomIn(0, 3) == 0 ? 1 : 0;
}

constexpr int Steps = 160;

TEST(UiLayerReferenceTest, RecordsOfAScriptedDrawingMatchTheWholeConversion)
{
	IN_FRESH_PROCESS({
		hero._pActive = true;
		test_host::SetCoreScript([](int, char **) {
			for (int step = 0;; ++step) {
				for (int extra = DrawStep(step); extra > 0; --extra) {
					reference.Update();
					UpdateHostUiLayer();
					Fill(RandomIn(0, 300), RandomIn(0, 190), RandomIn(1, 20), RandomIn(1, 20), static_cast<uint8_t>(RandomIn(0, 255)));
				}
				reference.Update();
				PresentFrame();
			}
			return 0;
		});
		test_host::TestHost host;
		ASSERT_TRUE(host.Start({ "prog" })); // the first frame: step 0
		int mismatches = 0;
		int still = 0, partial = 0, whole = 0;
		for (int step = 0; step < Steps && mismatches < 3; ++step) {
			if (step > 0)
				host.Tick();
			const LayerRecord expected = reference.Take();
			const LayerRecord actual = RecordOf(*HostGetFrame());
			if (expected.dirtyWidth == 0)
				++still;
			else if (expected.dirtyWidth == expected.width && expected.dirtyHeight == expected.height)
				++whole;
			else
				++partial;
			if (actual == expected)
				continue;
			++mismatches;
			ADD_FAILURE() << "step " << step << ": " << Describe(actual) << ", the whole conversion gives " << Describe(expected)
			              << (actual.pixels == expected.pixels ? "" : "; the pixels differ");
		}
		EXPECT_GT(still, 10);
		EXPECT_GT(partial, 50);
		EXPECT_GT(whole, 5);
	});
}

} // namespace
} // namespace morvellian
