// The decorative lights the classic game has none of: coloured spills on flying missiles without a light
// of their own, and lights hung on the level art's light anchors, both budgeted and faded.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "app/world/lights/light_frame.hpp"
#include "app/world/lights/light_mapping.hpp"
#include "app/world/lights/light_order.hpp"
#include "app/world/lights/light_fade_services.hpp"
#include "app/world/lights/lights.hpp"
#include "nerith_look/light_weighting.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"

namespace skarvendel_host::app::lights {

namespace {

constexpr float kFadeSeconds = 0.18f;
constexpr std::size_t kMaxSpellSpills = 12;
constexpr std::size_t kMaxEnvironmentSpills = 32;
constexpr float kSpellReachSquared = 196.0f;  // 14 tiles

// Spills show only in the 3D view of a running game.
bool spills_enabled(ecs::World& world, const SceneState* scene) {
  // True only with a scene, so the callers may use the scene without a null test wherever this
  // holds.
  return scene && scene->in_game == 1 && render_mode::is_3d(world.get_resource<render_mode::RenderMode>());
}

// Unsigned subtraction would wrap if the tick ran backwards: now 5 and then 9 gives 0 here, not
// 4294967292.
std::uint32_t ticks_since(std::uint32_t now, std::uint32_t then) { return now > then ? now - then : 0; }

// Writes a point light when its colour, intensity, range or radius changed; the shadow flag stays the
// shadow-map budget's.
void write_if_changed(ecs::World& world, ecs::Entity e, engine::PointLight p) {
  auto* current = world.get<engine::PointLight>(e);
  if (!current) {
    world.insert(e, engine::PointLight{p});
    return;
  }
  // The shadow flag is left out of the comparison, so a flag set by the budget does not cause a
  // rewrite each frame.
  if (current->color == p.color && current->intensity == p.intensity && current->range == p.range &&
      current->radius == p.radius)
    return;
  // The whole component is replaced below, so without this copy every intensity change would
  // overwrite the flag the budget chose.
  p.shadows_enabled = current->shadows_enabled;
  *world.get_mut<engine::PointLight>(e) = p;
}

void set_local_offset(ecs::World& world, ecs::Entity e, engine::Vec3 offset) {
  const engine::Transform wanted = engine::Transform::from_translation(offset);
  const auto* t = world.get<engine::Transform>(e);
  if (!t || !(*t == wanted)) *world.get_mut<engine::Transform>(e) = wanted;
}

struct SpellCandidate {
  std::uint32_t id;
  std::uint8_t light_class;
  engine::Vec3 at;
  float d2;
};

}  // namespace

// Picks the nearest unlit missiles, matches them by id with the spills that already exist, lets
// some spills without a match linger, and spawns what is left over. When spills are disabled both
// the candidates and the lingering set stay empty, so the same loop removes every spill.
void update_spell_spills(ecs::World& world) {
  const LightFrame frame = LightFrame::of(world);
  const SceneState* scene = frame.scene;
  const bool enabled = spills_enabled(world, scene);
  const std::uint32_t tick = scene ? scene->tick : 0;
  const std::uint32_t level = scene ? scene->level_revision : 0;
  const engine::Vec3 focus = set_focus(world).value_or(scene ? scene->anchor : engine::Vec3{});
  const std::size_t cap = std::min(frame.budget().spell_sources, kMaxSpellSpills);

  std::vector<SpellCandidate> candidates;
  if (enabled) {
    // Only core lights with a positive radius count, so a missile whose core light has radius 0
    // can still get a spill.
    std::unordered_set<std::uint32_t> lit_ids;
    for (const HostLight& l : scene->lights)
      if (l.radius > 0.0f) lit_ids.insert(l.owner);
    for (const HostEntity& e : scene->entities) {
      if (e.kind != kEntityMissile || lit_ids.contains(e.id)) continue;
      const auto cls = missile_light_class(e.type);
      if (!cls) continue;
      // Lifts low missiles so their light is not at the ground: at height 0.2, class 2 shines from
      // 0.55 and class 5 from 1.0.
      const engine::Vec3 at{e.x, std::max(e.height, *cls >= 5 ? 1.0f : 0.55f), e.z};
      const float d2 = squared_distance(at, focus);
      if (d2 < kSpellReachSquared) candidates.push_back({e.id, *cls, at, d2});
    }
    // Nearest first, with the id settling ties, so the cut below doesn't depend on the order of
    // the scene's list.
    std::sort(candidates.begin(), candidates.end(), [](const SpellCandidate& a, const SpellCandidate& b) {
      if (a.d2 != b.d2) return a.d2 < b.d2;
      return a.id < b.id;
    });
    if (candidates.size() > cap) candidates.resize(cap);
  }
  std::unordered_map<std::uint32_t, std::size_t> candidate_of;
  for (std::size_t i = 0; i < candidates.size(); ++i) candidate_of.emplace(candidates[i].id, i);

  std::vector<ecs::Entity> spills;
  engine::render::detail::for_each<ecs::Entity, ecs::With<SpellLight>>(world,
                                                                       [&](ecs::Entity e) { spills.push_back(e); });
  std::sort(spills.begin(), spills.end());

  // Lights whose missile is gone linger for their class's time while there is room beyond the candidates.
  std::unordered_set<std::uint64_t> lingering;
  if (enabled) {
    struct Linger {
      ecs::Entity e;
      float intensity;
      std::uint32_t id;
    };
    std::vector<Linger> list;
    for (ecs::Entity e : spills) {
      const auto& s = *world.get<SpellLight>(e);
      // A spill counts as left behind as soon as its missile is no candidate, which also covers
      // one that flew out of reach, fell to the cap or got a core light of its own.
      if (s.level != level || candidate_of.contains(s.missile_id)) continue;
      if (ticks_since(tick, s.seen_tick) >= spell_linger_ticks(s.light_class)) continue;
      const auto* p = world.get<engine::PointLight>(e);
      list.push_back({e, p ? p->intensity : 0.0f, s.missile_id});
    }
    // The brightest are kept first when there is not room for all of them.
    std::sort(list.begin(), list.end(), [](const Linger& a, const Linger& b) {
      if (a.intensity != b.intensity) return a.intensity > b.intensity;
      return a.id < b.id;
    });
    // Flying missiles come first: a cap of 12 with 9 candidates leaves room for 3 lingering
    // lights, and with 12 candidates for none.
    const std::size_t room = cap > candidates.size() ? cap - candidates.size() : 0;
    for (std::size_t i = 0; i < list.size() && i < room; ++i) lingering.insert(list[i].e.bits);
  }

  std::vector<bool> matched(candidates.size(), false);
  for (ecs::Entity e : spills) {
    auto& s = *world.get_mut<SpellLight>(e);
    // A spill from another level goes at once, without lingering, because its missile id and
    // position mean nothing in the new one.
    if (s.level != level) {
      world.despawn(e);
      continue;
    }
    // If the tick has run backwards, the spill starts its age again from now; otherwise its stored
    // ticks would lie in the future.
    if (tick < s.born_tick || tick < s.seen_tick) s.born_tick = s.seen_tick = tick;
    std::uint32_t since = 0;
    if (const auto it = candidate_of.find(s.missile_id); it != candidate_of.end()) {
      const SpellCandidate& c = candidates[it->second];
      matched[it->second] = true;
      // Kept on the spill because the class is still needed for the linger time and the light once
      // the missile can no longer be looked up.
      s.light_class = c.light_class;
      s.seen_tick = tick;
      if (const auto* t = world.get<engine::Transform>(e); t && !(t->translation == c.at))
        world.get_mut<engine::Transform>(e)->translation = c.at;
    } else if (lingering.contains(e.bits)) {
      // Stays 0 for a flying missile and grows from the last sighting for a lingering one.
      since = ticks_since(tick, s.seen_tick);
    } else {
      world.despawn(e);
      continue;
    }
    const engine::PointLight p = spell_light(s.light_class, ticks_since(tick, s.born_tick), since);
    write_if_changed(world, e, p);
  }

  const auto root = find_world_root(world);
  // Existing spills are already up to date by now; new ones just wait, as their missiles are still
  // unmatched on the next frame.
  if (!root) return;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (matched[i]) continue;
    const SpellCandidate& c = candidates[i];
    const ecs::Entity e = world.spawn(
        SpellLight{c.id, tick, tick, level, c.light_class}, spell_light(c.light_class, 0, 0), engine::VolumetricLight{},
        engine::Transform::from_translation(c.at), engine::Visibility::Inherited, engine::Name("Coloured spell spill"));
    // Hangs under the world root and not under anything of the missile, so the light can stay at
    // its last place while it lingers.
    world.insert(e, engine::ChildOf{*root});
  }
}

