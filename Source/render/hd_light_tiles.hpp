#pragma once
// The HD light mode of tile drawing: while it is on for a frame's view, tiles are drawn by
// `RenderTileHdLight`, which leaves, beside every pixel it writes, a tag byte (what kind of draw wrote the
// pixel) and a light byte (the light level of the pixel's tile column) in two side buffers shaped like the
// back buffer; the frame's light is applied from them afterwards.
//
// The side buffers are the two planes that the back buffer's registration with the HD capture allocates
// (engine/hd_capture.hpp): the tag plane and the second plane, which holds the light levels.
// `BeginHdLightView` switches the mode on for one view drawing when it is asked for and the planes exist;
// `EndHdLightView` switches it off. The per-draw values (tags, tile left, column lights) are set before
// each draw: by `SetHdTileTags` when the world drawing queues it, and again by the tile draw queue's flush.
#include <array>
#include <cstddef>
#include <cstdint>

#include "utils/rectangle.hpp"
#include "render/tile_format.hpp"
#include "render/tile_light_context.hpp"
#include "engine/surface.hpp"

namespace morvellian {

struct HdLightSideBuffers {
	/// One tag byte per back-buffer byte, same pitch.
	uint8_t *tags = nullptr;
	/// One light byte per back-buffer byte, same pitch.
	uint8_t *lights = nullptr;
	/// The back buffer's first pixel.
	const uint8_t *frameBase = nullptr;
	uint16_t pitch = 0;
	/// ceil(2^40 / pitch): the row of an offset is (offset x reciprocal) >> 40.
	uint64_t pitchReciprocal = 0;
	/// Bytes of each buffer; writes that would fall outside are left out.
	size_t size = 0;
};
extern HdLightSideBuffers HdSideBuffers;

/// Side buffers of `size` bytes each over the frame whose first pixel and pitch are given.
[[nodiscard]] HdLightSideBuffers MakeHdLightSideBuffers(const uint8_t *frameBase, uint16_t pitch, uint8_t *tags,
    uint8_t *lights, size_t size);

/// 1 while the view of a frame is being drawn in the HD light mode, else 0.
extern uint8_t HdLightMode;

/// Per-draw values: the tags of opaque and blended pixels, the back-buffer column of the tile's column 0,
/// and the light level of each of the tile's 32 columns.
extern uint8_t HdOpaqueTag;
extern uint8_t HdBlendTag;
extern int16_t HdTileLeft;
extern std::array<uint8_t, 32> HdColumnLights;

/// Switches the mode on for one view drawing when `requested` and the back buffer's planes exist, and
/// then clears the first `viewRows` rows of the tag buffer (at most all); the light buffer keeps its bytes.
/// Returns whether the mode is on.
bool BeginHdLightView(bool requested, int viewRows);
void EndHdLightView();

/// `HdColumnLights` for level a and gradient mode m: m = 0 every column a; m = 1 column c = a - (31 - c) / 2
/// (a - 15 at the left up to a); m = 2 column c = a - c / 2 (a at the left down to a - 15); 8-bit
/// arithmetic.
void BuildHdColumnLights(uint8_t level, uint8_t mode);

/// Sets the per-draw values before the world drawing queues a draw: opaque tag = kind class x 32 + piece
/// bits mod 32, blend tag = piece bits mod 32 + 192 for kind classes 2 and 3 and the opaque tag otherwise,
/// the column lights and the tile left.
void SetHdTileTags(uint8_t kindClass, uint8_t pieceBits, uint8_t level, int16_t tileLeft, uint8_t mode);

/// Draws one tile and mirrors every pixel it writes into the side buffers. The target's pixels must lie
/// in the back buffer the buffers mirror. Only the context's `fullyLit` and `fullyDark` are read: a draw
/// with the fully-dark table writes colour 0 (blends mix 0 with the destination) and tag 0 and keeps the
/// light bytes; one with the fully-lit table copies its bytes; any other table translates them.
void RenderTileHdLight(const Surface &target, const TileLightContext &light, Point position, TileKind kind,
    const uint8_t *block, int height, TileMask mask, const uint8_t *lightTable);

} // namespace morvellian
