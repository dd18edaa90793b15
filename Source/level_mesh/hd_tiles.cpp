/*
 * Collects one world frame's HD tile quads in the shared `Frame`, next to the order buffer and the
 * tint capture that relate them to the 8-bit pixels. `BeginHdTileFrame` empties that state and
 * picks the set; the add functions look up a piece's image range and pass it to
 * `AppendHdTileQuads`. Captures stamp the classic drawing with the number of quads listed so far.
 * Set descriptions stay in the `HdTileSets` table and are loaded on demand. The state has no lock,
 * so calls must not overlap between threads.
 */
#include "level_mesh/hd_tiles.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/assets.hpp"
#include "levels/level_grids.hpp"
#include "level_mesh/hd_pack.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

struct HdTileFrame {
	bool active = false;
	// Points into the set table, which lives as long as the process; while it is null no quads can
	// be added.
	const TilePageDescription *description = nullptr;
	uint8_t setIndex = NoHdTileSet;
	HdTileViewport viewport;
	std::vector<HdTileQuad> quads;
	/// The 8-bit surface of the frame being drawn, for the captures.
	SDL_Surface *surface = nullptr;
	HdTileOrderBuffer order;
	ViewTintCapture tint;
};

HdTileFrame Frame;

const uint8_t *SurfacePixels()
{
	return Frame.surface != nullptr ? static_cast<const uint8_t *>(Frame.surface->pixels) : nullptr;
}

int SurfacePitch()
{
	return Frame.surface != nullptr ? Frame.surface->pitch : 0;
}

OrderRect ViewportRect()
{
	return { Frame.viewport.x, Frame.viewport.y, Frame.viewport.width, Frame.viewport.height };
}

} // namespace

HdTileSetStatus GetHdTileSetStatus(int set)
{
	return set >= 0 && set < HdTileSetCount ? HdTileSets()[set].status : HdTileSetStatus::Failed;
}

void ApplyHdTileDescription(int set, std::string_view text, std::string_view source)
{
	// The slot is used unchecked, so callers must pass 0..6.
	HdTileSet &tiles = HdTileSets()[set];
	const std::string name = HdTileDescriptionName(set);
	auto parsed = ParseTilePageDescription(text, name);
	if (!parsed) {
		LogError("HD tiles: {} ({}); the {} tiles stay classic", parsed.error(), source, tiles.name);
		tiles.status = HdTileSetStatus::Failed;
		return;
	}
	tiles.description = std::move(*parsed);
	tiles.status = HdTileSetStatus::Loaded;
	LogInfo("HD tiles: {} images on {} pages from {} ({})", tiles.description.images.size(), tiles.description.pages.size(), name, source);
}

bool LoadHdTileSet(int set)
{
	if (set < 0 || set >= HdTileSetCount)
		return false;
	HdTileSet &tiles = HdTileSets()[set];
	const std::string name = HdTileDescriptionName(set);
	if (tiles.status == HdTileSetStatus::Untried) {
		const std::string assetName = "hd\\" + name;
		// A description read from the assets ends the search even when it does not parse; the pack
		// is asked if the asset is missing or unreadable. `Failed` then lasts until
		// `ResetHdTileSets`, so a bad file is not parsed again for each frame.
		if (OpenAssetFile(assetName).found()) {
			if (auto data = ReadAssetData(assetName)) {
				ApplyHdTileDescription(set, std::string_view(reinterpret_cast<const char *>(data->data.get()), data->size), "assets");
				return tiles.status == HdTileSetStatus::Loaded;
			}
		}
		tiles.status = HdTileSetStatus::LookInPack;
	}
	if (tiles.status == HdTileSetStatus::LookInPack) {
		const std::string packPath = "hd/" + name;
		std::string text;
		bool failed = true;
		if (ReadHdPackFile(packPath.c_str(), text, failed, false) && !failed) {
			ApplyHdTileDescription(set, text, packPath);
		} else {
			LogInfo("HD tiles: {} is unavailable; the {} tiles stay classic", packPath, tiles.name);
			tiles.status = HdTileSetStatus::Failed;
		}
	}
	return tiles.status == HdTileSetStatus::Loaded;
}

void ResetHdTileSets()
{
	for (HdTileSet &tiles : HdTileSets()) {
		tiles.status = HdTileSetStatus::Untried;
		tiles.description = {};
	}
}

void ResetHdTileAtlas()
{
	Frame.tint.InvalidateTintCapture();
	Frame.quads.clear();
	Frame.description = nullptr;
	Frame.order.ResetOrderBuffer(Frame.order.width(), Frame.order.height());
}

