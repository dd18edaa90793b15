#pragma once
// What the sequel-art environment tells other modules. `CapturedLevel`: the level it captured for its level
// art, with its identity (0 = none), the level revision it belongs to and the level's two key bytes; the
// level module reuses its mesh entity while the identity stays the same. `SceneStream`: the counters of its
// scene streamer, which the loading screen waits for. Still least here: the environment module is not
// there, so nothing inserts either yet.
#include <array>
#include <cstdint>

namespace skarvendel_host::app::v2a_env {

struct CapturedLevel {
  std::uint64_t identity = 0;
  std::uint32_t revision = 0;
  std::array<std::uint8_t, 2> key{};
};

struct SceneStream {
  std::uint64_t near_pending = 0, pending = 0, shown = 0;
};

}  // namespace skarvendel_host::app::v2a_env
