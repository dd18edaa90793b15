// The performance reports: the view-statistics switch, the plugin's resources, the mesh triangle counts,
// the image size estimate and categories, the report period and the budget report's figures.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "app/tracing/raytrace/perf.hpp"
#include "engine/asset/asset.hpp"
#include "engine/engine.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/render.hpp"
#include "engine/transform/transform.hpp"
#include "engine/time/time.hpp"
#include "app/frame/options/host_options.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::raytrace {
namespace {

TEST(PerfSwitches, RenderStatsValues) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {{"1", true},  {"on", true}, {"ON", true},   {"oN", true},   {"yes", false},   {"true", false},
               {"2", false}, {"", false},  {" on", false}, {"on ", false}, {nullptr, false}, {"off", false}};
  for (const auto& c : cases) EXPECT_EQ(render_stats_requested(c.value), c.on) << (c.value ? c.value : "(unset)");
}

TEST(PerfSwitches, ResourcesOnlyWhenAskedFor) {
  const struct {
    bool flag, profile, resources;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  for (const auto& c : cases) {
    engine::App app;
    HostOptions options;
    options.profile = c.profile;
    app.insert_resource(options);
    add_perf_plugin(c.flag, app);
    const auto& w = app.world();
    EXPECT_EQ(w.contains_resource<GpuWaitSamples>(), c.resources) << c.flag << c.profile;
    EXPECT_EQ(w.contains_resource<CoreTimings>(), c.resources);
    EXPECT_EQ(w.contains_resource<MeshTriangleInventory>(), c.resources);
  }
}

engine::Mesh triangle_mesh(engine::PrimitiveTopology topology, std::size_t positions,
                           std::optional<std::size_t> indices) {
  engine::Mesh mesh(topology);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, std::vector<engine::Vec3>(positions));
  if (indices) mesh.insert_indices(engine::Indices::u32(std::vector<std::uint32_t>(*indices, 0)));
  return mesh;
}

