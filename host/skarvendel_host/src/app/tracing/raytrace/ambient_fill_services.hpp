#pragma once
// What the sun and sky take from the look presets: the scene's ambient fill added to the sky palette, which
// lights the diffuse environment while ray tracing is off.
#include <optional>

#include "app/frame/look/look_presets.hpp"

namespace skarvendel_host::app::raytrace {

// The palette with the scene's ambient fill added; none while ray tracing is applied, at an intensity of
// 0.001 or less, or when the fill adds nothing.
inline std::optional<look::GradientColors> ambient_fill_palette(const look::SceneLook& scene,
                                                                const look::GradientColors& palette, bool use_override,
                                                                float override_value, float intensity,
                                                                bool ray_tracing_applied) {
  return look::ambient_fill_gradient(scene, palette, use_override, override_value, intensity, ray_tracing_applied);
}

}  // namespace skarvendel_host::app::raytrace
