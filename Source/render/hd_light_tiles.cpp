/*
 * Draws tiles while recording, for each run of pixels, a tag and the light levels of its columns
 * in the side buffers. BeginHdLightView opens a view by binding the buffers and clearing old tags.
 * Each draw then needs its tags, tile left and column lights in the globals before
 * RenderTileHdLight, which hands them to the tile decoder in a writer made for the draw's light
 * class.
 */
#include "render/hd_light_tiles.hpp"

#include <algorithm>
#include <cstring>

#include "engine/blend_tables.hpp"
#include "engine/hd_capture.hpp"
#include "render/tile_decode.hpp"
#include "render/tile_pixels.hpp"

namespace morvellian {

HdLightSideBuffers HdSideBuffers;
uint8_t HdLightMode = 0;
uint8_t HdOpaqueTag = 0;
uint8_t HdBlendTag = 0;
int16_t HdTileLeft = 0;
std::array<uint8_t, 32> HdColumnLights {};

namespace {

/// Writes the pixels of one light class and mirrors them into the side buffers.
template <TileLightClass Class>
struct HdLightWriter {
	const uint8_t *light;
	HdLightSideBuffers buffers;
	uint8_t opaqueTag;
	uint8_t blendTag;
	int16_t tileLeft;
	const uint8_t *columnLights;

	SK_TILE_INLINE void Mirror(const uint8_t *dst, unsigned n, uint8_t tag) const
	{
		const auto offset = static_cast<size_t>(dst - buffers.frameBase);
		// For a run before the frame base the offset wraps to a huge value, but the first test
		// already rejects it. A run partly outside is dropped whole, not clipped.
		if (dst < buffers.frameBase || offset + n > buffers.size)
			return;
		if constexpr (Class == TileLightClass::FullyDark) {
			tile_detail::FillRun(buffers.tags + offset, 0, n);
		} else {
			tile_detail::FillRun(buffers.tags + offset, tag, n);
			// Finds the row by multiplication instead of division. With pitch 640 the reciprocal
			// is 1717986919, so offset 1300 gives row 2 and column 20; with tileLeft 4, first is
			// 16, and a run of up to 16 pixels takes the plain copy.
			const auto row = static_cast<size_t>((static_cast<uint64_t>(offset) * buffers.pitchReciprocal) >> 40);
			const auto column = static_cast<int>(offset - row * buffers.pitch);
			const int first = column - tileLeft;
			uint8_t *lights = buffers.lights + offset;
			if (first >= 0 && first + static_cast<int>(n) <= 32) {
				tile_detail::CopyRun(lights, columnLights + first, n);
			} else {
				// Pixels left or right of the tile's 32 columns take the light of the nearest edge
				// column.
				for (unsigned i = 0; i < n; ++i)
					lights[i] = columnLights[static_cast<size_t>(std::clamp(first + static_cast<int>(i), 0, 31))];
			}
		}
	}

	SK_TILE_INLINE void Opaque(uint8_t *dst, const uint8_t *src, unsigned n) const
	{
		tile_detail::WriteOpaqueRun<Class>(dst, src, n, light);
		Mirror(dst, n, opaqueTag);
	}

	SK_TILE_INLINE void Blended(uint8_t *dst, const uint8_t *src, unsigned n) const
	{
		tile_detail::WriteBlendedRun<Class>(dst, src, n, light);
		Mirror(dst, n, blendTag);
	}
};

template <TileKind Kind, TileMask Mask, bool Clipped>
struct HdDraw {
	static void Run(const tile_detail::TileDraw &draw, TileLightClass lightClass, const uint8_t *light)
	{
		tile_detail::ForLightClass(lightClass, [&]<TileLightClass Class>() {
			HdLightWriter<Class> writer { light, HdSideBuffers, HdOpaqueTag, HdBlendTag, HdTileLeft, HdColumnLights.data() };
			tile_detail::DecodeTile<Kind, Mask, Clipped>(writer, draw);
		});
	}
};

} // namespace

HdLightSideBuffers MakeHdLightSideBuffers(const uint8_t *frameBase, uint16_t pitch, uint8_t *tags, uint8_t *lights, size_t size)
{
	return { tags, lights, frameBase, pitch, pitch != 0 ? PitchReciprocal(pitch) : 0, size };
}

bool BeginHdLightView(bool requested, int viewRows)
{
	// Cleared first, so a refused request cannot leave the mode of an earlier view on.
	HdLightMode = 0;
	if (!requested || HdLightCapture.tagPlane == nullptr || HdLightCapture.rowPlane == nullptr || HdLightCapture.pitch == 0)
		return false;
	const size_t size = static_cast<size_t>(HdLightCapture.pitch) * HdLightCapture.rows;
	HdSideBuffers = MakeHdLightSideBuffers(HdLightCapture.frameBase, HdLightCapture.pitch, HdLightCapture.tagPlane,
	    HdLightCapture.rowPlane, size);
	const auto rows = static_cast<size_t>(std::clamp<int>(viewRows, 0, HdLightCapture.rows));
	std::memset(HdSideBuffers.tags, 0, rows * HdLightCapture.pitch);
	// The HD view writes tags of its own: a later host mark tags its rows whole.
	HdLightCapture.hostMarkedBytes = 0;
	HdLightMode = 1;
	return true;
}

void EndHdLightView()
{
	HdLightMode = 0;
}

void BuildHdColumnLights(uint8_t level, uint8_t mode)
{
	for (int c = 0; c < 32; ++c) {
		// Worked out as an int and cut to 8 bits: level 3 in mode 2 gives column 10 the value 3 -
		// 5 = -2, stored as 254.
		int value = level;
		if (mode == 1)
			value = level - (31 - c) / 2;
		else if (mode == 2)
			value = level - c / 2;
		HdColumnLights[static_cast<size_t>(c)] = static_cast<uint8_t>(value);
	}
}

void SetHdTileTags(uint8_t kindClass, uint8_t pieceBits, uint8_t level, int16_t tileLeft, uint8_t mode)
{
	// Class 2 with piece bits 37 gives the opaque tag 2 * 32 + 5 = 69 and the blend tag 5 + 192 =
	// 197.
	HdOpaqueTag = static_cast<uint8_t>(kindClass * 32 + pieceBits % 32);
	HdBlendTag = (kindClass == 2 || kindClass == 3) ? static_cast<uint8_t>(pieceBits % 32 + 192) : HdOpaqueTag;
	BuildHdColumnLights(level, mode);
	HdTileLeft = tileLeft;
}

void RenderTileHdLight(const Surface &target, const TileLightContext &light, Point position, TileKind kind,
    const uint8_t *block, int height, TileMask mask, const uint8_t *lightTable)
{
	// Without a prepared draw nothing is painted, and the side buffers stay as they were.
	const std::optional<tile_detail::TileDraw> draw = tile_detail::PrepareTileDraw(target, position, block, height);
	if (!draw)
		return;
	tile_detail::DispatchTile<HdDraw>(kind, mask, *draw, ClassifyTileLight(light, lightTable), lightTable);
}

} // namespace morvellian
