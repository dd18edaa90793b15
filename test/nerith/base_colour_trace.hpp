#pragma once
// What the traced-scene tests that compare base colours with Embree share: the compute shader that traces
// each pixel through the scene bind group and writes the hit's base colour, the placement of a model's
// triangles, and a colour's 0..255 levels.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/math/math.hpp"
#include "engine/render/color.hpp"
#include "ray_scenes.hpp"

namespace ray_test {

// One invocation per pixel: the camera ray through the pixel's centre; on a hit, the linear base colour
// of the material the hit instance's slot (its custom value) names, as 0..255; black on a miss.
inline constexpr const char* kBaseColourTraceShader = R"(#version 460
#extension GL_GOOGLE_include_directive : require
#include "embedded://varnel/scene/scene_bind_group.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, set = 1, binding = 0) writeonly buffer Pixels { uint pixels[]; };
#include "embedded://test/raytracing/pinhole_camera.glsl"
void main() {
  uvec2 p = gl_GlobalInvocationID.xy;
  if (p.x >= cam.size.x || p.y >= cam.size.y) return;
  TraceHit h;
  uint rgba = 0xFF000000u;
  if (trace_ray(cam.origin.xyz, camera_ray(p), 0.0, 1e4, 0xFFu, h)) {
    ResolvedMaterial m = resolve_material_factors(scene_hit_material(h), vec3(1.0), vec3(1.0), vec3(1.0));
    uvec3 c = uvec3(clamp(m.base_color * 255.0 + 0.5, 0.0, 255.0));
    rgba |= c.x | (c.y << 8) | (c.z << 16);
  }
  pixels[p.y * cam.size.x + p.x] = rgba;
}
)";

// The triangles placed by an engine transform.
inline std::vector<Triangle9> placed(const std::vector<Triangle9>& tris, const engine::Affine3& m) {
  std::vector<Triangle9> out;
  for (const auto& t : tris) {
    Triangle9 w;
    for (int k = 0; k < 3; ++k) {
      const auto v = m.transform_point({t[k * 3], t[k * 3 + 1], t[k * 3 + 2]});
      w[k * 3] = v.x, w[k * 3 + 1] = v.y, w[k * 3 + 2] = v.z;
    }
    out.push_back(w);
  }
  return out;
}

// A linear colour's 0..255 levels, rounded as the shader rounds them.
inline std::array<std::uint8_t, 3> level(const engine::Color& c) {
  auto q = [](float v) { return static_cast<std::uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
  return {q(c.r), q(c.g), q(c.b)};
}

}  // namespace ray_test
