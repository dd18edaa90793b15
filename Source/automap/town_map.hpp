#pragma once
// The town map an item shows when it is used: a full picture of the town drawn over the game view until
// a key or a click closes it.
#include "engine/surface.hpp"
#include "render/clx_sprite.hpp"

namespace morvellian {

extern bool TownMapShown;
/// The picture; empty while the view is closed.
extern OwnedClxSpriteSet TownMapSprite;

/// Loads "items\map\mapztown" (1281 wide), replacing and freeing a picture shown before, and opens the
/// view; a missing file is fatal.
void LoadTownMap();
/// Draws the picture at the interface rectangle's corner, 352 rows down to its bottom, while shown.
void DrawTownMap(const Surface &out);
/// Closes the view and frees the picture; nothing when it is closed.
void CloseTownMap();

} // namespace morvellian
