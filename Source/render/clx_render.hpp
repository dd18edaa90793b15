#pragma once
// Row decoding of CLX frames onto a `Surface`, with clipping, and the pixel writers.
//
// A frame is placed by its bottom-left pixel relative to the surface's region. `ClipClxSprite` decides
// whether anything is visible and how many columns are cut on each side; `RenderClxUnclipped` draws a
// frame that fits horizontally, `RenderClxClipped` one cut at the left or right edge. The writer, a
// compile-time parameter, decides what a fill or literal run puts into the destination.
//
// The decoders never write outside the region, whatever the data: runs are clamped to their row and
// colour bytes to the data, and decoding stops when the data ends or the frame leaves the region's top.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "engine/back_buffer.hpp"
#include "engine/blend_tables.hpp"
#include "engine/hd_capture.hpp"
#include "render/clx_sprite.hpp"
#include "render/tile_light_context.hpp"
#include "engine/surface.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The horizontally visible part of a frame: left + width + right = frame width.
struct ClxClip {
	uint32_t left;
	uint32_t right;
	uint32_t width;
	bool operator==(const ClxClip &) const = default;
};

/// Nothing, when the frame at `position` lies off the region; else the columns cut on each side.
[[nodiscard]] inline std::optional<ClxClip> ClipClxSprite(const Surface &out, Point position, int width, int height)
{
	if (position.y < 0 || int64_t { position.y } + 1 >= int64_t { height } + out.h())
		return std::nullopt;
	const int64_t left = position.x < 0 ? -int64_t { position.x } : 0;
	const int64_t overhang = int64_t { position.x } + width - out.w();
	const int64_t right = overhang > 0 ? overhang : 0;
	const int64_t visible = width - left - right;
	if (visible < 1)
		return std::nullopt;
	return ClxClip { static_cast<uint32_t>(left), static_cast<uint32_t>(right), static_cast<uint32_t>(visible) };
}

// Pixel writers: Fill(dst, n, colour) and Literal(dst, colours, n).

struct ClxBlitCopy {
	void Fill(uint8_t *dst, unsigned n, uint8_t colour) const { std::memset(dst, colour, n); }
	void Literal(uint8_t *dst, const uint8_t *src, unsigned n) const { std::memcpy(dst, src, n); }
};

struct ClxBlitTrn {
	const uint8_t *trn;
	void Fill(uint8_t *dst, unsigned n, uint8_t colour) const { std::memset(dst, trn[colour], n); }
	void Literal(uint8_t *dst, const uint8_t *src, unsigned n) const
	{
		for (unsigned i = 0; i < n; ++i)
			dst[i] = trn[src[i]];
	}
};

struct ClxBlitBlended {
	void Fill(uint8_t *dst, unsigned n, uint8_t colour) const
	{
		const uint8_t *row = BlendTable[colour];
		for (unsigned i = 0; i < n; ++i)
			dst[i] = row[dst[i]];
	}
	void Literal(uint8_t *dst, const uint8_t *src, unsigned n) const
	{
		for (unsigned i = 0; i < n; ++i)
			dst[i] = BlendTable[src[i]][dst[i]];
	}
};

struct ClxBlitBlendedTrn {
	const uint8_t *trn;
	void Fill(uint8_t *dst, unsigned n, uint8_t colour) const
	{
		const uint8_t *row = BlendTable[trn[colour]];
		for (unsigned i = 0; i < n; ++i)
			dst[i] = row[dst[i]];
	}
	void Literal(uint8_t *dst, const uint8_t *src, unsigned n) const
	{
		for (unsigned i = 0; i < n; ++i)
			dst[i] = BlendTable[trn[src[i]]][dst[i]];
	}
};

struct ClxBlitLightMapped {
	const TileLightContext *map;
	void Fill(uint8_t *dst, unsigned n, uint8_t colour) const
	{
		for (unsigned i = 0; i < n; ++i)
			dst[i] = map->lightTables[*LightMapPixelAddress(*map, dst + i) * 256 + colour];
	}
	void Literal(uint8_t *dst, const uint8_t *src, unsigned n) const
	{
		for (unsigned i = 0; i < n; ++i)
			dst[i] = map->lightTables[*LightMapPixelAddress(*map, dst + i) * 256 + src[i]];
	}
};

struct ClxBlitLightMappedBlended {
	const TileLightContext *map;
	void Fill(uint8_t *dst, unsigned n, uint8_t colour) const
	{
		for (unsigned i = 0; i < n; ++i)
			dst[i] = BlendTable[map->lightTables[*LightMapPixelAddress(*map, dst + i) * 256 + colour]][dst[i]];
	}
	void Literal(uint8_t *dst, const uint8_t *src, unsigned n) const
	{
		for (unsigned i = 0; i < n; ++i)
			dst[i] = BlendTable[map->lightTables[*LightMapPixelAddress(*map, dst + i) * 256 + src[i]]][dst[i]];
	}
};

