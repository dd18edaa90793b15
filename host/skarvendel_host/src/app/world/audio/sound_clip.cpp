/*
 * Moves the bytes into one shared buffer, opens a short-lived decoder on it as the test, and
 * returns that same buffer uncopied.
 */
#include "app/world/audio/sound_clip.hpp"

#include <memory>
#include <utility>

namespace skarvendel_host::app::audio {

std::expected<::audio::SharedBytes, std::string> check_sound_clip(::audio::Bytes bytes) {
  auto shared = std::make_shared<const ::audio::Bytes>(std::move(bytes));
  auto decoder = ::audio::Decoder::open(shared);
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  return shared;
}

}  // namespace skarvendel_host::app::audio
