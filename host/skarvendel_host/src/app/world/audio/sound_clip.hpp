#pragma once
// A sound file's bytes accepted only when the engine's decoder opens them, for the pause menu's audio and
// the offline capture. The result shares the bytes, ready for an audio player without a copy.
#include <expected>
#include <string>

#include "audio/sound.hpp"

namespace skarvendel_host::app::audio {

// The bytes as a shared buffer, or the decoder's error text (empty, truncated or unknown format).
std::expected<::audio::SharedBytes, std::string> check_sound_clip(::audio::Bytes bytes);

}  // namespace skarvendel_host::app::audio
