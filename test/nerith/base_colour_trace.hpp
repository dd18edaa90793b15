#pragma once
// What the traced-scene tests that compare base colours with Embree share: the compute shader that traces
// each pixel through the scene bind group and writes the hit's base colour, the placement of a model's
// triangles, and a colour's 0..255 levels.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "embree_scene.hpp"
#include "engine/math/math.hpp"
#include "engine/render/color.hpp"
#include "pinhole_camera.hpp"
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

// Checks the traced RGBA image of a model's two placements against Embree over the same placements, each
// hit coloured by its placement's base colour (black on a miss): at most 1 % of pixels off by more than two
// levels in a channel, and the camera sees each placement and some background.
inline void expect_placements_as_embree_sees_them(std::span<const std::uint8_t> got, const PinholeCamera& cam,
                                                  std::array<float, 3> eye, const std::vector<Triangle9>& local,
                                                  const engine::Affine3& first, const engine::Affine3& second,
                                                  const engine::Color& first_colour,
                                                  const engine::Color& second_colour) {
  const std::uint32_t width = cam.size[0], height = cam.size[1];
  ASSERT_EQ(got.size(), std::size_t{width} * height * 4);
  std::vector<Triangle9> world_triangles = placed(local, first);
  const auto moved = placed(local, second);
  world_triangles.insert(world_triangles.end(), moved.begin(), moved.end());
  const host_test::EmbreeScene oracle(world_triangles);
  const auto first_level = level(first_colour), second_level = level(second_colour);
  ASSERT_NE(first_level, second_level);
  std::size_t off = 0, hits[2] = {0, 0};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::array<std::uint8_t, 3> want{0, 0, 0};
      if (auto h = oracle.cast(eye, cam.ray(x, y), 0, 1e4f)) {
        const bool is_second = h->triangle >= local.size();
        ++hits[is_second];
        want = is_second ? second_level : first_level;
      }
      const std::uint8_t* p = &got[(std::size_t{y} * width + x) * 4];
      bool differs = p[3] != 255;
      for (int k = 0; k < 3; ++k) differs |= std::abs(int(p[k]) - int(want[k])) > 2;
      off += differs;
    }
  }
  const std::size_t total = std::size_t{width} * height;
  EXPECT_GT(hits[0], total / 20) << "the camera sees too little of the plain placement";
  EXPECT_GT(hits[1], total / 20) << "the camera sees too little of the mirrored placement";
  EXPECT_LT(hits[0] + hits[1], total) << "the camera sees no background";
  EXPECT_LE(off * 100, total) << off << " of " << total << " pixels differ";
}

}  // namespace ray_test
