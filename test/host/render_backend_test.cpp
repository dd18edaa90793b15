// The host's choice of GPU back-ends: the override wins without a probe, else the Direct3D 12 probe over
// a fake adapter list decides; the render plugin's place in the default group; and the pipeline cache
// file, with which a second start on lavapipe makes no pipeline from scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "engine/mesh/mesh.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/material.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "app/host/program/gpu_report.hpp"
#include "app/host/program/runner.hpp"

namespace skarvendel_host {
namespace {

// The adapters a Direct3D 12 instance would list; the default adapter is the first. Counts its probes.
struct FakeDirect3d12 {
  std::vector<std::uint32_t> vendors;
  // Goes up with each call of the returned function, not with each call of probe(), so handing out
  // a probe that is never used leaves it at 0.
  int probes = 0;
  gpu::PowerPreference asked = gpu::PowerPreference::None;
  // The returned function holds a pointer to this object and writes to it, so the object must stay
  // in place for as long as the function may be called.
  Direct3d12AdapterProbe probe() {
    return [this](gpu::PowerPreference preference) -> std::optional<gpu::AdapterInfo> {
      ++probes;
      asked = preference;
      // An empty list plays a machine without a Direct3D 12 adapter.
      if (vendors.empty()) return std::nullopt;
      gpu::AdapterInfo info;
      info.vendor_id = vendors.front();
      return info;
    };
  }
};

// Uses up the group: its plugins are taken out to find the render plugin by type, and the settings
// go back as a copy that doesn't depend on them.
engine::GpuSettings render_settings(engine::PluginGroup g) {
  for (auto& entry : std::move(g).take())
    if (auto* render = dynamic_cast<engine::RenderPlugin*>(entry.plugin.get())) return render->settings;
  // ADD_FAILURE marks the test as failed but doesn't leave the function, so a value still has to
  // be returned.
  ADD_FAILURE() << "no render plugin";
  return engine::GpuSettings{};
}

TEST(RenderBackendTest, TheOverrideWinsElseTheDefaultAdapterDecides) {
  struct Case {
    const char* name;
    std::optional<gpu::Backends> override_backends;
    // The order matters: two rows below list the same two ids swapped and expect different
    // choices, which shows that the first adapter decides and not the mere presence of 0x8086.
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
    // A new fake for each case, so that the probe count starts at 0.
    FakeDirect3d12 d3d{c.vendors};
    EXPECT_EQ(choose_render_backends(c.override_backends, gpu::PowerPreference::HighPerformance, d3d.probe()),
              c.expected);
    EXPECT_EQ(d3d.probes, c.probes);
    // When the override wins, nothing is asked and the field keeps its initial None, so there is
    // nothing to compare.
    if (c.probes) {
      EXPECT_EQ(d3d.asked, engine::GpuSettings{}.power_preference) << "the defaults' power preference";
    }
  }
  // This calls the real probe, not the fake, and expects it to come back empty.
  EXPECT_FALSE(probe_direct3d12_adapter(gpu::PowerPreference::HighPerformance))
      << "this GPU layer has no Direct3D 12 back-end";
}

TEST(RenderBackendTest, TheGpuReportFollowsTheRenderPluginAndTheVariableIsRead) {
  // Both configure calls below share this fake, so its count runs on: 0 after the first, 1 after
  // the second. Its empty vendor list makes the second call settle on all device back-ends.
  FakeDirect3d12 d3d;
  setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
  auto group = configure_render_plugin(engine::default_plugins(), d3d.probe());
  // Removed straight after the first configure call, so that the second one runs without an
  // override.
  unsetenv("SKARVENDEL_GPU_BACKEND");
  EXPECT_EQ(d3d.probes, 0);
  const auto names = group.names();
  auto at = std::find(names.begin(), names.end(), engine::RenderPlugin::kName);
  ASSERT_NE(at, names.end());
  // Checked before the next line reads the element after the render plugin, which would otherwise
  // be past the end.
  ASSERT_NE(at + 1, names.end());
  EXPECT_EQ(*(at + 1), gpu_report::GpuReportPlugin::kName);
  // Moving the group away has to come last, after its names have been read.
  EXPECT_EQ(render_settings(std::move(group)).backends, gpu::Backends::null());

  const auto settings = render_settings(configure_render_plugin(engine::default_plugins(), d3d.probe()));
  EXPECT_EQ(d3d.probes, 1) << "without the variable the probe runs once";
  EXPECT_EQ(settings.backends, kAllDeviceBackends);
  EXPECT_EQ(settings.power_preference, engine::GpuSettings{}.power_preference) << "other settings at their defaults";
}

TEST(RenderBackendTest, ThePipelineCacheLivesInTheUsersCacheFolder) {
  struct Case {
    // A null pointer stands for an unset variable, which the rows keep apart from an empty one.
    const char *xdg, *home;
    std::optional<std::filesystem::path> expected;
  };
  // An absolute XDG folder wins. A relative, empty or unset one falls back to .cache under the
  // home folder, and if the home folder is relative or unset too, there is no cache path at all.
  const Case cases[] = {
      {"/c", "/h", "/c/skarvendel/pipelines.bin"},
      {"relative", "/h", "/h/.cache/skarvendel/pipelines.bin"},
      {"", "/h", "/h/.cache/skarvendel/pipelines.bin"},
      {nullptr, "/h", "/h/.cache/skarvendel/pipelines.bin"},
      {nullptr, "relative", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host_pipeline_cache_path(c.xdg, c.home), c.expected)
        << (c.xdg ? c.xdg : "(none)") << " " << (c.home ? c.home : "(none)");
}

// Two starts with the host's render settings on lavapipe (validation on): the first compiles its
// pipelines and keeps them in the cache file; the second makes none from scratch.
TEST(RenderBackendTest, ASecondStartMakesNoPipelineFromScratch) {
  // The process id keeps test runs that go on at the same time out of each other's cache.
  const auto folder = std::filesystem::temp_directory_path() / ("sk-pipeline-cache-" + std::to_string(::getpid()));
  // A folder left by an earlier process with the same id could hold a filled cache, and the first
  // start would then have nothing to compile.
  std::filesystem::remove_all(folder);
  const char* old_xdg = std::getenv("XDG_CACHE_HOME");
  // The text is copied before setenv runs, because the pointer from getenv may no longer be valid
  // once the variable changes.
  const std::optional<std::string> kept_xdg = old_xdg ? std::optional<std::string>(old_xdg) : std::nullopt;
  setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  FakeDirect3d12 d3d;
  // The cache path is worked out here and kept in the settings, so the variable can be put back
  // before either start.
  engine::GpuSettings settings = render_settings(configure_render_plugin(engine::default_plugins(), d3d.probe()));
  if (kept_xdg)
    setenv("XDG_CACHE_HOME", kept_xdg->c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
  ASSERT_EQ(settings.pipeline_cache_path, folder / "skarvendel" / "pipelines.bin");
  settings.backends = gpu::Backends::vulkan();
  settings.validation = true;
  settings.async_pipelines = false;  // every pipeline of a frame is made in that frame

  // One whole start: builds an app, draws three frames and returns the pipeline counts by value.
  // The app is local, so the first one is gone before the second begins. Returns nothing when the
  // renderer isn't on Vulkan.
  auto start = [&]() -> std::optional<gpu::PipelineStats> {
    using namespace engine;
    App app;
    // Shared with the error handler, which keeps its own reference to the list. Errors are
    // gathered while the frames run on and reported together after the last update.
    auto errors = std::make_shared<std::vector<std::string>>();
    app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{});
    app.add_plugins(AssetPlugin{}, ImagePlugin{}, MeshPlugin{});
    app.add_plugins(RenderPlugin{settings}, CameraPlugin{}, UiPlugin{}, ScreenshotPlugin{}, PbrPlugin{});
    set_render_error_handler(app, [errors](const RenderError& e, ecs::World&) {
      errors->push_back(e.message);
      return RenderErrorPolicy::Ignore;
    });
    gpu::Renderer* r = app_renderer(app);
    if (!r || r->backend() != gpu::Backend::Vulkan) return std::nullopt;
    auto& world = app.world();
    auto target =
        world.resource_mut<Assets<Image>>().add(Image::new_render_target(64, 64, TextureFormat::Rgba8UnormSrgb));
    Camera camera;
    camera.target = RenderTarget::image(target);
    world.spawn(Camera3d{}, std::move(camera), Projection::perspective(1.0f, 1.0f, 0.1f, 50.0f),
                Transform::from_xyz(0, 2, 6));
    Mesh floor;
    floor.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>{{-4, 0, -4}, {4, 0, -4}, {4, 0, 4}, {-4, 0, 4}});
    floor.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(4, Vec3{0, 1, 0}));
    // Both triangles wind counter-clockwise seen from above, so their faces point up like the
    // normals: corners 0, 2, 1 have edges (8, 0, 8) and (8, 0, 0), whose cross product is (0, 64,
    // 0).
    floor.insert_indices(Indices::u16({0, 2, 1, 0, 3, 2}));
    world.spawn(Mesh3d{world.resource_mut<Assets<Mesh>>().add(std::move(floor))},
                MeshMaterial3d<StandardMaterial>{world.resource_mut<Assets<StandardMaterial>>().add({})}, Transform{});
    // Shadows are switched on so that the frames ask for more than the plain colour pass.
    world.spawn(PointLight{.intensity = 1e5f, .range = 20.0f, .shadows_enabled = true}, Transform::from_xyz(0, 3, 0));
    for (int i = 0; i < 3; ++i) app.update();
    for (auto& e : *errors) ADD_FAILURE() << "render error: " << e;
    return r->pipeline_stats();
  };
  const auto first = start();
  if (!first) {
    // GTEST_SKIP returns from the test at once, so the folder has to be removed first.
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "no Vulkan adapter";
  }
  EXPECT_GT(first->from_scratch, 0u) << "the first start compiles";
  // Looked for only after the first app has been destroyed, which leaves it its shutdown to write
  // the file.
  EXPECT_TRUE(std::filesystem::exists(*settings.pipeline_cache_path));
  const auto second = start();
  ASSERT_TRUE(second);
  // Gives the zeros below their meaning: a start that made no pipelines at all would also report
  // none from scratch.
  EXPECT_GT(second->device_pipelines, 0u);
  EXPECT_EQ(second->from_scratch, 0u) << "every pipeline came from the cache file";
  EXPECT_EQ(second->shader_compiles, 0u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace skarvendel_host
