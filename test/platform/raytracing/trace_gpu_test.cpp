// The trace_ray include on lavapipe with the validation layers on: the batch tracer's results for
// seeded rays against Embree's on the box, a 20,000-triangle soup and two instanced copies of a mesh.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/bvh.hpp"
#include "gpu/renderer.hpp"
#include "gpu_fixture.hpp"
#include "ray_compare.hpp"
#include "ray_scenes.hpp"

namespace {

using namespace ray_test;

struct GpuResult {
  std::uint32_t hit, instance, custom, triangle;
  float u, v, t;
  std::uint32_t pad;
};
static_assert(sizeof(GpuResult) == 32);

// Uploads a packed scene and traces ray batches through embedded://gpu/shaders/trace_rays.comp.
class GpuTracer {
 public:
  GpuTracer(gpu::Renderer& r, const gpu::bvh::PackedScene& scene) : r_(r) {
    nodes_ = upload(scene.node_bytes());
    triangles_ = upload(scene.triangle_bytes());
    instances_ = upload(scene.instance_bytes());
    gpu::ComputePipelineDesc pd;
    pd.shader = "embedded://gpu/shaders/trace_rays.comp";
    pd.bind_group_layouts = {{{0, gpu::BindingKind::StorageBuffer},
                              {1, gpu::BindingKind::StorageBuffer},
                              {2, gpu::BindingKind::StorageBuffer},
                              {3, gpu::BindingKind::StorageBuffer},
                              {4, gpu::BindingKind::StorageBuffer}}};
    pd.push_constant_bytes = 12;
    auto p = r_.create_compute_pipeline(pd);
    EXPECT_TRUE(p) << (p ? "" : p.error().message);
    if (p) pipeline_ = *p;
  }

  // Results in ray order; empty when the dispatch could not run.
  std::vector<GpuResult> trace(const std::vector<Ray>& rays, std::uint32_t mode, std::uint32_t mask = 0xFFu) {
    std::vector<float> in;
    for (const auto& ray : rays) {
      in.insert(in.end(), {ray.origin[0], ray.origin[1], ray.origin[2], ray.t_min});
      in.insert(in.end(), {ray.direction[0], ray.direction[1], ray.direction[2], ray.t_max});
    }
    const auto ray_buffer = upload(std::as_bytes(std::span(in)));
    const std::uint64_t out_bytes = rays.size() * sizeof(GpuResult);
    auto out = r_.create_buffer({out_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
    if (!out || !ray_buffer || !pipeline_) return {};
    gpu::BindGroupDesc g;
    for (std::uint32_t b = 0; b < 5; ++b)
      g.entries.push_back({b,
                           gpu::BindingKind::StorageBuffer,
                           std::array{nodes_, triangles_, instances_, ray_buffer, *out}[b],
                           0,
                           0,
                           0,
                           {}});
    auto group = r_.create_bind_group(g);
    if (!group) return {};
    // The pipeline compiles off the frame; the dispatch waits for it so that it runs in this frame.
    r_.compute_pipeline_ready(pipeline_);
    r_.wait_for_pipelines();
    if (!r_.compute_pipeline_ready(pipeline_)) return {};

    gpu::ComputeDispatch d;
    d.pipeline = pipeline_;
    d.bind_groups[0] = *group;
    d.bind_group_count = 1;
    const std::uint32_t params[3] = {static_cast<std::uint32_t>(rays.size()), mask, mode};
    std::memcpy(d.push_constants.data(), params, sizeof params);
    d.push_constant_bytes = sizeof params;
    d.x = static_cast<std::uint32_t>((rays.size() + 63) / 64);
    d.accesses = {{nodes_, 0, gpu::Access::Read},
                  {triangles_, 0, gpu::Access::Read},
                  {instances_, 0, gpu::Access::Read},
                  {ray_buffer, 0, gpu::Access::Read},
                  {*out, 0, gpu::Access::Write}};
    gpu::RenderPass pass;
    pass.label = "trace_rays";
    pass.compute = true;
    pass.dispatches.push_back(std::move(d));
    auto id = r_.read_buffer_later(*out, 0, out_bytes);
    if (!id) return {};
    const std::vector<gpu::RenderPass> passes{pass};
    if (!r_.render_frame(passes, {})) return {};
    std::vector<GpuResult> results;
    // The bytes arrive once the frame has finished; further empty frames let the renderer collect them.
    for (int frame = 0; frame < 8 && results.empty(); ++frame) {
      EXPECT_TRUE(r_.wait_for_submitted(60'000'000'000ull));
      auto rb = r_.take_readback(*id);
      if (rb.state == gpu::BufferReadback::State::Ready) {
        results.resize(rays.size());
        std::memcpy(results.data(), rb.bytes.data(), out_bytes);
        break;
      }
      if (rb.state == gpu::BufferReadback::State::Unknown) break;
      (void)r_.render_frame({}, {});
    }
    r_.destroy_bind_group(*group);
    r_.destroy_buffer(*out);
    r_.destroy_buffer(ray_buffer);
    return results;
  }

 private:
  gpu::BufferId upload(std::span<const std::byte> bytes) {
    auto b = r_.create_buffer(
        {std::max<std::uint64_t>(bytes.size(), 16), gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    if (!b) return 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (!bytes.empty() && !r_.write_buffer(*b, 0, std::span(p, bytes.size()))) return 0;
    return *b;
  }

  gpu::Renderer& r_;
  gpu::BufferId nodes_ = 0, triangles_ = 0, instances_ = 0;
  gpu::PipelineId pipeline_ = 0;
};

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
    const auto hits = tracer.trace(rays, 0);
    ASSERT_EQ(hits.size(), rays.size());
    EXPECT_EQ(mismatches(oracle, c.tris, rays, nearest(hits)), "");
    const auto vis = tracer.trace(rays, 1);
    ASSERT_EQ(vis.size(), rays.size());
    EXPECT_EQ(visibility_mismatches(oracle, rays, blocked(vis)), "");
  }
}

TEST_F(TraceRayGpu, TwoInstancedCopiesOneRotatedAndScaledMatchEmbreeAndTheCpuWalk) {
  const auto soup = triangle_soup(3000, 3, 2, 0.3f);
  const auto mesh = packed_mesh(soup);
  const std::vector<gpu::bvh::Blas> blases{*gpu::bvh::build_blas(mesh.vertices, mesh.indices)};
  const auto moved = rotate_scale_translate({0, 0.6f, 0.8f}, 0.7f, 1.7f, {6, 0, 0});
  const std::vector<gpu::bvh::Instance> instances{{0, gpu::bvh::kIdentity, 40, 0x1}, {0, moved, 41, 0x2}};
  const auto scene = gpu::bvh::pack_scene(blases, instances);
  ASSERT_TRUE(scene);
  auto world = soup;
  const auto copy = transformed(soup, moved);
  world.insert(world.end(), copy.begin(), copy.end());
  const host_test::EmbreeScene oracle(world);
  const auto rays = seeded_rays(65536, 5, {3, 0, 0}, 12, 5);
  GpuTracer tracer(*renderer_, *scene);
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

  // A mask that only the rotated copy carries: nothing of the first copy is hit.
  const auto masked = tracer.trace(rays, 0, 0x2);
  ASSERT_EQ(masked.size(), rays.size());
  for (const auto& h : masked) {
    if (h.hit) {
      ASSERT_EQ(h.instance, 1u);
    }
  }
}

}  // namespace
