/*
 * Keeps one frame record, together with the lists its pointers refer to, and refills it on every
 * request. UpdateHostUiLayer turns the palette-indexed back buffer into RGBA and gathers the
 * changed rectangle; BuildHostFrame then puts level, camera, interface and sound data into the
 * record and clears that rectangle. Both share uiLayer, so an interface update must come before
 * the build that is to show it. The state is static and has no lock, and the record's pointers
 * should be read before the next update or build.
 */
#include "hostinterface/host_frame.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/back_buffer.hpp"
#include "hostinterface/core_services.hpp"
#include "hostinterface/host_interface.hpp"
#include "hostinterface/sound_events.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "utils/display.hpp"

namespace morvellian {

namespace {

constexpr uint32_t FrameRecordVersion = 7;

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

	// Widens the pending rectangle to the union of old and new; right and bottom are exclusive.
	// The first call after a clear must overwrite, because the old edges are stale and would
	// otherwise be merged in.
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

// Gives the host a plain null for an empty list, since data() of an empty vector may be non-null.
template <typename T>
const T *DataOrNull(const std::vector<T> &list)
{
	return list.empty() ? nullptr : list.data();
}

} // namespace

// Lets the next BuildHostFrame collect sound events again; until this is called, further builds
// report a count of 0.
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
	const SDL_Surface *surface = GetBackBufferSdlSurface();
	if (surface == nullptr || surface->pixels == nullptr)
		return;
	const auto width = static_cast<uint32_t>(surface->w);
	const auto height = static_cast<uint32_t>(surface->h);
	if (width != uiLayer.width || height != uiLayer.height) {
		// A new size discards the old pixels, so the whole layer is marked dirty even if the loop
		// below changes nothing.
		uiLayer.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
		uiLayer.width = width;
		uiLayer.height = height;
		++uiLayer.serial;
		uiLayer.GrowDirty(0, 0, width, height);
	}
	if (width == 0 || height == 0)
		return;

	uint32_t transparentRows = 0;
	// Only rows below this count can become see-through: the viewport's rows, or the full height
	// while the classic HUD is hidden.
	if (IsGameRunningEmbedded() && CurrentRenderMode() == 0)
		transparentRows = ClassicHudHidden ? height : std::min<uint32_t>(height, GetViewportHeight());

	const CoverageMask &mask = DrawCoverage;
	// The mask is used only if it describes this very surface with the same pitch. It is read in
	// the transparent rows alone, so it need not cover more rows than those.
	const bool useMask = mask.mask != nullptr && mask.surface == surface && mask.pitch == surface->pitch
	    && mask.width >= surface->w && mask.rows >= static_cast<int>(transparentRows);

	uint32_t palette[256] {};
	const SDL_Palette *colours = surface->format->palette;
	for (int i = 0; colours != nullptr && i < 256 && i < colours->ncolors; ++i) {
		const uint8_t rgba[4] = { colours->colors[i].r, colours->colors[i].g, colours->colors[i].b, 255 };
		// Copying bytes keeps the order R, G, B, A in memory whatever the machine's endianness.
		// Entries the palette lacks stay 0, which is fully transparent.
		std::memcpy(&palette[i], rgba, 4);
	}

	uint32_t minX = width, minY = height, maxX = 0, maxY = 0;
	bool changed = false;
	const auto *source = static_cast<const uint8_t *>(surface->pixels);
	for (uint32_t y = 0; y < height; ++y) {
		const uint8_t *row = source + static_cast<size_t>(y) * surface->pitch;
		const uint8_t *maskRow = useMask ? mask.mask + static_cast<size_t>(y) * mask.pitch : nullptr;
		uint8_t *out = uiLayer.pixels.data() + static_cast<size_t>(y) * width * 4;
		const bool transparentRow = y < transparentRows;
		for (uint32_t x = 0; x < width; ++x) {
			const uint8_t index = row[x];
			uint32_t colour = palette[index];
			// Index 0 counts as a hole unless the mask holds something other than a space there,
			// which keeps deliberately drawn black opaque.
			if (transparentRow && index == 0 && !(maskRow != nullptr && maskRow[x] != ' '))
				colour = 0;
			uint32_t current;
			std::memcpy(&current, out + x * 4, 4);
			// Comparing with the stored pixel keeps the serial and the rectangle still when a
			// redraw gives the same picture.
			if (current == colour)
				continue;
			std::memcpy(out + x * 4, &colour, 4);
			changed = true;
			minX = std::min(minX, x);
			maxX = std::max(maxX, x);
			minY = std::min(minY, y);
			maxY = std::max(maxY, y);
		}
	}
	if (changed) {
		// The +1 makes the edges exclusive: a single changed pixel at (5, 7) gives 5, 7, 6, 8,
		// hence a width and height of 1.
		uiLayer.GrowDirty(minX, minY, maxX + 1, maxY + 1);
		++uiLayer.serial;
	}
}

HostFrame *BuildHostFrame()
{
	frame.version = FrameRecordVersion;
	frame.tick = TotalGameFrames();
	frame.reserved = 0;
	entities.clear();
	lights.clear();
	spriteRefs.clear();

	if (IsGameRunningEmbedded()) {
		const LevelMesh &mesh = BuildLevelMesh3D();
		frame.levelType = static_cast<uint8_t>(CurrentLevelType);
		frame.levelNumber = CurrentLevel;
		frame.setLevelNumber = OnSetLevel ? SetLevelId : 0;
		frame.meshVertices = mesh.vertices.empty() ? nullptr : mesh.vertices.data();
		// One vertex takes 40 elements of the list, so 400 elements count as 10 vertices.
		frame.meshVertexCount = mesh.vertices.size() / 40;
		frame.meshIndices = DataOrNull(mesh.indices);
		frame.meshIndexCount = mesh.indices.size();
		frame.atlasPixels = DataOrNull(mesh.atlas);
		frame.atlasWidth = mesh.atlasWidth;
		frame.atlasHeight = mesh.atlasHeight;

		// The entity and light passes read the world's records (heroes, monsters, corpses, towners,
		// objects, items, missiles and lights); they join here once those areas exist.

		const Player &hero = *LocalPlayer();
		const Displacement walk = hero.position.GetWalkOffsetShifted8(hero.IsWalking(), static_cast<Direction>(hero._pDir), hero._pAnimInfo);
		// The 0.5 moves from the tile's corner to its centre, and the walk offset is in 1/256 of a
		// tile: tile 10 with an offset of 64 gives 10.75.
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
	// Cleared only after the rectangle is in the record, so several updates between two builds
	// merge into one and none is reported twice.
	uiLayer.dirty = false;

	// Events are taken once per handover, so a second build before the reset does not hand the
	// same sounds over again.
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
