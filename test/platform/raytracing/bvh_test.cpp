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

// A top level of one instance, at the identity or moved: the walk goes into it as soon as the root's
// box is met, and takes an unmoved instance's ray as the world's. Rays with a direction component of 0
// or -0 and origins with a -0 coordinate among them (the unmoved case moves those through the
// transform), and a mask the instance does not share.
TEST(Bvh, ALoneInstanceAtTheIdentityOrMovedMatchesEmbreeAlsoOnAxisAlignedRays) {
  const auto soup = triangle_soup(3000, 3, 2, 0.3f);
  const std::vector<gpu::bvh::Blas> blases{gpu::bvh::build_blas_from_triangles(soup)};
  auto rays = seeded_rays(20000, 5, {0, 0, 0}, 10, 3);
  for (std::size_t i = 0; i < 6000; ++i) {
    Ray r = rays[i];
    const std::size_t k = i % 3;
    r.direction[k] = i % 2 ? -0.0f : 0.0f;
    if (i % 4 == 0) r.direction[(k + 1) % 3] = 0;
    if (i % 5 == 0) r.origin[(k + 2) % 3] = -0.0f;
    rays.push_back(r);
  }
  const std::vector<std::pair<const char*, gpu::bvh::Affine>> placings{
      {"identity", gpu::bvh::kIdentity}, {"moved", rotate_scale_translate({0, 0.6f, 0.8f}, 0.7f, 1.7f, {1, 0, 0})}};
  for (const auto& [name, placed] : placings) {
    SCOPED_TRACE(name);
    const std::vector<Instance> instances{Instance{0, placed, 7, 0x1}};
    const auto scene = gpu::bvh::pack_scene(blases, instances);
    ASSERT_TRUE(scene);
    const auto world = transformed(soup, placed);
    const host_test::EmbreeScene oracle(world);
    const auto got = trace_all(*scene, rays);
    EXPECT_EQ(mismatches(oracle, world, rays, got), "");
    EXPECT_EQ(visibility_mismatches(oracle, rays, blocked_all(*scene, rays)), "");
    std::size_t hits = 0, masked = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
      hits += got[i].hit;
      const auto& r = rays[i];
      masked += gpu::bvh::trace_nearest(*scene, r.origin, r.direction, r.t_min, r.t_max, 0x2).has_value() +
                gpu::bvh::trace_any(*scene, r.origin, r.direction, r.t_min, r.t_max, 0x2);
    }
    EXPECT_GT(hits, rays.size() / 4);
    EXPECT_EQ(masked, 0u);
  }
}