TEST(MeshTriangles, CountsFromTheData) {
  using T = engine::PrimitiveTopology;
  const struct {
    T topology;
    std::size_t positions;
    std::optional<std::size_t> indices;
    std::uint64_t triangles;
  } cases[] = {{T::TriangleList, 4, 36, 12},
               {T::TriangleList, 4, 37, 12},
               {T::TriangleList, 10, std::nullopt, 3},
               {T::TriangleStrip, 10, 12, 0},
               {T::LineList, 10, std::nullopt, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(mesh_data_triangles(triangle_mesh(c.topology, c.positions, c.indices)), c.triangles) << c.positions;
  EXPECT_EQ(mesh_data_triangles(engine::Mesh{}), std::nullopt);  // no positions
}

TEST(MeshTriangles, TheInventoryKeepsCountsOfReleasedMeshes) {
  engine::Assets<engine::Mesh> meshes;
  MeshTriangleInventory inventory;
  const auto kept = meshes.add(triangle_mesh(engine::PrimitiveTopology::TriangleList, 8, 36));
  const auto early = meshes.add(triangle_mesh(engine::PrimitiveTopology::TriangleList, 8, 36));
  meshes.get_mut(early)->release_data();  // stripped before any refresh
  refresh_triangle_inventory(inventory, meshes);
  meshes.get_mut(kept)->release_data();
  EXPECT_EQ(mesh_triangle_count(meshes, inventory, kept), 12u);
  EXPECT_EQ(mesh_triangle_count(meshes, inventory, early), std::nullopt);
  refresh_triangle_inventory(inventory, meshes);
  EXPECT_EQ(mesh_triangle_count(meshes, inventory, kept), 12u);
  meshes.remove(kept.id());
  refresh_triangle_inventory(inventory, meshes);
  EXPECT_EQ(mesh_triangle_count(meshes, inventory, kept), std::nullopt);
  EXPECT_TRUE(inventory.counts.empty());
}

TEST(ImageBudget, SizeEstimates) {
  const struct {
    engine::TextureFormat format;
    std::uint32_t width, height, layers, levels;
    std::uint64_t bytes;
  } cases[] = {{engine::TextureFormat::Rgba8Unorm, 1024, 1024, 1, 11, 5'592'404},
               {engine::TextureFormat::Bc7RgbaUnorm, 1024, 1024, 1, 1, 1'048'576},
               {engine::TextureFormat::Bc1RgbaUnorm, 2, 2, 1, 2, 16},  // a block at each level
               {engine::TextureFormat::R8Unorm, 4, 2, 6, 3, 6 * (8 + 2 + 1)},
               {engine::TextureFormat::Rgba32Float, 64, 64, 1, 0, 0}};
  for (const auto& c : cases) {
    engine::Image image;
    image.format = c.format;
    image.size = {c.width, c.height, c.layers};
    image.mip_level_count = c.levels;
    EXPECT_EQ(estimate_image_bytes(image), c.bytes) << static_cast<int>(c.format);
  }
}

TEST(ImageBudget, CategoriesByPath) {
  EXPECT_EQ(image_category(engine::AssetPath("v2a://art/x.png")), "v2a");
  EXPECT_EQ(image_category(engine::AssetPath("abs://tmp/x.png")), "absolute");
  EXPECT_EQ(image_category(std::nullopt), "generated");
  EXPECT_EQ(image_category(engine::AssetPath("textures/x.png")), "other");
}

TEST(ImageBudget, SummaryMarks) {
  constexpr std::uint64_t kMiB = 1 << 20;
  ImageSummaryMark mark;
  EXPECT_FALSE(mark.due(64 * kMiB));
  EXPECT_TRUE(mark.due(64 * kMiB + 1));
  EXPECT_FALSE(mark.due(128 * kMiB + 1));
  EXPECT_FALSE(mark.due(10));  // a falling total writes nothing
  EXPECT_TRUE(mark.due(128 * kMiB + 2));
  ImageSummaryMark top{~0ull - 5};
  EXPECT_FALSE(top.due(~0ull));  // the mark saturates
}

TEST(ReportPeriod, ReportsWhenTheDeltasReachTwoSeconds) {
  ReportTimer timer;
  EXPECT_FALSE(timer.advance(1.5f));
  EXPECT_FALSE(timer.advance(0.25f));
  EXPECT_TRUE(timer.advance(0.25f));
  EXPECT_FALSE(timer.advance(1.0f));  // the period starts again, the excess is not carried
  ReportTimer once;
  EXPECT_TRUE(once.advance(2.0f));
}

TEST(RenderBudgetReport, CountsVisibleAndTracedMeshesAndShiningLights) {
  LogCapture log;
  engine::App app;
  app.add_plugins(engine::TimePlugin{});
  engine::ManualTimePlugin clock;
  clock.step = std::chrono::milliseconds(250);
  app.add_plugins(std::move(clock));
  HostOptions options;
  options.profile = true;
  app.insert_resource(options);
  add_perf_plugin(false, app);
  app.init_resource<engine::Assets<engine::Mesh>>();
  auto& meshes = app.world().resource_mut<engine::Assets<engine::Mesh>>();
  const auto cube = meshes.add(triangle_mesh(engine::PrimitiveTopology::TriangleList, 8, 36));
  const auto loose = meshes.add(triangle_mesh(engine::PrimitiveTopology::TriangleList, 9, std::nullopt));
  auto& w = app.world();
  // Visible meshes are marked so by the renderer's view pass; this app has none, so the flags are set here.
  w.spawn(engine::Mesh3d(cube), engine::ViewVisibility{true});
  w.spawn(engine::Mesh3d(cube), engine::ViewVisibility{false});
  w.spawn(RaytracingMesh3d{loose}, engine::ViewVisibility{false});
  engine::PointLight dark;
  dark.intensity = 0;
  dark.shadows_enabled = true;
  engine::PointLight bright;
  bright.shadows_enabled = true;
  // The hierarchy's visibility is left to the test too: a light shines only when it is visible.
  engine::PointLight hidden = bright;
  w.spawn(std::move(dark), engine::InheritedVisibility{true});
  w.spawn(std::move(bright), engine::InheritedVisibility{true});
  w.spawn(std::move(hidden), engine::InheritedVisibility{false});
  // Two fog volumes and a camera's fog of 24 steps.
  w.spawn(engine::FogVolume{});
  w.spawn(engine::FogVolume{});
  w.spawn(engine::VolumetricFog{.step_count = 24});
  for (int frame = 0; frame < 40 && log.count("scene-budget") < 2; ++frame) app.update();
  ASSERT_EQ(log.count("scene-budget"), 2u) << log.text();
  EXPECT_TRUE(
      log.contains("scene-budget visible_mesh_instances=1 visible_asset_triangles=12 "
                   "visible_triangle_count_unavailable=0 rt_instances=1 rt_asset_triangles=3 "
                   "rt_triangle_count_unavailable=0 "))
      << log.text();
  EXPECT_TRUE(
      log.contains(" point_lights=3 spot_lights=0 shadow_sources=1 fog_volumes=2 fog_steps=24 "
                   "draw_calls=unavailable particle_overdraw=unavailable"))
      << log.text();
  EXPECT_TRUE(log.contains("source-budget active_point_lights=1 active_spot_lights=0")) << log.text();
  EXPECT_FALSE(log.contains("model-lod-budget"));
  EXPECT_FALSE(log.contains("detail-budget"));
}

}  // namespace
}  // namespace skarvendel_host::app::raytrace

