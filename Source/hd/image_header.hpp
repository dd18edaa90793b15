#pragma once
// The headers of the HD pack's image files, PNG and WebP: the size a file declares, read from its first
// bytes, so that a clip can be checked against its image without decoding it. A WebP file must be as long
// as its RIFF header says (a shorter one was cut off) and its first chunk must be one of the three image
// chunks ("VP8X" with the canvas size, "VP8L", "VP8 ") with a well-formed start.
#include <cstdint>
#include <optional>
#include <span>

namespace morvellian {

enum class HdImageFormat : uint8_t {
	Png,
	Webp,
};

struct HdImageHeader {
	HdImageFormat format;
	int32_t width;
	int32_t height;
};

/// Every header this reads lies within the file's first bytes up to this many.
constexpr size_t HdImageHeaderBytes = 30;

/// The header of an image file from its first bytes (at most `HdImageHeaderBytes` are looked at) and the
/// file's whole size; none for a file that is neither a PNG nor a whole WebP.
[[nodiscard]] std::optional<HdImageHeader> ReadHdImageHeader(std::span<const uint8_t> head, uint64_t fileSize);

} // namespace morvellian
