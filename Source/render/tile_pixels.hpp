#pragma once
// What one run of a tile's pixels writes for each light class, shared by the classic and HD light-mode
// renderers (s the source byte, d the destination before the write, L the draw's light table, T the
// palette's blend table):
//
//   class          opaque   blended
//   FullyLit       s        T[s][d]
//   PartiallyLit   L[s]     T[d][L[s]]
//   FullyDark      0        T[0][d]
#include <cstdint>

#include "render/pixel_runs.hpp"
#include "render/tile_blend_services.hpp"
#include "render/tile_decode.hpp"
#include "render/tile_light_context.hpp"

namespace morvellian::tile_detail {

/// Calls `body.template operator()<Class>()` with the light class as a compile-time value.
template <typename Body>
SK_TILE_INLINE void ForLightClass(TileLightClass lightClass, Body &&body)
{
	switch (lightClass) {
	case TileLightClass::FullyDark: body.template operator()<TileLightClass::FullyDark>(); break;
	case TileLightClass::FullyLit: body.template operator()<TileLightClass::FullyLit>(); break;
	case TileLightClass::PartiallyLit: body.template operator()<TileLightClass::PartiallyLit>(); break;
	}
}

/// Runs are at most 32 bytes: plain loops, which the compiler vectorises, beat calls into the C library.
SK_TILE_INLINE void FillRun(uint8_t *dst, uint8_t value, unsigned n)
{
	for (unsigned i = 0; i < n; ++i)
		dst[i] = value;
}

SK_TILE_INLINE void CopyRun(uint8_t *__restrict dst, const uint8_t *__restrict src, unsigned n)
{
	for (unsigned i = 0; i < n; ++i)
		dst[i] = src[i];
}

template <TileLightClass Class>
SK_TILE_INLINE void WriteOpaqueRun(uint8_t *dst, const uint8_t *src, unsigned n, const uint8_t *light)
{
	if constexpr (Class == TileLightClass::FullyLit)
		CopyRun(dst, src, n);
	else if constexpr (Class == TileLightClass::PartiallyLit)
		TranslateRun(dst, src, n, light);
	else
		FillRun(dst, 0, n);
}

template <TileLightClass Class>
SK_TILE_INLINE void WriteBlendedRun(uint8_t *dst, const uint8_t *src, unsigned n, const uint8_t *light)
{
	if constexpr (Class == TileLightClass::FullyLit)
		BlendRunOver(dst, src, dst, n);
	else if constexpr (Class == TileLightClass::PartiallyLit)
		LightBlendRun(dst, src, dst, n, light);
	else
		TranslateRunInPlace(dst, n, PaletteBlendTable()[0]);
}

} // namespace morvellian::tile_detail
