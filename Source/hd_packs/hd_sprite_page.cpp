/*
 * Keeps a copy of the 8-bit pixels behind each sprite and works out from the finished frame which
 * of them were painted over. A frame runs through ResetHdSpritePage, a CaptureHdSpriteBackground
 * per sprite in painting order, RescaleHdSpritePage if the view was zoomed, and last
 * ResolveHdSpriteOcclusion, which compares pixel for pixel at the frame's scale. An entry's index
 * plus one is its number in the mask, so entries must not be removed or reordered in between. The
 * mask and coverage buffers outlive a frame; the page's rectangle lists record which parts of them
 * to clear.
 */
#include "hd_packs/hd_sprite_page.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace morvellian {

namespace {

Rectangle Intersect(Rectangle a, Rectangle b)
{
	const int32_t x0 = std::max(a.x, b.x);
	const int32_t y0 = std::max(a.y, b.y);
	const int32_t x1 = std::min(a.x + a.width, b.x + b.width);
	const int32_t y1 = std::min(a.y + a.height, b.y + b.height);
	if (x1 <= x0 || y1 <= y0)
		return {};
	return { x0, y0, x1 - x0, y1 - y0 };
}

bool IsEmpty(Rectangle r)
{
	return r.width <= 0 || r.height <= 0;
}

Rectangle Grown(Rectangle r, int32_t by)
{
	return { r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by };
}

// Nothing is clipped here: the rectangle must already lie within the buffer, so callers intersect
// it first.
template <typename T, typename Visit>
void ForRows(std::vector<T> &values, int32_t pitch, Rectangle r, Visit visit)
{
	for (int32_t y = r.y; y < r.y + r.height; y++)
		visit(values.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(r.x), static_cast<size_t>(r.width));
}

/// ceil(value / 4) for any sign.
int64_t CeilQuarter(int64_t value)
{
	// Integer division rounds towards zero, hence the two branches: 5 gives 8 / 4 = 2, and -5
	// gives -(5 / 4) = -1.
	return value >= 0 ? (value + 3) / 4 : -((-value) / 4);
}

/// floor(value / zoom) for any sign and a positive zoom.
int64_t FloorDivide(int64_t value, int64_t by)
{
	return value >= 0 ? value / by : -((-value + by - 1) / by);
}

/// Counts the bytes of a row that differ, marking them in the mask row; compares 8 bytes at a time.
uint32_t CompareRow(const uint8_t *captured, const uint8_t *final, uint16_t *mask, const uint8_t *coverage, size_t width, uint16_t number)
{
	uint32_t counted = 0;
	size_t x = 0;
	while (x < width) {
		if (x + 8 <= width && std::memcmp(captured + x, final + x, 8) == 0) {
			x += 8;
			continue;
		}
		const size_t end = std::min(x + 8, width);
		for (; x < end; x++) {
			if (captured[x] == final[x])
				continue;
			mask[x] = std::max(mask[x], number);
			// A changed pixel in an occluder area is marked but not counted, so such areas alone
			// cannot make the entry invisible.
			if (coverage[x] == 0)
				counted++;
		}
	}
	return counted;
}

} // namespace

void ResetHdSpritePage(HdSpritePage &page, int32_t width, int32_t height)
{
	page.entries.clear();
	page.pixels.clear();
	width = std::max(width, 0);
	height = std::max(height, 0);
	const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
	// An unchanged size keeps the old mask together with maskRects, from which the next resolve
	// clears just the parts written. With a new size those rectangles no longer fit the mask and
	// are dropped.
	if (width != page.width || height != page.height || page.mask.size() != size) {
		page.mask.assign(size, 0);
		page.maskRects.clear();
	}
	page.width = width;
	page.height = height;
}

int32_t CaptureHdSpriteBackground(HdSpritePage &page, const uint8_t *source, int32_t pitch, Rectangle area)
{
	if (source == nullptr || page.entries.size() >= HdPageMaxEntries)
		return -1;
	// 64-bit edges keep x + width from overflowing. An area with x = -3 and width = 10 becomes an
	// entry at 0, 7 wide.
	const int64_t x0 = std::max<int64_t>(area.x, 0);
	const int64_t y0 = std::max<int64_t>(area.y, 0);
	const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(area.x) + area.width, page.width);
	const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(area.y) + area.height, page.height);
	if (x1 <= x0 || y1 <= y0)
		return -1;
	const HdPageEntry entry { static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0),
		page.pixels.size(), true };
	page.entries.push_back(entry);
	for (int64_t y = y0; y < y1; y++) {
		const uint8_t *row = source + y * pitch + x0;
		page.pixels.insert(page.pixels.end(), row, row + (x1 - x0));
	}
	return static_cast<int32_t>(page.entries.size() - 1);
}

