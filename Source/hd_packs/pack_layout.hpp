#pragma once
// An HD pack's layout as the game reads it, shared with the launcher's installer so that both accept the
// same packs (header only, no dependencies): the index files the game reads at the pack's root, how a file
// an index names is found in the pack, the PNG and WebP headers the image sizes are read from, and the
// bounds on the images the host decodes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace morvellian::hd_pack {

/// The HD tile sets the game draws, one per level type in level-type order, by the name their description
/// file carries ("tiles-<name>.txt").
inline constexpr std::array<std::string_view, 7> TileSetNames { "town", "cathedral", "catacombs", "caves", "hell", "nest", "crypt" };

/// The index files the game reads at the pack's root: the sprites, items and objects, the interface's
/// sheets and the descriptions of the tile sets.
inline constexpr std::array<std::string_view, 11> GameIndexFiles { "sprites.txt", "items.txt", "objects.txt", "ui.txt", "tiles-town.txt",
	"tiles-cathedral.txt", "tiles-catacombs.txt", "tiles-caves.txt", "tiles-hell.txt", "tiles-nest.txt", "tiles-crypt.txt" };

namespace detail {

/// Every tile set's description file is among the index files.
[[nodiscard]] constexpr bool ListsEveryTileSet()
{
	for (const std::string_view name : TileSetNames) {
		bool listed = false;
		for (const std::string_view file : GameIndexFiles)
			listed = listed || (file.size() == name.size() + 10 && file.starts_with("tiles-") && file.substr(6, name.size()) == name && file.ends_with(".txt"));
		if (!listed)
			return false;
	}
	return true;
}
static_assert(ListsEveryTileSet());

} // namespace detail

[[nodiscard]] constexpr bool IsGameIndexFile(std::string_view name)
{
	for (const std::string_view file : GameIndexFiles) {
		if (file == name)
			return true;
	}
	return false;
}

/// A file an index names lies below the pack's folder; a name that begins with "hd/" or "hd\" names that
/// folder itself first.
[[nodiscard]] constexpr bool BeginsWithPackFolder(std::string_view path)
{
	return path.size() >= 3 && path[0] == 'h' && path[1] == 'd' && (path[2] == '/' || path[2] == '\\');
}

/// The name relative to the pack's folder.
[[nodiscard]] constexpr std::string_view PackRelativePath(std::string_view path)
{
	return BeginsWithPackFolder(path) ? path.substr(3) : path;
}

/// Every image header `ImageSize` reads lies within a file's first bytes up to this many.
inline constexpr std::size_t ImageHeaderBytes = 30;

