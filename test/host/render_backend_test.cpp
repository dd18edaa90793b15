// The host's choice of GPU back-ends: the override wins without a probe, else the Direct3D 12 probe over
// a fake adapter list decides; and the render plugin's place in the default group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/render/render.hpp"
#include "gpu/gpu_report.hpp"
#include "runner.hpp"

namespace skarvendel_host {
namespace {

// The adapters a Direct3D 12 instance would list; the default adapter is the first. Counts its probes.
struct FakeDirect3d12 {
  std::vector<std::uint32_t> vendors;
  int probes = 0;
  gpu::PowerPreference asked = gpu::PowerPreference::None;
  Direct3d12AdapterProbe probe() {
    return [this](gpu::PowerPreference preference) -> std::optional<gpu::AdapterInfo> {
      ++probes;
      asked = preference;
      if (vendors.empty()) return std::nullopt;
      gpu::AdapterInfo info;
      info.vendor_id = vendors.front();
      return info;
    };
  }
};

TEST(RenderBackendTest, TheOverrideWinsElseTheDefaultAdapterDecides) {
  struct Case {
    const char* name;
    std::optional<gpu::Backends> override_backends;
    std::vector<std::uint32_t> vendors;
    RenderBackendChoice expected;
    int probes;
  };
  // clang-format off
  const Case cases[] = {
      {"override Vulkan on a 0x8086 adapter", gpu::Backends::vulkan(), {0x8086},
       {BackendRule::Override, gpu::Backends::vulkan()}, 0},
      {"override null", gpu::Backends::null(), {}, {BackendRule::Override, gpu::Backends::null()}, 0},
      {"default adapter by 0x8086", std::nullopt, {0x8086, 0x10de}, {BackendRule::Direct3d12Only, gpu::Backends{}}, 1},
      {"default adapter by another vendor", std::nullopt, {0x10de, 0x8086}, {BackendRule::AllBackends, kAllDeviceBackends}, 1},
      {"no Direct3D 12 adapter", std::nullopt, {}, {BackendRule::AllBackends, kAllDeviceBackends}, 1},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDirect3d12 d3d{c.vendors};
    EXPECT_EQ(choose_render_backends(c.override_backends, gpu::PowerPreference::HighPerformance, d3d.probe()),
              c.expected);
    EXPECT_EQ(d3d.probes, c.probes);
    if (c.probes) {
      EXPECT_EQ(d3d.asked, engine::GpuSettings{}.power_preference) << "the defaults' power preference";
    }
  }
  EXPECT_FALSE(probe_direct3d12_adapter(gpu::PowerPreference::HighPerformance))
      << "this GPU layer has no Direct3D 12 back-end";
}

TEST(RenderBackendTest, TheGpuReportFollowsTheRenderPluginAndTheVariableIsRead) {
  FakeDirect3d12 d3d;
  setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
  auto group = configure_render_plugin(engine::default_plugins(), d3d.probe());
  unsetenv("SKARVENDEL_GPU_BACKEND");
  EXPECT_EQ(d3d.probes, 0);
  const auto names = group.names();
  auto at = std::find(names.begin(), names.end(), engine::RenderPlugin::kName);
  ASSERT_NE(at, names.end());
  ASSERT_NE(at + 1, names.end());
  EXPECT_EQ(*(at + 1), gpu_report::GpuReportPlugin::kName);
  const auto render_settings = [](engine::PluginGroup g) {
    for (auto& entry : std::move(g).take())
      if (auto* render = dynamic_cast<engine::RenderPlugin*>(entry.plugin.get())) return render->settings;
    ADD_FAILURE() << "no render plugin";
    return engine::GpuSettings{};
  };
  EXPECT_EQ(render_settings(std::move(group)).backends, gpu::Backends::null());

  const auto settings = render_settings(configure_render_plugin(engine::default_plugins(), d3d.probe()));
  EXPECT_EQ(d3d.probes, 1) << "without the variable the probe runs once";
  EXPECT_EQ(settings.backends, kAllDeviceBackends);
  EXPECT_EQ(settings.power_preference, engine::GpuSettings{}.power_preference) << "other settings at their defaults";
}

}  // namespace
}  // namespace skarvendel_host
