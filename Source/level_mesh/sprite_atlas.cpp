/*
 * Packs run-length coded, palette-indexed sprites into one shared RGBA page and remembers where
 * each went. A lookup that misses takes the next free cell, decodes into it, and then grows the
 * dirty rectangle and the revision. Nothing is evicted singly: a full page or a changed palette
 * wipes everything, and sprites are placed again as they are asked for. All of it works on one
 * file-wide state without locking, so calls must not overlap.
 */
#include "level_mesh/sprite_atlas.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "palette/palette.hpp"

namespace morvellian {

namespace {

constexpr uint64_t FnvOffset = 0xCBF29CE484222325ULL;
constexpr uint64_t FnvPrime = 0x100000001B3ULL;

uint64_t Fnv1a(const void *data, size_t size)
{
	uint64_t h = FnvOffset;
	const auto *bytes = static_cast<const uint8_t *>(data);
	for (size_t i = 0; i < size; ++i)
		h = (h ^ bytes[i]) * FnvPrime;
	return h;
}

// Compares and hashes the two addresses, not the bytes behind them. The pixel data and the
// translation table must therefore stay in place and unchanged for as long as their cell is in the
// map.
struct SpriteKey {
	const uint8_t *pixels;
	const uint8_t *translation;
	bool operator==(const SpriteKey &) const = default;
};
struct SpriteKeyHash {
	size_t operator()(const SpriteKey &k) const
	{
		return static_cast<size_t>(Fnv1a(&k.translation, sizeof(k.translation)) * 31 ^ Fnv1a(&k.pixels, sizeof(k.pixels)));
	}
};

struct SpriteAtlas {
	std::vector<uint8_t> page;
	std::unordered_map<SpriteKey, AtlasRect, SpriteKeyHash> placed;
	int32_t cursorX = 0, stripY = 0, stripHeight = 0;
	uint64_t paletteHash = 0;
	uint32_t revision = 0;
	int32_t minX = 0, minY = 0, maxX = 0, maxY = 0; ///< maxX 0: nothing changed
} atlas;

uint16_t ReadU16(const uint8_t *p)
{
	// Low byte first: 0x34, 0x12 reads as 0x1234.
	return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void MarkDirty(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	// Zero can stand for an empty rectangle because each one marked here has a right edge above 0:
	// a cell is at least two pixels wide.
	if (atlas.maxX == 0) {
		atlas.minX = x0, atlas.minY = y0, atlas.maxX = x1, atlas.maxY = y1;
		return;
	}
	atlas.minX = std::min(atlas.minX, x0);
	atlas.minY = std::min(atlas.minY, y0);
	atlas.maxX = std::max(atlas.maxX, x1);
	atlas.maxY = std::max(atlas.maxY, y1);
}

uint64_t SystemPaletteHash()
{
	uint64_t h = FnvOffset;
	// Alpha is left out, so a change in it alone doesn't count as a new palette.
	for (const SDL_Color &c : SystemPalette)
		h = (h ^ (static_cast<uint64_t>(c.r) | static_cast<uint64_t>(c.g) << 8 | static_cast<uint64_t>(c.b) << 16)) * FnvPrime;
	return h;
}

/// Where the next cell of w x h goes, opening a new strip when the row is full; false when it does not fit.
bool NextCell(int32_t w, int32_t h, AtlasRect &cell)
{
	if (w > SpriteAtlasSide || h > SpriteAtlasSide)
		return false;
	// With the cursor at 2000 a cell 100 wide starts a new strip, and the last 48 columns of the
	// old one stay empty. The new strip begins below the tallest cell of the old one.
	if (atlas.cursorX + w > SpriteAtlasSide) {
		atlas.stripY += atlas.stripHeight;
		atlas.cursorX = 0;
		atlas.stripHeight = 0;
	}
	if (atlas.stripY + h > SpriteAtlasSide)
		return false;
	cell = { atlas.cursorX, atlas.stripY, w, h };
	atlas.cursorX += w;
	atlas.stripHeight = std::max(atlas.stripHeight, h);
	return true;
}

} // namespace

const std::vector<uint8_t> &SpriteAtlasPixels()
{
	return atlas.page;
}

void ResetSpriteAtlas()
{
	atlas.page.assign(static_cast<size_t>(SpriteAtlasSide) * SpriteAtlasSide * 4, 0);
	atlas.placed.clear();
	atlas.cursorX = atlas.stripY = atlas.stripHeight = 0;
	MarkDirty(0, 0, SpriteAtlasSide, SpriteAtlasSide);
	++atlas.revision;
}

void PrepareSpriteAtlas(bool running)
{
	if (atlas.page.empty())
		ResetSpriteAtlas();
	if (!running)
		return;
	const uint64_t palette = SystemPaletteHash();
	// The stored hash starts at 0, so the first call with a game running normally wipes the page
	// as well.
	if (palette != atlas.paletteHash) {
		atlas.paletteHash = palette;
		ResetSpriteAtlas();
	}
}

bool PlaceSpriteInAtlas(const uint8_t *frame, uint32_t pixelDataSize, const uint8_t *translation, AtlasRect &cell)
{
	if (frame == nullptr)
		return false;
	if (atlas.page.empty())
		ResetSpriteAtlas();
	const SpriteKey key { frame + ReadU16(frame), translation };
	if (const auto it = atlas.placed.find(key); it != atlas.placed.end()) {
		cell = it->second;
		return true;
	}
	// The border adds a pixel on each side: a 28 x 32 sprite takes a 30 x 34 cell.
	const int32_t w = ReadU16(frame + 2) + 2;
	const int32_t h = ReadU16(frame + 4) + 2;
	if (!NextCell(w, h, cell)) {
		// A sprite larger than the page would fail after a wipe too, so it is refused before the
		// other sprites are lost.
		if (w > SpriteAtlasSide || h > SpriteAtlasSide)
			return false;
		// Cells handed out before this wipe no longer hold their sprites; those must be placed
		// again.
		ResetSpriteAtlas();
		if (!NextCell(w, h, cell))
			return false;
	}
	// The cell isn't cleared first. A cell's area is handed out once between wipes, so it is still
	// zero, and the pixels that the decoder skips stay transparent.
	DecodeSpriteIntoAtlas(frame, pixelDataSize, translation, cell);
	atlas.placed.emplace(key, cell);
	MarkDirty(cell.x, cell.y, cell.x + cell.w, cell.y + cell.h);
	++atlas.revision;
	return true;
}

void DecodeSpriteIntoAtlas(const uint8_t *frame, uint32_t pixelDataSize, const uint8_t *translation, const AtlasRect &cell)
{
	const int32_t width = ReadU16(frame + 2);
	const int32_t height = ReadU16(frame + 4);
	if (width <= 0 || height <= 0 || atlas.page.empty())
		return;
	const uint8_t *data = frame + ReadU16(frame);
	const uint8_t *end = data + pixelDataSize;
	int32_t column = 0, row = 0; // row 0 is the bottom row
	const auto put = [&](uint8_t index) {
		if (translation != nullptr)
			index = translation[index];
		// Tested after the translation, so a colour that the table maps to 0 is transparent too.
		if (index != 0 && column < width) {
			const int32_t x = cell.x + 1 + column;
			// Turns the picture upright: row 0 goes to cell.y + height and the last row to cell.y
			// + 1, which leaves the border rows above and below untouched.
			const int32_t y = cell.y + height - row;
			if (x >= 0 && x < SpriteAtlasSide && y >= 0 && y < SpriteAtlasSide) {
				const SDL_Color &c = SystemPalette[index];
				uint8_t *out = atlas.page.data() + (static_cast<size_t>(y) * SpriteAtlasSide + static_cast<size_t>(x)) * 4;
				out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = 255;
			}
		}
	};
	const auto advance = [&](int32_t n) {
		column += n;
		// Runs may cross row ends. In a sprite 10 wide, a skip of 5 from column 8 ends at column 3
		// of the next row.
		while (column >= width && row < height) {
			column -= width;
			++row;
		}
	};
	while (data < end && row < height) {
		const uint8_t b = *data++;
		// Below 0x80 the byte skips that many pixels. From 0x80 to 0xBE the next byte is repeated
		// 0xBF - b times, 63 down to 1. From 0xBF up, 256 - b literal pixels follow, 65 down to 1.
		// Each loop also stops at the end of the data or of the sprite, so a cut-off frame is
		// drawn as far as it goes.
		if (b < 0x80) {
			advance(b);
		} else if (b < 0xBF) {
			if (data >= end)
				break;
			const uint8_t colour = *data++;
			for (int i = 0; i < 0xBF - b && row < height; ++i) {
				put(colour);
				advance(1);
			}
		} else {
			for (int i = 0; i < 256 - b && data < end && row < height; ++i) {
				put(*data++);
				advance(1);
			}
		}
	}
}

SpriteAtlasChanges TakeSpriteAtlasChanges()
{
	SpriteAtlasChanges changes { atlas.revision, atlas.minX, atlas.minY, atlas.maxX - atlas.minX, atlas.maxY - atlas.minY };
	if (atlas.maxX == 0)
		changes.x = changes.y = changes.width = changes.height = 0;
	atlas.minX = atlas.minY = atlas.maxX = atlas.maxY = 0;
	return changes;
}

} // namespace morvellian
