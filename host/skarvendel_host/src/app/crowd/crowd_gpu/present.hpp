#pragma once
// The crowd's actors and their drawn parts. An actor (CrowdActor) asks for a model of the registry, an
// appearance of it and a clip played in one of four modes; present_actors, every update, turns that
// request into the pose code of the actor's part children (one per captured primitive of the ready
// model, with its crowd mesh and crowd material, and the bake's box round the primitive in every baked
// frame as its Aabb), last frame's code riding in the tag's high half.
//   start_clip_if_changed  (re)starts the clip on the actor's Playback when it names no clip, another
//                          clip or mode, or (driven and clamped modes) another rate
//   advance_phase          the clip's phase 0..1 this frame, by mode (clock loop, driven, fixed, clamped)
//   crowd_clip_code        the pose code of a phase within a baked clip (in a span a step curve jumps
//                          within, of the split frames of its stretch)
//   crowd_frame_code       the pose code of the baked frame nearest a phase, which present_actors draws
//                          while the models' clips fall on the bake's frames (entities::ClipFrameGrid)
//   present_actors         the system; with SKARVENDEL_GPU_CROWD_PROFILE set it reports its CPU time
// An actor whose model is not ready (or whose Playback was built for another model or appearance) loses
// its parts and its Playback; one whose clip the model lacks is left as it is.
#include <cstdint>
#include <optional>
#include <string>

#include "app/crowd/crowd_gpu/bake.hpp"
#include "app/crowd/crowd_gpu/material_sets.hpp"
#include "app/crowd/crowd_gpu/profile.hpp"
#include "app/crowd/crowd_gpu/registry.hpp"
#include "app/world/entities/clips.hpp"
#include "ecs/commands.hpp"
#include "ecs/hierarchy.hpp"
#include "ecs/query.hpp"
#include "ecs/system.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/visibility.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"

namespace skarvendel_host::app::crowd_gpu {

// How an actor's clip advances.
enum CrowdPlayMode : std::uint32_t {
  kCrowdClockLoop = 0,  // loops by the app clock; `rate` unused
  kCrowdDriven = 1,     // advances by `rate` times the rise of `value` (a value falling by more than half wrapped)
  kCrowdFixed = 2,      // `value` is the phase
  kCrowdClamped = 3,    // `rate`, clamped to 0..1, is the phase
  kCrowdFollow = 4,     // `value`, taken modulo 1, is the phase: a walking model's own, handed on each frame
};

struct CrowdActor {
  std::string model;         // the registry key (the GLB's asset path)
  CrowdOverrides overrides;  // the appearance; empty for the model's own materials
  std::string clip;
  std::uint32_t mode = kCrowdClockLoop;
  float rate = 1.0f;
  float value = 0.0f;
};

// The phase an actor's first clip starts at (any number: taken modulo 1).
struct CrowdInitialPhase {
  float phase = 0.0f;
};

// Readiness markers with their generation: a prewarm actor, parked far away, and a live actor chosen as a
// readiness probe. The parts of both are drawn even off screen.
struct CrowdPrewarm {
  std::uint64_t generation = 0;
};
struct CrowdProbeCandidate {
  std::uint64_t generation = 0;
};

// A drawn part of an actor: the index of its (mesh, material) pair in the model's primitive order.
struct CrowdPart {
  std::uint32_t index = 0;
  friend bool operator==(const CrowdPart&, const CrowdPart&) = default;
};

// Where the parts of a prewarm actor are parked.
inline constexpr float kCrowdPrewarmPark = 1'000'000.0f;

// The actor's playback, kept by present_actors.
struct Playback {
  std::string model;  // and appearance, that it was built for
  CrowdOverrides overrides;
  std::optional<std::string> clip;  // none until the first clip starts
  std::optional<std::uint32_t> mode;
  float rate = 0.0f;
  double start = 0.0;  // app clock seconds
  float phase = 0.0f;
  std::optional<float> previous_value;
  std::optional<std::uint16_t> previous_code;
  friend bool operator==(const Playback&, const Playback&) = default;
};

// Restarts the actor's clip on `playback` when needed (see the header); returns whether it did.
bool start_clip_if_changed(Playback& playback, const CrowdActor& actor, const CrowdInitialPhase* initial, double now);
// This frame's phase; the driven mode keeps its phase and value in `playback`.
float advance_phase(Playback& playback, const CrowdActor& actor, float duration, double now);
std::uint16_t crowd_clip_code(const bake::BakedCrowdClip& clip, float phase);
// The pose code of the baked frame nearest the phase, drawn as it is (step 0): where the models' clips
// show the bake's frames (entities::ClipFrameGrid), the crowd shows the same ones.
std::uint16_t crowd_frame_code(const bake::BakedCrowdClip& clip, float phase);

// present_actors' own state between runs.
struct CrowdPresentState {
  CrowdCpuProfile profile;
};

using CrowdActorQuery = ecs::Query<ecs::Entity, const CrowdActor&, ecs::Opt<Playback>, ecs::Opt<ecs::Children>,
                                   ecs::Opt<CrowdInitialPhase>, ecs::Has<CrowdPrewarm>, ecs::Has<CrowdProbeCandidate>>;
using CrowdPartQuery =
    ecs::Query<ecs::Entity, const CrowdPart&, ecs::Mut<engine::Mesh3d>, ecs::Mut<engine::MeshMaterial3d<CrowdMaterial>>,
               ecs::Mut<engine::MeshTag>, ecs::Mut<engine::Transform>, ecs::Has<engine::NoFrustumCulling>,
               ecs::Opt<engine::Aabb>>;

void present_actors(ecs::Commands commands, ecs::Res<engine::Time> time, ecs::OptRes<entities::ClipFrameGrid> grid,
                    ecs::ResMut<CrowdRegistry> registry,
                    ecs::OptRes<engine::Assets<engine::StandardMaterial>> materials,
                    ecs::ResMut<engine::Assets<CrowdMaterial>> crowd_materials, ecs::Res<engine::AssetServer> server,
                    CrowdActorQuery actors, CrowdPartQuery parts, ecs::Local<CrowdPresentState> state);

}  // namespace skarvendel_host::app::crowd_gpu
