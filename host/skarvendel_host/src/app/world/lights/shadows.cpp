// The shadow-map budget: the few lights that score highest at the focus get a shadow map, kept against
// newcomers that are not twice as strong, one only while a Survivors run crowds the screen; the lit
// lights without one carry the volumetric marker. The engine's ShadowMapBudget follows the budget, so
// that it draws the maps of exactly the lights chosen here.
#include <algorithm>
#include <unordered_set>

#include "app/world/lights/light_frame.hpp"
#include "app/world/lights/light_mapping.hpp"
#include "app/world/lights/lights.hpp"
#include "app/frame/look/look_apply.hpp"
#include "nerith_look/light_weighting.hpp"
#include "app/frame/survivors_ui_state/survivors_ui_state.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"

namespace skarvendel_host::app::lights {

namespace {

constexpr std::size_t kMaxShadowMaps = 4;
constexpr std::size_t kCrowdedShadowMaps = 1;

struct ShadowContext {
  const look::SceneLook* look;
  const look::LookSettings* settings;
  const SceneState* scene;
  bool crowded;
  engine::Vec3 focus;
  // Entity bits of the lights that held a map last frame. It points at a local of
  // assign_light_shadows, so a context must not outlive that call.
  const std::unordered_set<std::uint64_t>* shadowed;
};

struct ShadowCandidate {
  float score;
  ecs::Entity entity;
};

// One point light as the budget sees it.
struct ShadowLight {
  ecs::Entity entity;
  ecs::Mut<engine::PointLight> light;
  const engine::GlobalTransform* global;
  const engine::InheritedVisibility* visibility;
  bool hero, spell;
  const GameLight* game;
  bool volumetric, well;
};

// Gives a light its rank for a shadow map, or nothing when it may not have one at all. With ray
// tracing active every light is turned down, so assign_light_shadows then clears all the flags and
// the lit lights fall back to the volumetric marker.
std::optional<ShadowCandidate> score_shadow_candidate(const ShadowLight& l, const ShadowContext& c) {
  if (l.spell || c.settings->rt_active || l.global == nullptr) return std::nullopt;
  // The bounds test also keeps kOrphanIndex away from the list, as it is the largest 64-bit value.
  // A fading light therefore skips the core lookup and is turned down further below.
  if (l.game && l.game->index < c.scene->lights.size()) {
    const HostLight& core = c.scene->lights[l.game->index];
    if (owner_kind(core.owner) == kOwnerMissile || (core.owned & kLightDecorative)) return std::nullopt;
  }
  if (c.scene->in_game != 1) return std::nullopt;
  if (l.visibility && !l.visibility->visible) return std::nullopt;
  // The hero light has its own switch and gives up its map in a crowd, which leaves the single
  // crowded map to another light.
  const bool eligible = l.hero ? c.look->hero_light.shadows && !c.crowded : c.look->lights.shadows;
  if (!eligible || (l.game && l.game->index == kOrphanIndex)) return std::nullopt;
  float score = nerith_look::point_light_illuminance(l.light.get(), l.global->translation(), c.focus);
  // A holder's doubled score stops two similar lights from swapping a map every frame: a holder at
  // 3 counts as 6, so a newcomer at 5 loses and one at 7 wins.
  if (c.shadowed->contains(l.entity.bits)) score *= 2.0f;
  // Written as a negated test so that NaN is dropped along with zero; a NaN score would break the
  // ordering std::sort relies on.
  if (!(score > 0.0f)) return std::nullopt;
  return ShadowCandidate{score, l.entity};
}

}  // namespace

void assign_light_shadows(ecs::World& world) {
  const auto* settings = world.get_resource<look::LookSettings>();
  const auto* scene = world.get_resource<SceneState>();
  const auto* survivors = world.get_resource<survivors_ui::SurvivorsUiState>();
  auto* memory = world.get_resource<ShadowBudget>();
  // Without any one of these the pass ends early, and flags, markers and memory stay as the last
  // full pass left them.
  if (!settings || !scene || !survivors || !memory) return;
  const look::SceneLook& look = look::scene_look(*settings, scene->level_type, scene->level_revision);

  const auto monsters = static_cast<std::size_t>(std::count_if(
      scene->entities.begin(), scene->entities.end(), [](const HostEntity& e) { return e.kind == kEntityMonster; }));
  // Last frame's answer goes in with the monster count, so it has to be stored again below for the
  // next frame.
  const bool crowded = look::survivors_crowded(memory->crowded, scene->in_game == 1, survivors->in_run == 1,
                                               static_cast<std::uint32_t>(monsters));
  engine::Vec3 focus = set_focus(world).value_or(scene->anchor);
  focus.y += 0.8f;
  std::unordered_set<std::uint64_t> previous;
  for (ecs::Entity e : memory->shadowed) previous.insert(e.bits);
  const ShadowContext context{&look, settings, scene, crowded, focus, &previous};

  std::vector<ShadowLight> lights;
  engine::render::detail::for_each<ecs::Entity, ecs::Mut<engine::PointLight>, ecs::Opt<engine::GlobalTransform>,
                                   ecs::Opt<engine::InheritedVisibility>, ecs::Has<look::HeroLight>,
                                   ecs::Has<SpellLight>, ecs::Opt<GameLight>, ecs::Has<engine::VolumetricLight>,
                                   ecs::Has<v2a_env::TownWellLight>>(world, [&](auto item) {
    auto [e, light, global, visibility, hero, spell, game, volumetric, well] = item;
    lights.push_back({e, light, global, visibility, hero, spell, game, volumetric, well});
  });
  std::vector<ShadowCandidate> candidates;
  for (const ShadowLight& l : lights)
    if (auto c = score_shadow_candidate(l, context)) candidates.push_back(*c);
  // Equal scores fall back to the entity order, so a tie at the cut picks the same light whatever
  // order the query gave.
  std::sort(candidates.begin(), candidates.end(), [](const ShadowCandidate& a, const ShadowCandidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.entity < b.entity;
  });
  // The look can lower the limit but not raise it: 8 maps become 4, or 1 in a crowd, and 0 stays 0
  // in both cases.
  const std::size_t budget = std::min(look.light_budget.shadow_maps, crowded ? kCrowdedShadowMaps : kMaxShadowMaps);
  if (candidates.size() > budget) candidates.resize(budget);
  // The engine draws as many point-light maps as the budget allows; written only when it changes.
  const auto engine_budget = static_cast<std::uint32_t>(budget);
  if (auto* maps = world.get_resource<engine::ShadowMapBudget>()) {
    if (maps->point_lights != engine_budget) world.resource_mut<engine::ShadowMapBudget>().point_lights = engine_budget;
  } else {
    world.insert_resource(engine::ShadowMapBudget{.point_lights = engine_budget});
  }

  memory->crowded = crowded;
  // Can be cleared here because scoring worked on the copy in `previous`, not on this list.
  memory->shadowed.clear();
  std::unordered_set<std::uint64_t> chosen;
  for (const auto& c : candidates) {
    memory->shadowed.push_back(c.entity);
    chosen.insert(c.entity.bits);
  }

  // The flag is written only when it changes; the markers change after the pass.
  std::vector<ecs::Entity> add_marker, remove_marker;
  // Goes over every point light, not just the candidates, so a light that was turned down or fell
  // below the cut loses last frame's flag.
  for (ShadowLight& l : lights) {
    const bool pick = chosen.contains(l.entity.bits);
    if (l.light->shadows_enabled != pick) l.light.get_mut().shadows_enabled = pick;
    // The marker is for lit lights without a map. The hero light and the town well never carry it
    // after this pass, and a light whose intensity falls to 0 loses it until it is lit again.
    const bool keeps_marker = !l.hero && !l.well && l.light->intensity > 0.0f && !pick;
    if (keeps_marker && !l.volumetric) add_marker.push_back(l.entity);
    if (!keeps_marker && l.volumetric) remove_marker.push_back(l.entity);
  }
  for (ecs::Entity e : add_marker) world.insert(e, engine::VolumetricLight{});
  for (ecs::Entity e : remove_marker) world.remove<engine::VolumetricLight>(e);
}

}  // namespace skarvendel_host::app::lights
