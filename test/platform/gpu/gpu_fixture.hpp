#pragma once
// A Vulkan renderer on the test machine's adapter with the validation layers on; any message they
// report fails the test. Tests skip when the machine has no Vulkan 1.3 adapter at all. solid() makes
// RGBA8 texels of one colour; at() reads one back; dispatch_and_read() runs one compute dispatch and reads
// a buffer it wrote.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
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

// Runs `d` as a compute pass named `label` in a frame of its own and returns `size` bytes of `buffer` as the
// pass left them (the buffer needs CopySrc use). Empty if the frame failed or the bytes did not arrive within
// a few further frames.
inline std::vector<std::uint8_t> dispatch_and_read(gpu::Renderer& rd, std::string label, gpu::ComputeDispatch d,
                                                   gpu::BufferId buffer, std::uint64_t size) {
  gpu::RenderPass pass;
  pass.label = std::move(label);
  pass.compute = true;
  pass.dispatches.push_back(std::move(d));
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
