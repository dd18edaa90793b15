#pragma once
// A Vulkan renderer on the test machine's adapter with the validation layers on; any message they
// report fails the test. Tests skip when the machine has no Vulkan 1.3 adapter at all. solid() makes
// RGBA8 texels of one colour; at() reads one back; dispatch_and_read() runs one compute dispatch and reads
// a buffer it wrote, run_storage_compute() a compute shader over storage buffers.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "gpu/renderer.hpp"

inline std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), c.begin(), c.end());
  return out;
}

inline std::array<std::uint8_t, 4> at(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x,
                                      std::uint32_t y) {
  const auto* p = &px[(std::size_t{y} * w + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Runs `pass` in a frame of its own and returns `size` bytes of `buffer` as the pass left them (the buffer
// needs CopySrc use). Empty if the frame failed or the bytes did not arrive within a few further frames.
inline std::vector<std::uint8_t> pass_and_read(gpu::Renderer& rd, const gpu::RenderPass& pass, gpu::BufferId buffer,
                                               std::uint64_t size) {
  auto id = rd.read_buffer_later(buffer, 0, size);
  if (!id) return {};
  const std::vector<gpu::RenderPass> passes{pass};
  if (!rd.render_frame(passes, {})) return {};
  // The bytes arrive once the frame has finished; further empty frames let the renderer collect them.
  for (int frame = 0; frame < 8; ++frame) {
    if (!rd.wait_for_submitted(60'000'000'000ull)) return {};
    auto rb = rd.take_readback(*id);
    if (rb.state == gpu::BufferReadback::State::Ready) return std::move(rb.bytes);
    if (rb.state == gpu::BufferReadback::State::Unknown) return {};
    if (!rd.render_frame({}, {})) return {};
  }
  return {};
}

// Runs `d` as a compute pass named `label` in a frame of its own and returns `size` bytes of `buffer` as the
// pass left them, as pass_and_read() does.
inline std::vector<std::uint8_t> dispatch_and_read(gpu::Renderer& rd, std::string label, gpu::ComputeDispatch d,
                                                   gpu::BufferId buffer, std::uint64_t size) {
  gpu::RenderPass pass;
  pass.label = std::move(label);
  pass.compute = true;
  pass.dispatches.push_back(std::move(d));
  return pass_and_read(rd, pass, buffer, size);
}

// A storage buffer holding `bytes`.
inline gpu::BufferId upload_storage(gpu::Renderer& rd, std::span<const std::byte> bytes) {
  auto b = rd.create_buffer({bytes.size(), gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
  EXPECT_TRUE(b);
  EXPECT_TRUE(rd.write_buffer(*b, 0, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  return *b;
}

// Runs the compute shader `shader` over storage buffers at their bindings (the one at `written` written, the
// others read) with `push` as its push constants, in x by y groups, and returns `size` bytes of the written
// buffer: empty if the pipeline, the bind group or the frame failed.
// A compute pipeline over storage buffers (binding, buffer) in group 0 with `push_bytes` of push
// constants, made ready, and its bind group; both 0 when one was refused or did not compile.
struct StorageCompute {
  gpu::PipelineId pipeline = 0;
  gpu::BindGroupId group = 0;
};
inline StorageCompute ready_storage_compute(gpu::Renderer& rd, const std::string& shader,
                                            std::span<const std::pair<std::uint32_t, gpu::BufferId>> bound,
                                            std::uint32_t push_bytes) {
  gpu::ComputePipelineDesc pd;
  pd.shader = shader;
  pd.bind_group_layouts.emplace_back();
  gpu::BindGroupDesc g;
  for (auto [binding, buffer] : bound) {
    pd.bind_group_layouts[0].push_back({binding, gpu::BindingKind::StorageBuffer});
    g.entries.push_back({binding, gpu::BindingKind::StorageBuffer, buffer, 0, 0, 0, {}});
  }
  pd.push_constant_bytes = push_bytes;
  auto pipeline = rd.create_compute_pipeline(pd);
  if (!pipeline) return {};
  auto group = rd.create_bind_group(g);
  if (!group) return {};
  // The pipeline compiles off the frame; waiting for it lets a dispatch run in the next frame.
  rd.compute_pipeline_ready(*pipeline);
  rd.wait_for_pipelines();
  if (!rd.compute_pipeline_ready(*pipeline)) {
    rd.destroy_bind_group(*group);
    return {};
  }
  return {*pipeline, *group};
}

inline std::vector<std::uint8_t> run_storage_compute(gpu::Renderer& rd, const std::string& shader, std::string label,
                                                     std::span<const std::pair<std::uint32_t, gpu::BufferId>> bound,
                                                     std::uint32_t written, std::span<const std::byte> push,
                                                     std::uint32_t x, std::uint32_t y, std::uint64_t size) {
  const StorageCompute c = ready_storage_compute(rd, shader, bound, static_cast<std::uint32_t>(push.size()));
  if (!c.pipeline) return {};
  gpu::BufferId target{};
  for (auto [binding, buffer] : bound)
    if (binding == written) target = buffer;
  gpu::ComputeDispatch d;
  d.pipeline = c.pipeline;
  d.bind_groups[0] = c.group;
  d.bind_group_count = 1;
  std::memcpy(d.push_constants.data(), push.data(), push.size());
  d.push_constant_bytes = static_cast<std::uint32_t>(push.size());
  d.x = x;
  d.y = y;
  for (auto [binding, buffer] : bound)
    d.accesses.push_back({buffer, 0, binding == written ? gpu::Access::Write : gpu::Access::Read});
  auto out = dispatch_and_read(rd, std::move(label), std::move(d), target, size);
  rd.destroy_bind_group(c.group);
  return out;
}

struct ValidationLog {
  std::mutex mutex;
  std::vector<std::string> messages;
  void add(std::string_view m) {
    std::lock_guard lock(mutex);
    messages.emplace_back(m);
  }
};

class VulkanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::RendererDesc d;
    d.backends = gpu::Backends::vulkan();
    d.validation = true;
    d.on_message = [log = log_](gpu::MessageSeverity, std::string_view m) { log->add(m); };
    auto r = gpu::Renderer::create(d);
    if (!r) GTEST_SKIP() << "no Vulkan adapter: " << r.error().message;
    renderer_ = std::move(*r);
    ASSERT_TRUE(renderer_->validation_enabled()) << "the validation layers are not installed";
  }
  void TearDown() override {
    renderer_.reset();
    for (auto& m : log_->messages) ADD_FAILURE() << "validation: " << m;
  }
  std::shared_ptr<ValidationLog> log_ = std::make_shared<ValidationLog>();
  std::unique_ptr<gpu::Renderer> renderer_;
};
