#pragma once
// What the host audio takes from the core bridge's sound paths and asset reads, under the names the audio
// module uses for them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/world/audio/audio.hpp"

namespace skarvendel_host::app::audio {

// The core's file path of a sound id; none when the core knows none.
inline std::optional<std::string> game_sound_path(std::uint32_t id) { return native_sound_path(id); }

// A game file's bytes through the core; none when it is missing or empty.
inline std::optional<std::vector<std::uint8_t>> read_game_asset(std::string_view path) {
  return read_native_asset(path);
}

}  // namespace skarvendel_host::app::audio
