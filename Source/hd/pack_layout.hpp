#pragma once
// An HD pack's layout as the game reads it, shared with the launcher's installer so that both accept the
// same packs (header only, no dependencies): the index files the game reads at the pack's root, how a file
// an index names is found in the pack, the PNG header the image sizes are read from, and the bounds on the
// images the host decodes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace morvellian::hd_pack {

/// The HD tile sets the game draws, by the name their description file carries ("tiles-<name>.txt").
inline constexpr std::array<std::string_view, 2> TileSetNames { "town", "cathedral" };

/// The index files the game reads at the pack's root: the sprites, items and objects, the interface's
/// sheets and the descriptions of the tile sets.
inline constexpr std::array<std::string_view, 6> GameIndexFiles { "sprites.txt", "items.txt", "objects.txt", "ui.txt", "tiles-town.txt",
	"tiles-cathedral.txt" };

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

/// The bytes of a PNG file that `PngImageSize` reads: the signature and the IHDR chunk's width and height.
inline constexpr std::size_t PngHeaderBytes = 24;

/// The width and height a PNG file's header declares; none when the bytes are no PNG header.
[[nodiscard]] constexpr std::optional<std::pair<uint32_t, uint32_t>> PngImageSize(std::span<const uint8_t> head)
{
	constexpr uint8_t Signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
	if (head.size() < PngHeaderBytes)
		return std::nullopt;
	for (std::size_t i = 0; i < sizeof(Signature); ++i) {
		if (head[i] != Signature[i])
			return std::nullopt;
	}
	if (head[12] != 'I' || head[13] != 'H' || head[14] != 'D' || head[15] != 'R')
		return std::nullopt;
	const auto big = [&](std::size_t at) {
		return static_cast<uint32_t>(head[at]) << 24 | static_cast<uint32_t>(head[at + 1]) << 16 | static_cast<uint32_t>(head[at + 2]) << 8 | head[at + 3];
	};
	return std::pair { big(16), big(20) };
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
