#pragma once
// A pinhole camera for the traced-image tests: the push constants their compute shaders read, the same
// rays cast on the CPU, and the GLSL include (embedded://test/raytracing/pinhole_camera.glsl) that declares
// them for the shaders: `cam` and `camera_ray(pixel)`.

#include <array>
#include <cmath>
#include <cstdint>

#include "gpu/shader.hpp"

namespace ray_test {

struct PinholeCamera {
  float origin[4], forward[4], right[4], up[4];  // right and up scaled to the view's half extents
  std::uint32_t size[2];

  // From `eye` towards the world's origin, upright, `fov_degrees` of vertical field, width x height pixels.
  static PinholeCamera towards_origin(std::array<float, 3> eye, float fov_degrees, std::uint32_t width,
                                      std::uint32_t height) {
    PinholeCamera cam{};
    float f[3] = {-eye[0], -eye[1], -eye[2]};
    const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (auto& c : f) c /= fl;
    float r[3] = {-f[2], 0, f[0]};  // forward x up(0, 1, 0)
    const float rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    r[0] /= rl, r[2] /= rl;
    const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const float tan_half = std::tan(fov_degrees / 2 * 3.14159265f / 180.0f);
    const float aspect = float(width) / float(height);
    for (int k = 0; k < 3; ++k) {
      cam.origin[k] = eye[k];
      cam.forward[k] = f[k];
      cam.right[k] = r[k] * tan_half * aspect;
      cam.up[k] = u[k] * tan_half;
    }
    cam.size[0] = width;
    cam.size[1] = height;
    return cam;
  }

  // The (unnormalised) direction of the ray through the centre of pixel (x, y), as camera_ray gives it.
  std::array<float, 3> ray(std::uint32_t x, std::uint32_t y) const {
    const float sx = (float(x) + 0.5f) / float(size[0]) * 2.0f - 1.0f;
    const float sy = 1.0f - (float(y) + 0.5f) / float(size[1]) * 2.0f;
    return {forward[0] + sx * right[0] + sy * up[0], forward[1] + sx * right[1] + sy * up[1],
            forward[2] + sx * right[2] + sy * up[2]};
  }
};

inline void insert_pinhole_camera_glsl() {
  gpu::ShaderRegistry::global().insert("embedded://test/raytracing/pinhole_camera.glsl", R"(
layout(push_constant) uniform Camera { vec4 origin; vec4 forward; vec4 right; vec4 up; uvec2 size; } cam;
vec3 camera_ray(uvec2 p) {
  float sx = (float(p.x) + 0.5) / float(cam.size.x) * 2.0 - 1.0;
  float sy = 1.0 - (float(p.y) + 0.5) / float(cam.size.y) * 2.0;
  return cam.forward.xyz + sx * cam.right.xyz + sy * cam.up.xyz;
}
)");
}

}  // namespace ray_test
