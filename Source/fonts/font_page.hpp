#pragma once
// One page of the core's font files: 256 code points of one nominal size (fonts\<size>-<page>.skf in
// fonts.mpq, made by the font_pages tool). Version 1, little-endian: "SKF1", u16 nominal size, u16 line
// height, u16 baseline (pixels from a line's top to its baseline), u16 page, u32 file size; 256 glyph
// records of 12 bytes (u16 advance, u8 width, u8 height, s8 left, s8 top above the baseline, u16 flags
// with bit 0 = has a glyph, u32 bitmap offset); the bitmaps, rows from the top, one coverage byte
// (0-255) a pixel.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace morvellian {

struct FontGlyph {
	uint16_t advance = 0;
	uint8_t width = 0;
	uint8_t height = 0;
	int8_t left = 0;
	int8_t top = 0;
	bool present = false;
	/// The bitmap's first byte in the page's data; null for a glyph without pixels.
	const uint8_t *bitmap = nullptr;
};

struct FontPage {
	uint16_t nominalSize = 0;
	uint16_t lineHeight = 0;
	uint16_t baseline = 0;
	uint16_t page = 0;
	std::array<FontGlyph, 256> glyphs {};
	std::unique_ptr<uint8_t[]> data;
};

/// Reads a page file that should hold `page` of `nominalSize`. Refuses (with what is wrong) a file whose
/// magic, size, page or length disagree, or whose bitmaps lie outside it.
std::expected<FontPage, std::string> ParseFontPage(std::unique_ptr<uint8_t[]> data, size_t size, uint16_t nominalSize, uint16_t page);

} // namespace morvellian
