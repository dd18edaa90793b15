/*
 * Decodes a glyph page held in memory. The header is compared with the requested size and page and
 * with the real length before the glyph records are read, and a bitmap's range is checked before
 * its pointer is stored. Those pointers lead into the buffer, which the returned page takes over.
 */
#include "fonts/font_page.hpp"

#include <cstring>

#include <fmt/format.h>

namespace morvellian {

namespace {

constexpr size_t HeaderSize = 16;
constexpr size_t RecordSize = 12;
// 16 + 256 * 12 = 3088, the shortest length accepted and the lowest offset a bitmap may have.
constexpr size_t BitmapsStart = HeaderSize + 256 * RecordSize;

uint16_t Read16(const uint8_t *p)
{
	return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Read32(const uint8_t *p)
{
	return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

std::expected<FontPage, std::string> ParseFontPage(std::unique_ptr<uint8_t[]> data, size_t size, uint16_t nominalSize, uint16_t page)
{
	const uint8_t *bytes = data.get();
	if (size < BitmapsStart)
		return std::unexpected(fmt::format("{} bytes are too few for a font page", size));
	if (std::memcmp(bytes, "SKF1", 4) != 0)
		return std::unexpected("not a font page");
	FontPage out;
	out.nominalSize = Read16(bytes + 4);
	out.lineHeight = Read16(bytes + 6);
	out.baseline = Read16(bytes + 8);
	out.page = Read16(bytes + 10);
	if (out.nominalSize != nominalSize || out.page != page)
		return std::unexpected(fmt::format("the page holds size {} page {:02x}", out.nominalSize, out.page));
	if (Read32(bytes + 12) != size)
		return std::unexpected(fmt::format("the page says it has {} bytes, not {}", Read32(bytes + 12), size));
	for (size_t i = 0; i < 256; ++i) {
		const uint8_t *record = bytes + HeaderSize + RecordSize * i;
		FontGlyph &glyph = out.glyphs[i];
		glyph.advance = Read16(record);
		glyph.width = record[2];
		glyph.height = record[3];
		glyph.left = static_cast<int8_t>(record[4]);
		glyph.top = static_cast<int8_t>(record[5]);
		glyph.present = (Read16(record + 6) & 1) != 0;
		const size_t pixels = size_t { glyph.width } * glyph.height;
		if (pixels == 0)
			continue;
		const uint32_t offset = Read32(record + 8);
		// The subtraction comes last so that it cannot wrap. With 3100 bytes and offset 3090, 10
		// bytes are left, so a 3 by 4 glyph (12 bytes) is refused.
		if (offset < BitmapsStart || offset > size || size - offset < pixels)
			return std::unexpected(fmt::format("the bitmap of U+{:04X} lies outside the page", page * 256 + i));
		glyph.bitmap = bytes + offset;
	}
	// Moving the pointer leaves the array in place, so the bitmap pointers stay valid.
	out.data = std::move(data);
	return out;
}

} // namespace morvellian
