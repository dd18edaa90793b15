#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "gpu/gpu.hpp"
#include "gpu/allocator.hpp"
#include "gpu/device.hpp"
#include "gpu/device_limits.hpp"
#include "gpu/instance.hpp"
#include "gpu/null_backend.hpp"
#include "gpu/shader.hpp"
#include "gpu_fixture.hpp"

namespace {

using gpu::Format;
using gpu::TextureUsage::CopyDst;
using gpu::TextureUsage::CopySrc;
using gpu::TextureUsage::RenderTarget;
using gpu::TextureUsage::Sampled;

// A 64 x 64 clear and a 32 x 32 textured quad, read back texel for texel, in a linear and an sRGB target.
TEST_F(VulkanTest, ClearAndTexturedQuadReadBackExactly) {
  for (auto format : {Format::Rgba8Unorm, Format::Rgba8Srgb}) {
    SCOPED_TRACE(static_cast<int>(format));
    auto target = renderer_->create_texture({64, 64, 1, format, RenderTarget | Sampled | CopySrc});
    ASSERT_TRUE(target) << target.error().message;
    auto tex = renderer_->create_texture({32, 32, 1, format, Sampled | CopyDst});
    ASSERT_TRUE(tex);
    // Texel (x, y) holds (4x, 4y, 200, 255) so that any misplaced texel shows.
    std::vector<std::uint8_t> texels;
    for (std::uint32_t y = 0; y < 32; ++y)
      for (std::uint32_t x = 0; x < 32; ++x)
        texels.insert(texels.end(), {std::uint8_t(4 * x), std::uint8_t(4 * y), 200, 255});
    ASSERT_TRUE(renderer_->write_texture(*tex, 0, {0, 0, 32, 32}, texels));

    // Clear values given as the exact 8-bit levels the target stores.
    const std::array<std::uint8_t, 4> clear8{51, 102, 153, 255};
    std::array<float, 4> clear{};
    for (int i = 0; i < 4; ++i) {
      float v = clear8[i] / 255.0f;
      if (format == Format::Rgba8Srgb && i < 3) v = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
      clear[i] = v;
    }
    gpu::RenderPass pass;
    pass.target.texture = *target;
    pass.clear = clear;
    pass.quads.push_back({16, 8, 48, 40, 0, 0, 1, 1, {1, 1, 1, 1}, *tex, {}});
    const gpu::PassTarget capture{*target, 0};
    auto result = renderer_->render_frame({&pass, 1}, {&capture, 1});
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->captures.size(), 1u);
    ASSERT_TRUE(result->captures[0]);
    const auto& px = result->captures[0]->texels;
    ASSERT_EQ(px.size(), 64u * 64 * 4);
    for (std::uint32_t y = 0; y < 64; ++y)
      for (std::uint32_t x = 0; x < 64; ++x) {
        const bool inside = x >= 16 && x < 48 && y >= 8 && y < 40;
        const auto want =
            inside ? std::array<std::uint8_t, 4>{std::uint8_t(4 * (x - 16)), std::uint8_t(4 * (y - 8)), 200, 255}
                   : clear8;
        ASSERT_EQ(at(px, 64, x, y), want) << "at " << x << "," << y;
      }
    // read_texture agrees with the frame's capture.
    auto again = renderer_->read_texture(*target);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, px);
    renderer_->destroy_texture(*tex);
    renderer_->destroy_texture(*target);
  }
}

// A rectangle upload changes that rectangle only.
// The device's own limits on Vulkan (lavapipe's are far above what the crowd needs); the portable
// defaults on the Null back-end.
TEST_F(VulkanTest, DeviceLimitsAreTheDevicesOwn) {
  const auto limits = gpu::device_limits(*renderer_);
  ASSERT_TRUE(limits);
  EXPECT_GE(limits->max_buffer_size, 1ull << 30);
  EXPECT_GE(limits->max_storage_buffer_binding_size, 128ull << 20);
  EXPECT_GE(limits->max_bindings_per_bind_group, 102u);
  EXPECT_GE(limits->max_vertex_attributes, 16u);
  EXPECT_GE(limits->max_storage_buffers_per_shader_stage, 4u);
  // Bound buffer ranges start at multiples of a power of two no larger than 256 (Vulkan's bound).
  for (const auto a : {limits->min_uniform_buffer_offset_alignment, limits->min_storage_buffer_offset_alignment}) {
    EXPECT_TRUE(std::has_single_bit(a)) << a;
    EXPECT_LE(a, 256u);
  }
  // Every Vulkan device gives a compute workgroup 16 KiB of shared memory at least.
  EXPECT_GE(limits->max_compute_shared_memory_bytes, 16384u);
  const auto null = gpu::create_null_renderer();
  const auto portable = gpu::device_limits(*null);
  ASSERT_TRUE(portable);
  EXPECT_EQ(portable->max_buffer_size, 256ull << 20);
  EXPECT_EQ(portable->max_vertex_attributes, 16u);
  EXPECT_EQ(portable->min_uniform_buffer_offset_alignment, 256u);
  EXPECT_EQ(portable->min_storage_buffer_offset_alignment, 256u);
  EXPECT_EQ(portable->max_compute_shared_memory_bytes, 16384u);
}

