#pragma once
// What the movie playback takes from the host embedding, under the names the playback code uses for it.
#include "engine/lifecycle.hpp"

namespace morvellian {

/// The core runs inside the 3D host; no movies are played then.
inline const bool &EmbeddedInHost = EmbeddedFlag;

} // namespace morvellian
