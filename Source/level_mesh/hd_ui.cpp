/*
 * Follows the classic interface drawing through render hooks and records which HD sheet frames
 * stand for what was drawn. Loading a sprite list maps frame addresses to an asset id and a frame
 * number; drawing such a frame makes a layer with a destination and a coverage mask. Layers on
 * offscreen surfaces are held per surface and travel with blits, halving and conversion to sprites
 * until they reach the presented surface and enter the tracker. `HdUiFinishFrame` then updates
 * their visibility from the finished pixels. `InitHdUi` has to come first, and the shared state
 * has no lock.
 */
#include "level_mesh/hd_ui.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include <SDL.h>

#include "discovery/archive_discovery.hpp"
#include "engine/back_buffer.hpp"
#include "engine/host_render_hooks.hpp"
#include "level_mesh/engine_services.hpp"
#include "render/ui_canvas.hpp"
#include "level_mesh/hd_pack.hpp"
#include "utils/fnv1a.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

constexpr size_t MaxSurfaceLayers = 512;
constexpr size_t MaxTranslationTables = 64;
constexpr uint8_t FillAlpha = 220;

/// Identifies the bytes of one CLX frame: width, height, size and the first four pixel-data bytes.
struct SpriteSignature {
	uint16_t width = 0;
	uint16_t height = 0;
	uint32_t size = 0;
	uint32_t firstBytes = 0;
	bool operator==(const SpriteSignature &) const = default;
};

struct SpriteIdentity {
	SpriteSignature signature;
	int32_t asset = -1; ///< -1: a sprite made from a surface, carrying `layers`
	int32_t frame = 0;
	std::vector<hd_ui::Layer> layers;
};

/// Hashes a 64-bit key with FNV-1a over its 8 bytes, low byte first.
struct KeyHash {
	size_t operator()(uint64_t key) const
	{
		char bytes[8];
		for (int i = 0; i < 8; ++i)
			bytes[i] = static_cast<char>(key >> (8 * i));
		return static_cast<size_t>(Fnv1a64(std::string_view(bytes, sizeof(bytes))));
	}
};

struct HdUiState {
	bool active = false;
	// Both flags are false until `LoadHdUi` runs; it sets one of the two, and either one keeps it
	// from reading the file again.
	bool loaded = false;
	bool failed = false;
	SheetDescription description;
	// Keyed by the address of a frame's first byte. The map is ordered, so the entries of one
	// freed memory block lie next to each other.
	std::map<uint64_t, SpriteIdentity> identities;
	/// The layers held by each offscreen surface, keyed by the surface's address.
	std::unordered_map<uint64_t, std::vector<hd_ui::Layer>, KeyHash> surfaceLayers;
	hd_ui::LayerTracker tracker;
	std::vector<std::array<uint8_t, 256>> translations;
	uint32_t translationRevision = 0;
	// Indexed by asset id. The pointers lead into `description.assets`; null stands for an asset
	// without an entry there.
	std::vector<const std::vector<SheetFrame> *> frameCache;
	std::unordered_map<int32_t, bool> textChecks;
};

HdUiState &State()
{
	static HdUiState state;
	return state;
}

// Two directions of one mapping: an id is the position of its key in `keys`. Nothing is removed,
// so ids stay valid for the process.
struct AssetKeys {
	std::vector<std::string> keys;
	std::unordered_map<std::string, int32_t> ids;
};

AssetKeys &Keys()
{
	static AssetKeys keys;
	return keys;
}

