#pragma once
// The music stream's state that the engine's music requests set and the host's sound events read.
#include <cstdint>

namespace morvellian {

/// The track the music stream plays (8: none).
extern uint32_t CurrentMusicTrack;

} // namespace morvellian
