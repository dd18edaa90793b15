/*
 * Draws 2D primitives on 8-bit surfaces and, separately, scales 32-bit SDL surfaces bilinearly.
 * The rectangle and solid line writers cut their shape to the region, write bytes through the
 * surface's pitch, then report the clipped area through NotePrimitiveWritten. Clipping must come
 * first, because the raw writes check no bounds. Blends replace a pixel by a table lookup on its
 * palette index. In the scaler, BilinearSteps plans each axis and the inner loop mixes four source
 * pixels weighted by alpha.
 */
#include "engine/surface.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/back_buffer.hpp"
#include "engine/blend_tables.hpp"
#include "engine/hd_capture.hpp"
#include "engine/surface_copy.hpp"

namespace morvellian {

namespace {

/// Clips a rectangle to the region (W x H); false when nothing is left.
bool ClipRect(const Surface &out, int &x, int &y, int &width, int &height)
{
	// 64-bit sums keep a large position plus a large size from overflowing int.
	const int64_t right = int64_t { x } + width;
	const int64_t bottom = int64_t { y } + height;
	if (right < 0 || bottom < 0 || x >= out.w() || y >= out.h())
		return false;
	// The part left of the region is cut off: x = -3 with width 10 has its right edge at 7, so it
	// becomes x = 0 with width 7. The width must be set before x is used for the right-hand limit.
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
	// Also rejects rectangles that came in with a zero or negative size.
	return width > 0 && height > 0;
}

} // namespace

// Callers pass the rectangle after clipping, once its pixels are written. While the HD capture is
// in its overlay state, the area is noted there as well.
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
	// Row 0 maps each pixel to its blend with colour 0, so this fill darkens what is there instead
	// of painting over it.
	const uint8_t *darken = BlendTable[0];
	// Single pixels up to a multiple-of-4 column, then four at a time as two pixel pairs, then the rest.
	const int lead = std::min((4 - (x & 3)) & 3, width);
	// For x = 5 and width = 10, lead is 3, one group covers 4 pixels and tail is 3.
	const int groups = (width - lead) / 4;
	const int tail = width - lead - groups * 4;
	uint8_t *row = out.at(x, y);
	for (int i = 0; i < height; ++i, row += out.pitch()) {
		uint8_t *p = row;
		for (int j = 0; j < lead; ++j, ++p)
			*p = darken[*p];
		for (int j = 0; j < groups; ++j, p += 4) {
			uint16_t pair[2];
			// Copying through a local array avoids alignment and aliasing trouble with the byte
			// pointer. Each 16-bit value holds two neighbouring pixels and is translated by one
			// lookup, so PairBlendTable has to agree with the darken row or the edges would differ
			// from the middle.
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
	TranslateSurfaceRect(out, { x, y, width, height }, BlendTable[colour]);
}

void TranslateSurfaceRect(const Surface &out, Rectangle rect, const uint8_t *table)
{
	int x = rect.x, y = rect.y, width = rect.width, height = rect.height;
	if (!ClipRect(out, x, y, width, height))
		return;
	// The table is indexed by the pixel itself and so needs 256 entries. Pixels are translated in
	// place, so a second call over the same area translates them again.
	uint8_t *row = out.at(x, y);
	for (int i = 0; i < height; ++i, row += out.pitch()) {
		for (int j = 0; j < width; ++j)
			row[j] = table[row[j]];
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
	// A negative x shortens the run: x = -4 and width = 10 leave 6 pixels from column 0. A run
	// past the right edge ends at W instead.
	const int length = int64_t { x } + width > W ? W - start : width + std::min(x, 0);
	for (int i = 0; i < height; ++i) {
		const int64_t row = int64_t { y } + i;
		if (row < 0)
			continue;
		// Rows only grow from here, so the loop can stop, whereas rows above the region are merely
		// skipped.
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
		// Adding the negative start drops the hidden pixels. With from.x = -3, length 10 and a
		// region 5 wide, 7 pixels remain, and the limit below then cuts them to 5.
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
		// The bars grow inwards from opposite edges, and at height 3 both second bars fall on the
		// middle row. Corners are written more than once, which is harmless for a solid colour but
		// would not be for a blend.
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
	// The end is exclusive and the start is clamped in the loop, so each visible pixel is blended
	// exactly once; blending it again could change it further.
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
		// A transparent pixel gives way to the other one, so the result is transparent only when
		// both are, and the transparent index is not mixed into a colour.
		if (a == transparent)
			return b;
		if (b == transparent)
			return a;
		return BlendTable[a][b];
	};
	for (int y = 0; y < dst.h(); ++y) {
		for (int x = 0; x < dst.w(); ++x) {
			const auto pixel = [&](int dx, int dy) {
				// Clamping repeats the last column or row for odd sizes: with a source 5 wide,
				// output 2 reads columns 4 and 4. The source needs at least one pixel each way, or
				// the clamp would give -1.
				return *src.at(std::min(2 * x + dx, src.w() - 1), std::min(2 * y + dy, src.h() - 1));
			};
			*dst.at(x, y) = blend(blend(pixel(0, 0), pixel(1, 0)), blend(pixel(0, 1), pixel(1, 1)));
		}
	}
}

namespace {

/// The steps of one axis: entry k's low 16 bits are the fraction of output k, entry k + 1's high part the
/// source pixels to advance after it.
std::vector<uint32_t> BilinearSteps(int sourceLength, int destinationLength)
{
	// A 16.16 fixed-point distance between outputs. Going from 5 pixels to 8 gives 4 x 65536 / 8 =
	// 32768, half a pixel, so the fractions alternate between 0 and 32768 and the source advances
	// after every second output.
	const auto step = static_cast<uint32_t>(static_cast<double>(sourceLength - 1) * 65536.0 / destinationLength);
	// The extra entry lets the scaler read entry k + 1 after the last output too.
	std::vector<uint32_t> steps(static_cast<size_t>(destinationLength) + 1);
	steps[0] = 0;
	for (size_t k = 1; k < steps.size(); ++k)
		steps[k] = step + (steps[k - 1] & 0xFFFF);
	return steps;
}

int Lerp16(int from, int to, int fraction)
{
	// The shift rounds down for negative differences as well: halfway from 0 to 255 and from 255
	// to 0 both give 127.
	return from + (((to - from) * fraction) >> 16);
}

int CeilDiv(int numerator, int denominator)
{
	return (numerator + denominator - 1) / denominator;
}

uint8_t ToByte(int value)
{
	return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

/// One row's colour channel between two pixels, weighted by their alphas; `alpha` is the row's
/// interpolated alpha.
int WeightedRowColour(int c0, int a0, int c1, int a1, int fraction, int alpha)
{
	// Also keeps the divisions below from dividing by zero.
	if (alpha == 0)
		return 0;
	// Rounding down leaves 255 only when both alphas are 255 or the fraction is 0, so no weighting
	// is needed. Otherwise weighting keeps a transparent neighbour from tinting the result: colour
	// 200 at alpha 255 beside 0 at alpha 0, halfway with alpha 127, gives 402 - 202 = 200.
	if (alpha == 255)
		return Lerp16(c0, c1, fraction);
	// 64-bit: a weight difference of 65025 times a step quotient of up to 65535 passes 32 bits.
	return CeilDiv(c0 * a0, alpha) + static_cast<int>((int64_t { c1 * a1 - c0 * a0 } * CeilDiv(fraction, alpha)) >> 16);
}

} // namespace

void ScaleSurfaceBilinear32(const SDL_Surface *source, SDL_Surface *destination)
{
	// Unsuitable surfaces leave the destination untouched. The fourth byte of a pixel is taken as
	// alpha, and the other three are treated alike, so both surfaces must use the same byte order.
	if (source == nullptr || destination == nullptr || source->format->BytesPerPixel != 4 || destination->format->BytesPerPixel != 4
	    || source->w <= 0 || source->h <= 0 || destination->w <= 0 || destination->h <= 0)
		return;
	const std::vector<uint32_t> xSteps = BilinearSteps(source->w, destination->w);
	const std::vector<uint32_t> ySteps = BilinearSteps(source->h, destination->h);
	const auto *sourceBytes = static_cast<const uint8_t *>(source->pixels);
	auto *destinationBytes = static_cast<uint8_t *>(destination->pixels);
	int row = 0;
	for (int y = 0; y < destination->h; ++y) {
		const int w = static_cast<int>(ySteps[y] & 0xFFFF);
		const uint8_t *upper = sourceBytes + static_cast<size_t>(row) * source->pitch;
		// On the last row the lower neighbour is the row itself, as the right neighbour is on the
		// last column.
		const uint8_t *lower = sourceBytes + static_cast<size_t>(std::min(row + 1, source->h - 1)) * source->pitch;
		uint8_t *out = destinationBytes + static_cast<size_t>(y) * destination->pitch;
		int column = 0;
		for (int x = 0; x < destination->w; ++x, out += 4) {
			const int u = static_cast<int>(xSteps[x] & 0xFFFF);
			const int right = std::min(column + 1, source->w - 1);
			const uint8_t *p00 = upper + 4 * column;
			const uint8_t *p01 = upper + 4 * right;
			const uint8_t *p10 = lower + 4 * column;
			const uint8_t *p11 = lower + 4 * right;
			const int top = ToByte(Lerp16(p00[3], p01[3], u));
			const int bottom = ToByte(Lerp16(p10[3], p11[3], u));
			const int alpha = ToByte(Lerp16(top, bottom, w));
			// Handled first, since the weighted branch divides by alpha; the colour bytes are
			// cleared too.
			if (alpha == 0) {
				std::memset(out, 0, 4);
			} else {
				for (int channel = 0; channel < 3; ++channel) {
					if (alpha == 255) {
						out[channel] = ToByte(Lerp16(Lerp16(p00[channel], p01[channel], u), Lerp16(p10[channel], p11[channel], u), w));
						continue;
					}
					const int t = ToByte(WeightedRowColour(p00[channel], p00[3], p01[channel], p01[3], u, top));
					const int b = ToByte(WeightedRowColour(p10[channel], p10[3], p11[channel], p11[3], u, bottom));
					// Repeats the alpha weighting vertically, with the two row colours and their
					// row alphas in place of source pixels.
					out[channel] = ToByte(CeilDiv(t * top, alpha) + static_cast<int>((int64_t { b * bottom - t * top } * CeilDiv(w, alpha)) >> 16));
				}
				out[3] = static_cast<uint8_t>(alpha);
			}
			// The whole part of the next step moves the source column. Enlarging moves it by 0 or
			// 1, while reducing can skip pixels: 9 to 2 moves by 4.
			column = std::min(column + static_cast<int>(xSteps[x + 1] >> 16), source->w - 1);
		}
		row = std::min(row + static_cast<int>(ySteps[y + 1] >> 16), source->h - 1);
	}
}

} // namespace morvellian
