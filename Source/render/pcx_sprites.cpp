/*
 * Turns a run-length encoded PCX picture into a sprite list. The decoder strips the header and the
 * optional trailing palette, expands the runs into padded rows and then drops the padding. The
 * loader copies the result onto a paletted surface, has it encoded as sprites and reports the new
 * data. A file that is missing, unreadable or malformed gives an empty list.
 */
#include "render/pcx_sprites.hpp"

#include <cstring>

#include <fmt/format.h>

#include "engine/assets.hpp"
#include "render/clx_encoding.hpp"
#include "render/paletted_surface.hpp"
#include "render/sprite_data_release.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

constexpr size_t HeaderSize = 128;
constexpr size_t PaletteSize = 769; ///< the marker byte 0x0C and 256 x R, G, B
/// One byte of run-length data expands to at most 63 pixels.
constexpr uint64_t MaxRunLength = 63;

uint16_t ReadU16(const uint8_t *p)
{
	return static_cast<uint16_t>(p[0] | p[1] << 8);
}

} // namespace

std::expected<PcxImage, std::string> DecodePcx(std::span<const uint8_t> bytes)
{
	if (bytes.size() < HeaderSize)
		return std::unexpected("shorter than its header");
	const uint8_t *header = bytes.data();
	if (header[0] != 0x0A || header[2] != 1)
		return std::unexpected("not a run-length encoded PCX picture");
	if (header[3] != 8 || header[65] != 1)
		return std::unexpected(fmt::format("{} bits in {} planes; only 8-bit single-plane pictures are read", header[3], header[65]));
	const int32_t left = ReadU16(header + 4), top = ReadU16(header + 6), right = ReadU16(header + 8), bottom = ReadU16(header + 10);
	const uint16_t stride = ReadU16(header + 66);
	if (right < left || bottom < top)
		return std::unexpected("empty picture");
	PcxImage image;
	// Both corners are inclusive: 0 to 639 is 640 wide, and 0 to 65535 would be 65536, which the
	// width check below refuses.
	image.width = right - left + 1;
	image.height = bottom - top + 1;
	if (image.width > UINT16_MAX || stride < image.width)
		return std::unexpected(fmt::format("bad width {} for {} bytes a row", image.width, stride));

	std::span<const uint8_t> data = bytes.subspan(HeaderSize);
	// The palette has to come off before decoding, or its bytes would count as picture data.
	if (data.size() >= PaletteSize && data[data.size() - PaletteSize] == 0x0C) {
		const uint8_t *colours = data.data() + data.size() - PaletteSize + 1;
		std::array<SDL_Color, 256> palette;
		for (size_t i = 0; i < palette.size(); ++i)
			palette[i] = { colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], SDL_ALPHA_OPAQUE };
		image.palette = palette;
		data = data.first(data.size() - PaletteSize);
	}
	const uint64_t total = uint64_t { stride } * static_cast<uint64_t>(image.height);
	// Refuses a short file before allocating: 640 x 480 bytes of rows need at least 4877 bytes of
	// data.
	if (total > MaxRunLength * data.size())
		return std::unexpected("the picture data ends early");

	// Runs may cross the end of a row: the rows are one stream of `stride` bytes each.
	std::vector<uint8_t> rows(total);
	uint64_t at = 0;
	size_t read = 0;
	while (at < total) {
		if (read >= data.size())
			return std::unexpected("the picture data ends early");
		uint8_t value = data[read++];
		uint64_t count = 1;
		// Two set top bits mark a count: 0xC5 0x11 is five pixels of 0x11, while 0x11 alone is
		// one. Colours from 0xC0 up therefore need a count even for a single pixel.
		if (value >= 0xC0) {
			if (read >= data.size())
				return std::unexpected("the picture data ends early");
			count = value & 0x3FU;
			value = data[read++];
		}
		// A last run that overshoots is cut, so the fill stays inside rows.
		count = std::min(count, total - at);
		std::memset(rows.data() + at, value, count);
		at += count;
	}
	image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
	for (int32_t row = 0; row < image.height; ++row)
		std::memcpy(image.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(image.width), rows.data() + static_cast<size_t>(row) * stride,
		    static_cast<size_t>(image.width));
	return image;
}

OwnedClxSpriteList LoadPcxSprites(std::string_view baseName, unsigned frameCount, std::optional<uint8_t> transparent, std::array<SDL_Color, 256> *palette,
    bool logMissing)
{
	const std::string path = fmt::format("{}.pcx", baseName);
	if (!OpenAssetFile(path).found()) {
		if (logMissing)
			LogError("Missing file: {}", path);
		return {};
	}
	size_t size = 0;
	std::expected<std::unique_ptr<uint8_t[]>, std::string> file = ReadWholeFile<uint8_t>(path, &size);
	if (!file)
		return {};
	std::expected<PcxImage, std::string> image = DecodePcx({ file->get(), size });
	if (!image || frameCount == 0 || static_cast<unsigned>(image->height) < frameCount)
		return {};
	SdlSurfaceUniquePtr surface = CreatePalettedSurface(image->width, image->height);
	// Copied row by row because the surface's pitch may be larger than the width.
	for (int32_t row = 0; row < image->height; ++row)
		std::memcpy(static_cast<uint8_t *>(surface->pixels) + static_cast<ptrdiff_t>(row) * surface->pitch,
		    image->pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(image->width), static_cast<size_t>(image->width));
	OwnedClxSpriteList list = EncodeSurfaceAsClx(Surface(surface.get()), frameCount, transparent);
	// The caller's palette keeps its contents when the picture has none.
	if (palette != nullptr && image->palette)
		*palette = *image->palette;
	// A string_view need not end in a zero byte, so c_str needs this copy.
	const std::string name(baseName);
	NotifySpriteDataLoaded(name.c_str(), list.data(), list.list().dataSize(), 0);
	return list;
}

} // namespace morvellian