uint64_t AddressKey(const void *p)
{
	return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

uint16_t ReadU16(const uint8_t *p)
{
	return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t ReadU32(const uint8_t *p)
{
	return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

SpriteSignature SignatureOf(const uint8_t *frame, uint64_t size)
{
	// The fixed fields take bytes 0 to 5. A shorter frame gets the all-zero signature, whose empty
	// size makes `OnSpriteDrawn` stop before it records a layer.
	if (frame == nullptr || size <= 5)
		return {};
	SpriteSignature s;
	s.width = ReadU16(frame + 2);
	s.height = ReadU16(frame + 4);
	s.size = static_cast<uint32_t>(size);
	const uint64_t header = ReadU16(frame);
	for (uint64_t i = 0; i < 4 && header + i < size; ++i)
		s.firstBytes |= static_cast<uint32_t>(frame[header + i]) << (8 * i);
	return s;
}

// With a scaled canvas the interface counts as shown there, otherwise in the back buffer.
// `AddSurfaceLayer` relies on this to tell the presented surface from offscreen ones.
SDL_Surface *PresentedSurface()
{
	if (SDL_Surface *canvas = GetScaledUiSurface(); canvas != nullptr)
		return canvas;
	return const_cast<SDL_Surface *>(GetBackBufferForReading());
}

bool IsTrackedKey(std::string_view key)
{
	// Has to precede the prefix loop, where "ui_art/" would accept these keys.
	if (key.starts_with("ui_art/focus"))
		return false;
	for (const std::string_view prefix : { "ctrlpan/", "data/", "ui_art/", "fonts/", "items/duricons", "gendata/" }) {
		if (key.starts_with(prefix))
			return true;
	}
	return false;
}

/// Registers every frame of the sprite list at data (size bytes) under the key.
void RegisterList(const std::string &key, const uint8_t *data, uint64_t size)
{
	if (size < 8)
		return;
	const uint32_t count = ReadU32(data);
	// The list begins with a 32-bit count and count + 1 offsets, so 2 frames need 4 + 3 * 4 = 16
	// bytes. The 64-bit product cannot overflow, however large the count.
	if (uint64_t { count } * 4 + 8 > size)
		return;
	const int32_t asset = InternAssetKey(key);
	HdUiState &s = State();
	for (uint32_t i = 0; i < count; ++i) {
		const uint32_t begin = ReadU32(data + 4 + 4 * i);
		const uint32_t end = ReadU32(data + 8 + 4 * i);
		if (begin >= end || end > size)
			continue;
		s.identities[AddressKey(data + begin)] = { SignatureOf(data + begin, end - begin), asset, static_cast<int32_t>(i), {} };
	}
}

void OnSpritesLoaded(const char *path, const uint8_t *data, uint64_t size, uint16_t lists)
{
	if (path == nullptr || data == nullptr || size == 0)
		return;
	const std::string key = NormalizeAssetKey(path);
	if (!IsTrackedKey(key))
		return;
	if (lists == 0) {
		RegisterList(key, data, size);
		return;
	}
	if (uint64_t { lists } * 4 > size)
		return;
	for (uint16_t n = 0; n < lists; ++n) {
		const uint32_t begin = ReadU32(data + 4 * n);
		// A list ends where the next one starts, the last one at the end of the data. The list
		// number becomes part of the key, so list 2 is a separate asset whose key ends in "#2".
		const uint64_t end = n + 1 < lists ? ReadU32(data + 4 * (n + 1)) : size;
		if (begin >= end || end > size)
			continue;
		RegisterList(key + "#" + std::to_string(n), data + begin, end - begin);
	}
}

void OnSpriteMemoryFreed(const uint8_t *address, uint64_t length)
{
	HdUiState &s = State();
	if (s.identities.empty() || address == nullptr)
		return;
	const uint64_t lo = AddressKey(address);
	// Without this, a new sprite placed at a freed address would be found under the old name, with
	// just the signature to tell them apart.
	EraseEntriesInAddressRange(s.identities, lo, lo + length);
}

int32_t TranslationIndex(const uint8_t *table)
{
	if (table == nullptr)
		return -1;
	HdUiState &s = State();
	// Tables are compared by content, so equal tables at different addresses share one index. A
	// null table and a full list both give -1.
	for (size_t i = 0; i < s.translations.size(); ++i) {
		if (std::memcmp(s.translations[i].data(), table, 256) == 0)
			return static_cast<int32_t>(i);
	}
	if (s.translations.size() >= MaxTranslationTables)
		return -1;
	std::array<uint8_t, 256> copy;
	std::memcpy(copy.data(), table, 256);
	s.translations.push_back(copy);
	++s.translationRevision;
	return static_cast<int32_t>(s.translations.size() - 1);
}

Rectangle RegionOf(const Surface &surface)
{
	return { surface.region.x, surface.region.y, surface.region.w, surface.region.h };
}

Rectangle BoundsOf(SDL_Surface *surface)
{
	return { 0, 0, surface->w, surface->h };
}

void MoveLayer(hd_ui::Layer &layer, int32_t dx, int32_t dy)
{
	layer.destination.x += dx;
	layer.destination.y += dy;
	layer.coverage.x += dx;
	layer.coverage.y += dy;
}

void OnSpriteDrawn(const Surface &out, int32_t x, int32_t y, const uint8_t *frame, uint32_t frameSize, const uint8_t *translation, uint8_t blended)
{
	if (out.surface == nullptr || out.surface->pixels == nullptr)
		return;
	// Offscreen surfaces are still followed while HD graphics are off, so their layers exist when
	// the option is turned on.
	if (!IsHdGraphicsEnabled() && out.surface == PresentedSurface())
		return;
	HdUiState &s = State();
	const auto found = s.identities.find(AddressKey(frame));
	if (found == s.identities.end())
		return;
	const SpriteIdentity &identity = found->second;
	const SpriteSignature signature = SignatureOf(frame, frameSize);
	// The address may have been reused or its bytes rewritten since loading; on a mismatch no
	// layer is recorded.
	if (!(signature == identity.signature))
		return;
	// `y` names the sprite's bottom row: with a region offset of 0, y 100 and height 20 put the
	// top at 100 - 20 + 1 = 81.
	const Rectangle destination { x + out.region.x, y + out.region.y - signature.height + 1, signature.width, signature.height };
	const Rectangle visible = hd_ui::IntersectRect(hd_ui::IntersectRect(destination, RegionOf(out)), BoundsOf(out.surface));
	if (visible.width <= 0 || visible.height <= 0)
		return;
	const CoverageMask mask = hd_ui::DecodeClxCoverage(frame, frameSize, destination.x, destination.y, visible);
	if (identity.asset >= 0) {
		hd_ui::Layer layer;
		layer.asset = identity.asset;
		layer.frame = identity.frame;
		layer.destination = destination;
		layer.coverage = mask;
		layer.translation = TranslationIndex(translation);
		layer.opacity = blended != 0 ? 0.5F : 1.0F;
		AddSurfaceLayer(out.surface, std::move(layer), false);
		return;
	}
	const std::vector<hd_ui::Layer> carried = identity.layers;
	for (hd_ui::Layer layer : carried) {
		// Carried layers are stored relative to the sprite's top left corner, so they are moved to
		// the destination first, then cut to the visible part and to the pixels the sprite really
		// covers.
		MoveLayer(layer, destination.x, destination.y);
		layer.coverage = hd_ui::CutMask(layer.coverage, visible);
		hd_ui::AndMask(layer.coverage, mask);
		if (hd_ui::CountCovered(layer.coverage) == 0)
			continue;
		if (blended != 0)
			layer.opacity *= 0.5F;
		AddSurfaceLayer(out.surface, std::move(layer), true);
	}
}

void OnSurfaceBlit(const Surface &dst, const Surface &src, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t tx, int32_t ty, uint8_t skipZero)
{
	if (dst.surface == nullptr || src.surface == nullptr || dst.surface == src.surface || w <= 0 || h <= 0)
		return;
	const Rectangle from { sx + src.region.x, sy + src.region.y, w, h };
	const int32_t toX = tx + dst.region.x, toY = ty + dst.region.y;
	std::vector<hd_ui::Layer> layers = LayersInRect(src.surface, from, toX - from.x, toY - from.y);
	if (layers.empty())
		return;
	if (skipZero != 0) {
		// The mask lies in target coordinates but is filled from source pixels. Zero pixels stay
		// uncovered, because a blit that skips them leaves the target unchanged there; so do
		// positions outside the source surface, which must not be read.
		CoverageMask nonZero { toX, toY, w, h, std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h), 0) };
		const Rectangle readable = hd_ui::IntersectRect(from, BoundsOf(src.surface));
		const auto *pixels = static_cast<const uint8_t *>(src.surface->pixels);
		for (int32_t row = readable.y; row < readable.y + readable.height; ++row) {
			for (int32_t column = readable.x; column < readable.x + readable.width; ++column) {
				if (pixels[static_cast<ptrdiff_t>(row) * src.surface->pitch + column] != 0)
					nonZero.bytes[static_cast<size_t>(row - from.y) * static_cast<size_t>(w) + static_cast<size_t>(column - from.x)] = 1;
			}
		}
		for (hd_ui::Layer &layer : layers)
			hd_ui::AndMask(layer.coverage, nonZero);
	}
	for (hd_ui::Layer &layer : layers)
		AddSurfaceLayer(dst.surface, std::move(layer), true);
}

void OnSurfaceConvertedToSprites(const Surface &src, int32_t count, const uint8_t *data, uint64_t size)
{
	HdUiState &s = State();
	if (src.surface == nullptr || count <= 0 || size < 8 || data == nullptr || !s.surfaceLayers.contains(AddressKey(src.surface)))
		return;
	const uint32_t frames = ReadU32(data);
	if (uint64_t { frames } * 4 + 8 > size)
		return;
	// Frames are equal strips stacked from top to bottom: 4 frames from 80 rows take 20 each, and
	// frame 2 covers rows 40 to 59. Rows left over by the division belong to no frame.
	const int32_t strip = src.region.h / count;
	for (int32_t i = 0; i < count && static_cast<uint32_t>(i) < frames; ++i) {
		const Rectangle rect { src.region.x, src.region.y + i * strip, src.region.w, strip };
		// Shifting by the strip's corner makes the positions relative to the sprite, as
		// `OnSpriteDrawn` expects of carried layers.
		std::vector<hd_ui::Layer> layers = LayersInRect(src.surface, rect, -rect.x, -rect.y);
		if (layers.empty())
			continue;
		const uint32_t begin = ReadU32(data + 4 + 4 * static_cast<size_t>(i));
		const uint32_t end = ReadU32(data + 8 + 4 * static_cast<size_t>(i));
		if (begin >= end || end > size)
			continue;
		s.identities[AddressKey(data + begin)] = { SignatureOf(data + begin, end - begin), -1, 0, std::move(layers) };
	}
}

void OnSurfaceCreated(SDL_Surface *surface)
{
	// A new surface can get the address of a freed one and must not inherit its layers.
	EraseHdUiCacheEntry(AddressKey(surface));
}

int32_t HalfStart(int32_t origin, int32_t v)
{
	return origin + v / 2;
}

int32_t HalfLength(int32_t v, int32_t length)
{
	// The end is rounded up, so pixels that are half covered still count: start 3 and length 4
	// cover 3 to 6, which halve to 1 to 3, and (3 + 4 + 1) / 2 - 3 / 2 = 3.
	return (v + length + 1) / 2 - v / 2;
}

void OnSurfaceHalved(const Surface &src, const Surface &dst)
{
	HdUiState &s = State();
	if (src.surface == nullptr || dst.surface == nullptr || !s.surfaceLayers.contains(AddressKey(src.surface)))
		return;
	std::vector<hd_ui::Layer> layers = LayersInRect(src.surface, RegionOf(src), -src.region.x, -src.region.y);
	const int32_t ox = dst.region.x, oy = dst.region.y;
	for (hd_ui::Layer &layer : layers) {
		const Rectangle d = layer.destination;
		layer.destination = { HalfStart(ox, d.x), HalfStart(oy, d.y), HalfLength(d.x, d.width), HalfLength(d.y, d.height) };
		const CoverageMask &m = layer.coverage;
		CoverageMask half { HalfStart(ox, m.x), HalfStart(oy, m.y), HalfLength(m.x, m.width), HalfLength(m.y, m.height), {} };
		half.bytes.assign(static_cast<size_t>(std::max(half.width, 0)) * static_cast<size_t>(std::max(half.height, 0)), 0);
		for (int32_t row = 0; row < m.height; ++row) {
			for (int32_t column = 0; column < m.width; ++column) {
				if (m.bytes[static_cast<size_t>(row) * static_cast<size_t>(m.width) + static_cast<size_t>(column)] == 0)
					continue;
				// The same division as in `HalfStart` keeps the index inside the halved mask. A
				// halved pixel is covered as soon as one of the source pixels that fall on it was.
				const int32_t hx = ox + (m.x + column) / 2 - half.x, hy = oy + (m.y + row) / 2 - half.y;
				half.bytes[static_cast<size_t>(hy) * static_cast<size_t>(half.width) + static_cast<size_t>(hx)] = 1;
			}
		}
		layer.coverage = std::move(half);
		if (layer.coverage.empty())
			continue;
		hd_ui::AppendLayer(s.surfaceLayers[AddressKey(dst.surface)], std::move(layer), MaxSurfaceLayers);
	}
}

void OnRampRecoloured(const Surface &out, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t ramp)
{
	HdUiState &s = State();
	if (out.surface == nullptr || out.surface != PresentedSurface() || !s.loaded || !IsHdGraphicsEnabled())
		return;
	const Rectangle rect = hd_ui::IntersectRect(hd_ui::IntersectRect({ x + out.region.x, y + out.region.y, w, h }, RegionOf(out)), BoundsOf(out.surface));
	if (rect.width <= 0 || rect.height <= 0)
		return;
	const SDL_Palette *palette = out.surface->format != nullptr && out.surface->format->palette != nullptr ? out.surface->format->palette : GetPaletteObject();
	CoverageMask mask { rect.x, rect.y, rect.width, rect.height, std::vector<uint8_t>(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height), 0) };
	uint64_t r = 0, g = 0, b = 0, covered = 0;
	const auto *pixels = static_cast<const uint8_t *>(out.surface->pixels);
	for (int32_t row = 0; row < rect.height; ++row) {
		for (int32_t column = 0; column < rect.width; ++column) {
			const uint8_t index = pixels[static_cast<ptrdiff_t>(rect.y + row) * out.surface->pitch + rect.x + column];
			if (index < ramp || index > ramp + 15)
				continue;
			mask.bytes[static_cast<size_t>(row) * static_cast<size_t>(rect.width) + static_cast<size_t>(column)] = 1;
			++covered;
			if (palette != nullptr && index < palette->ncolors) {
				r += palette->colors[index].r;
				g += palette->colors[index].g;
				b += palette->colors[index].b;
			}
		}
	}
	if (covered == 0)
		return;
	hd_ui::Layer layer;
	layer.destination = rect;
	layer.coverage = std::move(mask);
	// Red lies in the low byte and alpha in the top one: averages of 200, 100 and 50 with alpha
	// 220 give 0xDC3264C8.
	layer.colour = static_cast<uint32_t>(r / covered) | static_cast<uint32_t>(g / covered) << 8 | static_cast<uint32_t>(b / covered) << 16 | uint32_t { FillAlpha } << 24;
	AddSurfaceLayer(out.surface, std::move(layer), false);
}

