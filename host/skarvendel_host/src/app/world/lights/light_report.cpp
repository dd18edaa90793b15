/*
 * Describes each frame's point lights as log text and counts sudden changes against the frame
 * before. report_light_assignment gathers the lights from the world, and light_report_lines
 * compares them by entity with LightReportState, adds to the running totals and then stores the
 * current frame for the next call. The counts are only meaningful if the same state is passed once
 * per frame.
 */
#include "app/world/lights/light_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/world/lights/light_mapping.hpp"
#include "app/world/lights/lights.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/world/scene_routines/scene_routines.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"
#include "app/frame/plain_number.hpp"

namespace skarvendel_host::app::lights {

namespace {

// Key of a game light that has no stored key and whose index lies outside the source list.
constexpr std::uint64_t kNoKey = std::numeric_limits<std::uint64_t>::max();

// Both limits must be met. 100000 to 40000 is a pop, since 60000 exceeds half of 100000; 200000 to
// 120000 is not, since 80000 falls short of 100000.
bool is_pop(float before, float after) {
  const float d = std::fabs(before - after);
  return d >= 40000.0f && d > 0.5f * std::max(before, after);
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

}  // namespace

// A null value counts as off, and so does any text other than exactly "1".
bool light_log_on(const char* value) { return value && std::string_view(value) == "1"; }

std::vector<std::string> light_report_lines(LightReportState& state, std::uint32_t tick,
                                            std::span<const HostLight> sources, std::span<const ReportedLight> lights) {
  ++state.frame;
  std::size_t game = 0, env = 0, spell = 0, lit = 0, spawned = 0, rekeyed = 0, flips = 0, pops = 0;
  std::vector<std::string> shadows, game_power;
  std::unordered_map<std::uint64_t, LightReportState::Seen> current;
  const auto identities = scene_routines::light_identity_keys(sources);
  for (const ReportedLight& l : lights) {
    // Spell, hero and other lights keep their own entity bits as key, so they do not count as
    // rekeyed while their role stays the same.
    std::uint64_t key = l.entity.bits;
    if (l.game_index) {
      ++game;
      const std::uint64_t index = *l.game_index;
      // The stored key comes first; the fallback is the bare identity key without the ordinal.
      key = l.game_key ? *l.game_key : index < identities.size() ? identities[index].key : kNoKey;
    } else if (l.spill_anchor) {
      ++env;
      key = l.spill_anchor->bits;
    } else if (l.spell) {
      ++spell;
    }
    const bool visible = l.visible.value_or(true);
    // A hidden light counts as dark, so hiding a bright one can register as a pop and as a shadow
    // flip.
    const float intensity = visible ? l.intensity : 0.0f;
    if (visible && intensity > 0.0f) ++lit;
    if (l.game_index) game_power.push_back(fmt::format("{}:{:.0f}", l.entity.index(), intensity));
    const bool shadow = visible && l.shadows_enabled;
    if (shadow) {
      if (l.hero)
        shadows.push_back("hero");
      else if (l.game_index)
        shadows.push_back(fmt::format("game#{:x}", *l.game_index < sources.size() ? sources[*l.game_index].owner : 0u));
      else
        shadows.push_back(fmt::format("env{}", l.entity.index()));
    }
    bool pop = false;
    // Matched by entity: a changed key means the same entity now stands for another source.
    if (const auto it = state.previous.find(l.entity.bits); it != state.previous.end()) {
      if (it->second.key != key) ++rekeyed;
      if (it->second.shadow != shadow) ++flips;
      pop = is_pop(it->second.intensity, intensity);
    } else {
      ++spawned;
      // A new light has no earlier value to compare with, so appearing at 5000 lumens or more is a
      // pop. On the first call this applies to every light.
      pop = intensity >= 5000.0f;
    }
    if (pop) ++pops;
    current[l.entity.bits] = {key, intensity, shadow};
  }
  std::size_t despawned = 0;
  // Finds entities that were reported last time and are gone now, so it has to run before
  // state.previous is replaced. One that vanishes at 5000 lumens or more also counts as a pop.
  for (const auto& [entity, seen] : state.previous)
    if (!current.contains(entity)) {
      ++despawned;
      if (seen.intensity >= 5000.0f) ++pops;
    }
  state.spawned += spawned;
  state.despawned += despawned;
  state.rekeyed += rekeyed;
  state.shadow_flips += flips;
  state.pops += pops;
  const std::size_t missiles = static_cast<std::size_t>(std::count_if(
      sources.begin(), sources.end(), [](const HostLight& s) { return owner_kind(s.owner) == kOwnerMissile; }));
  // Sorted so that the text does not depend on the order in which lights were gathered; game_power
  // keeps that order.
  std::sort(shadows.begin(), shadows.end());
  std::vector<std::string> listed;
  for (const HostLight& s : sources)
    listed.push_back(fmt::format("{:x}@{:.1f},{:.1f}r{}#{:02x}{:02x}{:02x}", s.owner, s.x, s.z, plain_float(s.radius),
                                 s.red, s.green, s.blue));
  std::vector<std::string> lines;
  lines.push_back(fmt::format(
      "light-assign frame={} tick={} engine={} missiles={} game={} env={} spell={} lit={} shadows=[{}] spawned={} "
      "despawned={} rekeyed={} shadow_flips={} pops={} sources=[{}] game_power=[{}]",
      state.frame, tick, sources.size(), missiles, game, env, spell, lit, joined(shadows), spawned, despawned, rekeyed,
      flips, pops, joined(listed), joined(game_power)));
  // The frame count was raised at the top, so the first churn line comes with frame 120. Its
  // numbers are totals since the state began, not for the last 120 frames.
  if (state.frame % 120 == 0)
    lines.push_back(fmt::format("light-churn frames={} spawned={} despawned={} rekeyed={} shadow_flips={} pops={}",
                                state.frame, state.spawned, state.despawned, state.rekeyed, state.shadow_flips,
                                state.pops));
  state.previous = std::move(current);
  return lines;
}

// Outside a game it returns before touching the state, so the next report compares with the last
// frame seen in game. It doesn't check light_log_on itself.
void report_light_assignment(ecs::World& world) {
  const auto* scene = world.get_resource<SceneState>();
  if (!scene || scene->in_game != 1) return;
  std::vector<ReportedLight> lights;
  engine::render::detail::for_each<ecs::Entity, const engine::PointLight&>(world, [&](auto item) {
    auto [e, light] = item;
    ReportedLight r;
    r.entity = e;
    r.intensity = light.intensity;
    r.shadows_enabled = light.shadows_enabled;
    if (const auto* g = world.get<GameLight>(e)) r.game_index = g->index;
    if (const auto* s = world.get<GameLightState>(e)) r.game_key = s->key;
    if (const auto* spill = world.get<EnvironmentSpill>(e)) r.spill_anchor = spill->anchor;
    r.spell = world.has<SpellLight>(e);
    r.hero = world.has<look::HeroLight>(e);
    // Without the component, visible stays empty and the report treats the light as visible.
    if (const auto* v = world.get<engine::InheritedVisibility>(e)) r.visible = v->visible;
    lights.push_back(r);
  });
  auto& state = world.resource_mut<LightReportState>();
  const auto log = module_logger("skarvendel_host::app::lights");
  for (const std::string& line : light_report_lines(state, scene->tick, scene->lights, lights)) log->info("{}", line);
}

}  // namespace skarvendel_host::app::lights
