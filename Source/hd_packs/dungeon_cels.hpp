#pragma once
// Re-encoding of a level's dungeon frames (the level's .cel data) for the tile renderer.
//
// The level piece loader lists the frames its pieces use (`DungeonFrameInfo`, sorted by frame number);
// `ReencodeDungeonCels` replaces the level's frame data by a new container holding only those frames, in
// list order: frame k of the output is element k of the list. Triangles and trapezoids lose the padding
// bytes of their rows; a see-through floor frame (a `TransparentSquare` at micro index 0 or 1 of a piece
// that is neither solid nor missile-blocking) is split into its floor triangle (512 bytes) followed by 16
// run-coded rows of the foliage above it; other frames are copied unchanged.
//
// Container (little-endian): u32 frame count n, n + 1 u32 offsets from the buffer's start (the last is the
// total size), the frames. The input comes from the game's files: a frame number the input does not hold,
// or offsets outside the input, give an empty input frame, and a short frame reads as zero bytes past its
// end, so the output always has the size `MeasureReencodedCels` gives.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "hd_packs/tile_renderer_services.hpp"
#include "render/tile_format.hpp"

namespace morvellian {

struct DungeonFrameInfo {
	uint16_t frame;     ///< 1-based frame number in the input
	uint8_t microIndex; ///< where the first piece using it shows it: 0, 1 the floor, higher the upright part
	uint8_t tileType;   ///< a `TileType`; 6 and 7 give empty frames
	uint8_t pieceFlags; ///< piece flags of that piece (1 solid, 4 blocks missiles)
};

/// The bytes of frame `frame` (1-based) of a frame container; empty when the container does not hold it
/// (frame 0, past the count, or offsets outside the data).
[[nodiscard]] std::span<const uint8_t> DungeonFrameBytes(const uint8_t *data, size_t size, uint16_t frame);

/// The exact byte size of the output for the input and the frame list.
[[nodiscard]] size_t MeasureReencodedCels(const uint8_t *input, size_t inputSize, std::span<const DungeonFrameInfo> frames);

/// Builds the output, frees the input and leaves the output (and its size) in their place.
void ReencodeDungeonCels(std::unique_ptr<uint8_t[]> &data, size_t &size, std::span<const DungeonFrameInfo> frames);

/// True for a frame that the re-encoding splits into floor triangle and foliage.
[[nodiscard]] constexpr bool IsFloorFoliageFrame(const DungeonFrameInfo &frame)
{
	return frame.tileType == static_cast<uint8_t>(TileType::TransparentSquare) && (frame.pieceFlags & 0x05) == 0
	    && frame.microIndex <= 1;
}

} // namespace morvellian