// The entries are matched to the fields of `HostRenderHooks` by position, so their order counts.
// `InitHdUi` publishes the object's address, which is why it needs static storage.
const HostRenderHooks HdUiRenderHookHandlers {
	OnSpritesLoaded,
	OnSpriteMemoryFreed,
	OnSpriteDrawn,
	OnSurfaceBlit,
	OnSurfaceConvertedToSprites,
	OnSurfaceCreated,
	OnSurfaceHalved,
	OnRampRecoloured,
};

} // namespace

void InitHdUi()
{
	HideHdGraphicsOption();
	HdUiState &s = State();
	if (s.active || !IsHdUiAvailable())
		return;
	s.active = true;
	// The hooks go in before ui.txt is read, since naming sprites and following offscreen surfaces
	// does not need the description. A sprite loaded before this point has no identity and gets no
	// layer.
	InstalledHostRenderHooks = &HdUiRenderHookHandlers;
	LoadHdUi();
}

void LoadHdUi()
{
	HdUiState &s = State();
	if (s.loaded || s.failed)
		return;
	std::string text;
	bool failed = true;
	if (!ReadHdPackFile("hd/ui.txt", text, failed, false) || failed) {
		s.failed = true;
		LogError("HD UI: hd/ui.txt could not be loaded; the UI stays classic");
		return;
	}
	s.description = ParseSheetDescription(text);
	for (const std::string &error : s.description.errors)
		LogError("hd/ui.txt: {}", error);
	s.loaded = true;
	// Cached pointers lead into the description that has just been replaced.
	s.frameCache.clear();
	LogInfo("HD UI: {} sheets, {} assets", s.description.sheets.size(), s.description.assets.size());
}

