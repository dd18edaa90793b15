// The model levels of detail on a headless app (Null back-end): the environment model's mesh is judged once
// and built in the background, its entities step to coarser levels as they recede and back in one frame as
// they return, no active camera gives every entity its base mesh, and a second app reads the levels from
// the disk cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/assets/model_lod/model_lod.hpp"
#include "engine/render/render.hpp"
#include "headless_app_test.hpp"
#include "lod_sphere.hpp"

namespace skarvendel_host::app::model_lod {
namespace {

namespace fs = std::filesystem;

engine::Mesh sphere_mesh(std::uint32_t rings, std::uint32_t segments) {
  const LodSphere s = lod_sphere(rings, segments);
  engine::Mesh m(engine::PrimitiveTopology::TriangleList);
  std::vector<engine::Vec3> positions, normals;
  for (const auto& p : s.positions) positions.push_back({p[0], p[1], p[2]});
  for (const auto& n : s.normals) normals.push_back({n[0], n[1], n[2]});
  m.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, normals);
  m.insert_indices(engine::Indices::u32(std::vector<std::uint32_t>(s.indices.begin(), s.indices.end())));
  return m;
}

class ModelLodAppTest : public host_test::HeadlessAppTest {
 protected:
  fs::path cache = fs::temp_directory_path() / ("model_lod_plugin_" + std::to_string(::getpid()));
  void TearDown() override {
    HeadlessAppTest::TearDown();
    std::error_code ec;
    fs::remove_all(cache, ec);
  }
  // An app with the module (cache in `cache`), a camera at the origin looking down -Z and the meshes.
  void make_app(bool enabled = true) {
    app = std::make_unique<engine::App>();
    app->add_plugins(host_test::headless_plugins());
    add_manual_clock(std::chrono::milliseconds(16));
    ModelLodPlugin plugin;
    plugin.env = [dir = cache.string(), enabled](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "SKARVENDEL_MODEL_LOD_CACHE") return dir;
      if (std::string_view(name) == "SKARVENDEL_MODEL_LOD" && !enabled) return "off";
      if (std::string_view(name) == "SKARVENDEL_RENDER_STATS") return "1";
      return std::nullopt;
    };
    app->add_plugins(std::move(plugin));
    if (!sink) sink = keep_module_log("skarvendel_host::app::model_lod", spdlog::level::info);
    auto& meshes = app->world().resource_mut<engine::Assets<engine::Mesh>>();
    rock = meshes.reserve_handle_with_path(engine::AssetPath("embedded://env/models/rock.glb#Mesh0/Primitive0"));
    meshes.insert(rock.id(), sphere_mesh(25, 50));  // 2,500 triangles
    small = meshes.reserve_handle_with_path(engine::AssetPath("embedded://env/models/pebble.glb#Mesh0/Primitive0"));
    meshes.insert(small.id(), sphere_mesh(1, 999));  // 1,998 triangles
    beside = meshes.reserve_handle_with_path(engine::AssetPath("embedded://env/modelsx/rock.glb#Mesh0/Primitive0"));
    meshes.insert(beside.id(), sphere_mesh(25, 50));
    outside = meshes.reserve_handle_with_path(engine::AssetPath("embedded://models/rock.glb#Mesh0/Primitive0"));
    meshes.insert(outside.id(), sphere_mesh(25, 50));
    camera = app->world().spawn(engine::Camera3d{}, engine::Projection::perspective(0.8f, 1.0f, 0.1f, 5000.0f),
                                engine::Transform{});
    near_rock = spawn(rock, -10);
    far_rock = spawn(rock, -12);
    app->world().spawn(engine::Mesh3d(small), engine::Transform::from_xyz(3, 0, -10));
    app->world().spawn(engine::Mesh3d(beside), engine::Transform::from_xyz(-3, 0, -10));
    app->world().spawn(engine::Mesh3d(outside), engine::Transform::from_xyz(-6, 0, -10));
  }
  ecs::Entity spawn(const engine::Handle<engine::Mesh>& mesh, float z) {
    return app->world().spawn(engine::Mesh3d(mesh), engine::Transform::from_xyz(0, 0, z));
  }
  const ModelLodState& state() { return app->world().resource<ModelLodState>(); }
  // Frames until the rock's levels are ready (they are built in the background).
  void until_ready() {
    for (int i = 0; i < 3000; ++i) {
      app->update();
      const auto e = state().entries.find(rock.id());
      if (e != state().entries.end() && e->second.state == LodEntry::State::Ready) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FAIL() << "the levels were never built";
  }
  void place(ecs::Entity e, float z) { app->world().get_mut<engine::Transform>(e)->translation.z = z; }
  std::size_t level(ecs::Entity e) { return app->world().get<ModelLodSource>(e)->level; }
  engine::AssetId<engine::Mesh> shown(ecs::Entity e) { return app->world().get<engine::Mesh3d>(e)->handle.id(); }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& m : sink->last_raw()) out.emplace_back(m.payload.data(), m.payload.size());
    return out;
  }
  engine::Handle<engine::Mesh> rock, small, beside, outside;
  ecs::Entity camera{}, near_rock{}, far_rock{};
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
};

