#pragma once
// The GPU crowd's takeover of the monsters drawn from sprite frames, once per frame in GpuCrowdGameplay
// (gameplay.hpp). While a Survivors run is on in the 3D view without ray tracing or light probes, the
// monsters the 3D view shows as billboards are ranked by distance from the hero (sprite_selection.hpp);
// each of the first SKARVENDEL_GPU_CROWD_SPRITE_LIMIT whose converted ("v2a") model resolves with a named
// clip takes a place of the limit, asks the registry for its model and gets its clip phase
// (sprite_phase.hpp). Once the model is ready, its crowd key keeps a prewarm (prewarm.hpp); when the key
// reads Ready a hidden crowd actor is spawned under the monster's host entity, in a later run the host
// gets GpuCrowdActive, and in the run after that, with the actor's parts and Playback in place, the actor
// shows (its Playback restarted at the phase) and the billboard wears the hidden material. Failed, a
// highlight, or Pending with the actor not whole gives the billboard its own material back; a billboard
// not visited in a run (out of the selection, gone, the takeover off) loses its actor and marker.
// With SKARVENDEL_GPU_CROWD_DIAGNOSTICS set, each change of a monster's shown state is logged on
// app::crowd_gpu::gameplay::sprites; with SKARVENDEL_GPU_CROWD_PROFILE set, the run's CPU time.
#include <string_view>

#include "ecs/world.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay::sprites {

inline constexpr std::string_view kSpritesLog = "skarvendel_host::app::crowd_gpu::gameplay::sprites";

// An exclusive system: reads SceneState, the model sources, the entity index, the registry, the shared
// readiness table and the view setup; its entity changes are applied at the end of the run.
void gameplay_sprites(ecs::World& world);

}  // namespace skarvendel_host::app::crowd_gpu::gameplay::sprites