bool IsHdUiActive()
{
	return State().active && IsHdGraphicsEnabled();
}

void RefreshHdUi()
{
	HdUiState &s = State();
	if (s.active)
		s.tracker.ClearLayers();
}

void HdUiFinishFrame(const uint8_t *pixels, int pitch, int width, int height)
{
	if (!IsHdUiActive())
		return;
	LoadHdUi();
	// When there is a canvas the layers were recorded against it, so its pixels and size replace
	// the arguments.
	if (SDL_Surface *canvas = GetScaledUiSurface(); canvas != nullptr) {
		pixels = static_cast<const uint8_t *>(canvas->pixels);
		pitch = canvas->pitch;
		width = canvas->w;
		height = canvas->h;
	}
	HdUiState &s = State();
	if (width != s.tracker.width() || height != s.tracker.height())
		s.tracker.Resize(width, height);
	// The callback tells whether the pack can supply a layer: one without an asset needs no sheet,
	// the others need a frame and a usable sheet. For carried layers this is the first such check.
	hd_ui::UpdateLayerVisibility(s.tracker, pixels, pitch, [](const hd_ui::Layer &layer) {
		if (layer.asset == -1)
			return true;
		const SheetFrame *frame = HdUiFrameFor(layer.asset, layer.frame);
		return frame != nullptr && IsHdTextSheetUsable(frame->sheet);
	});
}