/// The tag clears and notes of one drawing's runs. A run's span that starts where the last one ended (the
/// next run of the same row) joins it, so adjacent runs are cleared at once; the notes are gathered per
/// row: the record keeps per row the span from the first to the last column written, so the runs of a row
/// are noted once, as their span. `Flush` clears and notes what is gathered (the drawing calls it when done).
struct ClxTagNotes {
	uint8_t *plane = nullptr;
	size_t begin = 0;
	size_t end = 0;
	size_t rowStart = 0;
	size_t rowEnd = 0;
	size_t clearBegin = 0;
	size_t clearEnd = 0;

	/// Clears the plane's bytes [from, to) and notes them, joined with the span before when adjacent.
	void Clear(size_t from, size_t to)
	{
		if (from >= to)
			return;
		if (clearBegin < clearEnd && from == clearEnd) {
			clearEnd = to;
			return;
		}
		FlushClear();
		clearBegin = from;
		clearEnd = to;
	}
	void Add(size_t from, size_t to)
	{
		if (begin < end && from >= rowStart && to <= rowEnd) {
			begin = std::min(begin, from);
			end = std::max(end, to);
			return;
		}
		FlushNotes();
		const HdLightCaptureRecord &capture = HdLightCapture;
		if (from >= to || capture.pitch == 0)
			return;
		const size_t start = ((from * capture.pitchReciprocal) >> 40) * capture.pitch;
		if (to > start + capture.pitch) {
			NoteTagsWritten(from, to);
			return;
		}
		begin = from;
		end = to;
		rowStart = start;
		rowEnd = start + capture.pitch;
	}
	void Flush()
	{
		FlushClear();
		FlushNotes();
	}

private:
	void FlushClear()
	{
		if (clearBegin < clearEnd) {
			std::memset(plane + clearBegin, 0, clearEnd - clearBegin);
			Add(clearBegin, clearEnd);
		}
		clearBegin = clearEnd = 0;
	}
	void FlushNotes()
	{
		if (begin < end)
			NoteTagsWritten(begin, end);
		begin = end = 0;
	}
};

/// A colour writer that also clears the capture's tag bytes under every run it writes, clipped to the
/// tag plane, through `notes` (whose plane is the tag plane).
template <typename ColourWriter>
struct ClxBlitOverlay {
	ColourWriter colour;
	const uint8_t *frameBase;
	size_t planeSize;
	ClxTagNotes *notes;

	void ClearTags(const uint8_t *dst, unsigned n) const
	{
		const auto base = reinterpret_cast<uintptr_t>(frameBase);
		const auto at = reinterpret_cast<uintptr_t>(dst);
		uintptr_t begin = at;
		uintptr_t end = at + n;
		if (end <= base || begin >= base + planeSize)
			return;
		begin = std::max(begin, base);
		end = std::min<uintptr_t>(end, base + planeSize);
		notes->Clear(begin - base, end - base);
	}
	void Fill(uint8_t *dst, unsigned n, uint8_t c) const
	{
		colour.Fill(dst, n, c);
		ClearTags(dst, n);
	}
	void Literal(uint8_t *dst, const uint8_t *src, unsigned n) const
	{
		colour.Literal(dst, src, n);
		ClearTags(dst, n);
	}
};

namespace clx_detail {

/// One run command read at p (p < end): its kind, pixel count, colour bytes available and next command.
struct Run {
	uint8_t control;
	unsigned n;
	const uint8_t *colours;
	unsigned available; ///< colour bytes present (fill: 0 or 1; literal: up to n)
	const uint8_t *next;
};

inline Run ReadRun(const uint8_t *p, const uint8_t *end)
{
	const uint8_t control = *p;
	const unsigned n = ClxRunLength(control);
	const auto left = static_cast<size_t>(end - p - 1);
	if (ClxIsTransparent(control))
		return { control, n, nullptr, 0, p + 1 };
	if (ClxIsFill(control))
		return { control, n, p + 1, left >= 1 ? 1U : 0U, p + std::min<size_t>(2, left + 1) };
	const unsigned available = static_cast<unsigned>(std::min<size_t>(n, left));
	return { control, n, p + 1, available, p + 1 + available };
}

/// Writes pixels [from, from + count) of the run at dst (count already clamped by the caller).
template <typename Writer>
inline void WriteRun(const Writer &writer, const Run &run, uint8_t *dst, unsigned from, unsigned count)
{
	if (ClxIsTransparent(run.control) || count == 0)
		return;
	if (ClxIsFill(run.control)) {
		if (run.available != 0)
			writer.Fill(dst, count, run.colours[0]);
		return;
	}
	if (from >= run.available)
		return;
	writer.Literal(dst, run.colours + from, std::min(count, run.available - from));
}

/// Row bookkeeping: with the remainder u of the row (u <= 0), moves up and sets the carry d.
inline void NextRow(int64_t u, unsigned width, int32_t &y, unsigned &d)
{
	if (u == 0) {
		y -= 1;
		d = 0;
		return;
	}
	const auto over = static_cast<uint64_t>(-u);
	y -= static_cast<int32_t>(over / width + 1);
	d = static_cast<unsigned>(over % width);
}

/// Consumes whole rows while the current row lies below the region. False when the data ended.
inline bool SkipRowsBelow(const uint8_t *&p, const uint8_t *end, unsigned width, int32_t regionHeight, int32_t &y,
    unsigned &d)
{
	while (y >= regionHeight) {
		if (p >= end)
			return false;
		int64_t u = int64_t { width } - d;
		while (u > 0 && p < end) {
			const Run run = ReadRun(p, end);
			p = run.next;
			u -= run.n;
		}
		if (u > 0)
			return false;
		NextRow(u, width, y, d);
	}
	return p < end;
}

} // namespace clx_detail