namespace {

// An anchor's light: the point light and where it hangs relative to the anchor.
struct AnchorLight {
  engine::PointLight light;
  engine::Vec3 offset;
};

// The well wins when an anchor has both components. Without a well the anchor pointer is read
// unchecked, so callers must pass at least one of the two; the offset is in the anchor's own
// space.
AnchorLight anchor_light(const v2a_env::EnvironmentLightAnchor* anchor, const v2a_env::TownWellLight* well, bool town) {
  AnchorLight a;
  if (well) {
    a.light = town_well_point_light(*well);
    a.offset = well->kind == 0 ? engine::Vec3{0, well->height, 0} : engine::Vec3{1.9f, 0.7f, 1.3f};
    return a;
  }
  a.light = anchor_point_light(*anchor, !town);
  switch (anchor->kind) {
    case 3: a.offset = {0, 0.26f, 0.38f}; break;
    case 4:
    case 5: a.offset = {0, 0.35f, 0}; break;
    default: a.offset = {0, 0, 0.38f}; break;
  }
  return a;
}

// The wave depends on the tick, the kind and the low 12 bits of the entity index, so no flicker
// state is stored. Indices 5 and 4101 share those bits and flicker alike if their kind is the
// same. Kind 4 multiplies in a second wave at twice the rate.
float anchor_flicker(ecs::Entity anchor, std::uint8_t kind, std::uint32_t tick) {
  const std::uint32_t low = anchor.index() & 0xFFF;
  double f = flicker_wave(tick * 0.05, low * 0.618034);
  if (kind == 4) f *= flicker_wave(tick * 0.1, (low ^ 0xBD1) * 0.618034);
  return static_cast<float>(f);
}

struct AnchorCandidate {
  ecs::Entity anchor;
  float score;
  std::uint64_t group;
};

}  // namespace

