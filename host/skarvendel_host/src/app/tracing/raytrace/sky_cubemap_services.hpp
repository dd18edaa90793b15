#pragma once
// What the sun and sky take from the ray-tracing integration: the gradient cube image of a sky palette.
#include <cstdint>

#include "nerith_rt/lib.hpp"

namespace skarvendel_host::app::raytrace {

// A six-face RGBA 16-bit float cube blending the horizon colour toward the zenith above it and toward the
// ground below it; faces of `size` texels (at least 4).
inline engine::Image gradient_cube_map(engine::Color zenith, engine::Color horizon, engine::Color ground,
                                       std::uint32_t size) {
  return nerith_rt::gradient_sky_cubemap(zenith, horizon, ground, size);
}

}  // namespace skarvendel_host::app::raytrace
