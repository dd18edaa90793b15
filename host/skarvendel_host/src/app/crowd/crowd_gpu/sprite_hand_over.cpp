/*
 * Keeps the clip phases that let the sprite path continue a monster's animation where its
 * converted model left it. The start-up system supplies the material that hides a billboard. The
 * per-frame system then works in a fixed order on SpriteGameplay: it empties the maps on a level
 * change, drops departed monsters, and records the current model phases. It runs before the entity
 * systems, and phase_sprite_monster later consumes what it wrote.
 */
#include "app/crowd/crowd_gpu/sprite_hand_over.hpp"

#include <unordered_set>
#include <utility>

#include "app/world/entities/clips.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/visual_rules.hpp"
#include "app/frame/scene_state.hpp"
#include "app/crowd/v2a_impostor/runtime.hpp"
#include "app/crowd/v2a_impostor/v2a_impostor.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay::sprites {

namespace {

constexpr std::uint8_t kMonster = 1;

}  // namespace

void add_hidden_billboard_material(ecs::OptResMut<engine::Assets<engine::StandardMaterial>> materials,
                                   ecs::ResMut<SpriteGameplay> gameplay) {
  if (!materials) return;
  gameplay.get_mut().hidden_material = materials->get_mut().add(v2a_impostor::runtime::hidden_billboard_material());
}

void record_sprite_hand_over(ecs::World& world) {
  SpriteGameplay& gameplay = world.resource_mut<SpriteGameplay>();
  const auto* scene = world.get_resource<SceneState>();
  const bool in_game = scene && scene->in_game != 0;
  // An empty level_seen differs from every revision, so leaving a game at revision 3 and entering
  // one at revision 3 still empties both maps.
  if (!in_game || gameplay.level_seen != scene->level_revision) {
    gameplay.hand_over.clear();
    gameplay.phases.clear();
    gameplay.level_seen = in_game ? std::optional(scene->level_revision) : std::nullopt;
    if (!in_game) return;
  }

  // Serves twice: it prunes the old states, and below it stops a model whose monster has left the
  // list from putting its entry back.
  std::unordered_set<std::uint32_t> present;
  present.reserve(scene->entities.size());
  for (const HostEntity& e : scene->entities) present.insert(e.id);
  std::erase_if(gameplay.phases, [&](const auto& entry) { return !present.contains(entry.first); });

  const auto* time = world.get_resource<engine::Time>();
  const double now = time ? time->elapsed_secs_f64() : 0.0;
  engine::render::detail::for_each<const entities::WantedClip&, const engine::ChildOf&>(world, [&](auto item) {
    auto [clip, link] = item;
    if (!clip.clip || clip.source != v2a_impostor::kAssetSource) return;
    if (!world.contains(link.parent)) return;
    const auto* game = world.get<entities::GameEntity>(link.parent);
    if (!game || game->kind != kMonster || !present.contains(game->id)) return;
    const auto phase = entities::wanted_clip_phase(clip, world);
    if (!phase) return;
    SpritePhase record{clip.model,    clip.clip,    static_cast<std::uint32_t>(clip.mode), clip.rate, now, *phase,
                       clip.progress, clip.duration};
    // The copy must come before the move. The hand-over entry is used up by the next phasing,
    // while this one stays as the monster's running state.
    gameplay.phases.insert_or_assign(game->id, record);
    gameplay.hand_over.insert_or_assign(game->id, std::move(record));
  });
}

void add_sprite_hand_over(engine::App& app) {
  app.init_resource<SpriteGameplay>();
  app.add_systems(engine::Startup,
                  ecs::system(&add_hidden_billboard_material,
                              "skarvendel_host::app::crowd_gpu::gameplay::sprites::add_hidden_billboard_material"));
  app.add_systems(engine::Update,
                  ecs::system(&record_sprite_hand_over,
                              "skarvendel_host::app::crowd_gpu::gameplay::sprites::record_sprite_hand_over")
                      .before<entities::EntitySystems>());
}

}  // namespace skarvendel_host::app::crowd_gpu::gameplay::sprites
