#pragma once
// Writing CLX: runs of any length, the encoding of a stretch of opaque pixels, and the encoder that turns
// the rows of a surface region into a sprite list, so that pictures composed at run time (panel buttons,
// the character panel's background) draw through the ordinary sprite blitters.
//
// An opaque stretch is written as fill runs where three or more equal pixels stand together (and for a
// last run of two or more), with literal runs for the rest. Fill runs hold at most 63 pixels, literal
// runs 65 and transparent runs 127; longer counts are split into full runs from the start and one
// shorter run.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/surface.hpp"
#include "render/clx_sprite.hpp"

namespace morvellian {

void AppendClxTransparentRun(unsigned count, std::vector<uint8_t> &out);
void AppendClxFillRun(uint8_t colour, unsigned count, std::vector<uint8_t> &out);
void AppendClxPixelRun(const uint8_t *pixels, unsigned count, std::vector<uint8_t> &out);

/// Writes a stretch of opaque pixels as fill and literal runs.
void AppendClxOpaquePixels(std::span<const uint8_t> pixels, std::vector<uint8_t> &out);

/// Cuts the region into `frameCount` frames of (region height / frameCount) rows each, top frame first,
/// every frame as wide as the region, and encodes them as one sprite list. Pixels of `transparent` are
/// left out; without it every pixel is opaque. Reports the list to the host render hooks.
OwnedClxSpriteList EncodeSurfaceAsClx(const Surface &region, unsigned frameCount, std::optional<uint8_t> transparent);

/// Stores a 32-bit little-endian value at `at` of the buffer.
inline void PutClxU32(std::vector<uint8_t> &out, size_t at, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void PutClxU16(std::vector<uint8_t> &out, size_t at, uint16_t value)
{
	out[at] = static_cast<uint8_t>(value);
	out[at + 1] = static_cast<uint8_t>(value >> 8);
}

/// Copies the bytes into a buffer of exactly their size.
std::unique_ptr<uint8_t[]> CopyClxBytes(const std::vector<uint8_t> &bytes);

} // namespace morvellian
