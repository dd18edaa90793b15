/*
 * Moves monsters between their billboard and a crowd actor. The pass takes ranked candidates up to
 * a limit, resolves each one's converted model and clip, keeps its phase, and carries its key
 * through the prewarm to a ProbeState. Unlike the model path it shows an actor at least one run
 * after first wanting to, since GpuCrowdActive must have reached the host. The billboard is hidden
 * by swapping its material, with its own one kept in SpriteGameplay next to the records, phases
 * and prewarms. A billboard not visited in a run loses its actor and gets its material back.
 */
#include "app/crowd/crowd_gpu/gameplay_sprites.hpp"

#include <bit>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/crowd/crowd_gpu/entity_services.hpp"
#include "app/crowd/crowd_gpu/gameplay.hpp"
#include "app/crowd/crowd_gpu/present.hpp"
#include "app/crowd/crowd_gpu/readiness.hpp"
#include "app/crowd/crowd_gpu/sprite_gameplay.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/visual_rules.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/entity_index.hpp"
#include "app/frame/scene_state.hpp"
#include "app/crowd/v2a_impostor/impostor_runtime.hpp"
#include "app/crowd/v2a_impostor/runtime.hpp"
#include "app/crowd/v2a_impostor/v2a_impostor.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay::sprites {

namespace {

using MaterialSlot = engine::MeshMaterial3d<engine::StandardMaterial>;

constexpr std::uint8_t kHighlighted = 0x01;

bool is_billboard(const ecs::World& world, ecs::Entity e) {
  return world.contains(e) && world.get<entities::BillboardQuad>(e) && world.get<MaterialSlot>(e);
}

// The billboard wears the hidden material (hide) or its own again; the slot is written only when that
// changes what it holds.
void wear(ecs::World& world, SpriteGameplay& g, ecs::Entity billboard, bool hide) {
  if (!is_billboard(world, billboard)) return;
  const auto& slot = world.get<MaterialSlot>(billboard)->handle;
  // Hiding is due as long as the slot holds some other material, so one assigned during the
  // takeover is covered again. Going back is due only for a billboard with a remembered material;
  // for the rest a call with hide false does nothing.
  const bool change = hide ? slot.id() != g.hidden_material.id() : g.remembered.contains(billboard);
  if (!change) return;
  v2a_impostor::runtime::apply_remembered_material(
      g.remembered, billboard, world.get_mut<MaterialSlot>(billboard)->handle, g.hidden_material, hide);
}

// What a monster's resolved model asks for: the model, its clip by name, mode and rate.
struct SpriteModel {
  v2a_models::EntityModel model;
  std::string clip;
  std::uint32_t mode = 0;
  float rate = 1.0f;
};

// Empty unless the entity resolves to a converted model and a clip with a name, as the registry is
// asked for clips by name. A temporary Visual carries the model's clip settings into clip_wish,
// which then decides clip, mode and rate.
std::optional<SpriteModel> sprite_model(const v2a_models::ModelSources* sources, const HostEntity& e) {
  if (!sources) return std::nullopt;
  auto model = v2a_models::resolve_entity_model(*sources, e, v2a_models::ResolveContext{});
  if (!model || model->source != v2a_models::ConvertedModelSource::kName) return std::nullopt;
  entities::Visual visual;
  visual.fixed_clip = model->clip;
  visual.fixed_clip_index = model->clip_index;
  // A copy, because the model itself, clips included, is moved into the result below.
  visual.clips = std::make_shared<const std::map<std::string, std::optional<std::string>>>(model->clips);
  const entities::ClipWish wish = entities::clip_wish(visual, e);
  if (!wish.clip || !wish.clip->name()) return std::nullopt;
  return SpriteModel{std::move(*model), *wish.clip->name(), static_cast<std::uint32_t>(wish.mode), wish.rate};
}

const char* text(bool b) { return b ? "true" : "false"; }

}  // namespace

