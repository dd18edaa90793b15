/*
 * Moves monsters between their own animated model and a crowd actor, in one pass over the scene's
 * records per run. A record passes the clip and registry tests, its key's prewarm yields a
 * ProbeState, and actor_shows turns that into which of the two is visible. Gameplay keeps one
 * ModelActor per model root between runs, and a root that is not in seen after the pass loses it.
 * Component values on existing entities are written at once, while spawns, despawns, markers and
 * graph moves wait in a command queue until queue.apply.
 */
#include "app/crowd/crowd_gpu/gameplay_models.hpp"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <set>
#include <unordered_set>
#include <vector>

#include "app/crowd/crowd_gpu/gameplay.hpp"
#include "app/crowd/crowd_gpu/gameplay_diagnostics.hpp"
#include "app/crowd/crowd_gpu/present.hpp"
#include "app/crowd/crowd_gpu/readiness.hpp"
#include "app/crowd/crowd_gpu/sprite_phase.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/visual_rules.hpp"
#include "app/world/entity_index.hpp"
#include "app/crowd/v2a_impostor/impostor_runtime.hpp"
#include "app/crowd/v2a_impostor/v2a_impostor.hpp"
#include "engine/animation/player.hpp"
#include "engine/render/world_query.hpp"
#include "engine/scene/scene.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay {

namespace {

constexpr std::uint8_t kHighlighted = 0x01;
constexpr std::uint8_t kPassedOver = HostEntityFlagHidden | HostEntityFlagPlaced3D;
constexpr std::uint8_t kMonster = 1;

// These tests are what lets gameplay_models dereference the root's WantedClip and Transform
// without null checks.
bool is_model_root(const ecs::World& world, ecs::Entity e) {
  return world.contains(e) && world.get<engine::SceneRoot>(e) && world.get<entities::WantedClip>(e) &&
         world.get<entities::ModelLook>(e) && world.get<engine::Transform>(e) && world.get<engine::Visibility>(e);
}

// Deferred: the player's graph is taken away (hold) or given back (release); nothing for a player gone.
void hold_graph(ecs::World& world, ecs::Commands& commands, ecs::Entity player) {
  if (!world.contains(player)) return;
  const auto* graph = world.get<engine::AnimationGraphHandle>(player);
  // hold_graph is called in each run while the crowd shows the monster. After the first the graph
  // is gone, so the call ends here and the HeldGraph already stored stays as it is.
  if (!graph) return;
  commands.entity(player).insert(HeldGraph{*graph}).remove<engine::AnimationGraphHandle>();
}

void release_graph(ecs::World& world, ecs::Commands& commands, ecs::Entity player) {
  if (!world.contains(player)) return;
  const auto* held = world.get<HeldGraph>(player);
  if (!held) return;
  // A graph the player has been given in the meantime wins; the held one is then dropped.
  if (!world.get<engine::AnimationGraphHandle>(player)) commands.entity(player).insert(held->graph);
  commands.entity(player).remove<HeldGraph>();
}

// Seeks the model's clock-looped animation to where the crowd's Playback stands now.
void seek_model_to_crowd(ecs::World& world, const entities::WantedClip& wanted, const Playback& playback, double now) {
  if (!wanted.player || !world.contains(*wanted.player)) return;
  auto* player = world.get<engine::AnimationPlayer>(*wanted.player);
  if (!player || !player->animation(engine::AnimationNodeIndex{wanted.node})) return;
  const float d = wanted.duration;
  // In the run that restarts Playback, now equals start and the result is just the stored phase.
  // With duration 2, start 10, phase 0.25 and now 10.5 it is 0.25 + 0.25 = 0.5, so the model is
  // sought to 1.0 s before any snapping to the frame grid.
  const float p =
      d > 0.0f ? sprites::wrap_sprite_phase(static_cast<float>((now - playback.start) / d) + playback.phase) : 0.0f;
  const auto* grid = world.get_resource<entities::ClipFrameGrid>();
  world.get_mut<engine::AnimationPlayer>(*wanted.player)
      ->animation_mut(engine::AnimationNodeIndex{wanted.node})
      ->seek_to(grid ? grid->snap(d * p, d) : d * p);
}

}  // namespace

