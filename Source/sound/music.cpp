#include "sound/music.hpp"

namespace morvellian {

uint32_t CurrentMusicTrack = 8;

} // namespace morvellian