void ResolveHdSpriteOcclusion(HdSpritePage &page, const uint8_t *frame, int32_t pitch, const std::vector<Rectangle> &occluders, Rectangle &out)
{
	out = {};
	if (page.entries.empty() || frame == nullptr)
		return;
	int32_t left = page.width, top = page.height, right = 0, bottom = 0;
	for (const HdPageEntry &e : page.entries) {
		if (e.width <= 0 || e.height <= 0)
			continue;
		left = std::min(left, e.x);
		top = std::min(top, e.y);
		right = std::max(right, e.x + e.width);
		bottom = std::max(bottom, e.y + e.height);
	}
	if (right <= left || bottom <= top) {
		for (HdPageEntry &e : page.entries)
			e.visible = false;
		return;
	}
	const Rectangle united { left, top, right - left, bottom - top };
	out = united;
	const int32_t w = page.width;
	const size_t size = static_cast<size_t>(w) * static_cast<size_t>(page.height);

	for (const Rectangle &r : page.maskRects)
		ForRows(page.mask, w, r, [](uint16_t *row, size_t n) { std::fill_n(row, n, 0); });
	page.maskRects.clear();
	for (const HdPageEntry &e : page.entries) {
		if (e.width <= 0 || e.height <= 0)
			continue;
		// The margin of one pixel lets the gap filling below also close a one-pixel gap between
		// neighbouring entries.
		const Rectangle r = Intersect(Grown({ e.x, e.y, e.width, e.height }, 1), united);
		page.maskRects.push_back(r);
		ForRows(page.mask, w, r, [](uint16_t *row, size_t n) { std::fill_n(row, n, 0); });
	}

	// Coverage is all zero between calls, because the end of this function wipes what it set; only
	// a size change needs a fresh buffer.
	if (page.coverage.size() != size)
		page.coverage.assign(size, 0);
	page.coveredRects.clear();
	for (const Rectangle &occluder : occluders) {
		for (const Rectangle &r : page.maskRects) {
			const Rectangle covered = Intersect(occluder, r);
			if (IsEmpty(covered))
				continue;
			ForRows(page.coverage, w, covered, [](uint8_t *row, size_t n) { std::fill_n(row, n, 1); });
			page.coveredRects.push_back(covered);
		}
	}

	for (size_t i = 0; i < page.entries.size(); i++) {
		HdPageEntry &e = page.entries[i];
		if (e.width <= 0 || e.height <= 0)
			continue;
		// HdPageMaxEntries limits the numbers to 32766, which leaves bit 15 free for
		// HdMaskOccluderBit; 0 stands for an unchanged pixel.
		const uint16_t number = static_cast<uint16_t>(i + 1);
		uint64_t counted = 0;
		for (int32_t y = 0; y < e.height; y++) {
			const size_t at = static_cast<size_t>(e.y + y) * static_cast<size_t>(w) + static_cast<size_t>(e.x);
			counted += CompareRow(page.pixels.data() + e.offset + static_cast<size_t>(y) * static_cast<size_t>(e.width),
			    frame + static_cast<ptrdiff_t>(e.y + y) * pitch + e.x, page.mask.data() + at, page.coverage.data() + at, static_cast<size_t>(e.width), number);
		}
		// Hidden once 98% of the pixels changed outside occluder areas: of 100 pixels, 97 give
		// 4850 < 4900 and the entry stays visible, 98 give 4900 and it does not.
		e.visible = counted * 50 < static_cast<uint64_t>(e.width) * static_cast<uint64_t>(e.height) * 49;
	}

	if (page.maskCopy.size() != size)
		page.maskCopy.assign(size, 0);
	for (const HdPageEntry &e : page.entries) {
		if (e.width <= 0 || e.height <= 0)
			continue;
		// The filling reads one pixel beyond each mask rectangle, so a margin of 2 is copied.
		// Elsewhere maskCopy may hold leftovers, which are not read.
		const Rectangle r = Intersect(Grown({ e.x, e.y, e.width, e.height }, 2), united);
		for (int32_t y = r.y; y < r.y + r.height; y++) {
			const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(r.x);
			std::copy_n(page.mask.data() + at, r.width, page.maskCopy.data() + at);
		}
	}

	// Leaves out the border of the union, so that all four neighbours of a filled pixel lie inside
	// it.
	const Rectangle inner = Grown(united, -1);
	const auto copy = [&](int32_t x, int32_t y) { return page.maskCopy[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; };
	for (const Rectangle &mr : page.maskRects) {
		const Rectangle r = Intersect(mr, inner);
		for (int32_t y = r.y; y < r.y + r.height; y++) {
			for (int32_t x = r.x; x < r.x + r.width; x++) {
				// An unchanged pixel between two changed ones counts as painted over too, since
				// the new colour may happen to equal the old: neighbours 3 and 5 give it 3.
				// Reading the copy keeps a filled pixel from filling the next one.
				const uint16_t horizontal = std::min(copy(x - 1, y), copy(x + 1, y));
				const uint16_t vertical = std::min(copy(x, y - 1), copy(x, y + 1));
				page.mask[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = std::max({ copy(x, y), horizontal, vertical });
			}
		}
	}

	// Done after the filling, as the bit would otherwise outweigh the entry numbers in the min and
	// max above.
	for (const Rectangle &r : page.coveredRects) {
		ForRows(page.mask, w, r, [](uint16_t *row, size_t n) {
			for (size_t i = 0; i < n; i++) {
				if (row[i] != 0)
					row[i] |= HdMaskOccluderBit;
			}
		});
	}
	for (const Rectangle &r : page.coveredRects)
		ForRows(page.coverage, w, r, [](uint8_t *row, size_t n) { std::fill_n(row, n, 0); });
}

// Both edges round the same way, so rectangles that touch in the small view still touch in the
// frame. With zoom 6 and offset 10, x = 3 and width = 5 span 10 + 5 = 15 to 10 + 12 = 22, a width
// of 7.
Rectangle ZoomHdRectangle(const HdZoomGeometry &z, Rectangle r)
{
	const int64_t x0 = std::max<int64_t>(z.clip.x, z.offsetX + CeilQuarter(static_cast<int64_t>(z.zoom) * r.x));
	const int64_t y0 = std::max<int64_t>(z.clip.y, z.offsetY + CeilQuarter(static_cast<int64_t>(z.zoom) * r.y));
	const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(z.clip.x) + z.clip.width, z.offsetX + CeilQuarter(static_cast<int64_t>(z.zoom) * (static_cast<int64_t>(r.x) + r.width)));
	const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(z.clip.y) + z.clip.height, z.offsetY + CeilQuarter(static_cast<int64_t>(z.zoom) * (static_cast<int64_t>(r.y) + r.height)));
	if (x1 <= x0 || y1 <= y0)
		return { static_cast<int32_t>(x0), static_cast<int32_t>(y0), 0, 0 };
	return { static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0) };
}