void EraseHdUiCacheEntry(uint64_t key)
{
	State().surfaceLayers.erase(key);
}

void ClearHdUiRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
	if (IsHdUiActive())
		State().tracker.RemoveLayersIn({ x, y, width, height });
}

const SheetDescription &GetHdUiDescription()
{
	return State().description;
}

const hd_ui::LayerTracker &GetHdUiTracker()
{
	return State().tracker;
}

const std::vector<std::array<uint8_t, 256>> &GetHdUiTranslationTables()
{
	return State().translations;
}

int32_t InternAssetKey(std::string_view key)
{
	AssetKeys &k = Keys();
	// The id offered is the next free position and is used if the key is new. Keys are compared as
	// given, so callers should pass the normalised form.
	const auto [found, inserted] = k.ids.try_emplace(std::string(key), static_cast<int32_t>(k.keys.size()));
	if (inserted)
		k.keys.emplace_back(key);
	return found->second;
}

int32_t AssetKeyCount()
{
	return static_cast<int32_t>(Keys().keys.size());
}

std::string AssetKeyById(int32_t id)
{
	const AssetKeys &k = Keys();
	if (id < 0 || static_cast<size_t>(id) >= k.keys.size())
		return {};
	return k.keys[static_cast<size_t>(id)];
}

const std::vector<SheetFrame> *HdUiFramesForAsset(int32_t assetId)
{
	HdUiState &s = State();
	if (!s.loaded || assetId < 0)
		return nullptr;
	if (s.frameCache.size() <= static_cast<size_t>(assetId)) {
		const size_t from = s.frameCache.size();
		// Grows to cover the known ids in one step: with 10 entries cached and 14 keys interned,
		// asking for asset 12 looks up 10 to 13 together. Misses are cached as null.
		s.frameCache.resize(std::max(static_cast<size_t>(AssetKeyCount()), static_cast<size_t>(assetId) + 1), nullptr);
		for (size_t id = from; id < s.frameCache.size(); ++id) {
			const auto found = s.description.assets.find(AssetKeyById(static_cast<int32_t>(id)));
			s.frameCache[id] = found != s.description.assets.end() ? &found->second : nullptr;
		}
	}
	return s.frameCache[static_cast<size_t>(assetId)];
}

