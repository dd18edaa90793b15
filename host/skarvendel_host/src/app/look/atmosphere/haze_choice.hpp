#pragma once
// Which lights get local haze: the choice rules of the atmosphere's haze, apart from drawing it.
//   local_fog_config        SKARVENDEL_LOCAL_FOG trimmed and lower-cased: "high" 3 volumes of 24 steps,
//                           "off" or "0" none, anything else 1 of 8
//   local_fog_settings      the same switch read once for the life of the process
//   haze_active             volumes allowed, no reduced upscale, the 3D view of a shown level
//   haze_ambient_intensity  the camera's fog ambient: 0.15 with ray-traced lighting, else 0
//   classify_haze_light     a lit volumetric light near the focus as a portal, flame or beam source
//   select_haze_sources     the most important candidates, none within 3 units of one already taken
//   haze_volume_shape       a class's volume: its place under the source, density, scattering, texture
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"

namespace skarvendel_host {
struct HostOptions;
}
namespace skarvendel_host::app {
struct SceneState;
}

namespace skarvendel_host::app::atmosphere {

struct LocalFogConfig {
  std::uint32_t max_volumes = 1;
  std::uint32_t ray_steps = 8;
  friend bool operator==(const LocalFogConfig&, const LocalFogConfig&) = default;
};
LocalFogConfig local_fog_config(std::optional<std::string_view> value);
LocalFogConfig local_fog_settings();

bool haze_active(const LocalFogConfig& config, const HostOptions* options, std::uint8_t render_mode,
                 const SceneState* scene);
float haze_ambient_intensity(bool rt_active);

enum class HazeClass : std::uint8_t { Portal, Flame, Beam };

// What the choice reads of one light that carries the engine's volumetric marker.
struct HazeLight {
  ecs::Entity entity;
  engine::Vec3 position;  // world
  float intensity = 0.0f;
  std::optional<std::uint32_t> spell_owner;       // the missile of a spell light
  std::optional<std::uint64_t> game_light;        // the core light list index of a game light
  bool spill = false;                             // an environment spill ...
  std::optional<std::uint8_t> spill_anchor_kind;  // ... and its anchor's kind, none when the anchor is gone
};

struct HazeCandidate {
  ecs::Entity source;
  engine::Vec3 position;
  HazeClass haze = HazeClass::Flame;
  std::uint8_t priority = 0;
  float distance_squared = 0.0f;
};

std::optional<HazeCandidate> classify_haze_light(const HazeLight& light, const SceneState& scene, engine::Vec3 focus);
std::vector<HazeCandidate> select_haze_sources(std::vector<HazeCandidate> candidates, std::uint32_t max_volumes);

struct HazeVolumeShape {
  engine::Transform local;
  float density_factor = 0.0f, scattering = 0.0f, asymmetry = 0.0f;
  bool beam_texture = false;  // else the glow texture
};
HazeVolumeShape haze_volume_shape(HazeClass haze);

}  // namespace skarvendel_host::app::atmosphere