void BeginHdTileFrame(SDL_Surface *surface, HdTileViewport view, bool embedded)
{
	Frame.tint.InvalidateTintCapture();
	Frame.quads.clear();
	// `SelectHdTileSet` sets the description on success and leaves it alone otherwise, so the last
	// frame's has to go first.
	Frame.description = nullptr;
	Frame.surface = surface;
	Frame.order.ResetOrderBuffer(surface != nullptr ? surface->w : 0, surface != nullptr ? surface->h : 0);
	Frame.viewport = view;
	(void)SelectHdTileSet(embedded);
}

bool SelectHdTileSet(bool load)
{
	Frame.active = false;
	// The slot is noted before the tests below, so `GetHdTileSetIndex` names the level's set even
	// when its tiles stay classic.
	Frame.setIndex = HdTileSetOfLevelType(CurrentLevelType);
	if (!load || Frame.setIndex == NoHdTileSet || !IsHd2DActive() || !LoadHdTileSet(Frame.setIndex))
		return false;
	Frame.description = &HdTileSets()[Frame.setIndex].description;
	Frame.active = true;
	return true;
}

bool IsHdTileSetUsable()
{
	const uint8_t set = HdTileSetOfLevelType(CurrentLevelType);
	// Asks without loading: a set that is still untried counts as usable.
	return set != NoHdTileSet && IsHd2DActive() && HdTileSets()[set].status != HdTileSetStatus::Failed;
}

bool AppendHdTileQuads(TileImageRange range, int screenX, int screenY, int light, bool transparent)
{
	const TilePageDescription *description = Frame.description;
	const uint32_t count = TileRangeCount(range);
	if (count == 0 || description == nullptr)
		return false;
	// A page can be drawn exactly while HD 2D drawing is on.
	if (!IsHd2DActive())
		return false;
	// The whole range is counted before images outside the view are skipped, so the test can
	// refuse slightly early. The limit also keeps the quad count within the 16 bits that
	// `BeginHdTileCapture` hands on.
	if (Frame.quads.size() + count > MaxHdTileQuads)
		return false;
	const uint32_t first = TileRangeFirst(range);
	// Testing `first` before subtracting keeps the unsigned difference from wrapping. With 100
	// images, first 98 and count 3, the 3 exceeds the 2 that are left and nothing is listed.
	if (first > description->images.size() || count > description->images.size() - first)
		return false;
	const auto scale = static_cast<float>(description->scale);
	const HdTileViewport &view = Frame.viewport;
	for (uint32_t i = first; i < first + count; ++i) {
		const TileImage &image = description->images[i];
		// Offsets and sizes are divided by the scale to give frame pixels: at scale 4, an offset
		// of 8 and a width of 256 put the quad 2 pixels to the right and make it 64 wide.
		const float x = static_cast<float>(view.x + screenX) + image.offsetX / scale;
		const float y = static_cast<float>(view.y + screenY) + image.offsetY / scale;
		const float width = image.width / scale;
		const float height = image.height / scale;
		// Edges that merely touch the view count as a miss. A range that lies wholly outside still
		// returns true, since it has HD images and none of them would be seen.
		if (static_cast<float>(view.x + view.width) <= x || static_cast<float>(view.y + view.height) <= y || static_cast<float>(view.x) >= x + width
		    || static_cast<float>(view.y) >= y + height)
			continue;
		Frame.quads.push_back({ i, x, y, width, height, light, static_cast<uint8_t>(transparent ? 1 : 0) });
	}
	return true;
}

bool AddHdFloorQuads(int tileX, int tileY, int piece, int screenX, int screenY, int light)
{
	if (Frame.description == nullptr)
		return false;
	return AppendHdTileQuads(LookupPieceImages(*Frame.description, tileX, tileY, piece, TileLayer::Floor), screenX, screenY, light, false);
}

bool AddHdCellQuads(int tileX, int tileY, int piece, int screenX, int screenY, int light, bool transparent)
{
	if (Frame.description == nullptr)
		return false;
	return AppendHdTileQuads(LookupPieceImages(*Frame.description, tileX, tileY, piece, TileLayer::Cell), screenX, screenY, light, transparent);
}

bool AddHdSpecialQuads(int tileX, int tileY, int special, int screenX, int screenY, int light, bool transparent)
{
	// An open capture carries the quad count from when it began, so it has to end before the
	// special's quads raise that count.
	EndHdTileCapture();
	if (Frame.description != nullptr
	    && AppendHdTileQuads(LookupSpecialImages(*Frame.description, tileX, tileY, special), screenX, screenY, light, transparent))
		return true;
	BeginHdTileCapture(screenX, screenY);
	return false;
}

