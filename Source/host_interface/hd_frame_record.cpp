/*
 * Describes one frame of the HD 2D view as plain records for the host: images, layers, maps and a
 * palette, reached through one static record. Functions plugged in with SetHdFrameSources supply
 * the raw inputs. PrepareHdFrame closes a frame and marks it ready; BuildHdFrame then turns the
 * inputs into layers, registering the image files they use on the way. Without a ready frame the
 * record still carries the palette and the known images, but no layers. The image list lasts
 * across frames, while each build overwrites the previous layers and record.
 */
#include "host_interface/hd_frame_record.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_map>

#include <SDL.h>

#include "discovery/archive_discovery.hpp"
#include "engine/back_buffer.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/sprite_atlas_frame.hpp"
#include "host_interface/level_mesh_services.hpp"
#include "palette/palette.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_sprite_index.hpp"
#include "view/lighting.hpp"

namespace morvellian {

namespace {

constexpr uint32_t RenderModeHd2D = 2;
// These number the images and form the top byte of an image id. Layers have their own numbering: 0
// tile, 1 sprite, 2 interface image, 3 plain colour.
constexpr uint8_t KindSprite = 0;
constexpr uint8_t KindTile = 1;
constexpr uint8_t KindInterface = 2;

struct HdFrameState {
	HdFrameSources sources;
	// Goes up by one per prepared frame, so an unchanged value means no new frame.
	uint32_t serial = 0;
	// Goes up whenever an image is added or altered, so an unchanged value means the image list is
	// the same as before.
	uint32_t generation = 0;
	bool ready = false;
	std::vector<HdImageRecord> images;
	// Maps an id to its position in `images`. Positions stay valid because no image is removed,
	// whereas pointers would break when the vector grows.
	std::unordered_map<int32_t, size_t> imageById;
	/// The image paths; a deque never moves its strings and no entry is ever dropped.
	std::deque<std::string> strings;
	std::vector<HdLayerRecord> layers;
	std::vector<uint8_t> translations;
	std::array<uint8_t, 256 * 4> palette {};
	std::array<float, 16> lightFactors {};
	float brightness = 1;
	HdFrameRecord record {};
};

HdFrameState &State()
{
	static HdFrameState state;
	return state;
}

// The returned pointer stays good for the life of the state. In a vector, growth could move short
// strings, whose characters may sit inside the string object itself.
const char *Store(std::string text)
{
	return State().strings.emplace_back(std::move(text)).c_str();
}

// The weights add up to 1, so the result has the 0 to 255 scale of the channels; that scale
// cancels out in the ratios taken from it.
float Luminance(const SDL_Color &c)
{
	return 0.2126F * c.r + 0.7152F * c.g + 0.0722F * c.b;
}

/// Per light level, the mean over the palette's lit colours of how much of a colour's luminance its entry
/// in that level's light table keeps (at most 1); 0 when no colour is lit.
std::array<float, 16> ComputeLightLevelFactors()
{
	std::array<float, 16> factors {};
	for (int k = 0; k < 16; k++) {
		float sum = 0;
		int count = 0;
		// Entry 0 is left out of the mean.
		for (int i = 1; i < 256; i++) {
			const float own = Luminance(LogicalPalette[i]);
			// A black colour has no luminance to lose, and dividing by it would fail.
			if (own <= 0)
				continue;
			// A colour of luminance 200 whose table entry has luminance 50 adds 0.25. The cap
			// stops an entry brighter than its colour from making up for darker ones.
			sum += std::min(1.0F, Luminance(LogicalPalette[ShadeTables[k][i]]) / own);
			count++;
		}
		factors[static_cast<std::size_t>(k)] = count > 0 ? sum / static_cast<float>(count) : 0;
	}
	return factors;
}

void ComputeLight(HdFrameState &s)
{
	s.lightFactors = ComputeLightLevelFactors();
	uint64_t shown = 0;
	uint64_t logical = 0;
	for (int i = 0; i < 256; i++) {
		shown += SystemPalette[i].r + SystemPalette[i].g + SystemPalette[i].b;
		logical += LogicalPalette[i].r + LogicalPalette[i].g + LogicalPalette[i].b;
	}
	// How far the shown palette is faded against the logical one: channel sums of 60000 and 120000
	// give 0.5. A wholly black logical palette gives 1 instead of a division by zero.
	s.brightness = logical == 0 ? 1.0F : std::clamp(static_cast<float>(shown) / static_cast<float>(logical), 0.0F, 1.0F);
}

// Level 0 and below mean full light without a look at the table; levels above 15 use the last
// entry.
float LightFactor(const HdFrameState &s, int32_t level)
{
	return level > 0 ? s.lightFactors[std::min(level, 15)] : 1.0F;
}

/// The view of a map holding at least width x height values, else all zero (its area too).
void FillMap(HdMapRecord &map, const HdMapSource &source, bool wholeArea)
{
	map = {};
	// The product is taken in size_t so that large sides do not overflow 32 bits. Returning here
	// leaves the zeroed map, with a null pixel pointer.
	if (source.width < 1 || source.height < 1 || source.pixels.size() < static_cast<size_t>(source.width) * static_cast<size_t>(source.height))
		return;
	// Borrowed, not copied: the source's pixels must stay in place for as long as the record is
	// read.
	map.pixels = source.pixels.data();
	map.width = source.width;
	map.height = source.height;
	// The first two area values are still zero from the reset, so the area starts at the origin.
	if (wholeArea) {
		map.area[2] = source.width;
		map.area[3] = source.height;
	} else {
		std::copy(std::begin(source.area), std::end(source.area), map.area);
	}
}

// Starts a layer with neutral values: no translation, full light and opacity, white tint. The
// callers then change just what differs.
HdLayerRecord Layer(int32_t imageId, uint8_t kind, int32_t index)
{
	HdLayerRecord layer {};
	layer.imageId = imageId;
	layer.kind = kind;
	layer.index = index;
	layer.translation = -1;
	layer.light = 1;
	layer.opacity = 1;
	std::fill(std::begin(layer.tint), std::end(layer.tint), 1.0F);
	return layer;
}

// Red goes into the lowest byte and alpha is full: r 0x11, g 0x22, b 0x33 give 0xFF332211.
uint32_t PackedColour(const SDL_Color &c)
{
	return static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16 | 0xFF000000U;
}

void AppendTileLayers(HdFrameState &s, const HdFrameInputs &in)
{
	const HdTileSetSource *set = in.tileSet;
	if (set == nullptr || set->scale <= 0)
		return;
	const int32_t setIndex = std::max(set->setIndex, 0);
	for (size_t i = 0; i < in.tileQuads.size(); i++) {
		const HdTileQuadSource &quad = in.tileQuads[i];
		// Quads and images that point outside their lists are skipped. The layer keeps the quad's
		// own index, so the indices may have gaps.
		if (quad.image < 0 || static_cast<size_t>(quad.image) >= set->images.size())
			continue;
		const HdTileImageSource &image = set->images[quad.image];
		if (image.page < 0 || static_cast<size_t>(image.page) >= set->pages.size())
			continue;
		const HdTilePageSource &page = set->pages[image.page];
		// An id leaves 24 bits for the index: 16 for the page and 8 for the set. Set 3, page 2
		// gives 0x30002, and with the tile kind on top the id is 0x01030002.
		const int32_t id = RegisterHdImage(KindTile, setIndex << 16 | image.page, page.file, page.width, page.height, false);
		HdLayerRecord layer = Layer(id, 0, static_cast<int32_t>(i));
		std::copy(std::begin(image.rect), std::end(image.rect), layer.source);
		std::copy(std::begin(quad.rect), std::end(quad.rect), layer.destination);
		std::copy(std::begin(in.tileViewport), std::end(in.tileViewport), layer.clip);
		layer.light = LightFactor(s, quad.light) * s.brightness;
		// Layer flags are single bits: 1 transparent tile, 2 shadow, 4 fullbright, 8 outline, 16
		// indexed image.
		if (quad.transparent) {
			layer.flags = 1;
			layer.opacity = 0.5F;
		}
		s.layers.push_back(layer);
	}
}

void AppendSpriteLayers(HdFrameState &s, const HdFrameInputs &in)
{
	for (size_t i = 0; i < in.sprites.size(); i++) {
		// The visibility list may be shorter than the sprite list; sprites beyond its end count as
		// visible.
		if (i < in.spriteVisible.size() && in.spriteVisible[i] == 0)
			continue;
		const HdSpriteDrawSource &sprite = in.sprites[i];
		const HdClip *clip = GetHdClip(sprite.clip);
		if (clip == nullptr || clip->columns <= 0 || clip->frames <= 0)
			continue;
		const HdClipCell cell = HdClipCellOf(*clip, sprite.frame);
		const int32_t id = RegisterHdImage(KindSprite, sprite.clip, HdClipImage(*clip), cell.sheetWidth, cell.sheetHeight, false);
		HdLayerRecord layer = Layer(id, 1, static_cast<int32_t>(i));
		layer.flags = (sprite.shadow ? 2 : 0) | (sprite.fullbright ? 4 : 0) | (sprite.outline >= 0 ? 8 : 0);
		layer.source[0] = static_cast<float>(cell.x);
		layer.source[1] = static_cast<float>(cell.y);
		layer.source[2] = static_cast<float>(cell.width);
		layer.source[3] = static_cast<float>(cell.height);
		layer.destination[0] = sprite.left;
		layer.destination[1] = sprite.top;
		layer.destination[2] = sprite.width;
		layer.destination[3] = sprite.height;
		std::copy(std::begin(sprite.capture), std::end(sprite.capture), layer.clip);
		// A fullbright sprite ignores its light level but still fades with the screen.
		layer.light = (sprite.fullbright ? 1.0F : LightFactor(s, sprite.light)) * s.brightness;
		std::copy(std::begin(sprite.tint), std::end(sprite.tint), layer.tint);
		// The palette has 256 entries, so the index is checked before the lookup. The colour comes
		// from the shown palette and so follows fades.
		if (sprite.outline >= 0 && sprite.outline <= 255)
			layer.colour = PackedColour(SystemPalette[sprite.outline]);
		layer.extra = sprite.baseline;
		s.layers.push_back(layer);
	}
}

void AppendInterfaceLayers(HdFrameState &s, const HdFrameInputs &in)
{
	if (!in.uiActive || !IsHdGraphicsEnabled())
		return;
	for (size_t i = 0; i < in.uiLayers.size(); i++) {
		const HdUiLayerSource &source = in.uiLayers[i];
		if (!source.usable)
			continue;
		// Begins as a plain colour layer without an image; the branch for sheet frames changes the
		// kind to 2.
		HdLayerRecord layer = Layer(0, 3, static_cast<int32_t>(i));
		if (source.asset == -1) {
			layer.colour = source.colour;
		} else {
			const HdUiSheetFrameSource *frame = source.frame;
			if (frame == nullptr || frame->file.empty() || frame->width <= 0 || frame->height <= 0)
				continue;
			layer.imageId = RegisterHdImage(KindInterface, frame->sheet, frame->file, frame->width, frame->height, frame->indexed);
			layer.kind = 2;
			layer.flags = frame->indexed ? 16 : 0;
			layer.translation = source.translation;
			std::copy(std::begin(frame->rect), std::end(frame->rect), layer.source);
			// An indexed image gets no brightness of its own: the record's palette is a copy of
			// SystemPalette, which already carries the fade.
			layer.light = frame->indexed ? 1.0F : s.brightness;
		}
		std::copy(std::begin(source.destination), std::end(source.destination), layer.destination);
		std::copy(std::begin(source.visible), std::end(source.visible), layer.clip);
		layer.opacity = source.opacity;
		s.layers.push_back(layer);
	}
}

} // namespace

void SetHdFrameSources(const HdFrameSources &sources)
{
	State().sources = sources;
}

// Moves the destination of a copy; the clip and the source rectangle stay where they were.
HdLayerRecord OffsetHdImage(const HdLayerRecord &image, float dx, float dy)
{
	HdLayerRecord moved = image;
	moved.destination[0] += dx;
	moved.destination[1] += dy;
	return moved;
}

int32_t RegisterHdImage(uint8_t kind, int32_t index, std::string_view file, int32_t width, int32_t height, bool indexed)
{
	HdFrameState &s = State();
	// Shifts and masks on unsigned values, so a negative index cannot spill into the kind byte:
	// index -1 becomes 0xFFFFFF.
	const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(kind) << 24 | (static_cast<uint32_t>(index) & 0xFFFFFFU));
	std::string packPath = HdImagePath(file);
	const auto known = s.imageById.find(id);
	if (known == s.imageById.end()) {
		HdImageRecord image {};
		image.id = id;
		image.revision = 1;
		image.kind = kind;
		image.indexed = indexed ? 1 : 0;
		image.width = width;
		image.height = height;
		// The mapping reads packPath, so it has to come before the move on the next line.
		image.filePath = Store(MapHdPackPath(packPath));
		image.packPath = Store(std::move(packPath));
		// The size before push_back is the position the new image will take.
		s.imageById.emplace(id, s.images.size());
		s.images.push_back(image);
		s.generation++;
		return id;
	}
	HdImageRecord &image = s.images[known->second];
	// Compares the text of the paths, not the pointers. A repeat with the same path and size
	// stores no new strings, which matters because strings are never dropped and this runs for
	// each layer.
	if (image.packPath != packPath || image.width != width || image.height != height) {
		image.filePath = Store(MapHdPackPath(packPath));
		image.packPath = Store(std::move(packPath));
		image.width = width;
		image.height = height;
		image.indexed = indexed ? 1 : 0;
		// Same id, higher revision: this tells a reader of the list that the image behind a known
		// id has changed.
		image.revision++;
		s.generation++;
	}
	return id;
}

