// The shadow-map budget: the few lights that score highest at the focus get a shadow map, kept against
// newcomers that are not twice as strong, one only while a Survivors run crowds the screen; the lit
// lights without one carry the volumetric marker.
#include <algorithm>
#include <unordered_set>

#include "app/lights/light_frame.hpp"
#include "app/lights/light_mapping.hpp"
#include "app/lights/lights.hpp"
#include "app/look/light_curves.hpp"
#include "app/survivors_ui/survivors_ui.hpp"
#include "app/v2a_env/light_anchors.hpp"

namespace skarvendel_host::app::lights {

namespace {

constexpr std::size_t kMaxShadowMaps = 4;
constexpr std::size_t kCrowdedShadowMaps = 1;
// Two thresholds keep the budget from flipping around one count: with 24 monsters the screen stays
// crowded if it was before, and stays uncrowded if it was not.
constexpr std::size_t kCrowdStarts = 28, kCrowdEnds = 20;

// Holds borrowed pointers into resources and locals of `assign_light_shadows`, so it must not
// outlive that call.
struct ShadowContext {
  const look::SceneLook* look;
  const look::LookSettings* settings;
  const SceneState* scene;
  bool crowded;
  engine::Vec3 focus;
  // Entity bits of the lights that held a shadow map after the previous assignment.
  const std::unordered_set<std::uint64_t>* shadowed;
};

struct ShadowCandidate {
  float score;
  ecs::Entity entity;
};

std::optional<ShadowCandidate> score_shadow_candidate(ecs::World& world, ecs::Entity e, const engine::PointLight& light,
                                                      const engine::GlobalTransform& global, const ShadowContext& c) {
  // Spell lights never compete, and ray tracing turns down every candidate, which leaves all
  // shadow maps off.
  if (world.has<SpellLight>(e) || c.settings->ray_tracing) return std::nullopt;
  const auto* game = world.get<GameLight>(e);
  // The range check keeps a stale or orphan index from reading past the light list; the orphan
  // index itself is refused further down.
  if (game && game->index < c.scene->lights.size()) {
    const HostLight& l = c.scene->lights[game->index];
    if (owner_kind(l.owner) == kOwnerMissile || (l.owned & kLightDecorative)) return std::nullopt;
  }
  if (c.scene->in_game != 1) return std::nullopt;
  if (const auto* v = world.get<engine::InheritedVisibility>(e); v && !v->visible) return std::nullopt;
  // The hero's light has its own switch and gives up its shadow in a crowd, leaving the single map
  // to another light.
  const bool eligible =
      world.has<look::HeroLight>(e) ? c.look->hero_light.shadows && !c.crowded : c.look->lights.shadows;
  if (!eligible || (game && game->index == kOrphanIndex)) return std::nullopt;
  float score = look::point_light_illuminance(light, global.translation(), c.focus);
  // A holder with illuminance 10 counts as 20, so a newcomer at 15 does not displace it but one at
  // 21 does. Without this, lights of similar strength would swap shadows as the focus moves.
  if (c.shadowed->contains(e.bits)) score *= 2.0f;
  if (!(score > 0.0f)) return std::nullopt;
  return ShadowCandidate{score, e};
}

}  // namespace

void assign_light_shadows(ecs::World& world) {
  const auto* settings = world.get_resource<look::LookSettings>();
  const auto* scene = world.get_resource<SceneState>();
  const auto* survivors = world.get_resource<survivors_ui::SurvivorsUiState>();
  auto* memory = world.get_resource<ShadowBudget>();
  // With any of these missing the shadow flags and markers stay as they are.
  if (!settings || !scene || !survivors || !memory) return;
  const look::SceneLook& look = look::scene_look(*settings, scene->level_type, scene->level_revision);

  const auto monsters = static_cast<std::size_t>(std::count_if(
      scene->entities.begin(), scene->entities.end(), [](const HostEntity& e) { return e.kind == kEntityMonster; }));
  const bool crowded =
      scene->in_game == 1 && survivors->in_run == 1 && monsters >= (memory->crowded ? kCrowdEnds : kCrowdStarts);
  engine::Vec3 focus = set_focus(world).value_or(scene->anchor);
  focus.y += 0.8f;
  std::unordered_set<std::uint64_t> previous;
  // Has to be copied before `state.shadowed` is cleared below, or no light would count as a
  // holder.
  for (ecs::Entity e : memory->shadowed) previous.insert(e.bits);
  const ShadowContext context{&look, settings, scene, crowded, focus, &previous};

  // Gathers point lights with or without a global transform. Those without one cannot be scored
  // and therefore lose their shadow in the last loop. The marker changes wait for that loop,
  // outside the query.
  std::vector<ecs::Entity> lights;
  std::vector<ShadowCandidate> candidates;
  engine::render::detail::for_each<ecs::Entity, const engine::PointLight&, ecs::Opt<engine::GlobalTransform>>(
      world, [&](auto item) {
        auto [e, light, global] = item;
        lights.push_back(e);
        if (global)
          if (auto c = score_shadow_candidate(world, e, light, *global, context)) candidates.push_back(*c);
      });
  // Ties go to the lower entity, which keeps the choice the same from frame to frame.
  std::sort(candidates.begin(), candidates.end(), [](const ShadowCandidate& a, const ShadowCandidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.entity < b.entity;
  });
  // The look's own number can lower the cap but not raise it: 3 gives 3 maps, or 1 in a crowd, 6
  // gives 4, and 0 gives none.
  const std::size_t budget = std::min(look.light_budget.shadow_maps, crowded ? kCrowdedShadowMaps : kMaxShadowMaps);
  if (candidates.size() > budget) candidates.resize(budget);

  ShadowBudget& state = *memory;
  state.crowded = crowded;
  state.shadowed.clear();
  std::unordered_set<std::uint64_t> chosen;
  for (const auto& c : candidates) {
    state.shadowed.push_back(c.entity);
    chosen.insert(c.entity.bits);
  }

  for (ecs::Entity e : lights) {
    const bool pick = chosen.contains(e.bits);
    const auto* light = world.get<engine::PointLight>(e);
    // This pick replaces whatever flag the light carried before, including one set by
    // `update_lights`.
    if (light->shadows_enabled != pick) world.get_mut<engine::PointLight>(e)->shadows_enabled = pick;
    // Hero lights and town well lights do not keep the marker, even when lit without a shadow map.
    // For the rest it follows this frame's pick, so a light that gains a map loses its marker in
    // the same pass.
    const bool keeps_marker = !world.has<look::HeroLight>(e) && !world.has<v2a_env::TownWellLight>(e) &&
                              world.get<engine::PointLight>(e)->intensity > 0.0f && !pick;
    const bool has = world.has<engine::VolumetricLight>(e);
    if (keeps_marker && !has) world.insert(e, engine::VolumetricLight{});
    if (!keeps_marker && has) world.remove<engine::VolumetricLight>(e);
  }
}

}  // namespace skarvendel_host::app::lights
