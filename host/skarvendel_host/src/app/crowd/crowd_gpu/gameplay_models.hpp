#pragma once
// The GPU crowd's takeover of the monsters drawn as converted ("v2a") models, once per frame in
// GpuCrowdGameplay (gameplay.hpp), under the same conditions as the sprite path. Each monster whose model
// root plays a named clip with a phase, of a model the registry holds ready with that clip, keeps its
// crowd key's prewarm (prewarm.hpp); once the key reads Ready a hidden crowd actor is spawned under the
// host entity with the model's phase and placement. When the actor's parts and Playback are in place
// (and the monster is not highlighted) it shows, its Playback restarted at the model's phase, while the
// model root is hidden, its player's animation graph is held (HeldGraph) so the pose stands still, and
// the host carries GpuCrowdActive; while shown a clock-looped model is kept at the crowd's phase, so that
// it continues from there when shown again. Failed, a highlight or a Playback that no longer matches
// shows the model again; a monster not seen in a run (gone, flagged invisible or replaced by a mesh,
// without a usable clip, the takeover off) loses its actor, its marker and its held graph.
// With SKARVENDEL_GPU_CROWD_DIAGNOSTICS set, each switch is logged on app::crowd_gpu::gameplay; with
// SKARVENDEL_GPU_CROWD_PROFILE set, the run's CPU time.
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "app/crowd/crowd_gpu/prewarm.hpp"
#include "app/crowd/crowd_gpu/profile.hpp"
#include "app/world/entities/clips.hpp"
#include "ecs/world.hpp"
#include "engine/animation/graph.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay {

// The animation graph taken from a model's player while the crowd draws the monster.
struct HeldGraph {
  engine::AnimationGraphHandle graph;
};

// A model root's crowd actor.
struct ModelActor {
  CrowdKey key;  // as last synchronised
  std::optional<entities::ClipRef> clip;
  ecs::Entity actor{};
  ecs::Entity host{};
  std::optional<ecs::Entity> player;  // the model's animation player as last seen
  bool active = false;
};

struct Gameplay {
  PrewarmTable prewarms;
  std::unordered_map<ecs::Entity, ModelActor> actors;  // by model root
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;  // mixed into the view signature
  CrowdCpuProfile profile;
};

// An exclusive system: reads SceneState, the entity index, the model roots and their players, the
// registry and the shared readiness table; its entity changes are applied at the end of the run.
void gameplay_models(ecs::World& world);

}  // namespace skarvendel_host::app::crowd_gpu::gameplay