// Scores the anchors within reach, selects whole groups up to the cap, then moves the existing
// spills towards that selection and spawns the missing ones. Each spill remembers its anchor, and
// its SpillFade carries both the fade and last frame's decision into the next call.
void update_environment_spills(ecs::World& world) {
  const LightFrame frame = LightFrame::of(world);
  const SceneState* scene = frame.scene;
  const bool enabled = spills_enabled(world, scene) && scene->level_revision != 0;
  const bool town = scene && scene->level_type == 0 && scene->level_revision != 0;
  const std::uint32_t tick = scene ? scene->tick : 0;
  engine::Vec3 focus = scene ? scene->anchor : engine::Vec3{};
  // The set focus comes first, then the local hero's position, and the scene's anchor only when
  // neither is there.
  if (auto set = set_focus(world))
    focus = *set;
  else if (const HostEntity* hero = scene ? local_hero_record(*scene) : nullptr)
    focus = {hero->x, hero->height, hero->z};
  const look::LightBudgetLook budget = frame.budget();

  std::vector<ecs::Entity> spills;
  engine::render::detail::for_each<ecs::Entity, ecs::With<EnvironmentSpill>>(
      world, [&](ecs::Entity e) { spills.push_back(e); });
  std::sort(spills.begin(), spills.end());
  std::unordered_set<std::uint64_t> spilled;
  for (ecs::Entity e : spills) {
    const auto* fade = world.get<SpillFade>(e);
    // A spill that is fading out is not counted, so its anchor gets no bonus below; one without a
    // SpillFade counts as wanted.
    if (!fade || fade->wanted) spilled.insert(world.get<EnvironmentSpill>(e)->anchor.bits);
  }

  auto light_of = [&](ecs::Entity anchor) {
    return anchor_light(world.get<v2a_env::EnvironmentLightAnchor>(anchor), world.get<v2a_env::TownWellLight>(anchor),
                        town);
  };
  // Spills carry a copy of their anchor's town well light, so they are told apart by their own marker.
  auto is_anchor = [&](ecs::Entity e) {
    // An anchor may have been despawned since its spill was made, so the handle is tested for life
    // before anything is read from it.
    return world.is_alive(e) && world.has<engine::GlobalTransform>(e) && !world.has<EnvironmentSpill>(e) &&
           (world.has<v2a_env::EnvironmentLightAnchor>(e) || world.has<v2a_env::TownWellLight>(e));
  };

  std::vector<AnchorCandidate> candidates;
  if (enabled) {
    // Clamped before squaring: a distance of -10 would otherwise act as a reach of 10. At 0 the
    // strict comparison lets no anchor through.
    const float reach = std::max(budget.source_distance, 0.0f);
    std::vector<ecs::Entity> anchors;
    engine::render::detail::for_each<ecs::Entity, ecs::With<v2a_env::EnvironmentLightAnchor>>(
        world, [&](ecs::Entity e) { anchors.push_back(e); });
    // Leaves out entities the first query already found, so an anchor with both components is
    // listed once.
    engine::render::detail::for_each<ecs::Entity, ecs::With<v2a_env::TownWellLight>,
                                     ecs::Without<v2a_env::EnvironmentLightAnchor>>(
        world, [&](ecs::Entity e) { anchors.push_back(e); });
    std::erase_if(anchors, [&](ecs::Entity e) { return !is_anchor(e); });
    for (ecs::Entity e : anchors) {
      const auto& global = *world.get<engine::GlobalTransform>(e);
      if (!(squared_distance(global.translation(), focus) < reach * reach)) continue;
      const AnchorLight a = light_of(e);
      // Scored from where the light will hang, although the reach test above measures from the
      // anchor itself.
      float score = nerith_look::light_importance_at(a.light, global.transform_point(a.offset), focus);
      if (const auto* env = world.get<v2a_env::EnvironmentLightAnchor>(e)) score *= light_kind_factor(env->kind);
      // Favours anchors already lit, so small moves of the focus don't make lights trade places: a
      // score of 2 counts as 3 and holds against a newcomer at 2.5.
      if (spilled.contains(e.bits)) score *= 1.5f;
      const auto* group = world.get<ApertureLightGroup>(e);
      candidates.push_back({e, score, group ? group->value : 0});
    }
    std::sort(candidates.begin(), candidates.end(), [](const AnchorCandidate& a, const AnchorCandidate& b) {
      return compare_light_candidates(a.score, a.anchor, b.score, b.anchor);
    });
  }

  // The selection: whole aperture groups or nothing of them, up to the cap.
  const std::size_t cap = std::min(budget.environment_sources, kMaxEnvironmentSpills);
  std::vector<ecs::Entity> selected;
  std::unordered_set<std::uint64_t> selected_set;
  // A group is tried at the rank of its best member and brings in its weaker ones with it.
  for (const AnchorCandidate& c : candidates) {
    if (selected_set.contains(c.anchor.bits)) continue;
    std::vector<ecs::Entity> take;
    if (c.group == 0) {
      take.push_back(c.anchor);
    } else {
      for (const AnchorCandidate& m : candidates)
        if (m.group == c.group && !selected_set.contains(m.anchor.bits)) take.push_back(m.anchor);
    }
    // Skips what doesn't fit and goes on: with 30 of 32 taken, a group of 4 is passed over, but a
    // single anchor after it still gets in.
    if (selected.size() + take.size() > cap) continue;
    for (ecs::Entity e : take)
      if (selected_set.insert(e.bits).second) selected.push_back(e);
  }

  std::unordered_set<std::uint64_t> served;
  for (ecs::Entity e : spills) {
    const ecs::Entity anchor = world.get<EnvironmentSpill>(e)->anchor;
    const bool wanted = selected_set.contains(anchor.bits);
    const bool has_fade = world.has<SpillFade>(e);
    // An unwanted spill stays only to fade out, which needs spills enabled, a SpillFade and a
    // living anchor; failing any of these it goes at once.
    if (!wanted && !(enabled && has_fade && is_anchor(anchor))) {
      world.despawn(e);
      continue;
    }
    float fade = 1.0f;
    if (has_fade) {
      auto& f = *world.get_mut<SpillFade>(e);
      // Stored for the next frame, where it decides whether the anchor gets the bonus for being
      // lit.
      f.wanted = wanted;
      const float target = wanted ? 1.0f : 0.0f;
      // Without a frame time the fade jumps straight to its end, so an unwanted spill is removed
      // in this same pass.
      f.fade = frame.dt ? nerith_look::fade_toward(f.fade, target, *frame.dt, kFadeSeconds) : target;
      fade = f.fade;
      if (fade <= 0.0f && !wanted) {
        world.despawn(e);
        continue;
      }
    }
    if (!is_anchor(anchor)) {
      world.despawn(e);
      continue;
    }
    // Spills that are fading out are entered too. If their anchor is selected again, the same
    // light rises from its current fade and no second one is spawned.
    served.insert(anchor.bits);
    AnchorLight a = light_of(anchor);
    set_local_offset(world, e, a.offset);
    const auto* env = world.get<v2a_env::EnvironmentLightAnchor>(anchor);
    float flicker = 1.0f;
    // Wells and kinds below 3 burn steadily.
    if (env && env->kind >= 3 && !world.has<v2a_env::TownWellLight>(anchor))
      flicker = anchor_flicker(anchor, env->kind, tick);
    // The light was built afresh from the anchor above, so fade and flicker scale its full
    // intensity each time and don't pile up over the frames.
    a.light.intensity *= flicker * smoothstep01(fade);
    write_if_changed(world, e, a.light);
  }

  for (ecs::Entity anchor : selected) {
    if (served.contains(anchor.bits)) continue;
    // The first fade step is taken at the spawn itself, because the loop over the existing spills
    // has already run this frame.
    const float fade = frame.dt ? nerith_look::fade_toward(0.0f, 1.0f, *frame.dt, kFadeSeconds) : 1.0f;
    AnchorLight a = light_of(anchor);
    a.light.intensity *= smoothstep01(fade);
    const ecs::Entity e = world.spawn(EnvironmentSpill{anchor}, SpillFade{fade, true}, engine::PointLight{a.light},
                                      engine::Transform::from_translation(a.offset), engine::Visibility::Inherited,
                                      engine::Name("Decorative environment spill"));
    // As a child of the anchor the light follows it, and its offset is read in the anchor's space.
    world.insert(e, engine::ChildOf{anchor});
    // The copied component is how the shadow pass knows a well's spill and keeps the volumetric
    // marker off it. Other spills start with the marker, and that pass takes it away if they win a
    // shadow map.
    if (const auto* well = world.get<v2a_env::TownWellLight>(anchor))
      world.insert(e, v2a_env::TownWellLight{*well});
    else
      world.insert(e, engine::VolumetricLight{});
  }
}

}  // namespace skarvendel_host::app::lights
