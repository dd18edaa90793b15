/*
 * Keeps one set of water and lights attached to the chosen town fountain. Each run picks the
 * fountain, compares it with the `WellAttachment` on existing sets, removes those that don't
 * match, and spawns a set only if none is left. The set is a tree: the primary light hangs from
 * the fountain, and the bounce light and basins hang from the primary. State lives in the world's
 * entities alone, so repeated runs with the same fountain change nothing.
 */
#include "app/look/town_well/town_well.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "app/frame/core_frame.hpp"
#include "app/world/lights/lights.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/v2a_env_art.hpp"
#include "app/look/water/surface.hpp"
#include "app/frame/debug_text.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::town_well {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::town_well";
constexpr std::string_view kFountainPrefix = "V2A fountain (";

bool uniform_scale(engine::Vec3 s) {
  // Comparing against x alone is enough, and the finite test also rejects NaN and infinity in each
  // axis.
  const auto fits = [&](float v) { return std::isfinite(v) && v > 0 && std::fabs(v - s.x) <= 0.001f; };
  return fits(s.x) && fits(s.y) && fits(s.z);
}

}  // namespace

// The result is a copy, but its name still borrows the text the caller's candidate pointed to.
std::optional<FountainCandidate> find_town_fountain(std::span<const FountainCandidate> candidates) {
  std::optional<FountainCandidate> best;
  for (const FountainCandidate& c : candidates) {
    if (!c.name.starts_with(kFountainPrefix) || !uniform_scale(c.transform.scale)) continue;
    // Taking the lowest id makes the choice independent of query order; otherwise the pick could
    // flip between frames and the set would be rebuilt.
    if (!best || c.entity.bits < best->entity.bits) best = c;
  }
  return best;
}

// Basin sizes and heights are proportional to the scale, while the lift has a fixed part of 1. A
// scale of 1.5 gives k = 2, a lift of about 2.985 and a lower basin of radius 1.44, depth 0.28 at
// height 0.76.
WellSetLayout well_set_layout(float scale) {
  WellSetLayout l;
  l.scale = scale;
  l.k = scale / 0.75f;
  l.lift = 1.3233f * scale + 1.0f;
  l.basins[0] = {0.72f * l.k, 0.14f * l.k, 0.38f * l.k};
  l.basins[1] = {0.35f * l.k, 0.08f * l.k, 0.925f * l.k};
  return l;
}

std::string town_well_report(engine::Vec3 fountain, const WellSetLayout& layout,
                             std::optional<engine::Vec3> storyteller) {
  // Both positions are computed from the fountain, not read back from the spawned lights. A
  // fountain at (10, 0, 20) with scale 0.75 reports about (10, 1.99, 20) and (11.9, 0.7, 21.3).
  // The figures in the text are literals, so a changed light radius in `spawn_town_well_water`
  // must be changed here too.
  const engine::Vec3 primary{fountain.x, fountain.y + layout.lift, fountain.z};
  const engine::Vec3 bounce{fountain.x + 1.9f, fountain.y + 0.7f, fountain.z + 1.3f};
  return fmt::format(
      "Town well: two bounded blue water basins; fixed 65000lm/4.4tile primary at {} and 20000lm/2.6tile paving "
      "bounce at {}; native Voru position {}; ambient/exposure unchanged",
      debug_vec3(primary), debug_vec3(bounce),
      storyteller ? "Some(" + debug_vec3(*storyteller) + ")" : std::string("None"));
}

void spawn_town_well_water(ecs::World& world) {
  const auto* scene = world.get_resource<SceneState>();
  const auto* frame = world.get_resource<CoreFrame>();
  // A missing frame or view counts as not being in a set level.
  const bool set_level = frame && frame->view && frame->view->set_level != 0;
  std::optional<FountainCandidate> fountain;
  if (scene && scene->in_game == 1 && scene->level_number == 0 && !set_level && scene->level_revision != 0) {
    std::vector<FountainCandidate> candidates;
    engine::render::detail::for_each<ecs::Entity, const engine::Name&, const engine::Transform&,
                                     ecs::With<v2a_env_art::V2aEnvEntity>>(world, [&](auto item) {
      auto [e, name, transform] = item;
      candidates.push_back({e, name.value, transform});
    });
    fountain = find_town_fountain(candidates);
  }

  // The first set on the chosen fountain survives; duplicates and sets of other fountains are
  // stale. With no fountain chosen, all sets are stale, which is how leaving the town clears them.
  bool matched = false;
  std::vector<ecs::Entity> stale;
  engine::render::detail::for_each<ecs::Entity, const WellAttachment&>(world, [&](auto item) {
    auto [e, attachment] = item;
    if (fountain && attachment.fountain == fountain->entity && !matched)
      matched = true;
    else
      stale.push_back(e);
  });
  // The bounce light and the basins are children of the primary light and go with it.
  for (const ecs::Entity e : stale) world.despawn(e);
  if (!fountain || matched) return;

  const WellSetLayout layout = well_set_layout(fountain->transform.scale.x);
  // The primary carries the inverse of the fountain's scale, so the two cancel and the basins
  // below it can use the layout's already scaled sizes. `uniform_scale` guarantees a scale above 0
  // for this division.
  const float inverse = 1.0f / layout.scale;
  const ecs::Entity primary =
      world.spawn(WellAttachment{fountain->entity}, v2a_env::EnvironmentLightAnchor{{0.18f, 0.58f, 1.0f}, 4.4f, 3},
                  v2a_env::TownWellLight{0, layout.lift}, engine::Transform::from_scale({inverse, inverse, inverse}),
                  engine::Visibility::Inherited, engine::Name("Town well blue water source"));
  world.insert(primary, engine::ChildOf{fountain->entity});
  // The primary must exist first, because its id is both the bounce's light group and its parent.
  const ecs::Entity bounce =
      world.spawn(v2a_env::EnvironmentLightAnchor{{0.34f, 0.65f, 1.0f}, 2.6f, 3}, v2a_env::TownWellLight{1, 0.0f},
                  lights::ApertureLightGroup{primary.bits}, engine::Transform{}, engine::Visibility::Inherited,
                  engine::Name("Town well fixed paving bounce"));
  world.insert(bounce, engine::ChildOf{primary});
  for (int i = 0; i < 2; ++i) {
    const WellSetLayout::Basin& b = layout.basins[i];
    const ecs::Entity basin = world.spawn(water::WaterSurface::basin(b.radius, b.depth, 0.007f, 0.084f, 0.616f),
                                          engine::Transform::from_xyz(0, b.height, 0), engine::Visibility::Inherited,
                                          engine::Name(fmt::format("Town well blue water basin {}", i)));
    world.insert(basin, engine::ChildOf{primary});
  }

  // The storyteller's place is only reported; nothing is positioned from it.
  std::optional<engine::Vec3> storyteller;
  if (scene)
    for (const HostEntity& e : scene->entities)
      if (e.kind == 2 && e.type == 4) {
        storyteller = engine::Vec3{e.x, e.height, e.z};
        break;
      }
  module_logger(kModule)->info("{}", town_well_report(fountain->transform.translation, layout, storyteller));
}

void TownWellPlugin::build(engine::App& app) {
  // Running after the environment is applied lets the query see its entities, and running before
  // the light systems gives them the new lights in the same frame.
  app.add_systems(engine::Update,
                  ecs::system(&spawn_town_well_water, "skarvendel_host::app::town_well::spawn_town_well_water")
                      .after(v2a_env_art::EnvSet::Apply)
                      .before<lights::EnvironmentLightSystems>());
}

}  // namespace skarvendel_host::app::town_well
