#pragma once
// The local haze: a fog volume under each of the few most important volumetric lights near the view's
// focus (haze_choice.hpp chooses them), drawn by the engine's volumetric fog of the main camera.
//   LocalFog               on a haze volume: the light it belongs to (the volume is its child)
//   haze_density_texture   the 16 x 16 x 16 glow or beam density image the volumes are filled from
//   update_local_haze      each frame: the camera's fog settings, the volumes, the counts, the log line
#include <cstdint>

#include "engine/asset/image.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::atmosphere {

struct LocalFog {
  ecs::Entity source;
};

// R8 texels, x fastest, then y, then z, each axis from -1 to +1: a soft glow round a flame or a beam
// widening along +z from a window.
engine::Image haze_density_texture(bool beam);

void update_local_haze(ecs::World& world);

}  // namespace skarvendel_host::app::atmosphere
