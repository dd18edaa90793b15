#pragma once
// The lights of the 3D view. Every frame `update_lights` turns the core's light list into point lights
// under the world root, one per core light kept by its light key, ranked at the view focus within the
// light budget and faded over 0.18 s; `update_spell_spills` adds a coloured light to each flying missile
// near the view that has no core light of its own, `update_environment_spills` hangs lights on the
// level art's light anchors; `apply_scene_light_fallback` gives the sun, the ambient light and the
// exposure plain town and dungeon values while no look settings exist. After the look systems
// `assign_light_shadows` hands the few shadow maps to the strongest lights near the focus and keeps the
// volumetric marker on the lit lights without one, and sets the engine's ShadowMapBudget to the same
// number, so that the 3D camera renders the maps of exactly those lights.
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/engine.hpp"
#include "engine/pbr/light.hpp"

namespace skarvendel_host::app::lights {

// A game light: the index of its core light in this frame's list; kOrphanIndex while fading out.
struct GameLight {
  std::uint64_t index = 0;
};
inline constexpr std::uint64_t kOrphanIndex = std::numeric_limits<std::uint64_t>::max();

struct GameLightState {
  std::uint64_t key = 0;
  std::uint32_t level = 0;  // level generation at spawn
  float fade = 0.0f;
  float target_intensity = 0.0f;  // lumens before the fade, after the flicker
  std::uint8_t color[3] = {};
  bool lit = false;
  bool orphaned = false;
};

struct SpellLight {
  std::uint32_t missile_id = 0;
  std::uint32_t born_tick = 0;
  std::uint32_t seen_tick = 0;
  std::uint32_t level = 0;
  std::uint8_t light_class = 0;  // the missile light class, 0..6
};

struct EnvironmentSpill {
  ecs::Entity anchor;
};

struct SpillFade {
  float fade = 0.0f;
  bool wanted = false;
};

// Anchors sharing a non-zero group are lit together or not at all.
struct ApertureLightGroup {
  std::uint64_t value = 0;
};

// The shadow-map budget's memory: crowd mode and the lights that held a shadow map last frame.
struct ShadowBudget {
  bool crowded = false;
  std::vector<ecs::Entity> shadowed;
};

// The raster sun.
struct Sun {};

// The four light placement systems, after the ray-tracing systems and before the look systems.
struct LightPlacementSystems {};
// The environment spills, which the town well orders itself against.
struct EnvironmentLightSystems {};
// The shadow-map budget, after the look systems.
struct LightBudgetSystems {};

void update_lights(ecs::World& world);
void update_spell_spills(ecs::World& world);
void update_environment_spills(ecs::World& world);
void assign_light_shadows(ecs::World& world);
void spawn_sun(ecs::Commands commands);

struct LightPlugin : engine::NamedPlugin<LightPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::lights::LightPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::lights
