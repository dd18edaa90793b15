#pragma once
// The GPU crowd's gameplay step, added by its plugin, and the rules its two gameplay systems share.
//   GpuCrowdGameplay        Update, after the entity, look, ray-tracing and light budget sets and the
//                           registry's preparation, before present_actors; gameplay_models and then
//                           gameplay_sprites run in it
//   crowd_takeover_enabled  in game (the core not loading) during a Survivors run, in the 3D view, with
//                           no ray tracing asked for ("--rt" or the ray-tracing request) and no light probes
//   is_crowd_actor          an entity with CrowdActor, a transform and a visibility that is no billboard
//   set_visibility_if_neq   writes a visibility only when it differs, so change detection sees real changes
//   add_crowd_gameplay      the set, the crowd gameplay resources, the sprite path's hidden material and
//                           hand-over recorder (sprite_hand_over.hpp), gameplay_models
//                           (gameplay_models.hpp), gameplay_sprites (gameplay_sprites.hpp) and, after the
//                           set, the periodic gameplay line (gameplay_diagnostics.hpp)
#include "app/impostor/view_signature.hpp"
#include "app/scene_state.hpp"
#include "ecs/world.hpp"
#include "engine/app/app.hpp"
#include "engine/render/visibility.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay {

struct GpuCrowdGameplay {};

bool crowd_takeover_enabled(const ecs::World& world, const SceneState* scene, const impostor::RenderConfig& views);
bool is_crowd_actor(const ecs::World& world, ecs::Entity e);
void set_visibility_if_neq(ecs::World& world, ecs::Entity e, engine::Visibility v);

void add_crowd_gameplay(engine::App& app);

}  // namespace skarvendel_host::app::crowd_gpu::gameplay
