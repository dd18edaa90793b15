#pragma once
// The classic sprite atlas page the 3D host draws entity sprites from: one 2048 x 2048 RGBA page in core
// memory, filled in horizontal strips with every classic frame the frame shows, each decoded once per
// (pixel data, palette translation) pair with a transparent one-pixel border. The page is wiped when the
// system palette changes or a frame no longer fits; every change grows the dirty rectangle and the
// revision, which the frame record hands to the host.
#include <cstdint>
#include <vector>

namespace morvellian {

inline constexpr int32_t SpriteAtlasSide = 2048;

/// A cell of the page: the sprite and its border.
struct AtlasRect {
	int32_t x = 0, y = 0, w = 0, h = 0;
	bool operator==(const AtlasRect &) const = default;
};

/// The page's changes since they were last taken: the revision and the union of the changed cells.
struct SpriteAtlasChanges {
	uint32_t revision = 0;
	int32_t x = 0, y = 0, width = 0, height = 0;
};

/// The page, allocated (zero-filled) on first use; its revision counts every change.
const std::vector<uint8_t> &SpriteAtlasPixels();
/// Allocates the page on its first call (the whole page dirty); while a game runs, also wipes it when the
/// system palette has changed since the last look.
void PrepareSpriteAtlas(bool running);
/// Places a classic frame (its first byte and the length of its run commands) drawn through `translation`
/// (256 bytes, or null), decoding it on first use; false when it cannot be placed.
bool PlaceSpriteInAtlas(const uint8_t *frame, uint32_t pixelDataSize, const uint8_t *translation, AtlasRect &cell);
/// Writes the frame's opaque pixels into the cell as system palette colours.
void DecodeSpriteIntoAtlas(const uint8_t *frame, uint32_t pixelDataSize, const uint8_t *translation, const AtlasRect &cell);
/// Empties the page and its map; the whole page becomes dirty.
void ResetSpriteAtlas();
/// The changes since the last call; the rectangle starts empty again, the revision stays.
SpriteAtlasChanges TakeSpriteAtlasChanges();

} // namespace morvellian