namespace detail {

[[nodiscard]] constexpr uint32_t LittleEndian(std::span<const uint8_t> bytes, std::size_t at, int count)
{
	uint32_t value = 0;
	for (int i = count - 1; i >= 0; --i)
		value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
	return value;
}

[[nodiscard]] constexpr bool Holds(std::span<const uint8_t> bytes, std::size_t at, std::string_view text)
{
	if (bytes.size() < at + text.size())
		return false;
	for (std::size_t i = 0; i < text.size(); ++i) {
		if (bytes[at + i] != static_cast<uint8_t>(text[i]))
			return false;
	}
	return true;
}

[[nodiscard]] constexpr std::optional<std::pair<uint32_t, uint32_t>> Sized(uint32_t width, uint32_t height)
{
	if (width == 0 || height == 0)
		return std::nullopt;
	return std::pair { width, height };
}

/// A PNG: the signature and the IHDR chunk's width and height.
[[nodiscard]] constexpr std::optional<std::pair<uint32_t, uint32_t>> PngSize(std::span<const uint8_t> head)
{
	if (head.size() < 24 || !Holds(head, 12, "IHDR"))
		return std::nullopt;
	const auto big = [&](std::size_t at) {
		return static_cast<uint32_t>(head[at]) << 24 | static_cast<uint32_t>(head[at + 1]) << 16 | static_cast<uint32_t>(head[at + 2]) << 8 | head[at + 3];
	};
	return Sized(big(16), big(20));
}

/// A WebP: as long as its RIFF header says (a shorter file was cut off), its first chunk an image chunk
/// inside the RIFF with a well-formed start: "VP8X" (the canvas size), "VP8L" or "VP8 ".
[[nodiscard]] constexpr std::optional<std::pair<uint32_t, uint32_t>> WebpSize(std::span<const uint8_t> head, uint64_t fileSize)
{
	constexpr std::size_t Payload = 20;
	if (head.size() < Payload || !Holds(head, 8, "WEBP"))
		return std::nullopt;
	const uint64_t riffEnd = uint64_t { LittleEndian(head, 4, 4) } + 8;
	const uint64_t chunkEnd = Payload + uint64_t { LittleEndian(head, 16, 4) };
	if (riffEnd > fileSize || chunkEnd > riffEnd)
		return std::nullopt;
	const uint64_t chunkSize = chunkEnd - Payload;
	if (Holds(head, 12, "VP8X")) {
		if (chunkSize < 10 || head.size() < Payload + 10)
			return std::nullopt;
		return Sized(LittleEndian(head, 24, 3) + 1, LittleEndian(head, 27, 3) + 1);
	}
	if (Holds(head, 12, "VP8L")) {
		if (chunkSize < 5 || head.size() < Payload + 5 || head[Payload] != 0x2F)
			return std::nullopt;
		const uint32_t bits = LittleEndian(head, Payload + 1, 4);
		if ((bits >> 29) != 0)
			return std::nullopt;
		return Sized((bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1);
	}
	if (Holds(head, 12, "VP8 ")) {
		if (chunkSize < 10 || head.size() < Payload + 10 || (head[Payload] & 1) != 0 || head[Payload + 3] != 0x9D || head[Payload + 4] != 0x01
		    || head[Payload + 5] != 0x2A)
			return std::nullopt;
		return Sized(LittleEndian(head, Payload + 6, 2) & 0x3FFF, LittleEndian(head, Payload + 8, 2) & 0x3FFF);
	}
	return std::nullopt;
}

} // namespace detail

/// A WebP file shorter than its RIFF header says: it was cut off.
[[nodiscard]] constexpr bool IsCutOffWebp(std::span<const uint8_t> head, uint64_t fileSize)
{
	return detail::Holds(head, 0, "RIFF") && detail::Holds(head, 8, "WEBP") && uint64_t { detail::LittleEndian(head, 4, 4) } + 8 > fileSize;
}

/// The width and height an image file declares, from its first bytes (at most `ImageHeaderBytes` are looked
/// at) and the file's whole size: a PNG, or a whole WebP; none for any other file (it is no image the game
/// draws).
[[nodiscard]] constexpr std::optional<std::pair<uint32_t, uint32_t>> ImageSize(std::span<const uint8_t> head, uint64_t fileSize)
{
	head = head.first(std::min(head.size(), ImageHeaderBytes));
	if (detail::Holds(head, 0, "\x89PNG\r\n\x1A\n"))
		return detail::PngSize(head);
	if (detail::Holds(head, 0, "RIFF"))
		return detail::WebpSize(head, fileSize);
	return std::nullopt;
}

/// The file begins as a PNG or a WebP does.
[[nodiscard]] constexpr bool HasImageSignature(std::span<const uint8_t> head)
{
	return detail::Holds(head, 0, "\x89PNG\r\n\x1A\n") || (detail::Holds(head, 0, "RIFF") && detail::Holds(head, 8, "WEBP"));
}

/// Why the host refuses an image file before it decodes it, from its first bytes and its whole size: a WebP
/// cut off, or no PNG or WebP header it reads; none when it goes on to decode the file.
[[nodiscard]] constexpr std::optional<std::string_view> ImageHeaderRefusal(std::span<const uint8_t> head, uint64_t fileSize)
{
	if (ImageSize(head, fileSize))
		return std::nullopt;
	return IsCutOffWebp(head, fileSize) ? "invalid WebP: the file ends before its image does" : "not an image the host can decode";
}

/// The largest image the host decodes from a pack: at most 8192 pixels wide and high.
inline constexpr uint32_t MaxImageSide = 8192;
/// What the images decoded at once may hold together: 1 GiB of 8-bit RGBA.
inline constexpr uint64_t MaxImagesPixels = uint64_t { 1 } << 28;

[[nodiscard]] constexpr bool IsImageSizeAllowed(uint32_t width, uint32_t height)
{
	return width > 0 && height > 0 && width <= MaxImageSide && height <= MaxImageSide;
}

} // namespace morvellian::hd_pack
