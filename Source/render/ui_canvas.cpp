/*
 * Lets the interface be drawn on a smaller 8-bit canvas and enlarged onto the output when the UI
 * scale is above 4; at 4 or below, drawing goes straight to the output and coordinates pass
 * through unchanged. The scale counts quarters, so 6 means 1.5. Preparing a canvas fills an
 * interface and a reference surface with the same downscaled output and saves the full-size
 * output. Finishing enlarges just the pixels in which the two surfaces differ, after putting the
 * saved output back if asked. Mouse positions are converted with the same layout.
 */
#include "render/ui_canvas.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/back_buffer.hpp"
#include "engine/hd_capture.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "utils/display.hpp"

namespace morvellian {

Point MousePosition;

namespace {

UiCanvasHooks canvasHooks;

/// The raw window position as last set, and the canvas position derived from it then.
Point rawWindowMouse;
// Compared with MousePosition to tell whether other code has changed it since.
Point derivedCanvasMouse;

struct SdlSurfaceDeleter {
	void operator()(SDL_Surface *surface) const { SDL_FreeSurface(surface); }
};

/// The interface surface (drawn on), the reference surface (what it was before drawing), the saved copy
/// of the output and whether they are prepared for this frame.
std::unique_ptr<SDL_Surface, SdlSurfaceDeleter> interfaceSurface;
std::unique_ptr<SDL_Surface, SdlSurfaceDeleter> referenceSurface;
std::vector<uint8_t> savedOutput;
// True only while both surfaces exist, which is why FinishScaledInterface reads referenceSurface
// without a null test.
bool canvasPrepared;

// Recomputes the layout when the screen size no longer matches it, so callers need no notice of a
// resize.
const UiLayout &Layout()
{
	const UiLayout &layout = GetUiLayout();
	if (layout.screenWidth != GetScreenWidth() || layout.screenHeight != GetScreenHeight())
		UpdateUiLayout();
	return GetUiLayout();
}

// Rounds down where C++ division rounds toward zero: -5 / 6 becomes -1, not 0. The denominator
// must be positive.
int64_t FloorDivide(int64_t numerator, int64_t denominator)
{
	const int64_t q = numerator / denominator;
	return q * denominator > numerator ? q - 1 : q;
}

SDL_Surface *CreateCanvasSurface(int width, int height)
{
	SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
	if (surface != nullptr && canvasHooks.systemPalette != nullptr) {
		SDL_Palette *palette = canvasHooks.systemPalette();
		if (palette != nullptr)
			SDL_SetSurfacePalette(surface, palette);
	}
	return surface;
}

} // namespace

UiCanvasHooks SetUiCanvasHooks(const UiCanvasHooks &hooks)
{
	const UiCanvasHooks previous = canvasHooks;
	canvasHooks = hooks;
	return previous;
}

int32_t GetUiScale()
{
	return Layout().scale;
}

uint16_t GetUiCanvasWidth()
{
	return static_cast<uint16_t>(Layout().canvasWidth);
}

uint16_t GetUiCanvasHeight()
{
	return static_cast<uint16_t>(Layout().canvasHeight);
}

const Rectangle &GetScaledUiRectangle()
{
	return Layout().uiRectangle;
}

int GetMainPanelScreenHeight()
{
	const UiLayout &layout = Layout();
	const Rectangle &panel = MainPanelRect();
	if (layout.scale <= 4)
		return panel.height;
	const int screenHeight = GetScreenHeight();
	if (panel.y <= 0)
		return screenHeight;
	return screenHeight
	    - static_cast<int>(std::min<int64_t>(layout.screenHeight, layout.offsetY + UiCeilDivide4(int64_t { panel.y } * layout.scale)));
}

uint16_t GetUiCanvasViewHeight()
{
	const UiLayout &layout = Layout();
	const Rectangle &panel = MainPanelRect();
	// A canvas wider than the panel leaves room beside it, so the view keeps the full height;
	// otherwise a 640 x 480 canvas with a 640 x 128 panel leaves 352 rows.
	if (layout.canvasWidth > panel.width)
		return static_cast<uint16_t>(layout.canvasHeight);
	return static_cast<uint16_t>(static_cast<uint16_t>(layout.canvasHeight) - static_cast<uint16_t>(panel.height));
}

std::vector<int> BuildScaleSpanMap(const UiLayout &layout, int axis)
{
	const int size = axis == 0 ? layout.canvasWidth : layout.canvasHeight;
	// The extra entry closes the last span: canvas pixel i covers screen positions map[i] up to
	// but not including map[i + 1].
	std::vector<int> map(static_cast<size_t>(size) + 1);
	for (int i = 0; i <= size; ++i)
		map[i] = UiSpanStart(layout, axis, i);
	return map;
}

void DownscaleToUiCanvas(const uint8_t *frame, int framePitch, uint8_t *canvas, int canvasPitch, const UiLayout &layout)
{
	const std::vector<int> columns = BuildScaleSpanMap(layout, 0);
	const std::vector<int> rows = BuildScaleSpanMap(layout, 1);
	const int lastRow = layout.screenHeight - 1;
	const int lastColumn = layout.screenWidth - 1;
	for (int i = 0; i < layout.canvasHeight; ++i) {
		// Each canvas pixel takes the first screen pixel of its span, since palette indices cannot
		// be averaged. The min keeps a span that starts at the screen's edge from reading past it.
		const uint8_t *source = frame + static_cast<ptrdiff_t>(std::min(lastRow, rows[i])) * framePitch;
		uint8_t *target = canvas + static_cast<ptrdiff_t>(i) * canvasPitch;
		for (int j = 0; j < layout.canvasWidth; ++j)
			target[j] = source[std::min(lastColumn, columns[j])];
	}
}

Point WindowToUiCoordinates(Point point)
{
	const UiLayout &layout = Layout();
	if (layout.scale <= 4)
		return point;
	// At scale 8 and offset 0, window column 101 becomes 404 / 8 = 50. Points outside the canvas
	// are then clamped to its nearest edge.
	const auto x = FloorDivide((int64_t { point.x } - layout.offsetX) * 4, layout.scale);
	const auto y = FloorDivide((int64_t { point.y } - layout.offsetY) * 4, layout.scale);
	return { static_cast<int32_t>(std::clamp<int64_t>(x, 0, layout.canvasWidth - 1)),
		static_cast<int32_t>(std::clamp<int64_t>(y, 0, layout.canvasHeight - 1)) };
}

Point UiToWindowCoordinates(Point point)
{
	const UiLayout &layout = Layout();
	if (layout.scale <= 4)
		return point;
	// Picks the middle of the pixel's span: starts 100 and 102 give (100 + 102 - 1) / 2 = 100.
	const int x = (UiSpanStart(layout, 0, point.x) + UiSpanStart(layout, 0, int64_t { point.x } + 1) - 1) / 2;
	const int y = (UiSpanStart(layout, 1, point.y) + UiSpanStart(layout, 1, int64_t { point.y } + 1) - 1) / 2;
	return { std::clamp(x, 0, std::max(0, layout.screenWidth - 1)), std::clamp(y, 0, std::max(0, layout.screenHeight - 1)) };
}

void ShadeBehindUiRect(Rectangle rect, uint8_t alpha)
{
	const Point from = UiToWindowCoordinates({ rect.x, rect.y });
	const Point to = UiToWindowCoordinates({ rect.x + rect.width, rect.y + rect.height });
	ShadeBackBufferRect({ from.x, from.y, to.x - from.x, to.y - from.y }, alpha);
}

void SetMousePosition(Point windowPoint)
{
	rawWindowMouse = windowPoint;
	derivedCanvasMouse = WindowToUiCoordinates(windowPoint);
	MousePosition = derivedCanvasMouse;
}

Point GetWindowMousePosition()
{
	if (Layout().scale <= 4)
		return MousePosition;
	// Conversion loses detail: at scale 8 window column 101 becomes canvas column 50, which maps
	// back to 100. So the raw position is returned while MousePosition is as derived, and a
	// converted one once other code has changed it.
	if (MousePosition == derivedCanvasMouse)
		return rawWindowMouse;
	return UiToWindowCoordinates(MousePosition);
}

void OnUiScaleChanged()
{
	// Read before the setting and layout are replaced, or the change could not be detected.
	const int32_t before = Layout().scale;
	UiScaleSetting = *OptionsInstance().Graphics.uiScale;
	UpdateUiLayout();
	ComputePanelLayout();
	if (GetUiLayout().scale == before)
		return;
	// The pointer has not moved in the window, so its canvas position is derived again from the
	// raw one; a position set by other code is dropped.
	derivedCanvasMouse = WindowToUiCoordinates(rawWindowMouse);
	MousePosition = derivedCanvasMouse;
	if (canvasHooks.resetOutputRedrawKey != nullptr)
		canvasHooks.resetOutputRedrawKey();
	canvasPrepared = false;
	if (canvasHooks.gameRunning != nullptr && canvasHooks.gameRunning()) {
		if (canvasHooks.computeViewportGeometry != nullptr)
			canvasHooks.computeViewportGeometry();
		if (canvasHooks.redrawEverything != nullptr)
			canvasHooks.redrawEverything();
	}
}

SDL_Surface *GetUiCanvasSdlSurface()
{
	if (Layout().scale <= 4 || canvasHooks.gameRunning == nullptr || !canvasHooks.gameRunning() || !canvasPrepared)
		return nullptr;
	// Ownership stays here: the pointer dies when the canvas is recreated or released.
	return interfaceSurface.get();
}

bool IsUiCanvasSurface(const Surface &surface)
{
	// Without the null test, a surface holding a null pointer would match while there is no
	// canvas.
	return interfaceSurface != nullptr && surface.surface == interfaceSurface.get();
}

void ClearUiCanvasUsed()
{
	canvasPrepared = false;
}

void TranslateUiCanvas(const uint8_t *table)
{
	if (interfaceSurface == nullptr)
		return;
	// Both surfaces go through the same table, so pixels that were equal stay equal and are not
	// enlarged as if drawn. The saved output must follow, or restoring it would bring back the old
	// colours.
	for (SDL_Surface *surface : { interfaceSurface.get(), referenceSurface.get() }) {
		const Surface region(surface);
		for (int y = 0; y < region.h(); ++y) {
			uint8_t *row = region.at(0, y);
			for (int x = 0; x < region.w(); ++x)
				row[x] = table[row[x]];
		}
	}
	for (uint8_t &b : savedOutput)
		b = table[b];
}

Surface ReuseOrPrepareUiCanvas(const Surface &output, bool &reused)
{
	const UiLayout &layout = Layout();
	// Reuse keeps what has been drawn on the canvas so far. The saved copy must still fit the
	// output in size; the contents are not compared.
	if (layout.scale > 4 && canvasPrepared && interfaceSurface != nullptr && interfaceSurface->w == layout.canvasWidth
	    && interfaceSurface->h == layout.canvasHeight
	    && savedOutput.size() == static_cast<size_t>(output.pitch()) * output.h()) {
		reused = true;
		return Surface(interfaceSurface.get());
	}
	reused = false;
	return PrepareScaledInterface(output);
}

Surface PrepareScaledInterface(const Surface &output)
{
	const UiLayout &layout = Layout();
	if (layout.scale <= 4 || output.w() < layout.screenWidth || output.h() < layout.screenHeight) {
		// Returning the output makes the caller draw at full size, and the cleared flag turns a
		// following finish into a no-op.
		canvasPrepared = false;
		return output;
	}
	if (interfaceSurface == nullptr || interfaceSurface->w != layout.canvasWidth || interfaceSurface->h != layout.canvasHeight) {
		canvasPrepared = false;
		interfaceSurface.reset(CreateCanvasSurface(layout.canvasWidth, layout.canvasHeight));
		referenceSurface.reset(CreateCanvasSurface(layout.canvasWidth, layout.canvasHeight));
		if (canvasHooks.resetOutputRedrawKey != nullptr)
			canvasHooks.resetOutputRedrawKey();
		// Both surfaces exist or neither does; a null pair makes the next preparation try again.
		if (interfaceSurface == nullptr || referenceSurface == nullptr) {
			interfaceSurface.reset();
			referenceSurface.reset();
			return output;
		}
	}
	// Both start as the output downscaled; the interface surface is then drawn on.
	DownscaleToUiCanvas(output.begin(), output.pitch(), static_cast<uint8_t *>(referenceSurface->pixels),
	    referenceSurface->pitch, layout);
	for (int y = 0; y < layout.canvasHeight; ++y)
		std::memcpy(static_cast<uint8_t *>(interfaceSurface->pixels) + static_cast<ptrdiff_t>(y) * interfaceSurface->pitch,
		    static_cast<const uint8_t *>(referenceSurface->pixels) + static_cast<ptrdiff_t>(y) * referenceSurface->pitch,
		    static_cast<size_t>(layout.canvasWidth));
	const size_t bytes = static_cast<size_t>(output.pitch()) * output.h();
	if (savedOutput.size() != bytes)
		savedOutput.resize(bytes, 0);
	// The last row's pitch may reach past the surface when the region starts right of column 0.
	const uint8_t *surfaceEnd = static_cast<const uint8_t *>(output.surface->pixels)
	    + static_cast<size_t>(output.surface->pitch) * output.surface->h;
	// For a full-height region at column 100 of a surface with pitch 800 and 600 rows, 480000
	// bytes are wanted but only 479900 remain.
	std::memcpy(savedOutput.data(), output.begin(), std::min<size_t>(bytes, static_cast<size_t>(surfaceEnd - output.begin())));
	if (canvasHooks.refreshHdUi != nullptr)
		canvasHooks.refreshHdUi();
	canvasPrepared = true;
	return Surface(interfaceSurface.get());
}

void FinishScaledInterface(const Surface &output, bool restore)
{
	const UiLayout &layout = Layout();
	if (layout.scale <= 4 || !canvasPrepared || interfaceSurface == nullptr || output.w() < layout.screenWidth
	    || output.h() < layout.screenHeight)
		return;
	const bool clearOverlay = HdLightCapture.state == HdCaptureState::Overlay && HdLightCapture.tagPlane != nullptr
	    && IsInCapturedFrame(output.begin());
	const size_t tagSize = static_cast<size_t>(HdLightCapture.pitch) * HdLightCapture.rows;
	// The prepared flag stays set, so the same canvas can be drawn on and finished again.
	UpscaleChangedPixels(output.begin(), output.pitch(), restore ? savedOutput.data() : nullptr,
	    static_cast<const uint8_t *>(interfaceSurface->pixels), static_cast<const uint8_t *>(referenceSurface->pixels),
	    interfaceSurface->pitch, clearOverlay ? HdLightCapture.tagPlane : nullptr,
	    clearOverlay ? HdLightCapture.frameBase : nullptr, tagSize, &output);
}

void UpscaleChangedPixels(uint8_t *output, int outputPitch, const uint8_t *saved, const uint8_t *interface,
    const uint8_t *reference, int interfacePitch, uint8_t *tagPlane, const uint8_t *tagBase, size_t tagSize,
    const Surface *written)
{
	const UiLayout &layout = Layout();
	const std::vector<int> columns = BuildScaleSpanMap(layout, 0);
	const std::vector<int> rows = BuildScaleSpanMap(layout, 1);
	const int width = layout.canvasWidth;
	const auto scaledWidth = static_cast<size_t>(columns[width]);
	const auto clearTags = [&](const uint8_t *at, size_t length) {
		if (tagPlane == nullptr)
			return;
		// Addresses are compared as integers because the run may lie outside the tagged frame.
		// With base 1000 and size 500, a run from 990 to 1010 is cut to start at 1000 and clears
		// tags 0 to 9.
		const auto base = reinterpret_cast<uintptr_t>(tagBase);
		auto begin = reinterpret_cast<uintptr_t>(at);
		auto end = begin + length;
		if (end <= base || begin >= base + tagSize)
			return;
		begin = std::max(begin, base);
		end = std::min<uintptr_t>(end, base + tagSize);
		std::memset(tagPlane + (begin - base), 0, end - begin);
		NoteTagsWritten(begin - base, end - base);
	};
	for (int i = 0; i < layout.canvasHeight; ++i) {
		if (rows[i] >= rows[i + 1])
			continue;
		const uint8_t *drawn = interface + static_cast<ptrdiff_t>(i) * interfacePitch;
		const uint8_t *before = reference + static_cast<ptrdiff_t>(i) * interfacePitch;
		const bool changed = std::memcmp(drawn, before, static_cast<size_t>(width)) != 0;
		for (int outputRow = rows[i]; outputRow < rows[i + 1]; ++outputRow) {
			uint8_t *row = output + static_cast<ptrdiff_t>(outputRow) * outputPitch;
			// Restoring comes before the test for changes, so interface pixels from an earlier
			// finish vanish even where the canvas now equals the reference. Without saved bytes
			// they stay.
			if (saved != nullptr) {
				std::memcpy(row, saved + static_cast<ptrdiff_t>(outputRow) * outputPitch, scaledWidth);
				if (written != nullptr)
					NoteSurfaceWritten(*written, { 0, outputRow, static_cast<int>(scaledWidth), 1 });
			}
			if (!changed)
				continue;
			int k = 0;
			while (k < width) {
				// A pixel drawn in the colour it already had counts as undrawn, and the output
				// keeps its full-size detail there.
				if (drawn[k] == before[k]) {
					++k;
					continue;
				}
				// Neighbouring changed pixels form one run, so tags are cleared and the write is
				// noted once per run, not per pixel.
				const int runStart = k;
				for (; k < width && drawn[k] != before[k]; ++k)
					std::memset(row + columns[k], drawn[k], static_cast<size_t>(columns[k + 1] - columns[k]));
				clearTags(row + columns[runStart], static_cast<size_t>(columns[k] - columns[runStart]));
				if (written != nullptr)
					NoteSurfaceWritten(*written, { columns[runStart], outputRow, columns[k] - columns[runStart], 1 });
			}
		}
	}
}

void ReleaseUiCanvas()
{
	// Pointers and Surface values handed out earlier become invalid here; the next preparation
	// builds the surfaces afresh.
	interfaceSurface.reset();
	referenceSurface.reset();
	savedOutput.clear();
	canvasPrepared = false;
}

} // namespace morvellian
