#pragma once
// What the world frame reads of the state that the game's start-up and main loop keep: the tile the view
// is centred on, under the name the frame uses. The entry refers straight to the view geometry's tile.
#include "utils/rectangle.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

/// The tile the world view is centred on; the level and player code move it.
inline Point &ViewTile = ViewPosition;

} // namespace morvellian
