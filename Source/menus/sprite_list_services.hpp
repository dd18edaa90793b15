#pragma once
// What the front end's scroll bar art takes from the sprite lists: replacing and releasing the sprites a
// list owns.
#include <utility>

#include "render/clx_sprite.hpp"

namespace morvellian {

/// The target's old sprite data, if any, reported as freed and deleted; the target takes the source's data
/// and the source is left empty.
inline void OwnedClxSpriteListMoveAssign(OwnedClxSpriteList &target, OwnedClxSpriteList &&source)
{
	target = std::move(source);
}

/// Reports the list's sprite data as freed, deletes it and leaves the list empty; nothing for an empty list.
inline void OwnedClxSpriteListReset(OwnedClxSpriteList &list)
{
	list.reset();
}

} // namespace morvellian