void PrepareHdFrame(bool world)
{
	HdFrameState &s = State();
	// Cleared first, so that each early return below leaves the frame not ready and the serial
	// unchanged.
	s.ready = false;
	if (GetHostRenderMode() != RenderModeHd2D || (IsHdPackLoaded() & HdPack2D) == 0)
		return;
	const SDL_Surface *buffer = GetBackBufferForReading();
	if (buffer == nullptr || buffer->pixels == nullptr)
		return;
	if (s.sources.closeFrame != nullptr)
		s.sources.closeFrame(world, static_cast<const uint8_t *>(buffer->pixels), buffer->pitch, buffer->w, buffer->h);
	s.serial++;
	s.ready = true;
}

// Drops the current frame but keeps the images, the serial and the generation, so ids and
// revisions already handed out keep their meaning.
void ResetHdFrameState()
{
	HdFrameState &s = State();
	if (s.sources.resetFrame != nullptr)
		s.sources.resetFrame();
	s.ready = false;
}

const HdFrameRecord *BuildHdFrame(bool world)
{
	HdFrameState &s = State();
	s.layers.clear();
	HdFrameRecord &record = s.record;
	record = {};
	record.serial = s.serial;
	// Empty inputs stand in when no source is set or it returns null, so the code below needs no
	// null checks.
	const HdFrameInputs none;
	const HdFrameInputs *inputs = s.sources.inputs != nullptr ? s.sources.inputs() : nullptr;
	const HdFrameInputs &in = inputs != nullptr ? *inputs : none;
	if (s.ready) {
		// Has to come before the layers, which multiply in the light factors and brightness
		// computed here.
		ComputeLight(s);
		if (world) {
			// The list order is tiles, sprites, then interface.
			AppendTileLayers(s, in);
			AppendSpriteLayers(s, in);
			FillMap(record.tileMap, in.tileMap, true);
			FillMap(record.spriteMap, in.spriteMap, false);
			record.spriteScale = in.spriteScale;
		}
		AppendInterfaceLayers(s, in);
		if (in.uiActive) {
			FillMap(record.interfaceMap, in.uiMap, false);
			// A table is 256 entries, and an incomplete one at the end is dropped: 600 values give
			// 2 tables and 512 copied entries. The buffer grows but does not shrink.
			const size_t count = in.translations.size() / 256;
			s.translations.resize(std::max(s.translations.size(), count * 256));
			std::copy_n(in.translations.begin(), count * 256, s.translations.begin());
			record.translations = count > 0 ? s.translations.data() : nullptr;
			record.translationCount = static_cast<uint32_t>(count);
		}
	}
	// Covers a frame without a world or not ready, as well as a source that gives 0.
	if (record.spriteScale == 0)
		record.spriteScale = 1.0F;
	for (int i = 0; i < 256; i++) {
		s.palette[i * 4 + 0] = SystemPalette[i].r;
		s.palette[i * 4 + 1] = SystemPalette[i].g;
		s.palette[i * 4 + 2] = SystemPalette[i].b;
		s.palette[i * 4 + 3] = 255;
	}
	record.palette = s.palette.data();
	record.imageGeneration = s.generation;
	// The pointers are taken after all layers are added, because registering an image or adding a
	// layer can move the vectors' storage.
	record.images = s.images.empty() ? nullptr : s.images.data();
	record.imageCount = static_cast<uint32_t>(s.images.size());
	record.layers = s.layers.empty() ? nullptr : s.layers.data();
	record.layerCount = static_cast<uint32_t>(s.layers.size());
	return &record;
}

} // namespace morvellian

// The pointer leads to the same record each time, so its contents hold until the next call. World
// layers are included just while a game is running.
extern "C" const HdFrameRecord *HostGetHdFrame()
{
	return morvellian::BuildHdFrame(morvellian::IsGameRunningEmbedded());
}