TEST_F(VulkanTest, DirtyRectangleUploadChangesOnlyThatRectangle) {
  auto tex = renderer_->create_texture({64, 64, 1, Format::Rgba8Unorm, Sampled | CopyDst | CopySrc});
  ASSERT_TRUE(tex);
  ASSERT_TRUE(renderer_->write_texture(*tex, 0, {0, 0, 64, 64}, solid(64, 64, {10, 20, 30, 255})));
  ASSERT_TRUE(renderer_->write_texture(*tex, 0, {5, 40, 7, 3}, solid(7, 3, {250, 1, 2, 3})));
  auto px = renderer_->read_texture(*tex);
  ASSERT_TRUE(px);
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      const bool in = x >= 5 && x < 12 && y >= 40 && y < 43;
      ASSERT_EQ(at(*px, 64, x, y),
                (in ? std::array<std::uint8_t, 4>{250, 1, 2, 3} : std::array<std::uint8_t, 4>{10, 20, 30, 255}))
          << x << "," << y;
    }
  // Rectangles that leave the texture or carry the wrong byte count are refused.
  EXPECT_FALSE(renderer_->write_texture(*tex, 0, {60, 0, 8, 1}, solid(8, 1, {})));
  EXPECT_FALSE(renderer_->write_texture(*tex, 0, {0, 0, 2, 2}, solid(2, 1, {})));
  EXPECT_FALSE(renderer_->write_texture(*tex, 1, {0, 0, 1, 1}, solid(1, 1, {})));
  EXPECT_FALSE(renderer_->write_texture(*tex, 0, {0, 0, 0, 4}, {}));
}

// Memory comes from blocks: reserved covers used, blocks are shared, and freeing returns the space.
TEST_F(VulkanTest, AllocatorReportsReservedBytes) {
  const auto before = renderer_->memory();
  EXPECT_GE(before.reserved_bytes, before.used_bytes);
  std::vector<gpu::TextureId> ids;
  for (int i = 0; i < 16; ++i)
    ids.push_back(*renderer_->create_texture({64, 64, 1, Format::Rgba8Unorm, Sampled | CopyDst}));
  const auto during = renderer_->memory();
  EXPECT_GE(during.used_bytes, before.used_bytes + 16u * 64 * 64 * 4);
  EXPECT_GE(during.reserved_bytes, during.used_bytes);
  // Sixteen small textures fit in the blocks already reserved or one more.
  EXPECT_LE(during.reserved_bytes, before.reserved_bytes + (8u << 20));
  for (auto id : ids) renderer_->destroy_texture(id);
  // Destruction waits for the frames in flight, not for the device: the space is back once the frame
  // that saw the destruction has finished and its slot is used again.
  for (std::uint32_t i = 0; i <= gpu::kFramesInFlight; ++i) ASSERT_TRUE(renderer_->render_frame({}, {}));
  EXPECT_EQ(renderer_->memory().used_bytes, before.used_bytes);
}

// The device's heaps: at least one device-local heap, with budget and usage where the device reports them.
TEST_F(VulkanTest, MemoryReportListsTheHeaps) {
  const auto m = renderer_->memory();
  ASSERT_FALSE(m.heaps.empty());
  EXPECT_TRUE(std::any_of(m.heaps.begin(), m.heaps.end(), [](const gpu::MemoryHeap& h) { return h.device_local; }));
  for (const auto& h : m.heaps) {
    EXPECT_GT(h.size, 0u);
    EXPECT_EQ(h.budget.has_value(), m.budget_query);
    EXPECT_EQ(h.usage.has_value(), m.budget_query);
  }
}

