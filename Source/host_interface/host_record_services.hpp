#pragma once
// What the host's sprite atlas frame takes from the host frame's lists: the entity entries and the sprite
// entries collected with them, under the names the atlas code uses for them.
#include "host_interface/frame_lists.hpp"
#include "host_interface/host_api.hpp"

namespace morvellian {

/// An entry of the host frame's entity list.
using HostWorldEntity = HostEntity;
/// An entry of the host frame's sprite list.
using HostEntitySprite = HostSpriteRef;

} // namespace morvellian
