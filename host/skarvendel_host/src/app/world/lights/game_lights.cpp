// The core's lights as point lights: keys, the budget at the focus, the assignment of entities to this
// frame's lights (by key, then by colour and nearness), fades, smoothing, flicker and the dominant
// light's shadow.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "app/world/lights/light_frame.hpp"
#include "app/world/lights/light_mapping.hpp"
#include "app/world/lights/light_fade_services.hpp"
#include "app/world/lights/lights.hpp"
#include "nerith_look/light_weighting.hpp"
#include "app/world/scene_routines/scene_routines.hpp"

namespace skarvendel_host::app::lights {

namespace {

constexpr float kFadeSeconds = 0.18f;
constexpr std::size_t kMaxGameLights = 64;
constexpr std::size_t kFallbackGameLights = 24;
constexpr float kFallbackReach = 18.0f;

void set_color(GameLightState& state, const HostLight& light) {
  state.color[0] = light.red;
  state.color[1] = light.green;
  state.color[2] = light.blue;
}

// Scales a mapped light by the fade; nothing at or below zero, and then no shadow.
engine::PointLight faded(engine::PointLight p, float target, float fade) {
  p.intensity = target * smoothstep01(fade);
  if (!(p.intensity > 0.0f)) {
    p.intensity = 0.0f;
    p.shadows_enabled = false;
  }
  return p;
}

}  // namespace

void update_lights(ecs::World& world) {
  const auto root = find_world_root(world);
  if (!root) return;
  const LightFrame frame = LightFrame::of(world);
  static const SceneState kNoScene;
  const SceneState& scene = frame.scene ? *frame.scene : kNoScene;
  const std::vector<HostLight>& lights = scene.lights;
  const look::SceneLook* look = frame.scene_look;
  const look::LightCurve* curve = look ? &look->lights : nullptr;
  const HostEntity* hero = local_hero_record(scene);
  const bool hero_light_on = look && look->hero_light.enabled;
  engine::Vec3 focus = set_focus(world).value_or(scene.anchor);
  focus.y += 0.8f;
  const std::uint32_t level = scene.level_revision;
  const MappingContext context = MappingContext::of(scene);
  auto is_hero_light = [&](const HostLight& l) { return hero != nullptr && l.owner == hero->id; };
  auto hero_scale = [&](const HostLight& l) {
    return hero_light_on && is_hero_light(l) ? look->hero_light.game_light_scale : 1.0f;
  };

  // The dominant light: the widest that is not a missile's, not decorative and (with the look's own hero
  // light) not the hero's; ties go to the later light.
  std::optional<std::size_t> dominant;
  for (std::size_t i = 0; i < lights.size(); ++i) {
    const HostLight& l = lights[i];
    if (!(l.radius > 0.0f) || owner_kind(l.owner) == kOwnerMissile || (l.owned & kLightDecorative)) continue;
    if (hero_light_on && is_hero_light(l)) continue;
    if (!dominant || l.radius >= lights[*dominant].radius) dominant = i;
  }

  const std::vector<std::uint64_t> keys = light_keys(lights);

  // The game light entities, read once; tables change only after the pass (markers, states, despawns,
  // spawns), so the rows stay valid throughout.
  struct Row {
    ecs::Entity e;
    ecs::Mut<GameLight> light;
    ecs::Mut<GameLightState> state;
    ecs::Mut<engine::PointLight> point;
    ecs::Mut<engine::Transform> transform;
    bool volumetric;
    std::optional<std::size_t> assigned;
  };
  std::vector<Row> rows;
  engine::render::detail::for_each<ecs::Entity, ecs::Mut<GameLight>, ecs::Mut<GameLightState>,
                                   ecs::Mut<engine::PointLight>, ecs::Mut<engine::Transform>,
                                   ecs::Has<engine::VolumetricLight>>(world, [&](auto item) {
    auto [e, light, state, point, transform, volumetric] = item;
    rows.push_back({e, light, state, point, transform, volumetric, std::nullopt});
  });
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.e < b.e; });
  struct Stateless {
    ecs::Entity e;
    std::uint64_t index;
    float intensity;
  };
  std::vector<Stateless> stateless;
  engine::render::detail::for_each<ecs::Entity, const GameLight&, ecs::Opt<engine::PointLight>,
                                   ecs::Without<GameLightState>>(world, [&](auto item) {
    auto [e, light, point] = item;
    stateless.push_back({e, light.index, point ? point->intensity : 0.0f});
  });

  std::unordered_set<std::uint64_t> lit_keys;
  for (const Row& r : rows)
    if (const auto& s = r.state.get(); s.lit && !s.orphaned && s.level == level) lit_keys.insert(s.key);

  // The budget: the most important lights at the focus within reach.
  const float reach = look ? std::max(look->light_budget.source_distance, 0.0f) : kFallbackReach;
  std::vector<GameLightScore> candidates;
  for (std::size_t i = 0; i < lights.size(); ++i) {
    const auto p = point_light_for_core_light(lights[i], context, false, curve, hero_scale(lights[i]));
    if (auto c = score_game_light(i, lights[i], p, focus, reach, lit_keys.contains(keys[i]))) candidates.push_back(*c);
  }
  std::sort(candidates.begin(), candidates.end(), [&](const GameLightScore& a, const GameLightScore& b) {
    if (a.score != b.score) return a.score > b.score;
    return keys[a.index] < keys[b.index];
  });
  const std::size_t budget = look ? std::min(look->light_budget.game_sources, kMaxGameLights) : kFallbackGameLights;
  if (candidates.size() > budget) candidates.resize(budget);
  std::vector<bool> chosen(lights.size(), false);
  for (const auto& c : candidates) chosen[c.index] = true;

  // Assignment: by key first, then the rest by colour within 1.5 tiles (in entity order).
  std::unordered_map<std::uint64_t, std::size_t> by_key;
  for (std::size_t i = 0; i < lights.size(); ++i) by_key[keys[i]] = i;
  std::vector<bool> claimed(lights.size(), false);
  std::vector<Row*> rekey;
  for (Row& r : rows) {
    const GameLightState& s = r.state.get();
    if (s.level != level) continue;
    if (const auto it = by_key.find(s.key); it != by_key.end() && !claimed[it->second]) {
      claimed[it->second] = true;
      r.assigned = it->second;
    } else if (!s.orphaned) {
      rekey.push_back(&r);
    }
  }
  for (Row* r : rekey) {
    const engine::Vec3 at = r->transform->translation;
    const auto& c = r->state.get().color;
    if (const auto best =
            scene_routines::nearest_matching_light({c[0], c[1], c[2]}, at.x, at.z, lights, claimed, std::nullopt)) {
      claimed[best->index] = true;
      r->assigned = best->index;
    }
  }

  // Update the entities; the marker changes and despawns wait until the pass is over.
  std::vector<bool> used(lights.size(), false);
  std::vector<ecs::Entity> despawn, add_marker, remove_marker;
  auto write = [&](Row& r, const engine::PointLight& p) {
    r.point.set_if_neq(p);
    const bool wanted = p.intensity > 0.0f && !p.shadows_enabled;
    if (wanted && !r.volumetric) add_marker.push_back(r.e);
    if (!wanted && r.volumetric) remove_marker.push_back(r.e);
  };
  for (Row& r : rows) {
    if (r.assigned && !used[*r.assigned]) {
      const std::size_t i = *r.assigned;
      used[i] = true;
      const HostLight& l = lights[i];
      if (r.light->index != i) r.light.get_mut().index = i;
      GameLightState& state = r.state.get_mut();
      state.key = keys[i];
      set_color(state, l);
      const engine::Vec3 target = light_position(l);
      const engine::Vec3 old = r.transform->translation;
      const engine::Vec3 next = squared_distance(target, old) <= 4.0f ? target * 0.6f + old * 0.4f : target;
      if (!(next == old)) r.transform.get_mut().translation = next;
      const bool allow = dominant && *dominant == i && !frame.ray_tracing();
      engine::PointLight p = point_light_for_core_light(l, context, allow, curve, hero_scale(l));
      state.orphaned = false;
      state.lit = chosen[i];
      const float goal = state.lit ? 1.0f : 0.0f;
      state.fade = frame.dt ? nerith_look::fade_toward(state.fade, goal, *frame.dt, kFadeSeconds) : goal;
      float intensity = p.intensity;
      if (is_warm(l) && !is_hero_light(l)) intensity *= flicker_factor(state.key, scene.tick);
      state.target_intensity = intensity;
      write(r, faded(p, intensity, state.fade));
      continue;
    }
    // Its core light is gone, or another entity took it: fade out, or go at once on a new level.
    GameLightState& state = r.state.get_mut();
    state.orphaned = true;
    state.lit = false;
    if (!frame.dt || state.level != level) {
      despawn.push_back(r.e);
      continue;
    }
    state.fade = nerith_look::fade_toward(state.fade, 0.0f, *frame.dt, kFadeSeconds);
    if (state.fade <= 0.0f) {
      despawn.push_back(r.e);
      continue;
    }
    if (r.light->index != kOrphanIndex) r.light.get_mut().index = kOrphanIndex;
    engine::PointLight p = r.point.get();
    p.shadows_enabled = false;
    write(r, faded(p, state.target_intensity, state.fade));
  }
  // A game light without a state takes the light at its index, lit at full strength.
  for (const Stateless& s : stateless) {
    if (s.index >= lights.size()) {
      despawn.push_back(s.e);
      continue;
    }
    const HostLight& l = lights[s.index];
    const float c = std::min(std::max(l.radius, 1.0f), 16.0f);
    GameLightState fresh{.key = keys[s.index], .level = level, .fade = 1.0f};
    fresh.target_intensity = std::max(s.intensity, 12000.0f * c * c);
    set_color(fresh, l);
    fresh.lit = true;
    world.insert(s.e, std::move(fresh));
  }
  for (ecs::Entity e : add_marker) world.insert(e, engine::VolumetricLight{});
  for (ecs::Entity e : remove_marker) world.remove<engine::VolumetricLight>(e);
  for (ecs::Entity e : despawn) world.despawn(e);

  // New entities for the lights nobody shows, dark unless the budget chose them.
  for (std::size_t i = 0; i < lights.size(); ++i) {
    if (used[i]) continue;
    const HostLight& l = lights[i];
    const bool allow = dominant && *dominant == i && !frame.ray_tracing();
    const engine::PointLight mapped = point_light_for_core_light(l, context, allow, curve, hero_scale(l));
    const float fade =
        chosen[i] ? (frame.dt ? nerith_look::fade_toward(0.0f, 1.0f, *frame.dt, kFadeSeconds) : 1.0f) : 0.0f;
    GameLightState state{.key = keys[i], .level = level, .fade = fade, .target_intensity = mapped.intensity};
    set_color(state, l);
    state.lit = chosen[i];
    const engine::PointLight p = faded(mapped, mapped.intensity, fade);
    const ecs::Entity e =
        world.spawn(GameLight{i}, std::move(state), engine::PointLight{p},
                    engine::Transform::from_translation(light_position(l)), engine::Visibility::Inherited);
    world.insert(e, engine::ChildOf{*root});
    if (p.intensity > 0.0f && !p.shadows_enabled) world.insert(e, engine::VolumetricLight{});
  }
}

}  // namespace skarvendel_host::app::lights
