#pragma once
// The requested ray-tracing state: whether ray tracing is asked for and at which quality (0 low, 1 medium,
// 2 high, 3 ultra). The top plugin creates it from "--rt off|on|low|medium|high|ultra" ("on" asks for low;
// off unless asked for); the script's "rt" command changes it. The ray-tracing passes that act on it are
// not part of this build, so it is a request that nothing carries out yet.
#include <cstdint>
#include <optional>
#include <string_view>

#include "nerith_rt/lib.hpp"

namespace skarvendel_host::app::raytrace {

struct RtConfig {
  std::uint8_t quality = 0;
  bool enabled = false;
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
// A point light that has its proxy in the ray-traced scene, and the directional light that is its sun.
struct RtLightProxy {};
struct RtSun {};

// The ray-tracing systems' set; it runs after the camera update and before the light placement. Its
// systems are not part of this build.
struct RtSystems {};

inline constexpr std::string_view kQualityNames[] = {"low", "medium", "high", "ultra"};

// The request a "--rt" value makes; none for a value the option does not take.
std::optional<RtConfig> rt_config_from_option(std::string_view value);

}  // namespace skarvendel_host::app::raytrace
