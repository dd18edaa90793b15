#include "host_interface/host_frame.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/back_buffer.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/frame_lists.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/sound_events.hpp"
#include "host_interface/level_mesh_services.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "level_mesh/level_mesh.hpp"
#include "utils/display.hpp"

namespace morvellian {

namespace {

HostFrame frame {};
std::vector<HostEntity> entities;
std::vector<HostLight> lights;
std::vector<HostSpriteRef> spriteRefs;
std::vector<HostSoundEvent> soundEvents;

/// The classic interface as RGBA, its serial and the rectangle changed since the last frame record.
struct UiLayer {
	std::vector<uint8_t> pixels;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t serial = 0;
	bool dirty = false;
	uint32_t left = 0, top = 0, right = 0, bottom = 0;

	void GrowDirty(uint32_t l, uint32_t t, uint32_t r, uint32_t b)
	{
		if (!dirty) {
			left = l, top = t, right = r, bottom = b;
			dirty = true;
			return;
		}
		left = std::min(left, l);
		top = std::min(top, t);
		right = std::max(right, r);
		bottom = std::max(bottom, b);
	}
} uiLayer;

/// What the layer was last converted from: the 8-bit surface and the coverage mask rows it read (both laid
/// out with the surface's pitch), the palette and the transparency. Pixels whose inputs are unchanged keep their
/// colour, so only what differs from these is converted again.
struct UiLayerSource {
	std::vector<uint8_t> pixels;
	std::vector<uint8_t> mask;
	size_t pitch = 0;
	uint32_t palette[256] {};
	uint32_t transparentRows = 0;
	bool useMask = false;
	std::vector<BackBufferShade> shades;
	bool valid = false;
} uiSource;

/// Colour 0 of a transparent row within a shade: black of the shade's alpha, through which the host's
/// world shows darkened (the layer is blended in linear light, where a quarter left reads as about half).
uint32_t ShadeColour(uint8_t alpha)
{
	const uint8_t rgba[4] = { 0, 0, 0, alpha };
	uint32_t colour;
	std::memcpy(&colour, rgba, 4);
	return colour;
}

/// The columns [first, last) in which two rows differ; first == last when they do not.
std::pair<uint32_t, uint32_t> ChangedColumns(const uint8_t *a, const uint8_t *b, uint32_t width)
{
	uint32_t first = 0;
	for (uint64_t x, y; first + 8 <= width; first += 8) {
		std::memcpy(&x, a + first, 8);
		std::memcpy(&y, b + first, 8);
		if (x != y)
			break;
	}
	while (first < width && a[first] == b[first])
		++first;
	if (first == width)
		return { width, width };
	uint32_t last = width;
	for (uint64_t x, y; last >= first + 8; last -= 8) {
		std::memcpy(&x, a + last - 8, 8);
		std::memcpy(&y, b + last - 8, 8);
		if (x != y)
			break;
	}
	while (a[last - 1] == b[last - 1])
		--last;
	return { first, last };
}

template <typename T>
const T *DataOrNull(const std::vector<T> &list)
{
	return list.empty() ? nullptr : list.data();
}

} // namespace

void MarkClearedViewRows(const SDL_Surface *surface, int rows)
{
	DrawCoverageMask &mask = DrawCoverage;
	if (surface == nullptr || mask.mask == nullptr || mask.surface != surface || rows <= 0)
		return;
	const int cleared = std::min(rows, mask.rows);
	for (int y = 0; y < cleared; ++y)
		std::memset(mask.mask + static_cast<size_t>(y) * mask.pitch, ' ', static_cast<size_t>(mask.width));
}

void ResetFrameSoundHandover()
{
	frame.soundsTaken = 0;
}

std::span<const HostEntity> HostEntityList()
{
	return entities;
}

std::span<const HostSpriteRef> HostSpriteRefList()
{
	return spriteRefs;
}

void UpdateHostUiLayer()
{
	const SDL_Surface *surface = GetBackBufferForReading();
	if (surface == nullptr || surface->pixels == nullptr)
		return;
	const auto width = static_cast<uint32_t>(surface->w);
	const auto height = static_cast<uint32_t>(surface->h);
	if (width != uiLayer.width || height != uiLayer.height) {
		uiLayer.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
		uiLayer.width = width;
		uiLayer.height = height;
		++uiLayer.serial;
		uiLayer.GrowDirty(0, 0, width, height);
		uiSource.valid = false;
	}
	if (width == 0 || height == 0)
		return;

	uint32_t transparentRows = 0;
	if (IsGameRunningEmbedded() && CurrentRenderMode() == 0)
		transparentRows = ClassicHudHidden ? height : std::min<uint32_t>(height, GetViewportHeight());

	const DrawCoverageMask &mask = DrawCoverage;
	const bool useMask = mask.mask != nullptr && mask.surface == surface && mask.pitch == surface->pitch
	    && mask.width >= surface->w && mask.rows >= static_cast<int>(transparentRows);

	// The surface's colours as opaque RGBA, converted again only when they differ from the last ones seen
	// (a compare of the 256 colours costs a fraction of their conversion).
	static SDL_Color seenColours[256];
	static int seenColourCount = -1;
	static uint32_t converted[256];
	const SDL_Palette *colours = surface->format->palette;
	const int colourCount = colours != nullptr ? std::clamp(colours->ncolors, 0, 256) : 0;
	if (colourCount != seenColourCount
	    || (colourCount != 0 && std::memcmp(seenColours, colours->colors, sizeof(SDL_Color) * static_cast<size_t>(colourCount)) != 0)) {
		std::fill(std::begin(converted), std::end(converted), 0U);
		for (int i = 0; i < colourCount; ++i) {
			const uint8_t rgba[4] = { colours->colors[i].r, colours->colors[i].g, colours->colors[i].b, 255 };
			std::memcpy(&converted[i], rgba, 4);
		}
		if (colourCount != 0)
			std::memcpy(seenColours, colours->colors, sizeof(SDL_Color) * static_cast<size_t>(colourCount));
		seenColourCount = colourCount;
	}
	const uint32_t(&palette)[256] = converted;

	// A new palette or transparency converts the whole layer; otherwise only what the drawing changed, looked
	// for in the area the back buffer records as touched and, while the mask decides transparency, in the
	// mask's rows (the mask's writers record nothing).
	const auto *source = static_cast<const uint8_t *>(surface->pixels);
	const auto pitch = static_cast<size_t>(surface->pitch);
	// The mask is read as far as the conversion reads it: the first `width` bytes of each transparent row.
	const size_t maskBytes = useMask && transparentRows > 0 ? pitch * (transparentRows - 1) + width : 0;
	UiLayerSource &last = uiSource;
	static const std::vector<BackBufferShade> NoShades;
	const std::vector<BackBufferShade> &shades = transparentRows > 0 ? BackBufferShades() : NoShades;
	const bool whole = !last.valid || last.pitch != pitch || last.pixels.size() != pitch * height
	    || last.transparentRows != transparentRows || last.useMask != useMask || last.shades != shades
	    || std::memcmp(last.palette, palette, sizeof(palette)) != 0;
	// The darkest shade's alpha over a pixel; 0 outside every shade.
	const auto shadeAlpha = [&shades](uint32_t x, uint32_t y) {
		uint8_t alpha = 0;
		for (const BackBufferShade &shade : shades)
			if (shade.rect.contains({ static_cast<int>(x), static_cast<int>(y) }))
				alpha = std::max(alpha, shade.alpha);
		return alpha;
	};
	uint32_t firstRow = 0, lastRow = height;
	if (whole) {
		last.pixels.assign(source, source + pitch * height);
		last.mask.assign(mask.mask, mask.mask + maskBytes);
		last.pitch = pitch;
		last.transparentRows = transparentRows;
		last.useMask = useMask;
		last.shades = shades;
		std::memcpy(last.palette, palette, sizeof(palette));
		last.valid = true;
	} else {
		const auto [touchedFirst, touchedLast] = TouchedBackBufferRows();
		firstRow = static_cast<uint32_t>(touchedFirst);
		lastRow = static_cast<uint32_t>(touchedLast);
		if (maskBytes != 0) {
			lastRow = firstRow < lastRow ? std::max(lastRow, transparentRows) : transparentRows;
			firstRow = 0;
		}
	}

	uint32_t minX = width, minY = height, maxX = 0, maxY = 0;
	bool changed = false;
	for (uint32_t y = firstRow; y < lastRow; ++y) {
		const uint8_t *row = source + static_cast<size_t>(y) * pitch;
		const uint8_t *maskRow = useMask ? mask.mask + static_cast<size_t>(y) * mask.pitch : nullptr;
		uint8_t *out = uiLayer.pixels.data() + static_cast<size_t>(y) * width * 4;
		const bool transparentRow = y < transparentRows;
		uint32_t begin = 0, end = width;
		if (!whole) {
			// The record is clipped to this buffer, so its columns lie within the row.
			const auto [touchedBegin, touchedEnd] = TouchedBackBufferColumns(static_cast<int>(y));
			const auto from = static_cast<uint32_t>(touchedBegin), to = static_cast<uint32_t>(touchedEnd);
			uint8_t *lastPixels = last.pixels.data() + static_cast<size_t>(y) * pitch;
			uint8_t *lastMaskRow = transparentRow && useMask ? last.mask.data() + static_cast<size_t>(y) * pitch : nullptr;
			const bool rowChanged = from < to && std::memcmp(row + from, lastPixels + from, to - from) != 0;
			const bool maskChanged = lastMaskRow != nullptr && std::memcmp(maskRow, lastMaskRow, width) != 0;
			if (!rowChanged && !maskChanged)
				continue;
			begin = end = width;
			if (rowChanged) {
				std::tie(begin, end) = ChangedColumns(row + from, lastPixels + from, to - from);
				begin += from;
				end += from;
				std::memcpy(lastPixels + from, row + from, to - from);
			}
			if (maskChanged) {
				const auto [maskBegin, maskEnd] = ChangedColumns(maskRow, lastMaskRow, width);
				std::memcpy(lastMaskRow, maskRow, width);
				if (begin == end) {
					begin = maskBegin;
					end = maskEnd;
				} else if (maskBegin != maskEnd) {
					begin = std::min(begin, maskBegin);
					end = std::max(end, maskEnd);
				}
			}
		}
		// The row's first and last pixel whose colour changed; the rectangle grows once per row.
		uint32_t firstChanged = end, lastChanged = 0;
		for (uint32_t x = begin; x < end; ++x) {
			const uint8_t index = row[x];
			uint32_t colour = palette[index];
			if (transparentRow && index == 0 && !(maskRow != nullptr && maskRow[x] != ' '))
				colour = !shades.empty() ? ShadeColour(shadeAlpha(x, y)) : 0;
			uint32_t current;
			std::memcpy(&current, out + x * 4, 4);
			if (current == colour)
				continue;
			std::memcpy(out + x * 4, &colour, 4);
			firstChanged = std::min(firstChanged, x);
			lastChanged = x;
		}
		if (firstChanged < end) {
			changed = true;
			minX = std::min(minX, firstChanged);
			maxX = std::max(maxX, lastChanged);
			minY = std::min(minY, y);
			maxY = std::max(maxY, y);
		}
	}
	ClearBackBufferTouches();
	if (changed) {
		uiLayer.GrowDirty(minX, minY, maxX + 1, maxY + 1);
		++uiLayer.serial;
	}
}

HostFrame *BuildHostFrame()
{
	frame.version = HostFrameRecordVersion;
	frame.tick = TotalGameFrames();
	entities.clear();
	lights.clear();
	spriteRefs.clear();

	if (IsGameRunningEmbedded()) {
		LevelMeshState &level = GetLevelMeshState();
		UpdateLevelPaletteTable();
		BuildLevelMesh3D(level);
		const LevelMesh &mesh = level.mesh;
		frame.levelRevision = static_cast<uint32_t>(level.generation);
		frame.levelType = static_cast<uint8_t>(CurrentLevelType);
		frame.levelNumber = CurrentLevel;
		frame.setLevelNumber = OnSetLevel ? SetLevelId : 0;
		frame.meshVertices = DataOrNull(mesh.vertices);
		frame.meshVertexCount = mesh.vertices.size();
		frame.meshIndices = DataOrNull(mesh.indices);
		frame.meshIndexCount = mesh.indices.size();
		frame.atlasPixels = DataOrNull(mesh.atlasPixels);
		frame.atlasWidth = static_cast<uint32_t>(mesh.atlasWidth);
		frame.atlasHeight = static_cast<uint32_t>(mesh.atlasHeight);

		// The world's lists: the missiles' stable ids first, for the owners of their lights.
		BeginMissileIdPass();
		AppendFrameEntities(entities, spriteRefs);
		AppendFrameLights(lights);
		EndMissileIdPass();

		const Player &hero = *LocalPlayer();
		const Displacement walk = hero.position.GetWalkOffsetShifted8(hero.IsWalking(), static_cast<Direction>(hero._pDir), hero._pAnimInfo);
		frame.anchorX = static_cast<float>(hero.position.tile.x) + 0.5F + static_cast<float>(walk.x) / 256.0F;
		frame.anchorZ = static_cast<float>(hero.position.tile.y) + 0.5F + static_cast<float>(walk.y) / 256.0F;
		frame.anchorHeight = GroundHeightAt(frame.anchorX, frame.anchorZ);
		frame.cameraMode = static_cast<uint8_t>(*OptionsInstance().Graphics.cameraMode);
	}

	frame.entities = DataOrNull(entities);
	frame.entityCount = entities.size();
	frame.lights = DataOrNull(lights);
	frame.lightCount = lights.size();

	frame.uiSerial = uiLayer.serial;
	frame.uiWidth = uiLayer.width;
	frame.uiHeight = uiLayer.height;
	frame.uiPixels = DataOrNull(uiLayer.pixels);
	if (uiLayer.dirty) {
		frame.uiDirtyX = uiLayer.left;
		frame.uiDirtyY = uiLayer.top;
		frame.uiDirtyWidth = uiLayer.right - uiLayer.left;
		frame.uiDirtyHeight = uiLayer.bottom - uiLayer.top;
	} else {
		frame.uiDirtyX = frame.uiDirtyY = frame.uiDirtyWidth = frame.uiDirtyHeight = 0;
	}
	uiLayer.dirty = false;

	if (frame.soundsTaken == 0) {
		TakeHostSoundEvents(soundEvents);
		frame.soundsTaken = 1;
		frame.soundEventCount = soundEvents.size();
	} else {
		frame.soundEventCount = 0;
	}
	frame.soundEvents = DataOrNull(soundEvents);
	return &frame;
}

} // namespace morvellian

extern "C" const HostFrame *HostGetFrame()
{
	return morvellian::BuildHostFrame();
}
