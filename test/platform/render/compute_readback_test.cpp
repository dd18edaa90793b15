// Compute passes and read-backs on Lavapipe: a sum over a million elements comes back a few frames later
// without the frame waiting for the device.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>
#include <thread>

#include "engine/core_pipeline/post.hpp"
#include "engine/render/compile_wait.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/render_graph.hpp"
#include "gpu/shader.hpp"
#include "lut_image.hpp"
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"
#include "post_scene.hpp"

namespace {

using namespace engine;
using namespace post_scene;

// Uploads a million integers, sums them on the device with one compute dispatch and checks the
// total against a sum made on the CPU. Two render graph nodes share a Run record: the first queues
// the dispatch once its pipeline is ready, the second requests a read-back of the total and then
// polls for it in later frames. The main loop keeps updating the app until the sum is in, and the
// frame statistics taken around that loop show whether a frame stalled.
TEST(ComputeReadback, ASumOfAMillionElementsComesBackAFrameLaterWithoutWaiting) {
  PostScene s;
  if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
  // Each workgroup folds its 256 values in halves: step 128 adds the upper half onto the lower,
  // then 64 and so on down to 1, leaving the group's sum in partial[0]. The barrier after each
  // step is needed because the next one reads what other invocations wrote. Only invocation 0 then
  // adds to the shared total, atomically, since the groups run in no fixed order.
  gpu::ShaderRegistry::global().insert("embedded://test/post/sum.comp", R"(#version 450
layout(local_size_x = 256) in;
layout(set = 0, binding = 0) readonly buffer Data { uint values[]; } data;
layout(set = 0, binding = 1) buffer Sum { uint total; } sum;
shared uint partial[256];
void main() {
  uint i = gl_GlobalInvocationID.x;
  partial[gl_LocalInvocationID.x] = i < data.values.length() ? data.values[i] : 0u;
  barrier();
  for (uint step = 128u; step > 0u; step >>= 1u) {
    if (gl_LocalInvocationID.x < step) partial[gl_LocalInvocationID.x] += partial[gl_LocalInvocationID.x + step];
    barrier();
  }
  if (gl_LocalInvocationID.x == 0u) atomicAdd(sum.total, partial[0]);
}
)");
  constexpr std::uint32_t kCount = 1u << 20;
  std::vector<std::uint32_t> values(kCount);
  // The product wraps at 32 bits and the shift keeps its top 10 bits: i = 1 gives 632, i = 2 gives
  // 241.
  for (std::uint32_t i = 0; i < kCount; ++i) values[i] = (i * 2654435761u) >> 22;  // 0..1023
  const std::uint64_t cpu = std::accumulate(values.begin(), values.end(), std::uint64_t{0});
  // The shader adds in 32 bits, so the true sum must fit there to be comparable. At most it is
  // 1048576 * 1023 = 1072693248.
  ASSERT_LT(cpu, std::uint64_t{1} << 32);

  auto& r = *s.t->renderer();
  auto data = r.create_buffer({kCount * 4ull, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
  auto total = r.create_buffer({4, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc | gpu::BufferUsage::CopyDst});
  ASSERT_TRUE(data && total);
  std::vector<std::uint8_t> bytes(kCount * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  ASSERT_TRUE(r.write_buffer(*data, 0, bytes));
  // The shader only ever adds to the total, so it has to start at zero.
  ASSERT_TRUE(r.write_buffer(*total, 0, std::vector<std::uint8_t>(4, 0)));
  gpu::ComputePipelineDesc pd;
  pd.shader = "embedded://test/post/sum.comp";
  pd.bind_group_layouts = {{{0, gpu::BindingKind::StorageBuffer}, {1, gpu::BindingKind::StorageBuffer}}};
  auto pipeline = r.create_compute_pipeline(pd);
  ASSERT_TRUE(pipeline);
  auto group = r.create_bind_group({{{0, gpu::BindingKind::StorageBuffer, *data, 0, 0, 0, {}},
                                     {1, gpu::BindingKind::StorageBuffer, *total, 0, 0, 0, {}}}});
  ASSERT_TRUE(group);

  struct Run {
    int frame = 0, requested_at = -1, arrived_at = -1;
    bool dispatched = false;
    std::optional<gpu::ReadbackId> id;
    std::optional<std::uint32_t> sum;
  };
  // Both nodes hold this pointer by value but take the other locals by reference, so the graph may
  // only run while those are in scope.
  auto run = std::make_shared<Run>();
  graph_of(s.t->app).add({.label = "sum", .outputs = {"sum"}, .run = [&, run](RenderNodeContext& c) {
                            ++run->frame;
                            // Once, when the pipeline (compiled off the frame) is there.
                            if (run->dispatched || !c.renderer.compute_pipeline_ready(*pipeline)) return;
                            // A second dispatch would add the whole sum to the total again.
                            run->dispatched = true;
                            gpu::ComputeDispatch d;
                            d.pipeline = *pipeline;
                            d.bind_groups[0] = *group;
                            d.bind_group_count = 1;
                            // 1048576 / 256 = 4096 groups, one invocation for each element.
                            d.x = kCount / 256;
                            d.accesses = {{*data, 0, gpu::Access::Read}, {*total, 0, gpu::Access::ReadWrite}};
                            gpu::RenderPass p;
                            p.label = "sum";
                            p.compute = true;
                            p.dispatches.push_back(std::move(d));
                            c.plan.before_views.push_back(std::move(p));
                          }});
  graph_of(s.t->app).add({.label = "read_sum", .inputs = {"sum"}, .run = [&, run](RenderNodeContext& c) {
                            auto& rb = c.render.resource_mut<RenderReadbacks>();
                            if (!run->dispatched) return;
                            // The request and the first take never share a frame: the branch that
                            // polls is reached only once an id exists from an earlier run of this
                            // node.
                            if (!run->id) {
                              run->id = rb.request(c.render, *total, 0, 4);
                              run->requested_at = run->frame;
                            } else if (!run->sum) {
                              if (auto got = rb.take(c.render, *run->id)) {
                                std::uint32_t v = 0;
                                std::memcpy(&v, got->data(), 4);
                                run->sum = v;
                                run->arrived_at = run->frame;
                              }
                            }
                          }});
  // Taken after the setup, so that only waits during the loop below count.
  const auto before = r.frame_stats();
  // Frames at a steady pace while the pipeline compiles off the frame.
  for (int i = 0; i < 400 && !run->sum; ++i) {
    s.t->app.update();
    // 400 rounds of at least 5 ms give the pipeline and the read-back two seconds or more.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(run->sum) << "the read-back never arrived: frames " << run->frame << " dispatched " << run->dispatched
                        << " requested " << run->requested_at;
  EXPECT_EQ(*run->sum, cpu);
  EXPECT_GT(run->arrived_at, run->requested_at);
  // A request made in frame 40, say, has to be answered by frame 43.
  EXPECT_LE(run->arrived_at - run->requested_at, 3);
  const auto after = r.frame_stats();
  EXPECT_EQ(after.stall_waits, before.stall_waits) << "a frame waited for the device";
  s.t->expect_no_errors();
}

}  // namespace
