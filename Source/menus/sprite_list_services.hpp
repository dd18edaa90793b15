#pragma once
// What the front end's scroll bar art takes from the sprite lists: releasing the sprites a list owns.
#include "render/clx_sprite.hpp"

namespace morvellian {

/// Reports the list's sprite data as freed, deletes it and leaves the list empty; nothing for an empty list.
inline void OwnedClxSpriteListReset(OwnedClxSpriteList &list)
{
	list.reset();
}

} // namespace morvellian
