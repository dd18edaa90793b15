#pragma once
// What the HD hero picture takes from the HD 2D mode: its sprite cache, which holds the local hero's sprite
// slot, the frame's sprite entries and the cached textures.
#include "app/interface/hd2d/hd2d.hpp"

namespace skarvendel_host::app::hd_hero {

// The HD 2D mode's state resource, read here for its hero slot, sprite entries and texture cache.
using HdSpriteCache = hd2d::HdState;

}  // namespace skarvendel_host::app::hd_hero
