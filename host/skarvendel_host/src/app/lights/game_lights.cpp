// The core's lights as point lights: keys, the budget at the focus, the assignment of entities to this
// frame's lights (by key, then by colour and nearness), fades, smoothing, flicker and the dominant
// light's shadow.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "app/lights/light_frame.hpp"
#include "app/lights/light_mapping.hpp"
#include "app/lights/lights.hpp"
#include "app/look/light_curves.hpp"

namespace skarvendel_host::app::lights {

namespace {

constexpr float kFadeSeconds = 0.18f;
// Caps what a scene look may ask for. The two fallbacks below stand in for the look's budget and
// reach when there is no look.
constexpr std::size_t kMaxGameLights = 64;
constexpr std::size_t kFallbackGameLights = 24;
constexpr float kFallbackReach = 18.0f;

// Exact float comparison works here because `set_color` stores the core's values unchanged.
bool same_color(const GameLightState& state, const HostLight& light) {
  return state.color[0] == light.red && state.color[1] == light.green && state.color[2] == light.blue;
}

void set_color(GameLightState& state, const HostLight& light) {
  state.color[0] = light.red;
  state.color[1] = light.green;
  state.color[2] = light.blue;
}

// The volumetric marker on a lit light exactly while it has no shadow map.
void sync_volumetric_marker(ecs::World& world, ecs::Entity e, const engine::PointLight& light) {
  const bool wanted = light.intensity > 0.0f && !light.shadows_enabled;
  const bool has = world.has<engine::VolumetricLight>(e);
  if (wanted && !has) world.insert(e, engine::VolumetricLight{});
  if (!wanted && has) world.remove<engine::VolumetricLight>(e);
}

void write_light(ecs::World& world, ecs::Entity e, const engine::PointLight& light) {
  // Equal values return before the mutable access; an entity that lost its `PointLight` gets one
  // inserted.
  const auto* current = world.get<engine::PointLight>(e);
  if (current && *current == light) return;
  if (current)
    *world.get_mut<engine::PointLight>(e) = light;
  else
    world.insert(e, engine::PointLight{light});
}

// Scales a mapped light by the fade; nothing at or below zero, and then no shadow.
engine::PointLight faded(engine::PointLight p, float target, float fade) {
  // `target` is the full intensity, not the present one, so calling this frame after frame does
  // not compound the fade. The negated test below also turns NaN into a dark light.
  p.intensity = target * look::smoothstep01(fade);
  if (!(p.intensity > 0.0f)) {
    p.intensity = 0.0f;
    p.shadows_enabled = false;
  }
  return p;
}

}  // namespace

// The passes build on each other: light keys, then the budget (`chosen`), then the pairing of
// entities with lights (`assigned`), then the update of existing entities, which fills `used`, and
// last new entities for lights not in `used`. `chosen`, `claimed` and `used` are indexed by
// position in this tick's light list, which is therefore not to be reordered in between.
void update_lights(ecs::World& world) {
  const auto root = find_world_root(world);
  if (!root) return;
  const LightFrame frame = LightFrame::of(world);
  // An empty scene stands in for a missing one, so the entities on show lose their lights by the
  // normal path below.
  static const SceneState kNoScene;
  const SceneState& scene = frame.scene ? *frame.scene : kNoScene;
  const std::vector<HostLight>& lights = scene.lights;
  const look::SceneLook* look = frame.scene_look;
  const look::LightCurve* curve = look ? &look->lights : nullptr;
  const HostEntity* hero = local_hero_record(scene);
  const bool hero_light_on = look && look->hero_light.enabled;
  engine::Vec3 focus = set_focus(world).value_or(scene.anchor);
  // Raises the focus above the ground point; `assign_light_shadows` applies the same lift, so both
  // rank lights from one point.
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
  std::vector<ecs::Entity> entities;
  engine::render::detail::for_each<ecs::Entity, ecs::With<GameLight>>(world,
                                                                      [&](ecs::Entity e) { entities.push_back(e); });
  // A fixed entity order decides who claims a contested light, independent of the order in which
  // the query visits them.
  std::sort(entities.begin(), entities.end());
  std::unordered_set<std::uint64_t> lit_keys;
  // The keys that were lit at the end of the last update on this level, handed to the scoring as a
  // flag per light.
  for (ecs::Entity e : entities)
    if (const auto* s = world.get<GameLightState>(e); s && s->lit && !s->orphaned && s->level == level)
      lit_keys.insert(s->key);

  // The budget: the most important lights at the focus within reach.
  const float reach = look ? std::max(look->light_budget.source_distance, 0.0f) : kFallbackReach;
  std::vector<GameLightScore> candidates;
  for (std::size_t i = 0; i < lights.size(); ++i) {
    // Mapped without a shadow, just to be scored; the mapping that is shown is made again further
    // down.
    const auto p = point_light_for_core_light(lights[i], context, false, curve, hero_scale(lights[i]));
    if (auto c = score_game_light(i, lights[i], p, focus, reach, lit_keys.contains(keys[i]))) candidates.push_back(*c);
  }
  std::sort(candidates.begin(), candidates.end(), [&](const GameLightScore& a, const GameLightScore& b) {
    // Equal scores are ordered by key, because `std::sort` is not stable and lights on the edge of
    // the budget could otherwise trade places between frames.
    if (a.score != b.score) return a.score > b.score;
    return keys[a.index] < keys[b.index];
  });
  // A look that asks for 100 sources gets 64; without a look the budget is 24.
  const std::size_t budget = look ? std::min(look->light_budget.game_sources, kMaxGameLights) : kFallbackGameLights;
  if (candidates.size() > budget) candidates.resize(budget);
  std::vector<bool> chosen(lights.size(), false);
  for (const auto& c : candidates) chosen[c.index] = true;

  // Assignment: by key first, then the rest by colour within 1.5 tiles.
  std::unordered_map<std::uint64_t, std::size_t> by_key;
  // Should two lights share a key, the later one takes the entry.
  for (std::size_t i = 0; i < lights.size(); ++i) by_key[keys[i]] = i;
  std::unordered_map<std::uint64_t, std::size_t> assigned;  // entity bits -> light
  std::vector<bool> claimed(lights.size(), false);
  struct Rekey {
    ecs::Entity entity;
    engine::Vec3 at;
  };
  std::vector<Rekey> rekey;
  for (ecs::Entity e : entities) {
    const auto* s = world.get<GameLightState>(e);
    // Entities without state or from another level stay unassigned; the update loop below deals
    // with them.
    if (!s || s->level != level) continue;
    // An orphan that is still fading can get its light back here if the key returns. It is barred
    // from the colour match, so it cannot take over a different light.
    if (const auto it = by_key.find(s->key); it != by_key.end() && !claimed[it->second]) {
      claimed[it->second] = true;
      assigned[e.bits] = it->second;
    } else if (!s->orphaned) {
      const auto* t = world.get<engine::Transform>(e);
      rekey.push_back({e, t ? t->translation : engine::Vec3{}});
    }
  }
  // Runs after the key pass is complete, so that a nearby entity cannot take a light whose own
  // entity comes later in the order.
  for (const Rekey& r : rekey) {
    const auto* s = world.get<GameLightState>(r.entity);
    std::optional<std::size_t> best;
    float best_d2 = 0.0f;
    for (std::size_t i = 0; i < lights.size(); ++i) {
      if (claimed[i] || !same_color(*s, lights[i])) continue;
      // The distance ignores height. The limit 2.25 is 1.5 squared: an offset of (1, 1) gives 2
      // and matches, (1.5, 0) gives 2.25 and does not.
      const float dx = lights[i].x - r.at.x, dz = lights[i].z - r.at.z;
      const float d2 = dx * dx + dz * dz;
      if (d2 < 2.25f && (!best || d2 < best_d2)) {
        best = i;
        best_d2 = d2;
      }
    }
    if (best) {
      claimed[*best] = true;
      assigned[r.entity.bits] = *best;
    }
  }

  // Update the entities.
  std::vector<bool> used(lights.size(), false);
  std::vector<ecs::Entity> despawn;
  for (ecs::Entity e : entities) {
    auto* state = world.get_mut<GameLightState>(e);
    if (!state) {
      // Without state there is no key to match, so the index in `GameLight` alone names the light.
      // The component is present because the query selected on it.
      const std::uint64_t index = world.get<GameLight>(e)->index;
      if (index >= lights.size()) {
        despawn.push_back(e);
        continue;
      }
      const HostLight& l = lights[index];
      const float c = std::min(std::max(l.radius, 1.0f), 16.0f);
      const auto* p = world.get<engine::PointLight>(e);
      GameLightState fresh{.key = keys[index], .level = level, .fade = 1.0f};
      // The radius is held to 1 to 16 first: 5 gives at least 300000, and 0.5 counts as 1 and
      // gives at least 12000. A higher present intensity is kept.
      fresh.target_intensity = std::max(p ? p->intensity : 0.0f, 12000.0f * c * c);
      set_color(fresh, l);
      fresh.lit = true;
      world.insert(e, std::move(fresh));
      continue;
    }
    const auto it = assigned.find(e.bits);
    if (it != assigned.end() && !used[it->second]) {
      const std::size_t i = it->second;
      used[i] = true;
      const HostLight& l = lights[i];
      // A light can change its position in the list while keeping its key.
      // `score_shadow_candidate` looks the light up by this index, so it has to follow.
      if (world.get<GameLight>(e)->index != i) world.get_mut<GameLight>(e)->index = i;
      state = world.get_mut<GameLightState>(e);
      state->key = keys[i];
      set_color(*state, l);
      const engine::Vec3 target = light_position(l);
      if (const auto* t = world.get<engine::Transform>(e)) {
        const engine::Vec3 old = t->translation;
        // Within 2 units the entity covers 60 percent of the way per update, which smooths small
        // steps: from 0 towards 1 it goes to 0.6, then 0.84. Beyond that it jumps, so it does not
        // glide across the map.
        const engine::Vec3 next = squared_distance(target, old) <= 4.0f ? target * 0.6f + old * 0.4f : target;
        if (!(next == old)) world.get_mut<engine::Transform>(e)->translation = next;
      }
      // At most one light per frame may have a shadow here, and none with ray tracing on.
      const bool allow = dominant && *dominant == i && !frame.ray_tracing();
      engine::PointLight p = point_light_for_core_light(l, context, allow, curve, hero_scale(l));
      state->orphaned = false;
      state->lit = chosen[i];
      const float goal = state->lit ? 1.0f : 0.0f;
      // Without a frame delta there is nothing to step by, so the fade lands on its goal at once.
      state->fade = frame.dt ? look::approach(state->fade, goal, *frame.dt, kFadeSeconds) : goal;
      float intensity = p.intensity;
      // Flicker is applied before the fade and leaves the hero's own light steady.
      if (is_warm(l) && !is_hero_light(l)) intensity *= flicker_factor(state->key, scene.tick);
      // Kept before fading: it is the level an orphan fades down from once there is no core light
      // to map.
      state->target_intensity = intensity;
      p = faded(p, intensity, state->fade);
      write_light(world, e, p);
      sync_volumetric_marker(world, e, p);
      continue;
    }
    // Its core light is gone, or another entity took it: fade out, or go at once on a new level.
    state->orphaned = true;
    // Clearing `lit` also takes the key out of `lit_keys` in the next update.
    state->lit = false;
    if (!frame.dt || state->level != level) {
      despawn.push_back(e);
      continue;
    }
    state->fade = look::approach(state->fade, 0.0f, *frame.dt, kFadeSeconds);
    if (state->fade <= 0.0f) {
      despawn.push_back(e);
      continue;
    }
    // The fade scales the stored full intensity. Scaling the current one would multiply the fades
    // of successive frames and darken the light too fast.
    const float target = state->target_intensity, fade = state->fade;
    // The old index may now belong to another light, so it is replaced by the marker that the
    // shadow scoring refuses.
    if (world.get<GameLight>(e)->index != kOrphanIndex) world.get_mut<GameLight>(e)->index = kOrphanIndex;
    if (const auto* current = world.get<engine::PointLight>(e)) {
      engine::PointLight p = *current;
      p.shadows_enabled = false;
      p = faded(p, target, fade);
      write_light(world, e, p);
      sync_volumetric_marker(world, e, p);
    }
  }
  for (ecs::Entity e : despawn) world.despawn(e);

  // New entities for the lights nobody shows, dark unless the budget chose them.
  for (std::size_t i = 0; i < lights.size(); ++i) {
    // Lights outside the budget get an entity as well; when they are chosen later, the fade starts
    // on an entity already in place.
    if (used[i]) continue;
    const HostLight& l = lights[i];
    const bool allow = dominant && *dominant == i && !frame.ray_tracing();
    const engine::PointLight mapped = point_light_for_core_light(l, context, allow, curve, hero_scale(l));
    // A chosen light takes its first fade step in the frame it is spawned, instead of waiting dark
    // for one frame.
    const float fade = chosen[i] ? (frame.dt ? look::approach(0.0f, 1.0f, *frame.dt, kFadeSeconds) : 1.0f) : 0.0f;
    GameLightState state{.key = keys[i], .level = level, .fade = fade, .target_intensity = mapped.intensity};
    set_color(state, l);
    state.lit = chosen[i];
    const engine::PointLight p = faded(mapped, mapped.intensity, fade);
    const ecs::Entity e =
        world.spawn(GameLight{i}, std::move(state), engine::PointLight{p},
                    engine::Transform::from_translation(light_position(l)), engine::Visibility::Inherited);
    // `light_position` was used as a local translation, so the entity has to hang under the world
    // root to end up in the right place.
    world.insert(e, engine::ChildOf{*root});
    // A fresh entity has no marker yet, so there is nothing to remove and the insert alone is
    // enough.
    if (p.intensity > 0.0f && !p.shadows_enabled) world.insert(e, engine::VolumetricLight{});
  }
}

}  // namespace skarvendel_host::app::lights