const SheetFrame *HdUiFrameFor(int32_t assetId, int32_t frame)
{
	const std::vector<SheetFrame> *frames = HdUiFramesForAsset(assetId);
	if (frames == nullptr || frame < 0 || static_cast<size_t>(frame) >= frames->size())
		return nullptr;
	const SheetFrame &entry = (*frames)[static_cast<size_t>(frame)];
	return entry.sheet < 0 ? nullptr : &entry;
}

bool IsHdTextSheetUsable(int32_t sheet)
{
	if (!IsHd2DActive() || !IsHdUiAvailable())
		return false;
	HdUiState &s = State();
	if (sheet < 0 || static_cast<size_t>(sheet) >= s.description.sheets.size())
		return false;
	const Sheet &entry = s.description.sheets[static_cast<size_t>(sheet)];
	if (!entry.indexed)
		return true;
	if (const auto known = s.textChecks.find(sheet); known != s.textChecks.end())
		return known->second;
	std::string bytes;
	bool failed = true;
	const bool read = ReadHdPackFile(HdImagePath(entry.file).c_str(), bytes, failed, true) && !failed;
	// An indexed sheet needs its exact pixel values, which lossy compression alters. The verdict
	// is stored either way, so the file is read and the warning logged once until
	// `ClearHdTextSheetChecks`.
	const bool usable = read && IsLosslessImage(bytes);
	s.textChecks[sheet] = usable;
	if (!usable)
		LogWarn("HD indexed sheet {} is missing or uses lossy compression; using classic text. Rebuild indexed sheets as PNG or lossless WebP.", entry.file);
	return usable;
}