/// Draws a frame that fits horizontally (x >= 0, x + width <= region width). Returns the topmost row it
/// may have written to (INT32_MAX when none).
template <typename Writer>
int32_t RenderClxUnclipped(const Surface &out, Point position, const uint8_t *data, const uint8_t *end, unsigned width,
    const Writer &writer)
{
	using namespace clx_detail;
	int32_t top = INT32_MAX;
	if (width == 0)
		return top;
	int32_t y = position.y;
	unsigned d = 0;
	if (!SkipRowsBelow(data, end, width, out.h(), y, d))
		return top;
	while (y >= 0 && data < end) {
		top = y;
		uint8_t *row = out.at(position.x, y);
		int64_t u = int64_t { width } - d;
		unsigned column = d;
		while (u > 0 && data < end) {
			const Run run = ReadRun(data, end);
			data = run.next;
			const unsigned count = std::min<unsigned>(run.n, static_cast<unsigned>(u));
			WriteRun(writer, run, row + column, 0, count);
			column += count;
			u -= run.n;
		}
		if (u > 0)
			return top;
		NextRow(u, width, y, d);
	}
	return top;
}

/// Draws a frame cut at the left and/or right edge of the region as the clip says. Returns the topmost
/// row it may have written to (INT32_MAX when none).
template <typename Writer>
int32_t RenderClxClipped(const Surface &out, Point position, const uint8_t *data, const uint8_t *end, unsigned width,
    ClxClip clip, const Writer &writer)
{
	using namespace clx_detail;
	int32_t top = INT32_MAX;
	if (width == 0 || clip.left + clip.width + clip.right != width || clip.width == 0)
		return top;
	int32_t y = position.y;
	unsigned d = 0;
	if (!SkipRowsBelow(data, end, width, out.h(), y, d))
		return top;
	const auto visible = static_cast<int64_t>(clip.width);
	while (y >= 0 && data < end) {
		top = y;
		uint8_t *dst = out.at(position.x + static_cast<int32_t>(clip.left), y);
		int64_t q = int64_t { clip.left } - d;
		int64_t v;
		if (q < 0) {
			dst += std::min(-q, visible);
			v = visible + q;
		} else {
			v = visible;
			while (q > 0) {
				if (data >= end)
					return top;
				const Run run = ReadRun(data, end);
				data = run.next;
				if (q < run.n) {
					const auto length = static_cast<unsigned>(std::min<int64_t>(run.n - q, visible));
					WriteRun(writer, run, dst, static_cast<unsigned>(q), length);
					dst += length;
					v = visible - (run.n - q);
					break;
				}
				q -= run.n;
			}
		}
		while (v >= 1 && data < end) {
			const Run run = ReadRun(data, end);
			data = run.next;
			const auto count = static_cast<unsigned>(std::min<int64_t>(run.n, v));
			WriteRun(writer, run, dst, 0, count);
			dst += count;
			v -= run.n;
		}
		int64_t u = v + clip.right;
		while (u > 0 && data < end) {
			const Run run = ReadRun(data, end);
			data = run.next;
			u -= run.n;
		}
		if (u > 0)
			return top;
		NextRow(u, width, y, d);
	}
	return top;
}

/// Clips and draws a frame with the writer: the one way a frame reaches a surface.
template <typename Writer>
void RenderClx(const Surface &out, Point position, ClxSprite sprite, const Writer &writer)
{
	const unsigned width = sprite.width();
	const std::optional<ClxClip> clip = ClipClxSprite(out, position, width, sprite.height());
	if (!clip)
		return;
	const uint8_t *data = sprite.pixelData();
	const uint8_t *end = data + sprite.pixelDataSize();
	const int32_t top = clip->width == width ? RenderClxUnclipped(out, position, data, end, width, writer)
	                                         : RenderClxClipped(out, position, data, end, width, *clip, writer);
	// The rows run from the data, which may hold more of them than the frame's height says.
	if (top <= position.y)
		NoteSurfaceWritten(out, { position.x + static_cast<int>(clip->left), top, static_cast<int>(clip->width), position.y - top + 1 });
}

} // namespace morvellian
