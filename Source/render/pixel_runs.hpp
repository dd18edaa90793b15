#pragma once
// Pixel-run kernels of the dungeon tile renderer (and of anything else that writes runs of 8-bit pixels
// through a light or blend table): each works on a run of n pixels, i = 0 ... n - 1, T being the palette's
// symmetric blend table (engine/blend_tables.hpp) and L a 256-byte light table. `other` may be `dst`
// itself: each output pixel reads only the inputs at its own index.
//
// Table lookups are gathered eight at a time into one 64-bit word and stored at once; the compiler's own
// vectorisation of such loops assembles the bytes on the stack and stalls on the wide load that follows.
#include <cstdint>
#include <cstring>

#include "engine/blend_tables.hpp"
#include "render/tile_light_context.hpp"

namespace morvellian {

namespace pixel_run_detail {

/// dst[i] = f(i) for the run, eight pixels per store.
template <typename Pixel>
[[gnu::always_inline]] inline void Gather(uint8_t *dst, unsigned n, Pixel pixel)
{
	unsigned i = 0;
	for (; i + 8 <= n; i += 8) {
		uint64_t word = 0;
		for (unsigned k = 0; k < 8; ++k)
			word |= static_cast<uint64_t>(pixel(i + k)) << (8 * k);
		std::memcpy(dst + i, &word, 8); // little-endian byte order, as the targets are
	}
	for (; i < n; ++i)
		dst[i] = pixel(i);
}

} // namespace pixel_run_detail

/// dst[i] = L[dst[i]]
[[gnu::always_inline]] inline void TranslateRunInPlace(uint8_t *dst, unsigned n, const uint8_t *light)
{
	pixel_run_detail::Gather(dst, n, [&](unsigned i) { return light[dst[i]]; });
}

/// dst[i] = T[other[i]][src[i]]
[[gnu::always_inline]] inline void BlendRunUnder(uint8_t *dst, const uint8_t *src, const uint8_t *other, unsigned n)
{
	pixel_run_detail::Gather(dst, n, [&](unsigned i) { return BlendTable[other[i]][src[i]]; });
}

/// dst[i] = T[src[i]][other[i]]
[[gnu::always_inline]] inline void BlendRunOver(uint8_t *dst, const uint8_t *src, const uint8_t *other, unsigned n)
{
	pixel_run_detail::Gather(dst, n, [&](unsigned i) { return BlendTable[src[i]][other[i]]; });
}

/// dst[i] = T[other[i]][L[src[i]]]
[[gnu::always_inline]] inline void LightBlendRun(uint8_t *dst, const uint8_t *src, const uint8_t *other, unsigned n,
    const uint8_t *light)
{
	pixel_run_detail::Gather(dst, n, [&](unsigned i) { return BlendTable[other[i]][light[src[i]]]; });
}

/// dst[i] = L[src[i]]
[[gnu::always_inline]] inline void TranslateRun(uint8_t *dst, const uint8_t *src, unsigned n, const uint8_t *light)
{
	pixel_run_detail::Gather(dst, n, [&](unsigned i) { return light[src[i]]; });
}

/// dst[i] = light tables[M[i] x 256 + src[i]], M the light-map bytes under the run.
inline void LightMapRun(uint8_t *dst, const uint8_t *src, unsigned n, const TileLightContext &lightMap)
{
	for (unsigned i = 0; i < n; ++i)
		dst[i] = lightMap.lightTables[*LightMapPixelAddress(lightMap, dst + i) * 256 + src[i]];
}

} // namespace morvellian