// A packing whose instances moved, made again over its hierarchies (its top level only), and one whose
// hierarchy was refitted to moved triangles and put in place of the old: each traces as Embree does over
// the world triangles it now holds, and as a packing made from scratch.
TEST(Bvh, RepackedInstancesAndAReplacedRefitTraceAsAFreshPacking) {
  const auto soup = triangle_soup(3000, 3, 2, 0.3f);
  const std::vector<gpu::bvh::Blas> blases{gpu::bvh::build_blas_from_triangles(soup)};
  const auto moved = rotate_scale_translate({0, 0.6f, 0.8f}, 0.7f, 1.7f, {6, 0, 0});
  const std::vector<Instance> first{Instance{0, gpu::bvh::kIdentity, 40, 0xFF}, Instance{0, moved, 41, 0xFF}};
  auto scene = gpu::bvh::pack_scene(blases, first);
  ASSERT_TRUE(scene);
  const std::uint32_t bottom_end = scene->bottom_end;
  const auto blocks = scene->blocks;
  const auto rays = seeded_rays(65536, 5, {3, 0, 0}, 12, 5);

  const auto expect_as_fresh = [&](const std::vector<gpu::bvh::Blas>& now, const std::vector<Instance>& placed) {
    const auto fresh = gpu::bvh::pack_scene(now, placed);
    ASSERT_TRUE(fresh);
    std::vector<Triangle9> world;
    for (const Instance& in : placed) {
      std::vector<Triangle9> local;
      for (const auto& b : now[in.blas].blocks)
        for (std::uint32_t lane = 0; lane < 4 && b.primitive[lane] != gpu::bvh::kNoPrimitive; ++lane) {
          Triangle9 t;
          for (int k = 0; k < 3; ++k) {
            t[k] = b.rows[gpu::bvh::kV0X + k][lane];
            t[3 + k] = t[k] + b.rows[gpu::bvh::kE1X + k][lane];
            t[6 + k] = t[k] + b.rows[gpu::bvh::kE2X + k][lane];
          }
          local.push_back(t);
        }
      const auto w = transformed(local, in.object_to_world);
      world.insert(world.end(), w.begin(), w.end());
    }
    const host_test::EmbreeScene oracle(world);
    EXPECT_EQ(mismatches(oracle, world, rays, trace_all(*scene, rays)), "");
    std::size_t differ = 0;
    for (const auto& r : rays) {
      const auto a = gpu::bvh::trace_nearest(*scene, r.origin, r.direction, r.t_min, r.t_max);
      const auto b = gpu::bvh::trace_nearest(*fresh, r.origin, r.direction, r.t_min, r.t_max);
      differ += a.has_value() != b.has_value() || (a && (a->t != b->t || a->custom != b->custom));
    }
    EXPECT_EQ(differ, 0u);
  };

  // The second instance moves away and a third comes: the bottom level stays where it was.
  const auto further = rotate_scale_translate({0, 1, 0}, 1.2f, 0.8f, {4, 3, -2});
  const std::vector<Instance> second{Instance{0, gpu::bvh::kIdentity, 40, 0xFF}, Instance{0, further, 41, 0xFF},
                                     Instance{0, moved, 42, 0xFF}};
  ASSERT_TRUE(gpu::bvh::repack_instances(*scene, second));
  EXPECT_EQ(scene->bottom_end, bottom_end);
  EXPECT_EQ(scene->instance_count, 3u);
  expect_as_fresh(blases, second);

  // The soup's triangles drift: the refitted hierarchy takes the old one's place.
  auto drifted = soup;
  for (std::size_t t = 0; t < drifted.size(); ++t)
    for (int k = 0; k < 9; ++k) drifted[t][k] += 0.2f * std::sin(float(t * 9 + k));
  const auto refit = gpu::bvh::refit_blas(blases[0], drifted);
  ASSERT_TRUE(refit);
  ASSERT_TRUE(gpu::bvh::replace_blas(*scene, 0, *refit));
  ASSERT_TRUE(gpu::bvh::repack_instances(*scene, second));
  EXPECT_NE(scene->blocks[0].rows, blocks[0].rows);
  expect_as_fresh({*refit}, second);

  // A hierarchy of another shape, an unknown one and a singular transform are refused, the scene kept.
  const auto before = scene->node_bytes().size();
  EXPECT_FALSE(gpu::bvh::replace_blas(*scene, 0, gpu::bvh::build_blas_from_triangles(box_triangles())));
  EXPECT_FALSE(gpu::bvh::replace_blas(*scene, 1, *refit));
  gpu::bvh::Affine flat = gpu::bvh::kIdentity;
  flat[1][1] = 0;
  EXPECT_FALSE(gpu::bvh::repack_instances(*scene, std::vector<Instance>{Instance{0, flat}}));
  EXPECT_FALSE(gpu::bvh::repack_instances(*scene, std::vector<Instance>{Instance{1}}));
  EXPECT_EQ(scene->node_bytes().size(), before);
  EXPECT_EQ(scene->instance_count, 3u);
  EXPECT_FALSE(gpu::bvh::refit_blas(blases[0], std::vector<Triangle9>(soup.begin(), soup.end() - 1)));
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

  // Corners at infinity or not a number among ordinary triangles (boxes and costs of no size or of
  // none): the build lays every triangle out and the walk still finds the ordinary ones.
  auto odd = triangle_soup(200, 5, 4, 0.5f);
  for (std::size_t i = 0; i < odd.size(); i += 7) odd[i][i % 9] = i % 2 ? INFINITY : NAN;
  const auto o = single(odd);
  std::size_t lanes = 0;
  for (const auto& b : o.blocks)
    for (const std::uint32_t p : b.primitive) lanes += p != gpu::bvh::kNoPrimitive;
  EXPECT_EQ(lanes, odd.size());
  std::size_t missed = 0;
  for (std::size_t i = 0; i < odd.size(); ++i) {
    if (i % 7 == 0) continue;
    const auto& t = odd[i];
    const std::array<float, 3> c{(t[0] + t[3] + t[6]) / 3, (t[1] + t[4] + t[7]) / 3, (t[2] + t[5] + t[8]) / 3};
    const std::array<float, 3> e1{t[3] - t[0], t[4] - t[1], t[5] - t[2]}, e2{t[6] - t[0], t[7] - t[1], t[8] - t[2]};
    const std::array<float, 3> n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
    // From 20 normal lengths off the centroid straight at it: something is met by t = 20.
    const auto h = gpu::bvh::trace_nearest(o, {c[0] + 20 * n[0], c[1] + 20 * n[1], c[2] + 20 * n[2]},
                                           {-n[0], -n[1], -n[2]}, 0, 40);
    missed += !h || h->t > 20.001f;
  }
  EXPECT_EQ(missed, 0u);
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
  EXPECT_EQ(s.node_bytes().size(), s.nodes.size() * 256);
  EXPECT_EQ(s.triangle_bytes().size(), s.blocks.size() * 160);
  EXPECT_EQ(s.instance_bytes().size(), 112u);
  // Every triangle sits in one lane of one block; a block's unused lanes come last.
  std::vector<int> seen(12);
  for (const auto& b : s.blocks) {
    bool ended = false;
    for (std::uint32_t lane = 0; lane < 4; ++lane) {
      if (b.primitive[lane] == gpu::bvh::kNoPrimitive) {
        ended = true;
        continue;
      }
      EXPECT_FALSE(ended) << "a used lane after an unused one";
      ASSERT_LT(b.primitive[lane], 12u);
      ++seen[b.primitive[lane]];
    }
  }
  EXPECT_EQ(seen, std::vector<int>(12, 1));
  // The only instance points at the bottom-level root that follows the top-level nodes, and every
  // child word names a node after its parent or a block that exists.
  std::uint32_t root = 0;
  std::memcpy(&root, s.instance_bytes().data() + 96, 4);
  EXPECT_GT(root, 0u);
  EXPECT_LT(root, s.nodes.size());
  for (std::size_t n = root; n < s.nodes.size(); ++n)
    for (const std::uint32_t c : s.nodes[n].child) {
      if (c == gpu::bvh::kEmptyChild) continue;
      if (c & gpu::bvh::kLeafBit)
        EXPECT_LT(c & ~gpu::bvh::kLeafBit, s.blocks.size());
      else
        EXPECT_GT(c, n);
    }
}

}  // namespace
