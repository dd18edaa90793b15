/*
 * Picks the point lights that get an RtLightProxy and keeps nerith_rt::RtSettings current.
 * select_rt_light_proxies scores the world's lights around a focus, lets select_light_proxy_lights
 * fit them under the quality's cap, then writes the differences back as components.
 * sync_rt_settings separately builds the wanted settings and stores them only if
 * rt_settings_changed agrees. Both systems take the camera's focus point when it is valid and the
 * scene's anchor otherwise.
 */
#include "app/tracing/raytrace/light_proxies.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "app/world/camera/camera.hpp"
#include "app/world/lights/light_mapping.hpp"
#include "app/world/lights/light_order.hpp"
#include "app/world/lights/lights.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::raytrace {

namespace {

// A light, or all lights of one group, taken or skipped together.
struct LightGroup {
  // Held best score first, because the groups are filled from the sorted candidates.
  std::vector<ecs::Entity> lights;
  std::uint8_t light_class = 3;
};

constexpr std::size_t kClassQuota[3] = {1, 4, 0};  // the spills' quota is half the cap

}  // namespace

// Works in three steps: sort by score, gather the groups, then fill the cap in two passes. The
// first pass reserves room by class, the second hands out what is left by score alone.
std::vector<ecs::Entity> select_light_proxy_lights(std::span<const RtLightCandidate> candidates, std::size_t cap) {
  std::vector<RtLightCandidate> sorted(candidates.begin(), candidates.end());
  std::sort(sorted.begin(), sorted.end(), [](const RtLightCandidate& a, const RtLightCandidate& b) {
    return lights::compare_light_candidates(a.score, a.entity, b.score, b.entity);
  });
  // Groups in the order in which their first (best) light comes.
  std::vector<LightGroup> groups;
  std::vector<bool> grouped(sorted.size(), false);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (grouped[i]) continue;
    // A group takes the class of its best light, even if other members have a different one.
    LightGroup g{{}, sorted[i].light_class};
    // Group 0 never joins anything, so each such light forms its own group. Sorted lights with
    // groups 7, 0, 7 give two groups: the first and third light together, then the second alone.
    for (std::size_t j = i; j < sorted.size(); ++j)
      if (j == i || (sorted[i].group != 0 && sorted[j].group == sorted[i].group && !grouped[j])) {
        g.lights.push_back(sorted[j].entity);
        grouped[j] = true;
      }
    groups.push_back(std::move(g));
  }
  std::vector<ecs::Entity> selected;
  std::vector<bool> taken(groups.size(), false);
  for (std::uint8_t c = 0; c < 3; ++c) {
    // Class 2 never reads its table entry; with a cap of 16 its quota is 8.
    const std::size_t quota = c == 2 ? cap / 2 : kClassQuota[c];
    std::size_t counter = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (groups[g].light_class != c) continue;
      // The quota is tested before a group is added, so the last group may overshoot it. With 3 of
      // 4 places used, a group of 3 is still taken whole and brings the count to 6, provided the
      // cap has room.
      if (counter >= quota) break;
      // Skips instead of stopping, since a smaller group further down may still fit. This check
      // keeps the selection from ever exceeding the cap.
      if (selected.size() + groups[g].lights.size() > cap) continue;
      selected.insert(selected.end(), groups[g].lights.begin(), groups[g].lights.end());
      counter += groups[g].lights.size();
      taken[g] = true;
    }
  }
  // Class 3 lights can enter only here, competing by score with whatever the quotas left over from
  // the other classes.
  for (std::size_t g = 0; g < groups.size() && selected.size() < cap; ++g) {
    if (taken[g]) continue;
    if (selected.size() + groups[g].lights.size() > cap) continue;
    selected.insert(selected.end(), groups[g].lights.begin(), groups[g].lights.end());
    taken[g] = true;
  }
  return selected;
}

nerith_rt::RtLightProxy rt_light_proxy_for(const engine::PointLight& light) {
  // The comparison is arranged so that a NaN radius also becomes 0.05.
  return {light.color, light.intensity, light.radius >= 0.05f ? light.radius : 0.05f, false};
}

