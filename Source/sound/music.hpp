#pragma once
// The music stream's state that the engine's music requests set and the host's sound events and status
// records read.
#include <cstdint>

namespace morvellian {

/// The track the music stream plays (8: none).
extern uint32_t CurrentMusicTrack;
/// Music is on: off, no track plays (a music volume at its lowest turns it off).
extern bool MusicOn;

} // namespace morvellian