void ClearHdTextSheetChecks()
{
	State().textChecks.clear();
}

bool IsLosslessImage(std::string_view bytes)
{
	const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
	if (bytes.size() < 8)
		return false;
	if (bytes.starts_with("\x89PNG\r\n\x1A\n"))
		return true;
	if (bytes.size() < 12 || !bytes.starts_with("RIFF") || bytes.substr(8, 4) != "WEBP")
		return false;
	size_t at = 12;
	// `at` cannot exceed the size here, so the unsigned subtraction does not wrap.
	while (bytes.size() - at >= 8) {
		const std::string_view code = bytes.substr(at, 4);
		const uint32_t payload = ReadU32(p + at + 4);
		at += 8;
		if (payload > bytes.size() - at)
			return false;
		if (code == "VP8L")
			return payload != 0;
		if (code == "VP8 ")
			return false;
		// Chunks are padded to an even length: a 13-byte payload in the first chunk, which starts
		// at 12, puts the next header at 12 + 8 + 14 = 34.
		at += payload + (payload & 1U);
		if (at > bytes.size())
			return false;
	}
	return false;
}

void AddSurfaceLayer(SDL_Surface *surface, hd_ui::Layer layer, bool carried)
{
	if (surface == nullptr)
		return;
	HdUiState &s = State();
	SDL_Surface *presented = PresentedSurface();
	if (surface == presented) {
		if (!s.loaded || !IsHdGraphicsEnabled())
			return;
		// A direct draw without a frame in the pack is dropped here; carried layers pass and are
		// judged in `HdUiFinishFrame`.
		if (!carried && layer.asset >= 0 && HdUiFrameFor(layer.asset, layer.frame) == nullptr)
			return;
		if (s.tracker.width() != surface->w || s.tracker.height() != surface->h)
			s.tracker.Resize(surface->w, surface->h);
		s.tracker.AddLayer(std::move(layer), static_cast<const uint8_t *>(surface->pixels), surface->pitch);
		return;
	}
	// Reached when a canvas is presented instead: the back buffer is then neither shown interface
	// nor an offscreen source, so it holds no layers.
	if (surface == GetBackBufferForReading())
		return;
	if (layer.coverage.empty())
		return;
	hd_ui::AppendLayer(s.surfaceLayers[AddressKey(surface)], std::move(layer), MaxSurfaceLayers);
}

std::vector<hd_ui::Layer> LayersInRect(SDL_Surface *surface, const Rectangle &rect, int32_t dx, int32_t dy)
{
	std::vector<hd_ui::Layer> out;
	HdUiState &s = State();
	const auto found = s.surfaceLayers.find(AddressKey(surface));
	if (found == s.surfaceLayers.end())
		return out;
	for (const hd_ui::Layer &layer : found->second) {
		const Rectangle cut = hd_ui::IntersectRect(layer.visible(), rect);
		if (cut.width <= 0 || cut.height <= 0)
			continue;
		// The coverage is cut but the destination keeps its full size, so the art keeps its scale.
		// Working on a copy leaves the surface's own layers as they were for the next blit.
		hd_ui::Layer copy = layer;
		copy.coverage = hd_ui::CutMask(layer.coverage, cut);
		MoveLayer(copy, dx, dy);
		out.push_back(std::move(copy));
	}
	return out;
}

} // namespace morvellian
