#pragma once
// The ray-tracing state: what is asked for (`RtConfig`, from "--rt off|on|low|medium|high|ultra", "on"
// asking for low, off unless asked for) and what the mode switch applied (`RtState`), with the markers
// other modules put on their entities. The mode switch (app/tracing/raytrace) puts the traced lighting and
// its denoiser on the main camera in the 3D view in game and takes them off again; `ray_tracing_active`
// reads the request and the GPU support, not what the switch applied (`RtState::applied_on`).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "nerith_rt/lib.hpp"
#include "nerith_rt/light_proxies.hpp"
#include "varnel/scene/types.hpp"

namespace skarvendel_host::app::raytrace {

// Quality levels, used as their numbers 0..3 (tables are indexed by them).
enum class RtQuality : std::uint8_t { Low = 0, Medium = 1, High = 2, Ultra = 3 };

// The requested state and the sky palette (linear RGBA). `quality` and `enabled` change at run time
// (Ctrl+T, Ctrl+Shift+T, the script's "rt" command); the palette and `settings_scale` never do.
struct RtConfig {
  std::array<float, 4> sky_zenith{0.36f, 0.44f, 0.54f, 1.0f};
  std::array<float, 4> sky_horizon{0.52f, 0.55f, 0.60f, 1.0f};
  std::array<float, 4> sky_ground{0.065f, 0.075f, 0.055f, 1.0f};
  float settings_scale = 1.0f;
  std::uint8_t quality = 0;
  bool enabled = false;
};

// What the mode switch last applied to the main camera.
struct RtState {
  std::uint32_t level_generation = 0;
  std::uint8_t level_type = 0;         // 0 = town
  std::uint8_t applied_quality = 255;  // 255 = none
  bool applied_on = false;
};

// Whether the GPU runs ray tracing: the integration library's resource, set once by its probe where its
// plugin is added; absent (ray tracing off) otherwise.
using nerith_rt::RtSupport;

// Ray-traced lighting is active: both resources present, ray tracing asked for and supported.
inline bool ray_tracing_active(const RtConfig* config, const RtSupport* support) {
  return config && config->enabled && support && support->supported;
}

// Entities that never enter the ray-traced scene (the library's marker).
using nerith_rt::NoRaytracing;
// The mesh with which an entity enters the ray-traced scene (the scene's own component; with it come a
// standard material and a transform where the entity has none).
using varnel::scene::RaytracingMesh3d;
// A point light that has a light proxy (the library's component: what the proxy emits; the integration
// builds the emissive proxy from it), and the directional light that is the ray-traced scene's sun.
using nerith_rt::RtLightProxy;
struct RtSun {};

// The ray-tracing systems' set (the settings sync, the mode switch, the look's flag, the sky light and
// the sun: app/tracing/raytrace); it runs after the camera update and before the light placement.
struct RtSystems {};

inline constexpr std::string_view kQualityNames[] = {"low", "medium", "high", "ultra"};

// The request a "--rt" value makes; none for a value the option does not take.
std::optional<RtConfig> parse_rt_option(std::string_view value);

}  // namespace skarvendel_host::app::raytrace
