#pragma once
// How a core light becomes a point light: its key, its height, the plain and the look's mapping of radius
// and colour to lumens and range, the missile light classes, the warm flicker, and the scores with which
// the budgets rank lights. Pure functions over the frame's records, shared by the light systems.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "app/frame/look/look_settings.hpp"
#include "engine/engine.hpp"
#include "engine/pbr/light.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app {
struct SceneState;
}

namespace skarvendel_host::app::lights {

inline constexpr std::uint32_t kOwnerPlayer = 0, kOwnerMonster = 1, kOwnerObject = 3, kOwnerMissile = 5;
inline constexpr std::uint8_t kLightOwned = 0x01, kLightDecorative = 0x02;
inline constexpr std::uint8_t kEntityMonster = 1, kEntityMissile = 5;

inline std::uint32_t owner_kind(std::uint32_t id) { return id >> 24; }

// One of the seven missile light classes: colour (sRGB), radius, and the caps of a missile's own light.
struct MissileClass {
  float color[3];
  float radius;
  float range_cap;
  float intensity_cap;
};
inline constexpr MissileClass kMissileClasses[7] = {
    {{1.0f, 0.56f, 0.18f}, 0.12f, 4.0f, 120000.0f},  {{0.48f, 0.72f, 1.0f}, 0.12f, 4.8f, 170000.0f},
    {{0.32f, 1.0f, 0.18f}, 0.12f, 3.1f, 42000.0f},   {{0.78f, 0.91f, 1.0f}, 0.12f, 4.4f, 150000.0f},
    {{0.35f, 0.82f, 0.72f}, 0.12f, 3.6f, 65000.0f},  {{0.14f, 0.61f, 1.0f}, 0.24f, 4.8f, 85000.0f},
    {{1.0f, 0.14f, 0.035f}, 0.24f, 4.5f, 108000.0f},
};
// The class of a core missile number; none for missiles without one.
std::optional<std::uint8_t> missile_light_class(std::uint32_t missile_type);

// The light keys of a frame's list, in list order: the owner id (else a code of the tile with bit 40
// set) with the ordinal among earlier lights of the same base in bits 48 and up.
std::vector<std::uint64_t> light_keys(std::span<const HostLight> lights);

// g + 35 < r and g > b: a flame.
bool is_warm(const HostLight& light);
// The point where a light is placed and scored: its height raised to the least for its kind.
engine::Vec3 light_position(const HostLight& light);
// 1 + two small sines of the time t (seconds), shifted by the seed.
double flicker_wave(double t, double seed);
// The flicker of a warm game light: the wave at the tick, seeded by its key.
float flicker_factor(std::uint64_t key, std::uint32_t tick);

// The frame's facts a light's mapping depends on: the town rule and the missile numbers by entity id.
struct MappingContext {
  bool town = false;
  std::unordered_map<std::uint32_t, std::uint32_t> missile_types;
  static MappingContext of(const SceneState& scene);
};

// The point light of a core light (shadow biases, near plane and the other fixed settings at their
// defaults). `scale` multiplies the intensity; `curve` is the look's light curve, none for the plain one.
engine::PointLight point_light_for_core_light(const HostLight& light, const MappingContext& context, bool allow_shadows,
                                              const look::LightCurve* curve, float scale);
engine::PointLight point_light_for_core_light(const HostLight& light, const SceneState& scene, bool allow_shadows,
                                              const look::LightCurve* curve, float scale);

// The budget's candidate filter: the score of core light `index` at the focus, none when it gives no
// light there or lies beyond the reach.
struct GameLightScore {
  float score;
  std::size_t index;
};
std::optional<GameLightScore> score_game_light(std::size_t index, const HostLight& light,
                                               const engine::PointLight& mapped, engine::Vec3 focus, float reach,
                                               bool was_lit);

// The ranking input of the ray-traced light budget: class 0 a hero light, 1 a spell light, 2 an
// environment spill, 3 any other; an environment spill of a kind 1 or 2 anchor weighs more and brings its
// anchor's group.
struct LightCandidateInput {
  ecs::Entity entity;
  const engine::PointLight* light = nullptr;
  engine::Vec3 position;
  std::optional<bool> computed_visible;  // the inherited visibility, when computed
  bool declared_hidden = false;
  bool hero_light = false, spell_light = false, environment_spill = false;
  std::optional<std::uint8_t> anchor_kind;  // the spill's anchor kind while the anchor exists
  std::uint64_t anchor_group = 0;
};
struct LightCandidate {
  ecs::Entity entity;
  std::uint64_t group;
  float score;
  std::uint8_t light_class;
};
std::optional<LightCandidate> score_light_candidate(const LightCandidateInput& input, engine::Vec3 focus);

// A coloured spell spill of class `light_class`, `age` ticks after it was first seen and `since` ticks
// after its missile was last seen.
engine::PointLight spell_light(std::uint8_t light_class, std::uint32_t age, std::uint32_t since);
// Ticks a spell spill of the class stays after its missile.
std::uint32_t spell_linger_ticks(std::uint8_t light_class);

}  // namespace skarvendel_host::app::lights
