#pragma once
// The level the sequel-art environment captured for its level art: its identity (0 = none), the level
// revision it belongs to and the level's two key bytes. The level module reuses its mesh entity while the
// identity stays the same. Still least here: the environment module that captures levels is not there, so
// nothing inserts it yet.
#include <array>
#include <cstdint>

namespace skarvendel_host::app::v2a_env {

struct CapturedLevel {
  std::uint64_t identity = 0;
  std::uint32_t revision = 0;
  std::array<std::uint8_t, 2> key{};
};

}  // namespace skarvendel_host::app::v2a_env
