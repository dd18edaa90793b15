// The trace_ray include on lavapipe with the validation layers on: the batch tracer's results for
// seeded rays against Embree's on the box, a 20,000-triangle soup and two instanced copies of a
// converted model and of a soup.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/gltf/gltf.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "gpu/bvh.hpp"
#include "gpu/renderer.hpp"
#include "gpu_fixture.hpp"
#include "gltf_triangles.hpp"
#include "gpu_tracer.hpp"
#include "ray_compare.hpp"
#include "ray_scenes.hpp"

namespace {

using namespace ray_test;

std::vector<TraceResult> nearest(const std::vector<GpuResult>& g) {
  std::vector<TraceResult> out;
  for (const auto& r : g) out.push_back({r.hit != 0, r.t, r.u, r.v});
  return out;
}
std::vector<bool> blocked(const std::vector<GpuResult>& g) {
  std::vector<bool> out;
  for (const auto& r : g) out.push_back(r.hit != 0);
  return out;
}

using TraceRayGpu = VulkanTest;

TEST_F(TraceRayGpu, SeededRaysMatchEmbreeOnTheBoxAndATwentyThousandTriangleSoup) {
  struct Case {
    const char* name;
    std::vector<Triangle9> tris;
    float radius, spread;
  };
  const std::vector<Case> cases{{"box", box_triangles(), 4, 1.5f}, {"soup", triangle_soup(20000, 7), 30, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mesh = packed_mesh(c.tris);
    const std::vector<gpu::bvh::Blas> blases{*gpu::bvh::build_blas(mesh.vertices, mesh.indices)};
    const std::vector<gpu::bvh::Instance> one{gpu::bvh::Instance{}};
    const auto scene = gpu::bvh::pack_scene(blases, one);
    ASSERT_TRUE(scene);
    const host_test::EmbreeScene oracle(c.tris);
    const auto rays = seeded_rays(65536, 11, {0, 0, 0}, c.radius, c.spread);
    GpuTracer tracer(*renderer_, *scene);
    ASSERT_TRUE(tracer.ready());
    const auto hits = tracer.trace(rays, 0);
    ASSERT_EQ(hits.size(), rays.size());
    EXPECT_EQ(mismatches(oracle, c.tris, rays, nearest(hits)), "");
    const auto vis = tracer.trace(rays, 1);
    ASSERT_EQ(vis.size(), rays.size());
    EXPECT_EQ(visibility_mismatches(oracle, rays, blocked(vis)), "");
  }
}

TEST_F(TraceRayGpu, TwoInstancedCopiesOneRotatedAndScaledMatchEmbreeAndTheCpuWalk) {
  // A converted model (a UV sphere written by the converter's GLB builder and read by the engine's glTF
  // reader) and a soup of small triangles, each as two instances of one bottom level.
  const auto sphere = engine::parse_gltf(fixtures::gltf_scenes::sphere_glb(12, 16, 1.5f));
  ASSERT_TRUE(sphere) << sphere.error();
  struct Case {
    const char* name;
    std::vector<Triangle9> tris;
    gpu::bvh::Affine moved;
    std::array<float, 3> centre;
    float radius, spread;
  };
  const std::vector<Case> cases{
      {"converted sphere",
       model_triangles(*sphere),
       rotate_scale_translate({0, 0.6f, 0.8f}, 0.7f, 1.7f, {5, 0.5f, 0}),
       {2.5f, 0, 0},
       12,
       3},
      {"soup",
       triangle_soup(3000, 3, 2, 0.3f),
       rotate_scale_translate({0, 0.6f, 0.8f}, 0.7f, 1.7f, {6, 0, 0}),
       {3, 0, 0},
       12,
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.tris.size(), 100u);
    const auto mesh = packed_mesh(c.tris);
    const std::vector<gpu::bvh::Blas> blases{*gpu::bvh::build_blas(mesh.vertices, mesh.indices)};
    const std::vector<gpu::bvh::Instance> instances{{0, gpu::bvh::kIdentity, 40, 0x1}, {0, c.moved, 41, 0x2}};
    const auto scene = gpu::bvh::pack_scene(blases, instances);
    ASSERT_TRUE(scene);
    auto world = c.tris;
    const auto copy = transformed(c.tris, c.moved);
    world.insert(world.end(), copy.begin(), copy.end());
    const host_test::EmbreeScene oracle(world);
    const auto rays = seeded_rays(65536, 5, c.centre, c.radius, c.spread);
    GpuTracer tracer(*renderer_, *scene);
    ASSERT_TRUE(tracer.ready());
    const auto hits = tracer.trace(rays, 0);
    ASSERT_EQ(hits.size(), rays.size());
    EXPECT_EQ(mismatches(oracle, world, rays, nearest(hits)), "");

    // Instance, custom value, triangle and barycentrics as the CPU walk reports them.
    std::size_t differ = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
      const auto cpu = gpu::bvh::trace_nearest(*scene, rays[i].origin, rays[i].direction, rays[i].t_min, rays[i].t_max);
      if (!cpu || !hits[i].hit) continue;
      if (hits[i].instance != cpu->instance || hits[i].custom != cpu->custom || hits[i].triangle != cpu->triangle ||
          std::fabs(hits[i].u - cpu->u) > 1e-3f || std::fabs(hits[i].v - cpu->v) > 1e-3f)
        ++differ;
    }
    EXPECT_EQ(differ, 0u);

    // A mask that only the rotated copy carries: nothing of the first copy is hit, and the second is.
    const auto masked = tracer.trace(rays, 0, 0x2);
    ASSERT_EQ(masked.size(), rays.size());
    std::size_t second = 0;
    for (const auto& h : masked) {
      if (h.hit) {
        ASSERT_EQ(h.instance, 1u);
        ++second;
      }
    }
    EXPECT_GT(second, 0u);
  }
}

TEST_F(TraceRayGpu, CoincidentCopiesOfEachTriangleGiveTheSameCopyAsTheCpuWalk) {
  // Six copies of every triangle, more than a block holds: each ray meets its nearest triangle in
  // several leaves at the same distance, often through equal boxes, so the copy reported is the one the
  // walk's order of equal entries and hits reaches last.
  const auto one = triangle_soup(400, 9, 3, 0.5f);
  std::vector<Triangle9> tris;
  for (int copy = 0; copy < 6; ++copy) tris.insert(tris.end(), one.begin(), one.end());
  const auto mesh = packed_mesh(tris);
  const std::vector<gpu::bvh::Blas> blases{*gpu::bvh::build_blas(mesh.vertices, mesh.indices)};
  const std::vector<gpu::bvh::Instance> instances{gpu::bvh::Instance{}};
  const auto scene = gpu::bvh::pack_scene(blases, instances);
  ASSERT_TRUE(scene);
  const auto rays = seeded_rays(16384, 13, {0, 0, 0}, 10, 3);
  GpuTracer tracer(*renderer_, *scene);
  ASSERT_TRUE(tracer.ready());
  const auto hits = tracer.trace(rays, 0);
  ASSERT_EQ(hits.size(), rays.size());
  std::size_t hit = 0, differ = 0;
  for (std::size_t i = 0; i < rays.size(); ++i) {
    const auto cpu = gpu::bvh::trace_nearest(*scene, rays[i].origin, rays[i].direction, rays[i].t_min, rays[i].t_max);
    if (cpu.has_value() != (hits[i].hit != 0) || (cpu && hits[i].triangle != cpu->triangle)) ++differ;
    hit += cpu.has_value();
  }
  EXPECT_GT(hit, rays.size() / 4);
  EXPECT_EQ(differ, 0u);
}

}  // namespace
