#pragma once
// What the host interface takes from the core engine's services: the output surfaces it has made while
// embedded, the sound-effects switch, and the music and sound files it names to the host.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/back_buffer.hpp"
#include "sound/music.hpp"

namespace morvellian {

/// Allocates the palette and the output surfaces for the current screen size.
inline void CreateRenderTargets()
{
	InitPaletteAndBackBuffer();
}

/// Whether sound effects are on; the host's volume requests switch it.
inline bool &SoundEffectsEnabled()
{
	return SoundOn;
}

/// The file of a music track 0 ... 7 for the active edition; none for a larger value.
[[nodiscard]] inline std::optional<std::string_view> GetMusicTrackFile(uint32_t track)
{
	return GetMusicTrackPath(track);
}

/// The sound file's MP3 twin when one is found and preferred; else the path.
[[nodiscard]] inline std::string PreferMp3SoundFile(std::string_view path)
{
	return ResolveAudioPath(path);
}

} // namespace morvellian
