// The CPU-built hierarchies and the CPU walk, against Embree on the same triangles and rays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/bvh.hpp"
#include "ray_compare.hpp"
#include "ray_scenes.hpp"

namespace {

using namespace ray_test;
using gpu::bvh::Instance;

std::vector<TraceResult> trace_all(const gpu::bvh::PackedScene& s, const std::vector<Ray>& rays) {
  std::vector<TraceResult> out(rays.size());
  for (std::size_t i = 0; i < rays.size(); ++i)
    if (auto h = gpu::bvh::trace_nearest(s, rays[i].origin, rays[i].direction, rays[i].t_min, rays[i].t_max))
      out[i] = {true, h->t, h->u, h->v};
  return out;
}

std::vector<bool> blocked_all(const gpu::bvh::PackedScene& s, const std::vector<Ray>& rays) {
  std::vector<bool> out(rays.size());
  for (std::size_t i = 0; i < rays.size(); ++i)
    out[i] = gpu::bvh::trace_any(s, rays[i].origin, rays[i].direction, rays[i].t_min, rays[i].t_max);
  return out;
}

gpu::bvh::PackedScene single(const std::vector<Triangle9>& tris) {
  const auto mesh = packed_mesh(tris);
  auto blas = gpu::bvh::build_blas(mesh.vertices, mesh.indices);
  EXPECT_TRUE(blas);
  const std::vector<gpu::bvh::Blas> blases{*blas};
  const std::vector<Instance> instances{Instance{}};
  auto scene = gpu::bvh::pack_scene(blases, instances);
  EXPECT_TRUE(scene);
  return *scene;
}

TEST(Bvh, NearestHitsAndVisibilityMatchEmbreeOnTheBoxAndATwentyThousandTriangleSoup) {
  struct Case {
    const char* name;
    std::vector<Triangle9> tris;
    float radius, spread;
  };
  const std::vector<Case> cases{{"box", box_triangles(), 4, 1.5f}, {"soup", triangle_soup(20000, 7), 30, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scene = single(c.tris);
    const host_test::EmbreeScene oracle(c.tris);
    const auto rays = seeded_rays(65536, 11, {0, 0, 0}, c.radius, c.spread);
    EXPECT_EQ(mismatches(oracle, c.tris, rays, trace_all(scene, rays)), "");
    EXPECT_EQ(visibility_mismatches(oracle, rays, blocked_all(scene, rays)), "");
    EXPECT_LE(scene.depth, gpu::bvh::kMaxDepth);
  }
}

TEST(Bvh, HitsReportTheTriangleAndBarycentricsOfTheSurfacePoint) {
  // One triangle in the z = 0 plane; the ray comes down at (0.25, 0.5).
  const std::vector<Triangle9> tri{{0, 0, 0, 1, 0, 0, 0, 1, 0}};
  const std::vector<Triangle9> two{{5, 5, 5, 6, 5, 5, 5, 6, 5}, tri[0]};
  const auto scene = single(two);
  auto h = gpu::bvh::trace_nearest(scene, {0.25f, 0.5f, 2}, {0, 0, -0.5f}, 0, 100);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->triangle, 1u);
  EXPECT_EQ(h->instance, 0u);
  EXPECT_NEAR(h->u, 0.25f, 1e-6f);
  EXPECT_NEAR(h->v, 0.5f, 1e-6f);
  EXPECT_NEAR(h->t, 4.0f, 1e-6f);  // in units of the direction's length 0.5
  EXPECT_FALSE(gpu::bvh::trace_nearest(scene, {0.25f, 0.5f, 2}, {0, 0, -0.5f}, 0, 3.9f));
  EXPECT_FALSE(gpu::bvh::trace_nearest(scene, {0.25f, 0.5f, 2}, {0, 0, -0.5f}, 4.1f, 100));
}

TEST(Bvh, InstancesMatchEmbreeOnTheirWorldTrianglesAndCarryIdCustomValueAndMask) {
  const auto soup = triangle_soup(3000, 3, 2, 0.3f);
  const auto mesh = packed_mesh(soup);
  const std::vector<gpu::bvh::Blas> blases{*gpu::bvh::build_blas(mesh.vertices, mesh.indices)};
  const auto moved = rotate_scale_translate({0, 0.6f, 0.8f}, 0.7f, 1.7f, {6, 0, 0});
  const std::vector<Instance> instances{Instance{0, gpu::bvh::kIdentity, 40, 0x1}, Instance{0, moved, 41, 0x2}};
  const auto scene = gpu::bvh::pack_scene(blases, instances);
  ASSERT_TRUE(scene);
  auto world = soup;
  const auto copy = transformed(soup, moved);
  world.insert(world.end(), copy.begin(), copy.end());
  const host_test::EmbreeScene oracle(world);
  const auto rays = seeded_rays(65536, 5, {3, 0, 0}, 12, 5);
  EXPECT_EQ(mismatches(oracle, world, rays, trace_all(*scene, rays)), "");
  EXPECT_EQ(visibility_mismatches(oracle, rays, blocked_all(*scene, rays)), "");

  // Which instance is reported, and masks that leave one of them out.
  std::size_t checked = 0;
  for (std::size_t i = 0; i < rays.size() && checked < 2000; ++i) {
    const auto& r = rays[i];
    const auto want = oracle.cast(r.origin, r.direction, r.t_min, r.t_max);
    if (!want) continue;
    ++checked;
    const auto got = gpu::bvh::trace_nearest(*scene, r.origin, r.direction, r.t_min, r.t_max);
    ASSERT_TRUE(got);
    const std::uint32_t instance = want->triangle < soup.size() ? 0 : 1;
    EXPECT_EQ(got->instance, instance) << "ray " << i;
    EXPECT_EQ(got->custom, 40 + instance);
    const auto other = gpu::bvh::trace_nearest(*scene, r.origin, r.direction, r.t_min, r.t_max, instance ? 0x1 : 0x2);
    if (other) {
      EXPECT_EQ(other->instance, 1 - instance);
    }
    EXPECT_FALSE(gpu::bvh::trace_nearest(*scene, r.origin, r.direction, r.t_min, r.t_max, 0x4));
  }
  EXPECT_GT(checked, 1000u);
}

TEST(Bvh, EmptyAndDegenerateInputsBuildWalkableHierarchies) {
  // No triangles, no instances: nothing is hit.
  const std::vector<gpu::bvh::Blas> none;
  auto empty = gpu::bvh::pack_scene(none, {});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(gpu::bvh::trace_nearest(*empty, {0, 0, 0}, {1, 0, 0}, 0, 1e9f));
  const std::vector<Triangle9> nothing;
  EXPECT_FALSE(gpu::bvh::trace_any(single(nothing), {0, 0, 0}, {1, 0, 0}, 0, 1e9f));

  // Ten thousand copies of one triangle: no split separates them, the depth stays bounded, and the
  // nearest hit is still found.
  const std::vector<Triangle9> same(10000, Triangle9{0, 0, 0, 1, 0, 0, 0, 1, 0});
  const auto stacked = single(same);
  EXPECT_LE(stacked.depth, 2 * 20u);
  const auto h = gpu::bvh::trace_nearest(stacked, {0.2f, 0.2f, 1}, {0, 0, -1}, 0, 10);
  ASSERT_TRUE(h);
  EXPECT_FLOAT_EQ(h->t, 1);

  // A zero-area triangle and a ray along an axis (zero direction components) in the plane of a face.
  const std::vector<Triangle9> flat{{0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, -1, -1, 0, 1, -1, 0, 0, 1}};
  const auto f = single(flat);
  EXPECT_FALSE(gpu::bvh::trace_nearest(f, {-1, 0.5f, 0.5f}, {0, 0, 1}, 0, 10));
  const auto through = gpu::bvh::trace_nearest(f, {-3, 0, 0}, {1, 0, 0}, 0, 10);
  ASSERT_TRUE(through);
  EXPECT_EQ(through->triangle, 1u);
  EXPECT_FLOAT_EQ(through->t, 3);
}

TEST(Bvh, MalformedInputIsRefused) {
  const auto mesh = packed_mesh(box_triangles());
  auto indices = mesh.indices;
  indices.back() = 36;  // one past the last record
  EXPECT_FALSE(gpu::bvh::build_blas(mesh.vertices, indices));
  indices.pop_back();  // not whole triangles
  EXPECT_FALSE(gpu::bvh::build_blas(mesh.vertices, indices));

  const std::vector<gpu::bvh::Blas> blases{*gpu::bvh::build_blas(mesh.vertices, mesh.indices)};
  const std::vector<Instance> unknown{Instance{1}};
  EXPECT_FALSE(gpu::bvh::pack_scene(blases, unknown));
  gpu::bvh::Affine flat = gpu::bvh::kIdentity;
  flat[2][2] = 0;  // squashed onto a plane: no inverse
  const std::vector<Instance> singular{Instance{0, flat}};
  EXPECT_FALSE(gpu::bvh::pack_scene(blases, singular));
}

TEST(Bvh, BufferImagesHaveTheRecordSizesTheShaderReads) {
  const auto s = single(box_triangles());
  EXPECT_EQ(s.node_bytes().size(), s.nodes.size() * 32);
  EXPECT_EQ(s.triangle_bytes().size(), 12u * 48);
  EXPECT_EQ(s.instance_bytes().size(), 112u);
  // The only instance points at the bottom-level root that follows the top-level nodes.
  std::uint32_t root = 0;
  std::memcpy(&root, s.instance_bytes().data() + 96, 4);
  EXPECT_GT(root, 0u);
  EXPECT_LT(root, s.nodes.size());
}

}  // namespace