// With a device-memory limit the Null back-end refuses what would pass it as a device does, frees what
// is destroyed, and reports one device-local heap.
TEST(GpuNull, DeviceMemoryLimitRefusesTexturesPastIt) {
  gpu::NullRenderer::Options options;
  options.memory_limit = 100'000;
  gpu::NullRenderer r(options);
  // 128 x 128 RGBA with its 8 levels: 87,380 bytes.
  auto a = r.create_texture({128, 128, 8, Format::Rgba8Unorm, Sampled | CopyDst});
  ASSERT_TRUE(a);
  EXPECT_EQ(r.device_bytes(), 87'380u);
  auto b = r.create_texture({64, 64, 1, Format::Rgba8Unorm, Sampled | CopyDst});
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().kind, gpu::ErrorKind::OutOfMemory);
  auto m = r.memory();
  ASSERT_EQ(m.heaps.size(), 1u);
  EXPECT_TRUE(m.budget_query);
  EXPECT_EQ(m.heaps[0].budget, 100'000u);
  EXPECT_EQ(m.heaps[0].usage, 87'380u);
  EXPECT_TRUE(r.write_texture(*a, 0, {0, 0, 128, 128}, solid(128, 128, {1, 2, 3, 4})));
  // Another program takes memory: writes fail until there is room again.
  r.set_memory_limit(50'000);
  auto failed = r.write_texture(*a, 1, {0, 0, 64, 64}, solid(64, 64, {1, 2, 3, 4}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, gpu::ErrorKind::OutOfMemory);
  r.destroy_texture(*a);
  EXPECT_EQ(r.device_bytes(), 0u);
  EXPECT_TRUE(r.create_texture({64, 64, 1, Format::Rgba8Unorm, Sampled | CopyDst}));
  // Without a limit there is no heap to report.
  EXPECT_TRUE(gpu::NullRenderer{}.memory().heaps.empty());
}

TEST(GpuNull, ReportedBudgetAndUsageFollowTheirSequence) {
  gpu::NullRenderer::Options options;
  options.memory_limit = 1u << 30;
  options.reported_budget_usage = {{800, 700}, {800, 500}};
  gpu::NullRenderer r(options);
  EXPECT_EQ(r.memory().heaps[0].usage, 700u);
  EXPECT_EQ(r.memory().heaps[0].usage, 500u);
  EXPECT_EQ(r.memory().heaps[0].usage, 500u);
  EXPECT_EQ(r.memory().heaps[0].budget, 800u);
}

TEST(GpuAllocator, FirstFitReusesFreedSpaceAndReleasesSpareBlocks) {
  auto inst = gpu::Instance::create({});
  auto adapter = gpu::choose_adapter(*inst, gpu::PowerPreference::HighPerformance);
  if (!adapter) GTEST_SKIP() << "no Vulkan adapter";
  auto dev = gpu::Device::create(*inst, *adapter, false);
  gpu::Allocator a(*dev, 1 << 16);
  VkMemoryRequirements req{4096, 256, ~0u};
  auto x = a.allocate(req, gpu::MemoryUse::Upload, true);
  auto y = a.allocate(req, gpu::MemoryUse::Upload, true);
  EXPECT_EQ(a.reserved_bytes(), 1u << 16);
  EXPECT_EQ(a.used_bytes(), 8192u);
  EXPECT_NE(x.offset, y.offset);
  EXPECT_NE(x.mapped, nullptr);
  a.free(x);
  auto z = a.allocate(req, gpu::MemoryUse::Upload, true);
  EXPECT_EQ(z.offset, x.offset);
  // A request larger than a block gets a block of its own, given back once empty.
  VkMemoryRequirements big{1 << 17, 256, ~0u};
  auto b = a.allocate(big, gpu::MemoryUse::Upload, true);
  EXPECT_EQ(a.reserved_bytes(), (1u << 16) + (1u << 17));
  a.free(b);
  EXPECT_EQ(a.reserved_bytes(), 1u << 16);
  a.free(y);
  a.free(z);
  EXPECT_EQ(a.used_bytes(), 0u);
  EXPECT_EQ(a.block_count(), 1u);
}

// The messenger sees what the layers report (so that a silent run means something).
TEST(GpuInstance, DebugMessengerReportsValidationErrors) {
  std::vector<std::string> seen;
  gpu::InstanceDesc d;
  d.validation = true;
  d.on_message = [&](gpu::MessageSeverity s, std::string_view m) {
    if (s == gpu::MessageSeverity::Error) seen.emplace_back(m);
  };
  auto inst = gpu::Instance::create(d);
  ASSERT_TRUE(inst->validation_enabled());
  auto adapter = gpu::choose_adapter(*inst, gpu::PowerPreference::None);
  if (!adapter) GTEST_SKIP() << "no Vulkan adapter";
  auto dev = gpu::Device::create(*inst, *adapter, false);
  VkBufferCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  ci.size = 0;  // invalid
  ci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  VkBuffer b = VK_NULL_HANDLE;
  vkCreateBuffer(dev->handle(), &ci, nullptr, &b);
  if (b) vkDestroyBuffer(dev->handle(), b, nullptr);
  EXPECT_FALSE(seen.empty());
  EXPECT_GE(inst->message_count(), seen.size());
}

TEST(GpuShader, IncludesResolveInTheRegistryAndTheCacheFollowsReplacements) {
  gpu::ShaderRegistry reg;
  reg.insert("embedded://t/lib/colour.glsl", "vec4 colour() { return vec4(1.0, 0.0, 0.0, 1.0); }\n");
  reg.insert("embedded://t/main.frag",
             "#version 450\n#extension GL_GOOGLE_include_directive : require\n#include \"lib/colour.glsl\"\n"
             "layout(location = 0) out vec4 o;\nvoid main() { o = colour() * SCALE; }\n");
  gpu::ShaderCache cache(reg);
  auto a = cache.get("embedded://t/main.frag", gpu::ShaderStage::Fragment, {{"SCALE", "0.5"}});
  ASSERT_TRUE(a) << a.error();
  ASSERT_GT(a->size(), 5u);
  EXPECT_EQ((*a)[0], 0x07230203u);  // SPIR-V magic
  auto b = cache.get("embedded://t/main.frag", gpu::ShaderStage::Fragment, {{"SCALE", "0.5"}});
  EXPECT_EQ(cache.compilations(), 1u);
  EXPECT_EQ(*a, *b);
  // Another define is another binary.
  ASSERT_TRUE(cache.get("embedded://t/main.frag", gpu::ShaderStage::Fragment, {{"SCALE", "2.0"}}));
  EXPECT_EQ(cache.compilations(), 2u);
  // Replacing an included module recompiles the shader that used it.
  reg.insert("embedded://t/lib/colour.glsl", "vec4 colour() { return vec4(0.0, 1.0, 0.0, 1.0); }\n");
  auto c = cache.get("embedded://t/main.frag", gpu::ShaderStage::Fragment, {{"SCALE", "0.5"}});
  ASSERT_TRUE(c);
  EXPECT_EQ(cache.compilations(), 3u);
  EXPECT_NE(*a, *c);
}

TEST(GpuShader, ErrorsNameTheFile) {
  gpu::ShaderRegistry reg;
  reg.insert("embedded://t/bad.vert", "#version 450\nvoid main() { gl_Position = undefined_thing; }\n");
  reg.insert(
      "embedded://t/missing.vert",
      "#version 450\n#extension GL_GOOGLE_include_directive : require\n#include \"nowhere.glsl\"\nvoid main() {}\n");
  gpu::ShaderCache cache(reg);
  auto bad = cache.get("embedded://t/bad.vert", gpu::ShaderStage::Vertex);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("bad.vert"), std::string::npos);
  EXPECT_NE(bad.error().find("undefined_thing"), std::string::npos);
  auto missing = cache.get("embedded://t/missing.vert", gpu::ShaderStage::Vertex);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("nowhere.glsl"), std::string::npos);
  EXPECT_FALSE(cache.get("embedded://t/absent.vert", gpu::ShaderStage::Vertex));
}

TEST(GpuShader, EmbeddedShadersAreRegistered) {
  auto& reg = gpu::ShaderRegistry::global();
  EXPECT_TRUE(reg.contains("embedded://gpu/shaders/quad.vert"));
  EXPECT_TRUE(reg.contains("embedded://gpu/shaders/quad.frag"));
  EXPECT_TRUE(reg.contains("embedded://gpu/shaders/quad_common.glsl"));
}

TEST(GpuBackend, ParsesTheOverride) {
  struct Case {
    const char* text;
    std::optional<gpu::Backends> want;
  };
  // clang-format off
  const Case cases[] = {{"vulkan", gpu::Backends::vulkan()}, {"NULL", gpu::Backends::null()},
                        {"all", gpu::Backends::all()},       {"vulkan, null", gpu::Backends::all()},
                        {"", std::nullopt},                  {"metal", std::nullopt},
                        {"vulkan,", std::nullopt}};
  // clang-format on
  for (auto& c : cases) EXPECT_EQ(gpu::parse_backends(c.text), c.want) << c.text;
  ::setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
  EXPECT_EQ(gpu::backend_override_from_env(), gpu::Backends::null());
  EXPECT_EQ(gpu::backend_override_warning(), std::nullopt);
  ::unsetenv("SKARVENDEL_GPU_BACKEND");
  EXPECT_EQ(gpu::backend_override_from_env(), std::nullopt);
  EXPECT_EQ(gpu::backend_override_warning(), std::nullopt);
  // A value that names no back-end is not taken, and the warning says so with the accepted values.
  ::setenv("SKARVENDEL_GPU_BACKEND", "bogus", 1);
  EXPECT_EQ(gpu::backend_override_from_env(), std::nullopt);
  EXPECT_EQ(
      gpu::backend_override_warning(),
      "SKARVENDEL_GPU_BACKEND=\"bogus\" names no GPU back-end and is ignored; accepted values: vulkan, null, all, "
      "or a comma-separated list of them");
  ::unsetenv("SKARVENDEL_GPU_BACKEND");
}

TEST(GpuBackend, PowerPreferenceOrdersDeviceTypes) {
  using gpu::DeviceType;
  using gpu::PowerPreference;
  auto order = [](PowerPreference p) {
    std::vector<DeviceType> types{DeviceType::Cpu, DeviceType::VirtualGpu, DeviceType::Other, DeviceType::IntegratedGpu,
                                  DeviceType::DiscreteGpu};
    std::stable_sort(types.begin(), types.end(),
                     [&](auto a, auto b) { return gpu::adapter_rank(a, p) < gpu::adapter_rank(b, p); });
    return types;
  };
  const std::vector<DeviceType> fast{DeviceType::DiscreteGpu, DeviceType::IntegratedGpu, DeviceType::VirtualGpu,
                                     DeviceType::Cpu, DeviceType::Other};
  EXPECT_EQ(order(PowerPreference::HighPerformance), fast);
  EXPECT_EQ(order(PowerPreference::None), fast);
  EXPECT_EQ(order(PowerPreference::LowPower),
            (std::vector<DeviceType>{DeviceType::IntegratedGpu, DeviceType::DiscreteGpu, DeviceType::VirtualGpu,
                                     DeviceType::Cpu, DeviceType::Other}));
}

TEST(GpuBackend, ProbesTheDefaultAdapter) {
  auto null = gpu::probe_default_adapter(gpu::Backends::null(), gpu::PowerPreference::None);
  ASSERT_TRUE(null);
  EXPECT_EQ(null->backend, gpu::Backend::Null);
  auto vk = gpu::probe_default_adapter(gpu::Backends::vulkan(), gpu::PowerPreference::LowPower);
  if (!vk) GTEST_SKIP() << "no Vulkan adapter";
  EXPECT_EQ(vk->backend, gpu::Backend::Vulkan);
  EXPECT_FALSE(vk->name.empty());
  // Both allowed: Vulkan wins where present.
  EXPECT_EQ(gpu::probe_default_adapter(gpu::Backends::all(), gpu::PowerPreference::None)->backend,
            gpu::Backend::Vulkan);
}

TEST(GpuNull, RecordsFramesAndKeepsTextureBytes) {
  gpu::NullRenderer r;
  auto t = r.create_texture({4, 4, 1, Format::Rgba8Unorm, Sampled | CopyDst});
  ASSERT_TRUE(t);
  ASSERT_TRUE(r.write_texture(*t, 0, {0, 0, 4, 4}, solid(4, 4, {1, 1, 1, 1})));
  ASSERT_TRUE(r.write_texture(*t, 0, {1, 2, 2, 1}, solid(2, 1, {9, 9, 9, 9})));
  EXPECT_FALSE(r.write_texture(*t, 0, {3, 3, 2, 1}, solid(2, 1, {})));
  EXPECT_EQ(r.writes(*t), (std::vector<gpu::Rect>{{0, 0, 4, 4}, {1, 2, 2, 1}}));
  auto px = *r.read_texture(*t);
  EXPECT_EQ(at(px, 4, 1, 2), (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
  EXPECT_EQ(at(px, 0, 0, 2), (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
  auto s = r.create_surface(nullptr, 32, 16);
  gpu::RenderPass p;
  p.target.surface = *s;
  p.clear = std::array<float, 4>{0, 0, 0, 1};
  p.quads.push_back({0, 0, 4, 4, 0, 0, 1, 1, {1, 1, 1, 1}, *t, {}});
  const gpu::PassTarget cap{0, *s};
  auto res = r.render_frame({&p, 1}, {&cap, 1});
  ASSERT_TRUE(res);
  ASSERT_TRUE(res->captures[0]);
  EXPECT_EQ(res->captures[0]->width, 32u);
  EXPECT_EQ(r.frames().size(), 1u);
  EXPECT_EQ(r.draw_count(), 1u);
  EXPECT_EQ(r.presented(*s), 1u);
  EXPECT_EQ(r.adapter().backend, gpu::Backend::Null);
}

}  // namespace
