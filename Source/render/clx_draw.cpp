/*
 * Draws CLX sprites and their outlines onto a surface and answers questions about their pixels.
 * The plain, translated and blended draws go through `RenderHostVisible`, which renders with a
 * colour writer and then tells the host; the light-mapped draws call `RenderClx` directly.
 * Outlines come from a point list kept in process-wide state and rebuilt only for another sprite
 * or mode, so outline calls must not overlap between threads. Other functions recolour sprite data
 * in place.
 */
#include "render/clx_draw.hpp"

#include <algorithm>
#include <cstring>

#include <SDL.h>

#include "engine/back_buffer.hpp"
#include "engine/blend_tables.hpp"
#include "engine/hd_capture.hpp"
#include "engine/host_render_hooks.hpp"
#include "render/clx_render.hpp"

namespace morvellian {

namespace {

// Both the hook table and its entry may be null. The bytes reported are the frame's header and its
// pixel data together.
void ReportSpriteDrawn(const Surface &out, Point position, ClxSprite sprite, const uint8_t *trn, uint8_t blended)
{
	const HostRenderHooks *hooks = InstalledHostRenderHooks;
	if (hooks != nullptr && hooks->onSpriteDrawn != nullptr)
		hooks->onSpriteDrawn(out, position.x, position.y, sprite.data(), sprite.headerSize() + sprite.pixelDataSize(),
		    trn, blended);
}

/// Draws with the colour writer, through the tag-clearing overlay writer when the capture is in Overlay
/// state and the surface's region origin lies in the captured frame.
template <typename ColourWriter>
void RenderCaptured(const Surface &out, Point position, ClxSprite sprite, const ColourWriter &writer)
{
	if (HdLightCapture.state != HdCaptureState::Off && HdLightCapture.tagPlane != nullptr
	    && IsInCapturedFrame(out.begin())) {
		ClxTagNotes notes { HdLightCapture.tagPlane };
		const ClxBlitOverlay<ColourWriter> overlay { writer, HdLightCapture.frameBase,
			static_cast<size_t>(HdLightCapture.pitch) * HdLightCapture.rows, &notes };
		RenderClx(out, position, sprite, overlay);
		// The notes are gathered while `RenderClx` runs, so they are flushed only after it
		// returns.
		notes.Flush();
		return;
	}
	RenderClx(out, position, sprite, writer);
}

// The host is told after drawing, so its hook finds the sprite already on the surface. `trn` and
// `blended` only describe the draw to the hook and have to match what `writer` does.
template <typename ColourWriter>
void RenderHostVisible(const Surface &out, Point position, ClxSprite sprite, const ColourWriter &writer,
    const uint8_t *trn, uint8_t blended)
{
	RenderCaptured(out, position, sprite, writer);
	ReportSpriteDrawn(out, position, sprite, trn, blended);
}

// The outline: every non-opaque pixel of the box around the frame (one pixel wider on every side) that
// has an opaque 4-neighbour, built into one process-wide list.
constexpr unsigned MaxOutlineWidth = 253;
// With the border the box is at most 255 by 256 pixels, so its coordinates, 0 to 254 and 0 to 255,
// fit the `uint8_t` casts in `BuildOutline`. Larger limits would break that.
constexpr unsigned MaxOutlineHeight = 254;
constexpr unsigned BoxStride = MaxOutlineWidth + 2;

// The key of the list in `outlinePoints`: the address of the pixel data and the mode, not the
// pixels themselves. Changed pixels at the same address are not noticed without
// `ResetOutlineMemo`.
struct OutlineMemo {
	const uint8_t *pixelData = nullptr;
	bool ignoringZero = false;
	bool valid = false;
};

OutlineMemo outlineMemo;
OutlinePoint outlinePoints[MaxOutlinePoints];
unsigned outlinePointCount;
// Grows with each rebuild, so an unchanged value after a draw means the list was reused.
unsigned outlineBuildCount;
/// Opaque marks of the box, row-major with `BoxStride` bytes per box row.
uint8_t outlineMarks[BoxStride * (MaxOutlineHeight + 2)];

// Turns a frame position into a box position, flipping the rows and leaving the border free: at
// height 10 the bottom row 0 becomes box row 10, with row 11 as the border below.
void MarkOpaque(unsigned width, unsigned height, unsigned column, unsigned rowFromBottom)
{
	if (column < width && rowFromBottom < height)
		outlineMarks[(height - rowFromBottom) * BoxStride + column + 1] = 1;
}

void BuildOutline(ClxSprite sprite, bool ignoringZero)
{
	++outlineBuildCount;
	// Emptied before the size check, so a frame that is empty or too large gets no outline instead
	// of the previous sprite's.
	outlinePointCount = 0;
	const unsigned width = sprite.width();
	const unsigned height = sprite.height();
	if (width == 0 || height == 0 || width > MaxOutlineWidth || height > MaxOutlineHeight)
		return;
	// Clears only the part this frame uses: 42 rows of 34 bytes for a frame of 32 by 40.
	for (unsigned by = 0; by < height + 2; ++by)
		std::memset(&outlineMarks[by * BoxStride], 0, width + 2);

	const uint8_t *p = sprite.pixelData();
	const uint8_t *end = p + sprite.pixelDataSize();
	uint64_t index = 0;
	const uint64_t total = uint64_t { width } * height;
	while (p < end && index < total) {
		const clx_detail::Run run = clx_detail::ReadRun(p, end);
		p = run.next;
		if (!ClxIsTransparent(run.control)) {
			const auto row = static_cast<unsigned>(index / width);
			const auto column = static_cast<unsigned>(index % width);
			// A run is marked only within the row it starts in, while `index` still advances by
			// its full length. At width 10, a run of 6 from column 7 marks 3 pixels.
			const unsigned count = std::min(run.n, width - column);
			for (unsigned i = 0; i < count; ++i) {
				const bool fill = ClxIsFill(run.control);
				// Stops where the colour bytes run out: a fill needs one byte, a literal run one
				// for each pixel.
				if (fill ? run.available == 0 : i >= run.available)
					break;
				const uint8_t c = fill ? run.colours[0] : run.colours[i];
				bool opaque = true;
				// A zero in a literal run still counts as opaque right after a nonzero colour: of
				// 5 0 0 7 only the second 0 is left out. For a run's first pixel the mark of its
				// left neighbour decides, which works because runs come from left to right. A fill
				// of zeros marks nothing.
				if (ignoringZero && c == 0) {
					if (fill)
						opaque = false;
					else if (i > 0)
						opaque = run.colours[i - 1] != 0;
					else
						opaque = column > 0 && outlineMarks[(height - row) * BoxStride + column] != 0;
				}
				if (opaque)
					MarkOpaque(width, height, column + i, row);
			}
		}
		index += run.n;
	}

	for (unsigned by = 0; by < height + 2; ++by) {
		for (unsigned bx = 0; bx < width + 2; ++bx) {
			const unsigned at = by * BoxStride + bx;
			if (outlineMarks[at] != 0)
				continue;
			// Bytes outside the cleared box may hold marks of an earlier, wider sprite, so a
			// neighbour is read only after checking that it lies in the box.
			const bool edge = (bx > 0 && outlineMarks[at - 1] != 0) || (bx + 1 < width + 2 && outlineMarks[at + 1] != 0)
			    || (by > 0 && outlineMarks[at - BoxStride] != 0) || (by + 1 < height + 2 && outlineMarks[at + BoxStride] != 0);
			if (!edge)
				continue;
			// A full list ends the scan, so points further down are left out.
			if (outlinePointCount == MaxOutlinePoints)
				return;
			outlinePoints[outlinePointCount++] = { static_cast<uint8_t>(bx), static_cast<uint8_t>(by) };
		}
	}
}

void RenderOutline(const Surface &out, uint8_t colour, Point position, ClxSprite sprite, bool ignoringZero)
{
	if (!outlineMemo.valid || outlineMemo.pixelData != sprite.pixelData() || outlineMemo.ignoringZero != ignoringZero) {
		outlineMemo = { sprite.pixelData(), ignoringZero, true };
		BuildOutline(sprite, ignoringZero);
	}
	// `position` is the sprite's bottom left pixel. A sprite 10 rows tall at y 100 covers rows 91
	// to 100, and its box rows 90 to 101. The 64-bit arithmetic keeps extreme positions from
	// overflowing.
	const int64_t bx = int64_t { position.x } - 1;
	const int64_t by = int64_t { position.y } - sprite.height();
	const bool clearTags = HdLightCapture.state == HdCaptureState::Overlay && HdLightCapture.tagPlane != nullptr
	    && IsInCapturedFrame(out.begin());
	// Lets the loop skip the check of each point. A box that ends exactly at the last column or
	// row does not count as inside and merely takes the checked path.
	const bool inside = bx >= 0 && bx + sprite.width() + 2 < out.w() && by >= 0 && int64_t { position.y } + 2 < out.h();
	const size_t planeSize = static_cast<size_t>(HdLightCapture.pitch) * HdLightCapture.rows;
	if (outlinePointCount > 0) {
		// The box, as far as it can lie on a surface.
		const auto left = static_cast<int>(std::clamp<int64_t>(bx, -0x10000, INT32_MAX));
		const auto top = static_cast<int>(std::clamp<int64_t>(by, -0x10000, INT32_MAX));
		NoteSurfaceWritten(out, { left, top, sprite.width() + 2, sprite.height() + 2 });
	}
	for (unsigned i = 0; i < outlinePointCount; ++i) {
		const int64_t column = bx + outlinePoints[i].x;
		const int64_t row = by + outlinePoints[i].y;
		if (!inside && (column < 0 || column >= out.w() || row < 0 || row >= out.h()))
			continue;
		uint8_t *dst = out.at(static_cast<int>(column), static_cast<int>(row));
		*dst = colour;
		if (clearTags) {
			// The difference is unsigned: an address before the frame's base wraps to a huge
			// value, so the single comparison below refuses pixels on either side of the plane.
			const auto offset = reinterpret_cast<uintptr_t>(dst) - reinterpret_cast<uintptr_t>(HdLightCapture.frameBase);
			if (offset < planeSize) {
				HdLightCapture.tagPlane[offset] = 0;
				NoteTagsWritten(offset, offset + 1);
			}
		}
	}
}

// Rewrites colour bytes in place and leaves control bytes alone; a fill has one colour byte
// whatever its length. `trn` is indexed by the old colour and so needs 256 entries. Calling it
// twice translates twice.
void TranslateFrameColors(uint8_t *p, const uint8_t *end, const uint8_t *trn)
{
	while (p < end) {
		const uint8_t control = *p;
		if (ClxIsTransparent(control)) {
			++p;
			continue;
		}
		const size_t colours = ClxIsFill(control) ? 1 : ClxRunLength(control);
		++p;
		// A last run cut short by the frame's end is translated only as far as its bytes go.
		const size_t count = std::min<size_t>(colours, static_cast<size_t>(end - p));
		for (size_t i = 0; i < count; ++i, ++p)
			*p = trn[*p];
	}
}

} // namespace

void RenderClxSprite(const Surface &out, Point position, ClxSprite sprite)
{
	RenderHostVisible(out, position, sprite, ClxBlitCopy {}, nullptr, 0);
}

void RenderClxSpriteWithTrn(const Surface &out, Point position, ClxSprite sprite, const uint8_t *trn)
{
	RenderHostVisible(out, position, sprite, ClxBlitTrn { trn }, trn, 0);
}

void RenderClxSpriteBlended(const Surface &out, Point position, ClxSprite sprite)
{
	RenderHostVisible(out, position, sprite, ClxBlitBlended {}, nullptr, 1);
}

void RenderClxSpriteBlendedWithTrn(const Surface &out, Point position, ClxSprite sprite, const uint8_t *trn)
{
	RenderHostVisible(out, position, sprite, ClxBlitBlendedTrn { trn }, trn, 1);
}

// Neither the host hook nor the overlay writer of `RenderCaptured` takes part in this draw.
void RenderClxSpriteLightMapped(const Surface &out, Point position, ClxSprite sprite, const TileLightContext &lightMap)
{
	RenderClx(out, position, sprite, ClxBlitLightMapped { &lightMap });
}

void RenderClxSpriteLightMappedBlended(const Surface &out, Point position, ClxSprite sprite,
    const TileLightContext &lightMap)
{
	RenderClx(out, position, sprite, ClxBlitLightMappedBlended { &lightMap });
}

void RenderClxOutline(const Surface &out, uint8_t colour, Point position, ClxSprite sprite)
{
	RenderOutline(out, colour, position, sprite, false);
}

// The memo holds one entry, so alternating this with `RenderClxOutline` on the same sprite
// rebuilds the list each time.
void RenderClxOutlineIgnoringZero(const Surface &out, uint8_t colour, Point position, ClxSprite sprite)
{
	RenderOutline(out, colour, position, sprite, true);
}

// Needed when sprite memory is reused or its pixels change. The old points stay readable through
// `GetOutlinePoints` until the next outline is built.
void ResetOutlineMemo()
{
	outlineMemo = {};
}

// Points count from the top left corner of the box, border included. The pointer leads to shared
// storage that the next build overwrites.
std::pair<const OutlinePoint *, unsigned> GetOutlinePoints()
{
	return { outlinePoints, outlinePointCount };
}

unsigned GetOutlineBuildCount()
{
	return outlineBuildCount;
}

void TranslateClxListColors(ClxSpriteList list, const uint8_t *trn)
{
	const uint32_t n = list.numSprites();
	// The cast drops `const`, so the list has to lie in writable memory, and whoever else uses
	// that memory sees the new colours.
	auto *base = const_cast<uint8_t *>(list.data());
	for (uint32_t i = 0; i < n; ++i) {
		const uint32_t begin = list.spriteOffset(i);
		const uint32_t end = list.spriteOffset(i + 1);
		// Frames too short for the 6-byte header, or whose header reaches past their end, are left
		// as they are.
		if (end <= begin || end - begin < 6)
			continue;
		const uint16_t header = ClxReadU16(base + begin);
		if (header > end - begin)
			continue;
		TranslateFrameColors(base + begin + header, base + end, trn);
	}
}

void TranslateClxSheetColors(ClxSpriteSheet sheet, const uint8_t *trn)
{
	for (uint16_t j = 0; j < sheet.numLists(); ++j)
		TranslateClxListColors(sheet.list(j), trn);
}

bool IsClxPixelSolid(Point point, ClxSprite sprite)
{
	const unsigned width = sprite.width();
	const unsigned height = sprite.height();
	if (point.x < 0 || point.y < 0 || static_cast<unsigned>(point.x) >= width || static_cast<unsigned>(point.y) >= height)
		return false;
	// Rows are stored from the bottom up while `point.y` counts down from the top: in a frame of
	// 10 by 8, point (3, 7) is pixel 3 and (3, 0) is pixel 73.
	const uint64_t target = uint64_t { height - 1 - static_cast<unsigned>(point.y) } * width + static_cast<unsigned>(point.x);
	const uint8_t *p = sprite.pixelData();
	const uint8_t *end = p + sprite.pixelDataSize();
	uint64_t index = 0;
	while (p < end) {
		const clx_detail::Run run = clx_detail::ReadRun(p, end);
		p = run.next;
		if (target < index + run.n) {
			if (ClxIsTransparent(run.control))
				return false;
			// A run that would cross its row end answers only within the row.
			if (target / width != index / width)
				return false;
			const auto at = static_cast<unsigned>(target - index);
			// Colour 0 counts as not solid, and so does a pixel whose colour byte is missing.
			if (ClxIsFill(run.control))
				return run.available != 0 && run.colours[0] != 0;
			return at < run.available && run.colours[at] != 0;
		}
		index += run.n;
	}
	return false;
}

// Returns the first opaque column and the one after the last: a run of 4 from column 3 gives 3 and
// 7. Without opaque pixels the result is the width and 0. Colours are not looked at, so unlike in
// `IsClxPixelSolid` a pixel of colour 0 counts.
std::pair<int, int> MeasureClxOpaqueColumns(ClxSprite sprite)
{
	const int width = sprite.width();
	int first = width;
	int last = 0;
	if (width == 0)
		return { first, last };
	const uint8_t *p = sprite.pixelData();
	const uint8_t *end = p + sprite.pixelDataSize();
	int column = 0;
	while (p < end) {
		const clx_detail::Run run = clx_detail::ReadRun(p, end);
		p = run.next;
		if (!ClxIsTransparent(run.control) && run.n > 0) {
			first = std::min(first, column);
			last = std::max(last, std::min(column + static_cast<int>(run.n), width));
			// The range already spans the full width, so later runs cannot change it.
			if (first == 0 && last == width)
				break;
		}
		column = static_cast<int>((column + run.n) % static_cast<unsigned>(width));
	}
	return { first, last };
}

// With 4 frames of 100 ms, 250 ms gives frame 2 and 450 ms is back at frame 0. A zero count or
// duration gives frame 0 instead of a division by zero.
uint32_t AnimationFrameAt(uint32_t milliseconds, uint32_t frameCount, uint32_t msPerFrame)
{
	if (frameCount == 0 || msPerFrame == 0)
		return 0;
	return (milliseconds / msPerFrame) % frameCount;
}

// Runs on SDL's clock, not on a start time of its own, so animations with the same count and
// duration stay in step.
uint32_t TickAnimationFrame(uint32_t frameCount, uint32_t msPerFrame)
{
	return AnimationFrameAt(SDL_GetTicks(), frameCount, msPerFrame);
}

} // namespace morvellian