void RescaleHdSpritePage(HdSpritePage &page, const HdZoomGeometry &z)
{
	if ((z.zoom == 4 && z.offsetX == 0 && z.offsetY == 0) || page.entries.empty() || z.zoom <= 0)
		return;
	std::vector<uint8_t> store;
	for (HdPageEntry &e : page.entries) {
		const Rectangle scaled = ZoomHdRectangle(z, { e.x, e.y, e.width, e.height });
		const int32_t X0 = std::max(scaled.x, 0);
		const int32_t Y0 = std::max(scaled.y, 0);
		const int32_t X1 = std::min(scaled.x + scaled.width, page.width);
		const int32_t Y1 = std::min(scaled.y + scaled.height, page.height);
		if (e.width > 0 && e.height > 0 && X0 < X1 && Y0 < Y1) {
			const HdPageEntry old = e;
			e = { X0, Y0, X1 - X0, Y1 - Y0, store.size(), e.visible };
			for (int32_t Y = Y0; Y < Y1; Y++) {
				// Inverts the ceil rounding of the edges: with zoom 6 and offset 10, Y = 15 reads
				// row floor(20 / 6) = 3, the one whose scaled edge is 15.
				const int64_t row = std::clamp<int64_t>(FloorDivide((static_cast<int64_t>(Y) - z.offsetY) * 4, z.zoom) - old.y, 0, old.height - 1);
				const uint8_t *source = page.pixels.data() + old.offset + static_cast<size_t>(row) * static_cast<size_t>(old.width);
				for (int32_t X = X0; X < X1; X++) {
					const int64_t column = std::clamp<int64_t>(FloorDivide((static_cast<int64_t>(X) - z.offsetX) * 4, z.zoom) - old.x, 0, old.width - 1);
					store.push_back(source[column]);
				}
			}
		} else {
			// An entry scaled off the page stays in the list with zero size, which keeps the
			// indices of the later entries.
			e = { std::clamp(scaled.x, 0, page.width), std::clamp(scaled.y, 0, page.height), 0, 0, store.size(), false };
		}
	}
	page.pixels = std::move(store);
}

} // namespace morvellian
