#pragma once
// The GPU crowd's gameplay step, added by its plugin, and the rules its two gameplay systems share.
//   GpuCrowdGameplay        Update, after the entity, look, ray-tracing and light budget sets and the
//                           registry's preparation, before present_actors; gameplay_models and then
//                           gameplay_sprites run in it
//   crowd_takeover_enabled  in game (the core not loading) during a Survivors run, in the 3D view, with
//                           no ray tracing asked for ("--rt" or the ray-tracing request) and no light probes,
//                           unless a script switched the takeover off (takeover_switch.hpp)
//   is_crowd_actor          an entity with CrowdActor, a transform and a visibility that is no billboard
//   set_visibility_if_neq   writes a visibility only when it differs, so change detection sees real changes
//   host_child              a record's live host entity and its first child of a kind
//   place_actor             writes an actor's request, and its transform only when it moved
//   actor_built             the actor's parts and playback are built for the request's model and overrides
//   actor_shows             whether an actor shows: Ready once built, Pending only if it showed already, never
//                           Failed nor while its monster is highlighted
//   add_crowd_gameplay      the set, the crowd gameplay resources and takeover switch, the sprite path's hidden material and
//                           hand-over recorder (sprite_hand_over.hpp), gameplay_models
//                           (gameplay_models.hpp), gameplay_sprites (gameplay_sprites.hpp) and, after the
//                           set, the periodic gameplay line (gameplay_diagnostics.hpp)
#include <optional>

#include "app/crowd/crowd_gpu/present.hpp"
#include "app/crowd/crowd_gpu/readiness.hpp"
#include "app/crowd/impostor/view_signature.hpp"
#include "app/frame/scene_state.hpp"
#include "ecs/world.hpp"
#include "engine/app/app.hpp"
#include "engine/render/visibility.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay {

struct GpuCrowdGameplay {};

bool crowd_takeover_enabled(const ecs::World& world, const SceneState* scene, const impostor::RenderConfig& views);
bool is_crowd_actor(const ecs::World& world, ecs::Entity e);
void set_visibility_if_neq(ecs::World& world, ecs::Entity e, engine::Visibility v);
struct HostChild {
  ecs::Entity host;
  ecs::Entity child;
};
std::optional<HostChild> host_child(const ecs::World& world, const ecs::Entity* host,
                                    bool (*is)(const ecs::World&, ecs::Entity));
void place_actor(ecs::World& world, ecs::Entity actor, const CrowdActor& request, const engine::Transform& placed);
bool actor_built(const ecs::World& world, ecs::Entity actor, const CrowdActor& request);
bool actor_shows(ProbeState state, bool built, bool showed, bool highlighted);

void add_crowd_gameplay(engine::App& app);

}  // namespace skarvendel_host::app::crowd_gpu::gameplay