void gameplay_sprites(ecs::World& world) {
  const auto started = crowd_profile_start();
  SpriteGameplay& g = world.resource_mut<SpriteGameplay>();
  const std::uint32_t limit = g.limit.get();
  const auto* scene = world.get_resource<SceneState>();
  const impostor::RenderConfig views = v2a_impostor::runtime::view_render_config(world);
  const bool enabled = crowd_takeover_enabled(world, scene, views);
  // Uses this system's own revision, so the sprite prewarms can get a new signature without the
  // model path's changing.
  const std::uint64_t signature = impostor::render_config_fingerprint(views) ^ std::rotl(g.revision, 32);
  const auto* time = world.get_resource<engine::Time>();
  const double seconds = time ? time->elapsed_secs_f64() : 0.0;
  const auto now = impostor::Clock::now();
  auto* shared = world.get_resource<ProbeReadiness>();
  impostor::ObservationTable no_table;
  impostor::ObservationTable& readiness = shared && shared->table ? *shared->table : no_table;
  const bool diagnostics = std::getenv(kCrowdDiagnosticsVariable) != nullptr;

  ecs::CommandQueue queue;
  ecs::Commands commands(world, queue);
  std::unordered_set<ecs::Entity> visited;
  std::set<CrowdKey> wanted_keys;

  const auto* index = world.get_resource<entities::EntityIndex>();
  auto* registry = world.get_resource_mut<CrowdRegistry>();
  const auto* server = world.get_resource<engine::AssetServer>();
  if (enabled && index && registry && server) {
    const auto* sources = world.get_resource<v2a_models::ModelSources>();
    const auto* impostors = world.get_resource<v2a_impostor::runtime::Runtime>();
    std::vector<ecs::Entity> roots;
    engine::render::detail::for_each<ecs::Entity, const WorldRoot&>(
        world, [&](auto item) { roots.push_back(std::get<0>(item)); });
    std::uint32_t count = 0;
    // The order matters because the loop breaks at the limit: monsters ranked behind that point
    // are not visited and fall back to their billboards.
    for (const HostEntity* record : rank_sprite_candidates(*scene)) {
      const auto found_child = host_child(world, index->find(record->id), &is_billboard);
      if (!found_child) continue;
      const ecs::Entity host = found_child->host;
      const std::optional<ecs::Entity> billboard = found_child->child;
      auto resolved = sprite_model(sources, *record);
      if (!resolved) continue;
      // count covers monsters with a billboard and a resolved model. With a limit of 2 the third
      // such monster gives 3 > 2 and ends the pass; a limit of 0 admits none.
      if (count + 1 > limit) break;
      ++count;

      const float progress = entity_animation_progress(*record);
      registry->ensure(resolved->model.asset_path, *server);
      const bake::BakedCrowdClip* clip = ready_crowd_clip(*registry, resolved->model.asset_path, resolved->clip);
      const SpriteClip wanted{resolved->model.asset_path, entities::ClipRef::named(resolved->clip), resolved->mode,
                              resolved->rate};
      // Called before the readiness test, so the monster's phase is followed even while there is
      // no baked clip, with a duration of 0 for that time.
      const float phase = phase_sprite_monster(g.hand_over, g.phases, record->id, wanted, progress, seconds,
                                               clip ? clip->duration : 0.0f, impostors);
      if (!clip) continue;  // not ready, or without the clip: the place of the limit stays taken

      const CrowdKey key{resolved->model.asset_path, {}};
      visited.insert(*billboard);
      wanted_keys.insert(key);
      const CrowdActor request{key.model, key.overrides, resolved->clip, resolved->mode, resolved->rate, progress};
      const bool entry_impossible = !g.prewarms.contains(key) && g.prewarms.size() < kMaxPrewarms && roots.size() != 1;
      const ProbeState state =
          prewarm_step(commands, g.prewarms, g.generation, key, request, roots, signature, seconds, readiness, now);
      // visited already holds the billboard here, so an existing actor survives and stays as the
      // last run left it.
      if (entry_impossible) continue;

      // Worked out from the resolved model, since a billboard offers no model root whose transform
      // could be copied.
      const engine::Transform target = monster_model_transform(resolved->model.scale, resolved->model.yaw_degrees,
                                                               resolved->model.y_offset, {0, 0, 0}, record->direction);
      bool spawned_now = false;
      if (!g.actors.contains(*billboard) && state == ProbeState::Ready) {
        const ecs::Entity actor = commands
                                      .spawn(CrowdActor(request), CrowdInitialPhase{phase}, engine::Transform(target),
                                             engine::Visibility::Hidden, ecs::ChildOf{host})
                                      .id();
        g.actors.emplace(*billboard, SpriteActor{key, actor, host, false});
        // Tells the deferred spawn, whose components arrive at queue.apply, from an actor that has
        // disappeared. The record of the latter must go so that a later run can spawn a new one.
        spawned_now = true;
      }
      auto found = g.actors.find(*billboard);
      if (found == g.actors.end()) continue;
      SpriteActor& rec = found->second;
      if (!is_crowd_actor(world, rec.actor)) {
        if (!spawned_now) visited.erase(*billboard);  // stale: removed below
        continue;
      }

      place_actor(world, rec.actor, request, target);
      const bool complete = actor_built(world, rec.actor, request);
      const bool highlighted = (record->flags & kHighlighted) != 0;
      const bool wanted_active = actor_shows(state, complete, rec.active, highlighted);
      // The insert below is deferred, so reserved turns true in the next run at the earliest. Run
      // 1 wants to show, queues the marker and leaves active false; run 2 finds the marker and
      // shows the actor. If run 2 no longer wants it, the marker is queued for removal and nothing
      // was shown. Turning off needs no such wait, as active drops together with wanted_active.
      const bool reserved = world.get<entities::GpuCrowdActive>(host) != nullptr;
      if (wanted_active && !reserved) commands.entity(host).insert(entities::GpuCrowdActive{});
      if (!wanted_active && reserved) commands.entity(host).remove<entities::GpuCrowdActive>();
      const bool active = wanted_active && reserved;

      // Start and phase are set in the run that shows the actor, not in the one that queued the
      // marker, so the crowd begins at the phase just computed.
      if (active && !rec.active) {  // shown only when built, so it has its playback
        Playback& p = *world.get_mut<Playback>(rec.actor);
        p.start = seconds;
        p.phase = phase;
        p.previous_value = progress;
        p.previous_code.reset();
        p.clip = request.clip;
        p.mode = request.mode;
        p.rate = request.rate;
      }
      set_visibility_if_neq(world, rec.actor, active ? engine::Visibility::Inherited : engine::Visibility::Hidden);
      wear(world, g, *billboard, active);
      if (active != rec.active && diagnostics) {
        const auto entry = g.prewarms.find(key);
        module_logger(kSpritesLog)
            ->info("GPU crowd transition: id={} source=sprite active={} gate={} complete={} highlighted={} reserved={}",
                   record->id, text(active),
                   probe_gate_reason(entry == g.prewarms.end() ? nullptr : &entry->second, readiness, now),
                   text(complete), text(highlighted), text(reserved));
      }
      rec.active = active;
    }
  }

  // Records of billboards not visited in this run go, with their actors and markers.
  for (auto it = g.actors.begin(); it != g.actors.end();) {
    if (visited.contains(it->first)) {
      ++it;
      continue;
    }
    const SpriteActor& rec = it->second;
    if (world.contains(rec.actor)) commands.entity(rec.actor).despawn();
    if (world.contains(rec.host) && world.get<entities::GpuCrowdActive>(rec.host))
      commands.entity(rec.host).remove<entities::GpuCrowdActive>();
    // Has to come before the erase, which invalidates the iterator; for a billboard that is gone
    // it does nothing.
    wear(world, g, it->first, false);
    it = g.actors.erase(it);
  }

  ActiveActors active;
  for (const auto& [billboard, rec] : g.actors)
    if (rec.active) active[rec.key].push_back(rec.actor);
  probe_candidate_step(commands, readiness, g.prewarms, active, g.generation, now);
  expire_prewarms(commands, g.prewarms, wanted_keys, seconds);
  // wear skips a billboard that no longer exists, so its remembered material would stay in the
  // table for good without this sweep.
  std::erase_if(g.remembered, [&](const auto& entry) { return !is_billboard(world, entry.first); });

  queue.apply(world);
  // Looked up again because g was taken before the queued changes were applied to the world.
  record(world.resource_mut<SpriteGameplay>().profile, "gameplay_sprites", started);
}

}  // namespace skarvendel_host::app::crowd_gpu::gameplay::sprites