void gameplay_models(ecs::World& world) {
  const auto started = crowd_profile_start();
  Gameplay& g = world.resource_mut<Gameplay>();
  const auto* scene = world.get_resource<SceneState>();
  const impostor::RenderConfig views = v2a_impostor::runtime::view_render_config(world);
  const bool enabled = crowd_takeover_enabled(world, scene, views);
  // A change of revision alters the signature even when the views stay the same: revision 1 flips
  // bit 32 of the fingerprint, revision 0 leaves it as it is.
  const std::uint64_t signature = impostor::render_config_fingerprint(views) ^ std::rotl(g.revision, 32);
  const auto* time = world.get_resource<engine::Time>();
  const double seconds = time ? time->elapsed_secs_f64() : 0.0;
  const auto now = impostor::Clock::now();
  auto* shared = world.get_resource<ProbeReadiness>();
  impostor::ObservationTable no_table;
  // Without a shared table the run works on an empty local one, and what is noted there is lost
  // when the run ends.
  impostor::ObservationTable& readiness = shared && shared->table ? *shared->table : no_table;

  ecs::CommandQueue queue;
  ecs::Commands commands(world, queue);
  // Stays empty when the takeover is not enabled, so the loop behind the pass then gives each
  // monster back to its model.
  std::unordered_set<ecs::Entity> seen;
  std::set<CrowdKey> wanted_keys;

  const auto* index = world.get_resource<entities::EntityIndex>();
  auto* registry = world.get_resource_mut<CrowdRegistry>();
  const auto* server = world.get_resource<engine::AssetServer>();
  if (enabled && index && registry && server) {
    std::vector<ecs::Entity> roots;
    engine::render::detail::for_each<ecs::Entity, const WorldRoot&>(
        world, [&](auto item) { roots.push_back(std::get<0>(item)); });
    for (const HostEntity& record : scene->entities) {
      if (record.kind != kMonster || (record.flags & kPassedOver)) continue;
      const auto found_child = host_child(world, index->find(record.id), &is_model_root);
      if (!found_child) continue;
      const ecs::Entity host = found_child->host;
      const std::optional<ecs::Entity> root = found_child->child;
      const entities::WantedClip wanted = *world.get<entities::WantedClip>(*root);
      const std::string* clip_name = wanted.clip ? wanted.clip->name() : nullptr;
      if (!clip_name || wanted.source != v2a_impostor::kAssetSource) continue;
      if (!wanted.player || !std::isfinite(wanted.duration) || !(wanted.duration > 0.0f)) continue;
      const auto phase = entities::wanted_clip_phase(wanted, world);
      if (!phase) continue;
      registry->ensure(wanted.model, *server);
      // Comes before seen.insert: a monster whose new model or clip is not ready leaves its root
      // unseen, which drops its actor and shows the model until the registry has the clip.
      if (!sprites::ready_crowd_clip(*registry, wanted.model, *clip_name)) continue;

      const CrowdKey key{wanted.model, {}};
      seen.insert(*root);
      wanted_keys.insert(key);
      // A walking model's crowd actor shows the model's own phase as it stands each frame: one counted
      // apart from the model's steps parted from them (a rate change restarted it, the last steps of a
      // pause reached one and not the other), and the model took up another pose when it came back.
      const bool walks = wanted.mode == entities::ClipMode::Walk;
      const auto mode = walks ? std::uint32_t{kCrowdFollow} : static_cast<std::uint32_t>(wanted.mode);
      const CrowdActor request{key.model, key.overrides, *clip_name,
                               mode,      wanted.rate,   walks ? *phase : wanted.progress};
      // True when the key has no entry although the table has room, and there is not exactly one
      // world root. The monster then stops after prewarm_step with its root already in seen, so an
      // actor it has keeps the last run's state.
      const bool entry_impossible = !g.prewarms.contains(key) && g.prewarms.size() < kMaxPrewarms && roots.size() != 1;
      const ProbeState state =
          prewarm_step(commands, g.prewarms, g.generation, key, request, roots, signature, seconds, readiness, now);
      if (entry_impossible) continue;

      const engine::Transform placed = *world.get<engine::Transform>(*root);
      bool spawned_now = false;
      // The spawn is deferred, so the new actor has an id but no components yet. It fails
      // is_crowd_actor in this run, and spawned_now keeps its record from being taken for that of
      // a vanished actor.
      if (!g.actors.contains(*root) && state == ProbeState::Ready) {
        const ecs::Entity actor = commands
                                      .spawn(CrowdActor(request), CrowdInitialPhase{*phase}, engine::Transform(placed),
                                             engine::Visibility::Hidden, ecs::ChildOf{host})
                                      .id();
        g.actors.emplace(*root, ModelActor{key, wanted.clip, actor, host, wanted.player, false});
        spawned_now = true;
      }
      auto found = g.actors.find(*root);
      if (found == g.actors.end()) continue;
      ModelActor& rec = found->second;

      if (!rec.player) {
        rec.player = wanted.player;
      } else if (rec.player != wanted.player) {
        // The old player would otherwise stay without its graph, as the hold and release calls
        // below act on the new one.
        release_graph(world, commands, *rec.player);
        rec.player = wanted.player;
      }
      if (!is_crowd_actor(world, rec.actor)) {
        if (!spawned_now) seen.erase(*root);  // gone: removed below
        continue;
      }

      place_actor(world, rec.actor, request, placed);
      const bool match = actor_built(world, rec.actor, request);
      const bool highlighted = (record.flags & kHighlighted) != 0;
      const bool previous = rec.active;
      const bool active = actor_shows(state, match, previous, highlighted);

      // These are the conditions under which actor_shows turns a hidden actor on, so the restart
      // happens in the very run that shows it.
      if (state == ProbeState::Ready && match && !highlighted && !previous) {
        Playback& p = *world.get_mut<Playback>(rec.actor);
        p.start = seconds;
        p.phase = *phase;
        p.previous_value = wanted.progress;
        p.previous_code.reset();
        p.clip = request.clip;
        p.mode = request.mode;
        p.rate = request.rate;
      }
      // previous is the last run's state, so this also happens in the run that hands the monster
      // back, and the model reappears where the crowd stood. rec.key and rec.clip still hold the
      // last run's values here; after a change of either, Playback would belong to another clip.
      if (previous && rec.key.model == wanted.model && rec.clip == wanted.clip &&
          wanted.mode == entities::ClipMode::Free)
        if (const auto* p = world.get<Playback>(rec.actor)) seek_model_to_crowd(world, wanted, *p, seconds);

      set_visibility_if_neq(world, *root, active ? engine::Visibility::Hidden : engine::Visibility::Inherited);
      set_visibility_if_neq(world, rec.actor, active ? engine::Visibility::Inherited : engine::Visibility::Hidden);
      if (active != previous) {
        if (std::getenv(kCrowdDiagnosticsVariable))
          module_logger(kGameplayLog)
              ->info("GPU crowd transition: id={} source=model active={}", record.id, active ? "true" : "false");
        if (active)
          commands.entity(host).insert(entities::GpuCrowdActive{});
        else if (world.get<entities::GpuCrowdActive>(host))
          commands.entity(host).remove<entities::GpuCrowdActive>();
      }
      // Repeated in each run rather than at transitions, so a player replaced during the takeover
      // is held too.
      if (wanted.player) {
        if (active)
          hold_graph(world, commands, *wanted.player);
        else
          release_graph(world, commands, *wanted.player);
      }
      rec.active = active;
      rec.key = key;
      rec.clip = wanted.clip;
    }
  }

  // Records of model roots not seen in this run go, with their actors, markers and held graphs.
  for (auto it = g.actors.begin(); it != g.actors.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    const ModelActor& rec = it->second;
    if (world.contains(rec.actor)) commands.entity(rec.actor).despawn();
    if (world.contains(rec.host) && world.get<entities::GpuCrowdActive>(rec.host))
      commands.entity(rec.host).remove<entities::GpuCrowdActive>();
    if (rec.player) release_graph(world, commands, *rec.player);
    if (is_model_root(world, it->first)) set_visibility_if_neq(world, it->first, engine::Visibility::Inherited);
    it = g.actors.erase(it);
  }

  ActiveActors active;
  // Collected after the loop above, so no actor queued for despawning is handed to
  // probe_candidate_step.
  for (const auto& [root, rec] : g.actors)
    if (rec.active) active[rec.key].push_back(rec.actor);
  probe_candidate_step(commands, readiness, g.prewarms, active, g.generation, now);
  expire_prewarms(commands, g.prewarms, wanted_keys, seconds);

  queue.apply(world);
  record(world.resource_mut<Gameplay>().profile, "gameplay_models", started);
}

}  // namespace skarvendel_host::app::crowd_gpu::gameplay
