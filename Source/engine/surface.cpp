#include "engine/surface.hpp"

#include <algorithm>
#include <cstring>

#include "engine/back_buffer.hpp"
#include "engine/blend_tables.hpp"
#include "engine/hd_capture.hpp"
#include "engine/surface_copy.hpp"

namespace morvellian {

namespace {

/// Clips a rectangle to the region (W x H); false when nothing is left.
bool ClipRect(const Surface &out, int &x, int &y, int &width, int &height)
{
	const int64_t right = int64_t { x } + width;
	const int64_t bottom = int64_t { y } + height;
	if (right < 0 || bottom < 0 || x >= out.w() || y >= out.h())
		return false;
	if (x < 0) {
		width = static_cast<int>(right);
		x = 0;
	}
	width = std::min(width, out.w() - x);
	if (y < 0) {
		height = static_cast<int>(bottom);
		y = 0;
	}
	height = std::min(height, out.h() - y);
	return width > 0 && height > 0;
}

} // namespace

void NotePrimitiveWritten(const Surface &out, Rectangle rect)
{
	NoteSurfaceWritten(out, rect);
	if (HdLightCapture.state == HdCaptureState::Overlay)
		NoteHdOverlayPixel(out, rect);
}

void BlitSurfaceRect(const Surface &dst, const Surface &src, Rectangle srcRect, Point target)
{
	CopySurfaceRectClipped(src, srcRect, dst, target);
}

void BlitSurfaceRectTransparent(const Surface &dst, const Surface &src, Rectangle srcRect, Point target)
{
	CopySurfaceRectMasked(src, srcRect, dst, target);
}

void FillSurfaceRect(const Surface &out, int x, int y, int width, int height)
{
	if (!ClipRect(out, x, y, width, height))
		return;
	const uint8_t *darken = BlendTable[0];
	// Single pixels up to a multiple-of-4 column, then four at a time as two pixel pairs, then the rest.
	const int lead = std::min((4 - (x & 3)) & 3, width);
	const int groups = (width - lead) / 4;
	const int tail = width - lead - groups * 4;
	uint8_t *row = out.at(x, y);
	for (int i = 0; i < height; ++i, row += out.pitch()) {
		uint8_t *p = row;
		for (int j = 0; j < lead; ++j, ++p)
			*p = darken[*p];
		for (int j = 0; j < groups; ++j, p += 4) {
			uint16_t pair[2];
			std::memcpy(pair, p, 4);
			pair[0] = PairBlendTable[pair[0]];
			pair[1] = PairBlendTable[pair[1]];
			std::memcpy(p, pair, 4);
		}
		for (int j = 0; j < tail; ++j, ++p)
			*p = darken[*p];
	}
	NotePrimitiveWritten(out, { x, y, width, height });
}

void BlendSurfaceRect(const Surface &out, int x, int y, int width, int height, uint8_t colour)
{
	if (!ClipRect(out, x, y, width, height))
		return;
	const uint8_t *blend = BlendTable[colour];
	uint8_t *row = out.at(x, y);
	for (int i = 0; i < height; ++i, row += out.pitch()) {
		for (int j = 0; j < width; ++j)
			row[j] = blend[row[j]];
	}
	NotePrimitiveWritten(out, { x, y, width, height });
}

void FillSurfaceRectRows(const Surface &out, int x, int y, int width, int height, uint8_t colour)
{
	const int W = out.w();
	const int H = out.h();
	if (x >= W || width <= 0 || int64_t { x } + width <= 0)
		return;
	const int start = std::max(x, 0);
	const int length = int64_t { x } + width > W ? W - start : width + std::min(x, 0);
	for (int i = 0; i < height; ++i) {
		const int64_t row = int64_t { y } + i;
		if (row < 0)
			continue;
		if (row >= H)
			break;
		std::memset(out.at(start, static_cast<int>(row)), colour, length);
		NotePrimitiveWritten(out, { start, static_cast<int>(row), length, 1 });
	}
}

void DrawHorizontalLine(const Surface &out, Point from, int length, uint8_t colour)
{
	if (from.y < 0 || from.y >= out.h() || from.x >= out.w() || length <= 0 || int64_t { from.x } + length <= 0)
		return;
	if (from.x < 0) {
		length += from.x;
		from.x = 0;
	}
	length = std::min(length, out.w() - from.x);
	std::memset(out.at(from.x, from.y), colour, length);
	NotePrimitiveWritten(out, { from.x, from.y, length, 1 });
}

void DrawVerticalLine(const Surface &out, Point from, int length, uint8_t colour)
{
	if (from.x < 0 || from.x >= out.w() || from.y >= out.h() || length <= 0 || int64_t { from.y } + length <= 0)
		return;
	if (from.y < 0) {
		length += from.y;
		from.y = 0;
	}
	length = std::min(length, out.h() - from.y);
	uint8_t *p = out.at(from.x, from.y);
	for (int i = 0; i < length; ++i, p += out.pitch())
		*p = colour;
	NotePrimitiveWritten(out, { from.x, from.y, 1, length });
}

void DrawRectangleFrame(const Surface &out, Rectangle rect, uint8_t colour)
{
	if (rect.width <= 0 || rect.height <= 0)
		return;
	// Each bar stays inside the rectangle, so a thin one is filled rather than overdrawn past its edges.
	for (int i = 0; i < std::min(2, rect.height); ++i) {
		DrawHorizontalLine(out, { rect.x, rect.y + i }, rect.width, colour);
		DrawHorizontalLine(out, { rect.x, rect.y + rect.height - 1 - i }, rect.width, colour);
	}
	for (int i = 0; i < std::min(2, rect.width); ++i) {
		DrawVerticalLine(out, { rect.x + i, rect.y }, rect.height, colour);
		DrawVerticalLine(out, { rect.x + rect.width - 1 - i, rect.y }, rect.height, colour);
	}
}

void BlendHorizontalLine(const Surface &out, Point from, int length, uint8_t colour)
{
	if (from.y < 0 || from.y >= out.h() || length <= 0 || from.x >= out.w() || int64_t { from.x } + length <= 0)
		return;
	const int end = static_cast<int>(std::min<int64_t>(int64_t { from.x } + length, out.w()));
	for (int x = std::max(from.x, 0); x < end; ++x)
		BlendSurfacePixel(out, { x, from.y }, colour);
}

void BlendVerticalLine(const Surface &out, Point from, int length, uint8_t colour)
{
	if (from.x < 0 || from.x >= out.w() || length <= 0 || from.y >= out.h() || int64_t { from.y } + length <= 0)
		return;
	const int end = static_cast<int>(std::min<int64_t>(int64_t { from.y } + length, out.h()));
	for (int y = std::max(from.y, 0); y < end; ++y)
		BlendSurfacePixel(out, { from.x, y }, colour);
}

void DownscaleSurfaceByHalf8(const Surface &src, const Surface &dst, uint8_t transparent)
{
	const auto blend = [transparent](uint8_t a, uint8_t b) -> uint8_t {
		if (a == transparent)
			return b;
		if (b == transparent)
			return a;
		return BlendTable[a][b];
	};
	for (int y = 0; y < dst.h(); ++y) {
		for (int x = 0; x < dst.w(); ++x) {
			const auto pixel = [&](int dx, int dy) {
				return *src.at(std::min(2 * x + dx, src.w() - 1), std::min(2 * y + dy, src.h() - 1));
			};
			*dst.at(x, y) = blend(blend(pixel(0, 0), pixel(1, 0)), blend(pixel(0, 1), pixel(1, 1)));
		}
	}
}

} // namespace morvellian