TEST_F(ModelLodAppTest, LevelsAreBuiltOnceChosenByDistanceAndReadFromTheCacheNextRun) {
  make_app();
  until_ready();
  EXPECT_EQ(state().simplified, 1u) << "one build for the mesh both rocks show";
  EXPECT_EQ(state().from_cache, 0u);
  ASSERT_TRUE(app->world().get<ModelLodSource>(near_rock));
  ASSERT_TRUE(app->world().get<ModelLodSource>(far_rock));
  EXPECT_EQ(state().entries.at(small.id()).state, LodEntry::State::Skipped) << "below 2,000 triangles";
  EXPECT_FALSE(state().entries.contains(beside.id())) << "env/modelsx is not the models folder";
  EXPECT_FALSE(state().entries.contains(outside.id())) << "a models folder outside env";
  const LodLevels& levels = state().entries.at(rock.id()).levels;
  ASSERT_GE(levels.meshes.size(), 2u);
  EXPECT_EQ(levels.triangles[0], 2500u);

  // Far away the rocks show coarser levels; back near, full detail within one frame.
  place(near_rock, -3000);
  place(far_rock, -3000);
  app->update();
  EXPECT_GT(level(near_rock), 0u);
  EXPECT_NE(shown(near_rock), rock.id());
  const auto& stats = app->world().resource<ModelLodStats>();
  EXPECT_EQ(stats.primitives, 2u);
  EXPECT_EQ(stats.reduced, 2u);
  EXPECT_LT(stats.selected_triangles, stats.full_triangles);
  place(near_rock, -8);
  app->update();
  EXPECT_EQ(level(near_rock), 0u);
  EXPECT_EQ(shown(near_rock), rock.id());

  // No active camera: every tagged entity shows its base mesh, and is still counted.
  app->world().get_mut<engine::Camera>(camera)->is_active = false;
  app->update();
  EXPECT_EQ(level(far_rock), 0u);
  EXPECT_EQ(shown(far_rock), rock.id());
  EXPECT_EQ(app->world().resource<ModelLodStats>().primitives, 2u);
  EXPECT_EQ(app->world().resource<ModelLodStats>().reduced, 0u);
  EXPECT_NE(std::find(lines().begin(), lines().end(), "model LOD: 1 primitives simplified, 0 from cache"),
            lines().end());
  // The statistics line comes every 2 s of frame time (the clock steps 16 ms a frame).
  for (int i = 0; i < 130; ++i) app->update();
  const auto all = lines();
  EXPECT_NE(std::find(all.begin(), all.end(),
                      "model-lod primitives=2 reduced=0 shadow_only=0 triangles selected=5000 full=5000 queued=0"),
            all.end());

  // The next run reads the levels from the cache.
  make_app();
  until_ready();
  EXPECT_EQ(state().simplified, 0u);
  EXPECT_EQ(state().from_cache, 1u);
  EXPECT_NE(std::find(lines().begin(), lines().end(), "model LOD: 0 primitives simplified, 1 from cache"),
            lines().end());
}

TEST_F(ModelLodAppTest, SwitchedOffNothingIsQueuedOrTagged) {
  make_app(false);
  for (int i = 0; i < 5; ++i) app->update();
  EXPECT_TRUE(state().entries.empty());
  EXPECT_TRUE(state().queue.empty());
  EXPECT_FALSE(app->world().get<ModelLodSource>(near_rock));
  EXPECT_EQ(shown(near_rock), rock.id());
}

}  // namespace
}  // namespace skarvendel_host::app::model_lod