void select_rt_light_proxies(ecs::World& world) {
  const auto* state = world.get_resource<RtState>();
  if (!state || !state->applied_on) return;
  const auto* config = world.get_resource<RtConfig>();
  const std::size_t cap = rt_light_proxy_cap(config ? config->quality : 0);
  const auto* scene = world.get_resource<SceneState>();
  engine::Vec3 focus = scene ? scene->anchor : engine::Vec3{0, 0, 0};
  if (const auto* f = world.get_resource<camera::CameraFocusPoint>(); f && f->valid) focus = f->point;
  // Lifted after either source is chosen, so the ranking favours lights near a point above the
  // ground position.
  focus.y += 0.8f;

  // Holds pointers into the world's components, so they must be read before any proxy is inserted
  // or removed.
  struct Light {
    ecs::Entity entity;
    const engine::PointLight* point;
    const nerith_rt::RtLightProxy* proxy;
  };
  std::vector<Light> lights;
  std::vector<RtLightCandidate> candidates;
  engine::render::detail::for_each<ecs::Entity, const engine::PointLight&, const engine::GlobalTransform&,
                                   ecs::Opt<engine::InheritedVisibility>, ecs::Opt<engine::Visibility>,
                                   ecs::Opt<nerith_rt::RtLightProxy>, ecs::Has<look::HeroLight>,
                                   ecs::Has<lights::SpellLight>, ecs::Opt<lights::EnvironmentSpill>,
                                   ecs::Or<ecs::With<lights::GameLight>, ecs::With<lights::SpellLight>,
                                           ecs::With<lights::EnvironmentSpill>, ecs::With<look::HeroLight>>>(
      world, [&](auto item) {
        auto [e, point, global, inherited, visibility, proxy, hero, spell, spill] = item;
        // Listed before scoring, so a light that gets no score still loses a proxy it holds from
        // an earlier frame.
        lights.push_back({e, &point, proxy});
        lights::LightCandidateInput in;
        in.entity = e;
        in.light = &point;
        in.position = global.translation();
        if (inherited) in.computed_visible = inherited->visible;
        in.declared_hidden = visibility && *visibility == engine::Visibility::Hidden;
        in.hero_light = hero;
        in.spell_light = spell;
        in.environment_spill = spill != nullptr;
        // The anchor may be gone while its spill remains, so it is checked before its components
        // are read. Without it the spill keeps the default anchor kind and group.
        if (spill && world.contains(spill->anchor)) {
          if (const auto* anchor = world.get<v2a_env::EnvironmentLightAnchor>(spill->anchor))
            in.anchor_kind = anchor->kind;
          if (const auto* group = world.get<lights::ApertureLightGroup>(spill->anchor)) in.anchor_group = group->value;
        }
        if (const auto c = lights::score_light_candidate(in, focus))
          candidates.push_back({c->entity, c->group, c->score, c->light_class});
      });
  const auto selected = select_light_proxy_lights(candidates, cap);
  std::unordered_set<std::uint64_t> chosen;
  for (ecs::Entity e : selected) chosen.insert(e.bits);

  // Inserted only when the values differ exactly (a NaN always does), so that the integration rewrites a
  // proxy only for a real change.
  std::vector<std::pair<ecs::Entity, nerith_rt::RtLightProxy>> inserts;
  // Changes are collected first and applied after the loop, because adding or removing a component
  // may move the data that the entries in lights point to.
  std::vector<ecs::Entity> removals;
  for (const Light& l : lights) {
    if (!chosen.contains(l.entity.bits)) {
      if (l.proxy) removals.push_back(l.entity);
      continue;
    }
    const auto wanted = rt_light_proxy_for(*l.point);
    if (!l.proxy || !(*l.proxy == wanted)) inserts.emplace_back(l.entity, wanted);
  }
  for (ecs::Entity e : removals) world.remove<nerith_rt::RtLightProxy>(e);
  for (auto& [e, proxy] : inserts) world.insert(e, std::move(proxy));
}

bool rt_settings_changed(const nerith_rt::RtSettings& current, const nerith_rt::RtSettings& next) {
  const engine::Vec3 d = current.focus - next.focus;
  // Compares squares: 0.25 is 0.5 units. A shift of (0.3, 0, 0.3) gives 0.18 and does not count,
  // (0.4, 0, 0.4) gives 0.32 and does. The negated test makes a NaN focus count as moved.
  const bool focus_moved = !(d.x * d.x + d.y * d.y + d.z * d.z <= 0.25f);
  // With the focus made equal, the comparison sees the remaining fields only, so a small camera
  // drift cannot trigger a write by itself.
  nerith_rt::RtSettings same_focus = next;
  same_focus.focus = current.focus;
  return focus_moved || !(same_focus == current);
}

void sync_rt_settings(ecs::World& world) {
  auto* settings = world.get_resource_mut<nerith_rt::RtSettings>();
  const auto* config = world.get_resource<RtConfig>();
  if (!settings || !config) return;
  const auto* support = world.get_resource<RtSupport>();
  const auto* mode = world.get_resource<render_mode::RenderMode>();
  const auto* scene = world.get_resource<SceneState>();
  // A missing RenderMode counts as the 3D view, while a missing RtSupport or SceneState turns ray
  // tracing off.
  const bool enabled = support && support->supported && config->enabled &&
                       (!mode || mode->mode == render_mode::kRender3d) && scene && scene->in_game != 0;
  engine::Vec3 focus = scene ? scene->anchor : engine::Vec3{0, 0, 0};
  if (const auto* f = world.get_resource<camera::CameraFocusPoint>(); f && f->valid) focus = f->point;
  const auto next = rt_integration_settings(enabled, config->quality, focus, config->settings_scale, rt_debug_has);
  // Small moves add up, because the comparison is with the last focus written, not last frame's.
  // When another field changes, the new focus is written with it, however little it moved.
  if (rt_settings_changed(*settings, next)) *settings = next;
}

}  // namespace skarvendel_host::app::raytrace
