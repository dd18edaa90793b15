#pragma once
// The link from a host entity to the core entity it shows.
#include <cstdint>

namespace skarvendel_host::app::entities {

struct GameEntity {
  std::uint32_t id = 0;  // the core's entity id (kind in the top byte)
  std::uint8_t kind = 0;
  std::uint8_t flag = 0;
  friend bool operator==(const GameEntity&, const GameEntity&) = default;
};

// On an entity root the GPU crowd draws: it has no mesh of its own to hit, so the pointer hover tests its
// pick box. (No crowd draws entities yet.)
struct GpuCrowdActive {};

}  // namespace skarvendel_host::app::entities
