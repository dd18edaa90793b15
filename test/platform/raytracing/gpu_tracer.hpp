/*
 * The constructor uploads the scene's three byte images once and creates the compute pipeline.
 * Each call to trace then adds a ray buffer and a result buffer, binds all five, dispatches them
 * in one frame and polls for the results. Failures are not thrown: they leave an id at 0 or give
 * an empty vector, so callers check ready() before tracing and the result's size afterwards. The
 * renderer is held by reference and must outlive the tracer.
 */
#pragma once
// Traces ray batches on a renderer's device through the batch tracer shader, for the GPU tests and the
// ray-tracing benchmark.

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "gpu/bvh.hpp"
#include "gpu/renderer.hpp"
#include "ray_scenes.hpp"

namespace ray_test {

// Filled by copying the output buffer's bytes straight in, so the field order and size must be
// those the shader writes. Seven 4-byte values make 28 bytes, and pad brings the record to 32.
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
    // Three 32-bit values, matching params in trace: ray count, mask and mode. Both places have to
    // change together.
    pd.push_constant_bytes = 12;
    auto p = r_.create_compute_pipeline(pd);
    if (p) pipeline_ = *p;
  }

  // Whether the scene's buffers and the pipeline were made.
  bool ready() const { return pipeline_ != 0 && nodes_ && triangles_ && instances_; }

  // Results in ray order; empty when the dispatch could not run.
  std::vector<GpuResult> trace(const std::vector<Ray>& rays, std::uint32_t mode, std::uint32_t mask = 0xFFu) {
    // Eight floats per ray, so ray i starts at float 8 * i: the origin with t_min in the fourth
    // slot, then the direction with t_max.
    std::vector<float> in;
    for (const auto& ray : rays) {
      in.insert(in.end(), {ray.origin[0], ray.origin[1], ray.origin[2], ray.t_min});
      in.insert(in.end(), {ray.direction[0], ray.direction[1], ray.direction[2], ray.t_max});
    }
    const auto ray_buffer = upload(std::as_bytes(std::span(in)));
    const std::uint64_t out_bytes = rays.size() * sizeof(GpuResult);
    // CopySrc is needed besides Storage because the results are copied out of this buffer for the
    // readback.
    auto out = r_.create_buffer({out_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
    if (!out || !ray_buffer || !pipeline_) return {};
    gpu::BindGroupDesc g;
    // The position in the array is the binding number, so its order must agree with the layout
    // declared in the constructor: the scene's three buffers, the rays at 3, the results at 4.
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
    // Rounds up to whole groups of 64 rays: 64 rays give 1 group, 65 give (65 + 63) / 64 = 2. The
    // last group may be partly filled, which is why the exact count travels in the push constants.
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
    // Requested before the frame that carries the dispatch; the loop below polls with the returned
    // id.
    auto id = r_.read_buffer_later(*out, 0, out_bytes);
    if (!id) return {};
    const std::vector<gpu::RenderPass> passes{pass};
    if (!r_.render_frame(passes, {})) return {};
    // Stays empty until the readback is Ready, so a failed wait, an Unknown id or eight tries
    // without data all end in an empty result.
    std::vector<GpuResult> results;
    // The bytes arrive once the frame has finished; further empty frames let the renderer collect them.
    for (int frame = 0; frame < 8 && results.empty(); ++frame) {
      if (!r_.wait_for_submitted(60'000'000'000ull)) break;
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
  // Returns 0 on failure, the value ready() and trace test for. At least 16 bytes are allocated,
  // so an empty span, such as a scene without triangles, still yields a buffer that can be bound;
  // the write is then skipped.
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

}  // namespace ray_test
