#include "sound/music.hpp"

namespace morvellian {

uint32_t CurrentMusicTrack = 8;
bool MusicOn = true;

} // namespace morvellian
