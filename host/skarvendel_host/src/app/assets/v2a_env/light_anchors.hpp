#pragma once
// The decorative light anchors that level art places for the lights module: `EnvironmentLightAnchor` on
// each anchor of the environment details (colour in sRGB, size in tiles, a kind 0..5 with lights of their
// own and any other kind alike; anchors lit together carry the lights module's `ApertureLightGroup`) and
// `TownWellLight` on the town well's anchors (kind 0 the well's own light `height` above the anchor,
// other kinds its bounce on the paving). An anchor's world transform places it. `AtmosphereEmitter` marks an
// entity that gives off drifting particles of its kind (0 flames and embers) for the atmosphere particles.
#include <array>
#include <cstdint>

namespace skarvendel_host::app::v2a_env {

struct EnvironmentLightAnchor {
  std::array<float, 3> color{1, 1, 1};
  float size = 1.0f;
  std::uint8_t kind = 0;
};

struct AtmosphereEmitter {
  std::uint8_t kind = 0;
};

struct TownWellLight {
  std::uint32_t kind = 0;
  float height = 0.0f;
};

}  // namespace skarvendel_host::app::v2a_env
