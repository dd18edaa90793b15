#pragma once
// What the level's monster types take from the core engine's sprites: the colour translation of a sprite
// list, under the name the monster code uses for it.
#include <cstdint>

#include "render/clx_draw.hpp"

namespace morvellian {

/// Replaces every colour byte of every frame by trn[colour], in place.
inline void ApplyTrnToSpriteList(ClxSpriteList list, const uint8_t *trn)
{
	TranslateClxListColors(list, trn);
}

} // namespace morvellian
