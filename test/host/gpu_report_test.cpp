// The GPU's description for crash reports and the video-memory heap texts, from fixed adapters and from
// the Vulkan device of the test machine.
#include <gtest/gtest.h>

#include "app/world/texture_pool/video_memory.hpp"
#include "engine/engine.hpp"
#include "engine/render/render.hpp"
#include "app/host/program/gpu_report.hpp"

namespace skarvendel_host::gpu_report {
namespace {

TEST(GpuReport, IdTexts) {
  // The first two ids are given in decimal: 4318 is 16 * 256 + 222, so 0x10de. Short ids are
  // padded to four hex digits, and 0x10005 shows that a longer one keeps all five.
  const std::pair<std::uint32_t, const char*> cases[] = {{4318, "0x10de"}, {32902, "0x8086"},    {0x1002, "0x1002"},
                                                         {0x5, "0x0005"},  {0x10005, "0x10005"}, {0, "0x0000"}};
  for (const auto& [id, text] : cases) EXPECT_EQ(gpu_id_text(id), text);
}

TEST(GpuReport, ContextAndTags) {
  // The sixth and last fields are the driver's name and its version text. The third and fourth,
  // vendor and device id, come back in the context as vendor_id and id.
  engine::RenderAdapterInfo a{"Card", "drv 1.2", 0x1002, 0x73bf, engine::Backend::Vulkan, "drv", "1.2"};
  auto d = describe_gpu(&a);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->context.name, "Card");
  EXPECT_EQ(d->context.driver_version, "1.2");
  EXPECT_EQ(d->context.id, "0x73bf");
  EXPECT_EQ(d->context.vendor_id, "0x1002");
  EXPECT_EQ(d->context.api_type, "vulkan");
  EXPECT_EQ(d->context.extra, (TextPairs{{"driver", "drv"}}));
  EXPECT_EQ(d->tags, (TextPairs{{"gpu.name", "Card"}, {"gpu.vendor_id", "0x1002"}, {"gpu.backend", "vulkan"}}));

  // The joined text "drv 1.2" stays in the adapter, yet neither the version nor the extra pairs
  // fall back to it.
  a.driver_name.clear();
  a.driver_info.clear();
  a.backend = engine::Backend::Null;
  d = describe_gpu(&a);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->context.extra.empty());
  EXPECT_EQ(d->context.driver_version, std::nullopt);
  EXPECT_EQ(d->context.api_type, "noop");
  EXPECT_FALSE(describe_gpu(nullptr));
  // The assignment yields a itself, so describe_gpu gets the address of a default-made adapter,
  // not a null pointer.
  EXPECT_FALSE(describe_gpu(&(a = engine::RenderAdapterInfo{})));  // no renderer was made
}

TEST(GpuReport, HeapTexts) {
  using app::texture_pool::format_memory_heap;
  // The values are budget, usage, size and the device-local flag. MiB are rounded down:
  // 1'073'741'823 bytes are one short of 1 GiB and read as 1023.
  EXPECT_EQ(format_memory_heap(0, {7'516'192'768ull, 1'073'741'823ull, 8'589'934'592ull, true}),
            "heap 0: device-local 8192 MiB, budget 7168 MiB, used 1023 MiB");
  // A budget or usage without a value drops out of the text together with its label.
  EXPECT_EQ(format_memory_heap(1, {std::nullopt, std::nullopt, 1'048'575, false}), "heap 1: host 0 MiB");
  EXPECT_EQ(format_memory_heap(2, {std::nullopt, 5ull << 20, 16ull << 20, false}), "heap 2: host 16 MiB, used 5 MiB");
}

// The device of the machine (lavapipe where there is no GPU): its identity reaches the description
// once the app is finished, and its heaps are described one by one.
TEST(GpuReport, TheVulkanDevice) {
  using namespace engine;
  App app;
  app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, AssetPlugin{}, ImagePlugin{}, MeshPlugin{});
  app.add_plugins(RenderPlugin{GpuSettings{.backends = gpu::Backends::vulkan()}}, GpuReportPlugin{});
  // The adapter is read before finish, so a machine without Vulkan skips here; the GpuDescription
  // is read only after finish.
  const auto* adapter = app.world().get_resource<RenderAdapterInfo>();
  if (!adapter || adapter->backend != Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  app.finish();
  const auto* d = app.world().get_resource<GpuDescription>();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->context.name, adapter->name);
  EXPECT_EQ(d->context.vendor_id, gpu_id_text(adapter->vendor_id));
  EXPECT_EQ(d->context.api_type, "vulkan");
  EXPECT_FALSE(adapter->driver_name.empty());
  EXPECT_EQ(d->context.extra, (TextPairs{{"driver", adapter->driver_name}}));
  // The driver field joins name and version text with a space, and has no trailing space when the
  // version text is empty.
  EXPECT_EQ(adapter->driver,
            adapter->driver_info.empty() ? adapter->driver_name : adapter->driver_name + " " + adapter->driver_info);
  const auto* memory = app.world().get_resource<RenderMemory>();
  ASSERT_TRUE(memory && memory->query);
  const auto report = memory->query();
  ASSERT_TRUE(report);
  ASSERT_FALSE(report->heaps.empty());
  // Only the start of each text is compared, because budget and usage may be missing and depend on
  // the machine.
  for (std::size_t i = 0; i < report->heaps.size(); ++i) {
    const auto& h = report->heaps[i];
    const std::string text = app::texture_pool::format_memory_heap(i, {h.budget, h.usage, h.size, h.device_local});
    EXPECT_TRUE(
        text.starts_with(fmt::format("heap {}: {} {} MiB", i, h.device_local ? "device-local" : "host", h.size >> 20)))
        << text;
  }
}

}  // namespace
}  // namespace skarvendel_host::gpu_report
