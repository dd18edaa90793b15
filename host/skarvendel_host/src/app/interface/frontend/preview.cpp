/*
 * Puts a model of the selected hero class on the front end's stage and starts its clip once the
 * assets allow it. `spawn_character_preview` builds an anchor entity under the stage root with the
 * imported scene as its child, and leaves a `Preview` on the anchor saying which clip to play.
 * `play_preview_idle` polls those anchors on later calls and marks each one played when its model
 * is ready. The preview key and root entity live in `FrontendState`, and the stage must have been
 * spawned before a preview can be attached.
 */
#include "app/interface/frontend/preview.hpp"

#include <algorithm>
#include <deque>
#include <numbers>
#include <vector>

#include "app/world/entities/clips.hpp"
#include "app/frame/frontend_state/frontend_state.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "ecs/hierarchy.hpp"
#include "engine/animation/graph.hpp"
#include "engine/animation/player.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/world_query.hpp"
#include "engine/scene/scene.hpp"

namespace skarvendel_host::app::frontend {

namespace {

// Folds the ASCII letters A to Z and copies other bytes unchanged, so the result does not depend
// on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A clip given by `clip` wins over one given by `clip_index`; with neither set, the search for an
// idle clip decides.
PreviewClip clip_choice(const v2a_models::EntityModel& m) {
  if (m.clip) return *m.clip;
  if (m.clip_index) return *m.clip_index;
  return PreviewIdle{};
}

// The first entity with an animation player below `anchor`, breadth first.
std::optional<ecs::Entity> find_player(ecs::World& w, ecs::Entity anchor) {
  std::deque<ecs::Entity> queue{anchor};
  while (!queue.empty()) {
    const ecs::Entity e = queue.front();
    queue.pop_front();
    // The anchor is passed over even if it has a player, so the result lies strictly below it.
    if (e != anchor && w.has<engine::AnimationPlayer>(e)) return e;
    if (const auto* children = w.get<ecs::Children>(e))
      for (ecs::Entity c : *children) queue.push_back(c);
  }
  return std::nullopt;
}

// A descendant marked `ImportedPreview` has children: its scene has been instantiated.
bool scene_ready(ecs::World& w, ecs::Entity anchor) {
  std::deque<ecs::Entity> queue{anchor};
  while (!queue.empty()) {
    const ecs::Entity e = queue.front();
    queue.pop_front();
    const auto* children = w.get<ecs::Children>(e);
    // An `ImportedPreview` without children does not end the search; the walk goes on to the other
    // entities.
    if (w.has<ImportedPreview>(e) && children && children->begin() != children->end()) return true;
    if (children)
      for (ecs::Entity c : *children) queue.push_back(c);
  }
  return false;
}

}  // namespace

std::uint32_t preview_graphic(std::uint32_t hero_class) {
  static constexpr std::uint32_t kGraphic[] = {19, 20, 24, 24, 20, 21};
  // The clamp keeps the index inside the six entries: class 9 reads entry 5 and gives 21.
  return kGraphic[std::min<std::uint32_t>(hero_class, 5)];
}

std::optional<engine::Handle<engine::AnimationClip>> preview_clip(const engine::Gltf& model, const PreviewClip& clip) {
  if (std::holds_alternative<PreviewIdle>(clip)) {
    for (const auto& [name, handle] : model.named_animations)
      if (lower(name).find("idle") != std::string::npos) return handle;
    if (!model.animations.empty()) return model.animations.front();
    return std::nullopt;
  }
  if (const auto* n = std::get_if<std::uint64_t>(&clip)) {
    if (*n < model.animations.size()) return model.animations[*n];
    return std::nullopt;
  }
  // The two other alternatives have returned by now, so the variant holds a string and `std::get`
  // cannot throw.
  const auto it = model.named_animations.find(std::get<std::string>(clip));
  if (it == model.named_animations.end()) return std::nullopt;
  return it->second;
}

void spawn_character_preview(ecs::World& w) {
  auto* state = w.get_resource_mut<FrontendState>();
  if (!state) return;
  FrontendState& s = *state;
  // Clamped in the same way as in `preview_graphic`, so classes 5 and 9 share one key and
  // switching between them rebuilds nothing.
  const std::uint32_t cls = std::min<std::uint32_t>(s.snapshot.hero_class, 5);
  if (!s.active) return;
  const auto* sources = w.get_resource<v2a_models::ModelSources>();
  const std::uint64_t revision = sources ? sources->revision : 0;
  const std::pair<std::uint32_t, std::uint64_t> key{cls, revision};
  if (s.preview_key == key) return;
  // The key is stored before the model is resolved, so a class without a usable model is not
  // resolved again on every call; a new class or a new source revision triggers the next attempt.
  s.preview_key = key;
  if (s.preview_root) {
    // The old root may already be gone, so it is despawned only while alive; the stored handle is
    // cleared either way.
    if (w.is_alive(*s.preview_root)) w.despawn(*s.preview_root);
    s.preview_root.reset();
  }
  if (!s.camp_stage) return;
  HostEntity hero{};
  hero.kind = 0;
  hero.flags = HostEntityFlagLocalHero;
  hero.type = cls;
  hero.variant = preview_graphic(cls);
  const auto model = sources ? v2a_models::resolve_entity_model(*sources, hero, v2a_models::ResolveContext{})
                             : std::optional<v2a_models::EntityModel>{};
  const ecs::Entity anchor =
      w.spawn(engine::Transform::from_xyz(2.8f, 0.21f, -0.4f).with_scale({2, 2, 2}), engine::Visibility::Inherited,
              ecs::Name{"Character selection preview"}, ecs::ChildOf{*s.camp_stage});
  s.preview_root = anchor;
  const auto* server = w.get_resource<engine::AssetServer>();
  if (!model || model->asset_path.empty() || !server) {
    // With no model and `played` already true, `play_preview_idle` passes this anchor over. The
    // anchor still becomes `preview_root`, so the next change of key removes it.
    w.insert(anchor, Preview{PreviewIdle{}, std::nullopt, true});
    return;
  }
  w.insert(anchor, Preview{clip_choice(*model), server->load<engine::Gltf>(model->asset_path), false});
  const auto scene = server->load<engine::Scene>(
      engine::GltfAssetLabel::scene(static_cast<std::uint32_t>(model->scene)).from_asset(model->asset_path));
  entities::ModelLook look;
  look.gfx = hero.variant;
  look.applied_gfx_state = 2;
  look.look_flags[0] = model->source == "v2a" ? 1 : 0;
  // The offset is in the anchor's space, which is scaled by 2: a `y_offset` of 0.5 lifts the model
  // by 1.0 in stage units, on top of the anchor's 0.21.
  engine::Transform t = engine::Transform::from_xyz(0, model->y_offset, 0);
  // The yaw is converted to radians before a fixed turn of 0.25 radians is added: 90 degrees gives
  // about 1.571 + 0.25 = 1.821.
  t.rotation = engine::Quat::from_rotation_y(model->yaw_degrees * std::numbers::pi_v<float> / 180.0f + 0.25f);
  t.scale = {model->scale, model->scale, model->scale};
  w.spawn(ImportedPreview{model->clips}, std::move(look), engine::SceneRoot{scene}, std::move(t),
          ecs::Name{"Imported hero idle"}, ecs::ChildOf{anchor});
}

void play_preview_idle(ecs::World& w) {
  auto* gltfs = w.get_resource<engine::Assets<engine::Gltf>>();
  if (!gltfs) return;
  // Anchors are collected first and handled after the query, because the second loop inserts
  // components and should not do so while the world is being iterated.
  std::vector<ecs::Entity> waiting;
  engine::render::detail::for_each<ecs::Entity, const Preview&>(w, [&](auto item) {
    auto [e, p] = item;
    if (!p.played && p.model) waiting.push_back(e);
  });
  for (const ecs::Entity anchor : waiting) {
    const Preview& p = *w.get<Preview>(anchor);
    const engine::Gltf* model = gltfs->get(p.model->id());
    // The file is not loaded yet; `played` stays false, so a later call tries this anchor again.
    if (!model) continue;
    const auto player = find_player(w, anchor);
    // A model that has animations also waits for its player to appear, while one without
    // animations needs just its scene.
    if (!scene_ready(w, anchor) || !(player || model->animations.empty())) continue;
    const auto clip = preview_clip(*model, p.clip);
    if (player && clip) {
      auto [graph, node] = engine::AnimationGraph::from_clip(*clip);
      const auto handle = w.resource_mut<engine::Assets<engine::AnimationGraph>>().add(std::move(graph));
      w.insert(*player, engine::AnimationGraphHandle{handle});
      w.get_mut<engine::AnimationPlayer>(*player)->start(node).repeat();
    }
    // Set even when no clip was started, for example when a clip number is out of range, so the
    // anchor is not examined again.
    w.get_mut<Preview>(anchor)->played = true;
  }
}

}  // namespace skarvendel_host::app::frontend
