#pragma once
// The HD 2D frame record the host reads with `HostGetHdFrame`. In the render mode "HD 2D" the core keeps
// drawing its 8-bit frame while the HD tiles, the HD sprite overlay and the HD interface note what HD art
// stands where. At each hand-off `PrepareHdFrame` closes their frame; `BuildHdFrame` packs it into one
// fixed record: the draw layers (tiles, then sprites, then interface), the table of the HD images they
// use with their file paths, the three per-pixel maps, the shown palette and the colour translation
// tables. Image paths live in a store that is never freed, so the host may keep them for the process.
//
// What the modules hand over comes from `HdFrameSources`; at the embedded start-up the HD tiles install
// theirs (host_interface/hd_tile_services.hpp) with the HD sprite overlay's records, occlusion mask and
// visible flags (host_interface/hd_sprites.hpp) and the HD interface's layers.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_interface/host_api.hpp"
#include "level_mesh/hd_pack.hpp"

namespace morvellian {

/// A page image of the active HD tile set.
struct HdTilePageSource {
	std::string file;
	int32_t width = 0, height = 0;
};
/// A tile image: its page and its rectangle on the page.
struct HdTileImageSource {
	int32_t page = 0;
	float rect[4] {};
};
/// The active HD tile set: its scale, its set index and its images and pages.
struct HdTileSetSource {
	float scale = 0;
	int32_t setIndex = 0;
	std::vector<HdTileImageSource> images;
	std::vector<HdTilePageSource> pages;
};
/// One HD tile image placed for the frame.
struct HdTileQuadSource {
	int32_t image = 0;
	float rect[4] {};
	int32_t light = 0;
	bool transparent = false;
};
/// One HD sprite drawn over the frame.
struct HdSpriteDrawSource {
	int32_t clip = -1;
	int32_t frame = 0;
	float left = 0, top = 0, width = 0, height = 0;
	int32_t capture[4] {};
	int32_t light = 0;
	bool shadow = false;
	bool fullbright = false;
	int32_t outline = -1; ///< palette index of the outline; -1 for none
	float tint[4] { 1, 1, 1, 1 };
	float baseline = 0;
};
/// The sheet frame an interface layer shows.
struct HdUiSheetFrameSource {
	int32_t sheet = 0;
	std::string file;
	int32_t width = 0, height = 0;
	bool indexed = false;
	float rect[4] {};
};
/// One layer of the HD interface tracker.
struct HdUiLayerSource {
	bool usable = false;
	int32_t asset = -1;  ///< -1 for a fill
	uint32_t colour = 0; ///< a fill's R, G, B, A bytes
	const HdUiSheetFrameSource *frame = nullptr;
	int32_t translation = -1;
	float destination[4] {};
	int32_t visible[4] {};
	float opacity = 1;
};
/// A per-pixel map and its area.
struct HdMapSource {
	std::span<const uint16_t> pixels;
	int32_t width = 0, height = 0;
	int32_t area[4] {};
};
/// What the HD tiles, the HD sprite overlay and the HD interface hold for the frame.
struct HdFrameInputs {
	const HdTileSetSource *tileSet = nullptr; ///< null when no tile set is active
	std::span<const HdTileQuadSource> tileQuads;
	int32_t tileViewport[4] {};
	HdMapSource tileMap; ///< the area is taken as the whole map
	std::span<const HdSpriteDrawSource> sprites;
	std::span<const uint8_t> spriteVisible; ///< per sprite record; records past it count as visible
	HdMapSource spriteMap;
	float spriteScale = 0;
	bool uiActive = false;
	std::span<const HdUiLayerSource> uiLayers;
	HdMapSource uiMap;
	std::span<const uint8_t> translations; ///< n x 256 bytes
};
/// Where the HD frame comes from; a missing function means "nothing". `closeFrame` gets the finished
/// frame (world: the tiles and sprites close theirs too); `resetFrame` drops the frame of every module.
struct HdFrameSources {
	void (*closeFrame)(bool world, const uint8_t *pixels, int pitch, int width, int height) = nullptr;
	void (*resetFrame)() = nullptr;
	const HdFrameInputs *(*inputs)() = nullptr;
};
void SetHdFrameSources(const HdFrameSources &sources);

/// A copy of the draw with its destination rectangle moved by (dx, dy); its source and clip stay.
[[nodiscard]] HdLayerRecord OffsetHdImage(const HdLayerRecord &image, float dx, float dy);

/// Adds or updates an image record and returns its id (kind << 24 | index & 0xFFFFFF).
int32_t RegisterHdImage(uint8_t kind, int32_t index, std::string_view file, int32_t width, int32_t height, bool indexed);

/// Closes the HD frame at the hand-off to the host; world while a level runs with a live local player.
void PrepareHdFrame(bool world);
/// Drops the HD frame of every module and clears the frame-ready flag (a restored state, a new render mode).
void ResetHdFrameState();
/// Packs the prepared frame into the record; world when a level runs. The previous record becomes invalid.
const HdFrameRecord *BuildHdFrame(bool world);

} // namespace morvellian