namespace skarvendel_host::app::raytrace {
namespace {

TEST(GpuWait, OnlyWaitsThatFinishAddASample) {
  GpuWaitSamples samples;
  record_gpu_wait(samples, [] { return true; });
  record_gpu_wait(samples, [] { return false; });  // timed out (or the device failed)
  const auto taken = samples.take();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_GE(taken[0], 0.0);
  EXPECT_TRUE(samples.take().empty());
  // A holder that fails while holding the lock breaks the list for good: nothing is added or taken after.
  record_gpu_wait(samples, [] { return true; });
  EXPECT_THROW(samples.hold([](std::vector<double>&) { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_TRUE(samples.list->broken);
  record_gpu_wait(samples, [] { return true; });
  EXPECT_TRUE(samples.take().empty());
  EXPECT_EQ(samples.list->samples.size(), 1u) << "the sample from before the failure stays where it was";
}

// On the machine's Vulkan device (lavapipe where there is no GPU): with the GPU-wait flag the render
// world shares the main world's list and adds one wait per rendered frame; without it, it has none.
TEST(GpuWait, TheRenderWorldMeasuresAfterEachFrame) {
  for (const bool flag : {true, false}) {
    engine::App app;
    app.add_plugins(engine::TaskPoolPlugin{}, engine::FrameCountPlugin{}, engine::TimePlugin{},
                    engine::TransformPlugin{}, engine::VisibilityPlugin{});
    app.add_plugins(engine::AssetPlugin{}, engine::ImagePlugin{}, engine::MeshPlugin{});
    app.add_plugins(engine::RenderPlugin{engine::GpuSettings{.backends = gpu::Backends::vulkan()}},
                    engine::CameraPlugin{});
    if (app.world().resource<engine::RenderAdapterInfo>().backend != engine::Backend::Vulkan)
      GTEST_SKIP() << "no Vulkan adapter";
    HostOptions options;
    options.profile = true;
    app.insert_resource(options);
    add_perf_plugin(flag, app);
    auto target = app.world().resource_mut<engine::Assets<engine::Image>>().add(
        engine::Image::new_render_target(32, 32, engine::TextureFormat::Rgba8UnormSrgb));
    engine::Camera camera;
    camera.target = engine::RenderTarget::image(target);
    app.world().spawn(engine::Camera3d{}, std::move(camera), engine::Transform::from_xyz(0, 2, 6));
    // No level is shown, so the frame-time window drops what a frame gathered at the frame's end, before the
    // render world adds that frame's wait: after each frame the list holds exactly its one wait.
    for (int i = 0; i < 4; ++i) {
      app.update();
      const auto* render_samples = app.render_app()->world().get_resource<GpuWaitSamples>();
      const auto& samples = app.world().resource<GpuWaitSamples>();
      if (!flag) {
        EXPECT_FALSE(render_samples);
        EXPECT_TRUE(samples.take().empty());
        continue;
      }
      ASSERT_TRUE(render_samples);
      EXPECT_EQ(render_samples->list, samples.list);
      const auto taken = samples.take();
      ASSERT_EQ(taken.size(), 1u) << "frame " << i;
      EXPECT_TRUE(taken[0] >= 0 && taken[0] < 500) << taken[0];
    }
  }
}

}  // namespace
}  // namespace skarvendel_host::app::raytrace
