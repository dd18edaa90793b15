#pragma once
// The crowd gameplay's periodic line: while in game, at most every 2 s of the engine clock (the first
// once it reaches 2 s), at info level on skarvendel_host::app::crowd_gpu::gameplay:
//   GPU crowd gameplay: active_actors=12 prewarm_probes=2 parked_probes=1 camera_env=0 local_env=0 irradiance=0
// active_actors counts the monsters handed to the crowd (GpuCrowdActive), prewarm_probes the prewarm
// actors and parked_probes the hidden ones among them; the engine has no environment-map lights or
// irradiance volumes, so the last three are 0.
#include <string_view>

#include "ecs/world.hpp"

namespace skarvendel_host::app::crowd_gpu {

inline constexpr std::string_view kGameplayLog = "skarvendel_host::app::crowd_gpu::gameplay";

struct GameplayDiagnosticsState {
  double last_line = 0.0;  // engine clock seconds of the last line
};

// An exclusive system; does nothing without SceneState, the engine clock or its state resource.
void gameplay_diagnostics(ecs::World& world);

}  // namespace skarvendel_host::app::crowd_gpu
