#pragma once
// What the movie playback takes from the HD view, under the names the playback code uses for it.
#include "world_view/hd_view_services.hpp"

namespace morvellian {

/// Drops the HD sprite layer's batches (before a movie).
inline void ResetHdSpriteBatches()
{
	GetHdViewServices().ResetHdSpriteFrame();
}

} // namespace morvellian
