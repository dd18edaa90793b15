/*
 * Holds the rules both takeover systems apply to a monster, and schedules those systems. In a run
 * a system first asks crowd_takeover_enabled, finds the drawn child through host_child, checks its
 * actor with is_crowd_actor, then places it, asks actor_built and feeds the answer to actor_shows.
 * These functions keep no state of their own: what was shown before comes in as an argument.
 * add_crowd_gameplay fixes the order preparation, models, sprites, presentation, so a request
 * written in a frame can be presented in that frame.
 */
#include "app/crowd/crowd_gpu/gameplay.hpp"

#include "app/crowd/crowd_gpu/gameplay_diagnostics.hpp"
#include "app/crowd/crowd_gpu/gameplay_models.hpp"
#include "app/crowd/crowd_gpu/gameplay_sprites.hpp"
#include "app/crowd/crowd_gpu/present.hpp"
#include "app/crowd/crowd_gpu/registry.hpp"
#include "app/crowd/crowd_gpu/raytrace_services.hpp"
#include "app/frame/render_mode/render_mode_names.hpp"
#include "app/crowd/crowd_gpu/sprite_hand_over.hpp"
#include "app/crowd/crowd_gpu/takeover_switch.hpp"
#include "app/crowd/crowd_gpu/view_services.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/lights/lights.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/survivors_ui_state/survivors_ui_state.hpp"
#include "engine/transform/transform.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay {

// A true result also guarantees that scene is not null, which the callers rely on when they read
// its entities. Missing resources count differently: without HostRenderMode or SurvivorsUiState
// the answer is false, while a missing switch, options or ray-tracing settings object forbids
// nothing.
bool crowd_takeover_enabled(const ecs::World& world, const SceneState* scene, const impostor::RenderConfig& views) {
  if (!scene || scene->in_game != 1 || scene->core_loading != 0) return false;
  if (const auto* manual = world.get_resource<CrowdTakeoverSwitch>(); manual && manual->switched_off) return false;
  if (const auto* options = world.get_resource<HostOptions>(); options && options->rt) {
    // An --rt value that does not parse decides nothing here; the RaytraceSettings test below
    // still applies.
    const auto asked = raytrace::parse_rt_option(*options->rt);
    if (asked && asked->enabled) return false;
  }
  if (has_light_probes(views)) return false;
  const auto* mode = world.get_resource<render_mode::HostRenderMode>();
  if (!mode || mode->mode != render_mode::kRender3d) return false;
  if (const auto* rt = world.get_resource<RaytraceSettings>(); rt && rt->enabled) return false;
  const auto* survivors = world.get_resource<survivors_ui::SurvivorsUiState>();
  return survivors && survivors->in_run == 1;
}

bool is_crowd_actor(const ecs::World& world, ecs::Entity e) {
  return world.contains(e) && world.get<CrowdActor>(e) && !world.get<entities::BillboardQuad>(e) &&
         world.get<engine::Transform>(e) && world.get<engine::Visibility>(e);
}

void set_visibility_if_neq(ecs::World& world, ecs::Entity e, engine::Visibility v) {
  if (const auto* current = world.get<engine::Visibility>(e); current && *current != v)
    *world.get_mut<engine::Visibility>(e) = v;
}

std::optional<HostChild> host_child(const ecs::World& world, const ecs::Entity* host,
                                    bool (*is)(const ecs::World&, ecs::Entity)) {
  if (!host || !world.contains(*host)) return std::nullopt;
  const auto* kids = world.get<ecs::Children>(*host);
  if (!kids) return std::nullopt;
  for (const ecs::Entity kid : *kids)
    if (is(world, kid)) return HostChild{*host, kid};
  return std::nullopt;
}

// Precondition: the actor carries CrowdActor, which the callers establish with is_crowd_actor, as
// the first write has no null check. The transform comparison is exact, so even the smallest move
// is written.
void place_actor(ecs::World& world, ecs::Entity actor, const CrowdActor& request, const engine::Transform& placed) {
  *world.get_mut<CrowdActor>(actor) = request;
  if (const auto* t = world.get<engine::Transform>(actor);
      !(t->translation == placed.translation && t->rotation == placed.rotation && t->scale == placed.scale))
    *world.get_mut<engine::Transform>(actor) = placed;
}

bool actor_built(const ecs::World& world, ecs::Entity actor, const CrowdActor& request) {
  const auto* playback = world.get<Playback>(actor);
  const auto* parts = world.get<ecs::Children>(actor);
  // The clip is not compared: a change of clip alone leaves the actor built, while a change of
  // model or overrides makes it unbuilt until Playback follows.
  return playback && parts && !parts->empty() && playback->model == request.model &&
         playback->overrides == request.overrides;
}

bool actor_shows(ProbeState state, bool built, bool showed, bool highlighted) {
  if (highlighted) return false;
  // A key that falls from Ready to Pending keeps a shown, built actor on screen but cannot bring
  // up a hidden one: Pending, built and showed gives true; Pending, built and not showed gives
  // false.
  return state == ProbeState::Ready ? built : state == ProbeState::Pending ? built && showed : false;
}

void add_crowd_gameplay(engine::App& app) {
  app.configure_sets(engine::Update, ecs::set<GpuCrowdGameplay>()
                                         .after<entities::EntitySystems>()
                                         .after<look::LookSystems>()
                                         .after<raytrace::RtSystems>()
                                         .after<lights::LightBudgetSystems>()
                                         .after(&prepare_models)
                                         .before(&present_actors));
  app.init_resource<Gameplay>();
  app.init_resource<CrowdTakeoverSwitch>();
  sprites::add_sprite_hand_over(app);
  app.add_systems(
      engine::Update,
      ecs::chain(ecs::system(&gameplay_models, "skarvendel_host::app::crowd_gpu::gameplay::gameplay_models"),
                 ecs::system(&sprites::gameplay_sprites,
                             "skarvendel_host::app::crowd_gpu::gameplay::sprites::gameplay_sprites"))
          .in_set<GpuCrowdGameplay>());
  app.world().insert_resource(GameplayDiagnosticsState{});
  // Runs behind the set, whose two systems apply their own command queues before they return, so
  // the line counts this frame's markers.
  app.add_systems(engine::Update,
                  ecs::system(&gameplay_diagnostics, "skarvendel_host::app::crowd_gpu::gameplay::gameplay_diagnostics")
                      .after<GpuCrowdGameplay>());
}

}  // namespace skarvendel_host::app::crowd_gpu::gameplay