void ZoomHdTileFrame(int zoomedWidth, int xOffset, int zoom, int sourceX, int sourceY)
{
	if (!Frame.active)
		return;
	const HdTileViewport view = Frame.viewport;
	Frame.order.ZoomOrderBuffer(zoomedWidth, view.x + xOffset, view.y + view.height, zoom);
	const float factor = static_cast<float>(zoom) * 0.25F;
	for (HdTileQuad &quad : Frame.quads) {
		// Quads are scaled about the view's origin, then moved by the source offset: with view x
		// 0, zoom 8 (factor 2) and `sourceX` -320, a quad at 400 goes to 480. This happens in
		// place, so a second call in the same frame would zoom again.
		quad.x = factor * (quad.x - static_cast<float>(view.x)) + static_cast<float>(sourceX + view.x);
		quad.y = factor * (quad.y - static_cast<float>(view.y)) + static_cast<float>(sourceY + view.y);
		quad.width *= factor;
		quad.height *= factor;
	}
	Frame.viewport = { view.x + xOffset, view.y, zoomedWidth, view.height };
	// Has to follow the viewport change, because `ViewportRect` reads the new one.
	Frame.order.TakeWorldSnapshot(SurfacePixels(), SurfacePitch(), ViewportRect());
}

void BeginHdTileCapture(int screenX, int screenY)
{
	if (!Frame.active || Frame.quads.empty())
		return;
	const HdTileViewport &view = Frame.viewport;
	// The region reaches 96 pixels left, 160 right, 256 up and 48 down from the position, cut to
	// the view. With the view at 0, 0 and large enough, position 10, 100 gives x 0 to 170 and y 0
	// to 148.
	const int x0 = std::max(view.x + screenX - 96, view.x);
	const int x1 = std::min(view.x + screenX + 160, view.x + view.width);
	const int y0 = std::max(view.y + screenY - 256, view.y);
	const int y1 = std::min(view.y + screenY + 48, view.y + view.height);
	if (x1 <= x0 || y1 <= y0)
		return;
	Frame.order.BeginOrderCapture(SurfacePixels(), SurfacePitch(), { x0, y0, x1 - x0, y1 - y0 }, static_cast<uint16_t>(Frame.quads.size()));
}

void EndHdTileCapture()
{
	Frame.order.EndOrderCapture(SurfacePixels(), SurfacePitch());
}

void EndHdWorldPass()
{
	if (!Frame.active)
		return;
	EndHdTileCapture();
	Frame.order.TakeWorldSnapshot(SurfacePixels(), SurfacePitch(), ViewportRect());
}

void MarkHdOverlayPixels(const uint8_t *pixels, int pitch, int width, int height)
{
	if (Frame.quads.empty())
		return;
	if (pixels != nullptr && width == Frame.order.width() && height == Frame.order.height() && Frame.order.MarkOverlayPixels(pixels, pitch))
		return;
	// With no pixels, another size or a refused marking the draw order is not known, so the quads
	// are dropped and the classic pixels underneath stand.
	ResetHdTileAtlas();
}

void CaptureViewBeforeTint(const Surface &out, int limitHeight)
{
	if (out.surface == nullptr || out.surface != Frame.surface) {
		// Dropping the old capture keeps an earlier frame's pixels from being paired with a later
		// tint.
		Frame.tint.InvalidateTintCapture();
		return;
	}
	const HdTileViewport &view = Frame.viewport;
	Frame.tint.CaptureBefore(static_cast<const uint8_t *>(out.surface->pixels), out.surface->pitch, out.surface->w, out.surface->h,
	    { view.x, view.y, view.width, std::min(view.height, limitHeight) });
}

void CaptureViewAfterTint(const Surface &out)
{
	if (out.surface != nullptr && out.surface == Frame.surface)
		Frame.tint.CaptureAfter(static_cast<const uint8_t *>(out.surface->pixels), out.surface->pitch);
}

std::span<const HdTileQuad> GetHdTileQuads()
{
	return Frame.quads;
}

const TilePageDescription *GetActiveTileDescription()
{
	return Frame.quads.empty() ? nullptr : Frame.description;
}

uint8_t GetHdTileSetIndex()
{
	return Frame.setIndex;
}

HdTileViewport GetHdTileViewport()
{
	return Frame.viewport;
}

bool IsHdTileFrameActive()
{
	return Frame.active;
}

const HdTileOrderBuffer &GetHdTileOrderBuffer()
{
	return Frame.order;
}

ViewTintCapture &GetViewTintCapture()
{
	return Frame.tint;
}

} // namespace morvellian
