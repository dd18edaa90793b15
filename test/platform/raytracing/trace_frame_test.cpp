// A 320 x 180 frame on lavapipe shading each pixel by the normal of its primary hit through trace_ray,
// against a CPU image of the same camera cast with Embree: at most 0.5 % of pixels off by more than two
// levels in a channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "embree_scene.hpp"
#include "gpu/bvh.hpp"
#include "gpu/renderer.hpp"
#include "gpu/shader.hpp"
#include "gpu_fixture.hpp"
#include "pinhole_camera.hpp"
#include "ray_scenes.hpp"

namespace {

using namespace ray_test;

constexpr std::uint32_t kWidth = 320, kHeight = 180;

// One invocation per pixel: the camera ray through the pixel's centre, the face-forward unit normal of
// the hit triangle (normals[custom + triangle]) mapped to 0..255, black on a miss.
constexpr const char* kShader = R"(#version 460
#extension GL_GOOGLE_include_directive : require
#include "embedded://gpu/shaders/trace_ray.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, set = 0, binding = 3) readonly buffer Normals { vec4 normals[]; };
layout(std430, set = 0, binding = 4) writeonly buffer Pixels { uint pixels[]; };
#include "embedded://test/raytracing/pinhole_camera.glsl"
void main() {
  uvec2 p = gl_GlobalInvocationID.xy;
  if (p.x >= cam.size.x || p.y >= cam.size.y) return;
  vec3 d = camera_ray(p);
  TraceHit h;
  uint rgba = 0xFF000000u;
  if (trace_ray(cam.origin.xyz, d, 0.0, 1e4, 0xFFu, h)) {
    vec3 n = normals[h.custom + h.triangle].xyz;
    if (dot(n, d) > 0.0) n = -n;
    uvec3 c = uvec3(clamp((n * 0.5 + 0.5) * 255.0 + 0.5, 0.0, 255.0));
    rgba |= c.x | (c.y << 8) | (c.z << 16);
  }
  pixels[p.y * cam.size.x + p.x] = rgba;
}
)";

std::array<float, 3> normal_of(const Triangle9& t) {
  const float e1[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]}, e2[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
  std::array<float, 3> n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (l > 0)
    for (auto& c : n) c /= l;
  return n;
}

using TraceFrameGpu = VulkanTest;

TEST_F(TraceFrameGpu, ANormalShadedFrameMatchesEmbreesImageOfTheSameCamera) {
  // A floor, the box, and two copies of a blob of small triangles (the second rotated and scaled).
  const std::vector<Triangle9> floor{{-8, -1, -8, 8, -1, -8, 8, -1, 8}, {-8, -1, -8, 8, -1, 8, -8, -1, 8}};
  const auto box = box_triangles();
  const auto blob = triangle_soup(4000, 21, 1.2f, 0.25f);
  const auto moved = rotate_scale_translate({0.3f, 0.9f, 0.3f}, 0.9f, 1.4f, {3.2f, 0.6f, -0.5f});
  const auto left = rotate_scale_translate({0, 1, 0}, 0, 1, {-3, 0.3f, 0.5f});
  const std::vector<gpu::bvh::Blas> blases{gpu::bvh::build_blas_from_triangles(floor),
                                           gpu::bvh::build_blas_from_triangles(box),
                                           gpu::bvh::build_blas_from_triangles(blob)};
  // custom: where the instance's normals start in the normal list (and in Embree's triangle list).
  const auto base_box = static_cast<std::uint32_t>(floor.size());
  const auto base_left = base_box + static_cast<std::uint32_t>(box.size());
  const auto base_moved = base_left + static_cast<std::uint32_t>(blob.size());
  const std::vector<gpu::bvh::Instance> instances{{0, gpu::bvh::kIdentity, 0, 0xFF},
                                                  {1, gpu::bvh::kIdentity, base_box, 0xFF},
                                                  {2, left, base_left, 0xFF},
                                                  {2, moved, base_moved, 0xFF}};
  const auto scene = gpu::bvh::pack_scene(blases, instances);
  ASSERT_TRUE(scene);
  std::vector<Triangle9> world = floor;
  world.insert(world.end(), box.begin(), box.end());
  for (const auto& m : {left, moved}) {
    const auto t = transformed(blob, m);
    world.insert(world.end(), t.begin(), t.end());
  }
  std::vector<float> normals;
  for (const auto& t : world) {
    const auto n = normal_of(t);
    normals.insert(normals.end(), {n[0], n[1], n[2], 0});
  }

  // The camera: from (0, 3, 9) towards the origin, 60 degrees of vertical field.
  const std::array<float, 3> eye{0, 3, 9};
  const PinholeCamera cam = PinholeCamera::towards_origin(eye, 60.0f, kWidth, kHeight);

  // The GPU frame.
  insert_pinhole_camera_glsl();
  gpu::ShaderRegistry::global().insert("embedded://test/raytracing/normals.comp", kShader);
  auto& rd = *renderer_;
  auto upload = [&](std::span<const std::byte> bytes) { return upload_storage(rd, bytes); };
  const gpu::BufferId buffers[4] = {upload(scene->node_bytes()), upload(scene->triangle_bytes()),
                                    upload(scene->instance_bytes()), upload(std::as_bytes(std::span(normals)))};
  const std::uint64_t pixel_bytes = std::uint64_t{kWidth} * kHeight * 4;
  auto pixels = rd.create_buffer({pixel_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  ASSERT_TRUE(pixels);
  const std::pair<std::uint32_t, gpu::BufferId> bound[] = {
      {0, buffers[0]}, {1, buffers[1]}, {2, buffers[2]}, {3, buffers[3]}, {4, *pixels}};
  const std::vector<std::uint8_t> got =
      run_storage_compute(rd, "embedded://test/raytracing/normals.comp", "trace_normals", bound, 4,
                          std::as_bytes(std::span(&cam, 1)), (kWidth + 7) / 8, (kHeight + 7) / 8, pixel_bytes);
  ASSERT_EQ(got.size(), pixel_bytes);

  // The CPU image of the same rays through Embree.
  const host_test::EmbreeScene oracle(world);
  std::size_t off = 0, hit_pixels = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const std::array<float, 3> dir = cam.ray(x, y);
      std::array<std::uint8_t, 3> want{0, 0, 0};
      if (auto h = oracle.cast(eye, dir, 0, 1e4f)) {
        ++hit_pixels;
        std::array<float, 3> n{normals[h->triangle * 4], normals[h->triangle * 4 + 1], normals[h->triangle * 4 + 2]};
        if (n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2] > 0)
          for (auto& c : n) c = -c;
        for (int k = 0; k < 3; ++k)
          want[k] = static_cast<std::uint8_t>(std::clamp((n[k] * 0.5f + 0.5f) * 255.0f + 0.5f, 0.0f, 255.0f));
      }
      const std::uint8_t* p = &got[(std::size_t{y} * kWidth + x) * 4];
      bool differs = p[3] != 255;
      for (int k = 0; k < 3; ++k) differs |= std::abs(int(p[k]) - int(want[k])) > 2;
      off += differs;
    }
  }
  const std::size_t pixels_total = std::size_t{kWidth} * kHeight;
  EXPECT_GT(hit_pixels, pixels_total / 3) << "the camera sees too little of the scene";
  EXPECT_LT(hit_pixels, pixels_total) << "the camera sees no background";
  EXPECT_LE(off * 1000, pixels_total * 5) << off << " of " << pixels_total << " pixels differ";

  rd.destroy_buffer(*pixels);
  for (auto b : buffers) rd.destroy_buffer(b);
}

}  // namespace
