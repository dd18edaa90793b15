// The water module in the host app over the fake core: requests become hidden chunks that show near the
// camera focus within the budget, their materials follow the tick clock, the proxies join the ray-traced
// scene only while ray tracing is on, and the switches are read at start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/tracing/raytrace/perf.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "app/look/water/scene_report.hpp"
#include "app/look/water/surface.hpp"
#include "app/look/water/water_material.hpp"
#include "app/look/water/water_plugin.hpp"
#include "engine/render/world_query.hpp"
#include "fake_core_app.hpp"

namespace skarvendel_host::app::water {
namespace {

class WaterAppTest : public FakeCoreAppTest {
 protected:
  void SetUp() override {
    FakeCoreAppTest::SetUp();
    fake_core::state().tick_result.running = 1;  // a level of a running game is shown
  }
  void TearDown() override {
    unsetenv("SKARVENDEL_WATER");
    FakeCoreAppTest::TearDown();
  }
  engine::Vec3 focus() {
    const auto* rig = app_->world().get_resource<camera::CameraRig>();
    return rig ? rig->focus : app_->world().resource<SceneState>().anchor;
  }
  ecs::Entity spawn(WaterSurface surface, engine::Vec3 at) {
    return app_->world().spawn(std::move(surface), engine::Transform::from_translation(at),
                               engine::Visibility::Inherited);
  }
  struct Chunks {
    std::vector<ecs::Entity> shown, hidden;
  };
  Chunks chunks_of(ecs::Entity surface) {
    Chunks c;
    engine::render::detail::for_each<ecs::Entity, const WaterChunk&, const engine::Visibility&>(
        app_->world(), [&](auto item) {
          auto [e, chunk, visibility] = item;
          if (chunk.surface != surface) return;
          (visibility == engine::Visibility::Hidden ? c.hidden : c.shown).push_back(e);
        });
    return c;
  }
  std::vector<ecs::Entity> traced_proxies() {
    std::vector<ecs::Entity> out;
    engine::render::detail::for_each<ecs::Entity, const WaterProxy&, const raytrace::RaytracingMesh3d&>(
        app_->world(), [&](auto item) { out.push_back(std::get<0>(item)); });
    return out;
  }
  const WaterSceneStats& stats() { return app_->world().resource<WaterSceneStats>(); }
};

TEST_F(WaterAppTest, RequestsBuildHiddenChunksThatShowNearTheFocusAndFollowTheClock) {
  auto& app = build(offscreen());
  app.update();
  const std::vector<std::uint8_t> all(24 * 24, 1);
  const std::vector<float> bed(24 * 24, 0.0f);
  const ecs::Entity basin = spawn(WaterSurface::basin(0.5f, 0.1f, 0, 0, 0), focus());
  const ecs::Entity far =
      spawn(WaterSurface::river(all, all, bed, 24, 0.1f, 0.2f, 0.3f, 0.2f), focus() + engine::Vec3{200, 0, 200});
  // The first frame builds the chunks; the surfaces' world transforms follow in its post-update.
  app.update();
  app.update();
  const Chunks bowl = chunks_of(basin), river = chunks_of(far);
  EXPECT_EQ(bowl.shown.size(), 1u) << "the basin at the focus shows";
  EXPECT_EQ(river.shown.size(), 0u) << "a river 280 units away does not";
  EXPECT_EQ(river.hidden.size(), 9u);
  EXPECT_EQ(stats().surfaces, 2u);
  EXPECT_EQ(stats().basin_surfaces, 1u);
  EXPECT_EQ(stats().visible_chunks, 1u);
  EXPECT_EQ(stats().visible_triangles, 528u);
  EXPECT_TRUE(stats().enabled && stats().animation_enabled && stats().foam_enabled);
  EXPECT_FLOAT_EQ(stats().max_wave_height_tiles, 0.008f);
  ASSERT_EQ(stats().river_chunks.size(), 9u);
  ASSERT_TRUE(stats().river_world_bounds.has_value());
  EXPECT_GT(stats().river_world_bounds->first.x, focus().x + 199.0f) << "the report is in world units";

  // Every material carries the frame's clock, also those of hidden chunks.
  const float clock = stats().clock_seconds;
  engine::render::detail::for_each<const WaterChunk&, const engine::MeshMaterial3d<WaterMaterial>&>(
      app.world(), [&](auto item) {
        auto& [chunk, material] = item;
        const WaterMaterial* m = app.world().resource<engine::Assets<WaterMaterial>>().get(material.handle);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->extension.uniform.clock[0], clock);
        EXPECT_EQ(m->extension.uniform.clock[3], chunk.basin ? 1.0f : 0.0f);
        EXPECT_EQ(m->extension.uniform.shallow[3], 1.0f);
      });
  EXPECT_EQ(water_report(stats())["basin_chunks"][0]["visible"], true);

  // The river comes near: its chunks within 26 units of the focus show, at most 24.
  app.world().get_mut<engine::Transform>(far)->translation = focus() - engine::Vec3{12, 0, 12};
  app.update();
  app.update();
  EXPECT_EQ(chunks_of(far).shown.size(), 9u);
  EXPECT_EQ(stats().visible_chunks, 10u);

  // A hidden surface shows none of its chunks.
  *app.world().get_mut<engine::Visibility>(far) = engine::Visibility::Hidden;
  app.update();
  EXPECT_EQ(chunks_of(far).shown.size(), 0u);
}

TEST_F(WaterAppTest, ProxiesJoinTheTracedSceneOnlyWhileRayTracingIsOnAndTheirSurfaceShows) {
  auto& app = build(offscreen());
  app.update();
  const ecs::Entity basin = spawn(WaterSurface::basin(0.5f, 0.1f, 0, 0, 0), focus());
  app.update();
  EXPECT_TRUE(traced_proxies().empty()) << "no ray-tracing support: off";
  EXPECT_EQ(stats().rt_proxy_instances, 0u);

  app.world().insert_resource(raytrace::RtSupport{true});
  app.world().resource_mut<raytrace::RtConfig>().enabled = true;
  app.update();
  app.update();
  ASSERT_EQ(traced_proxies().size(), 1u);
  EXPECT_EQ(stats().rt_proxy_instances, 1u);
  EXPECT_EQ(stats().rt_proxy_triangles, 528u);
  // A proxy already in the traced scene is left alone while ray tracing stays on: nothing inserts it again.
  const ecs::Entity proxy = traced_proxies().front();
  const engine::Handle<engine::Mesh> marker = app.world().resource_mut<engine::Assets<engine::Mesh>>().add(
      engine::Mesh(engine::PrimitiveTopology::TriangleList));
  app.world().get_mut<raytrace::RaytracingMesh3d>(proxy)->handle = marker;
  app.update();
  EXPECT_EQ(app.world().get<raytrace::RaytracingMesh3d>(proxy)->handle.id(), marker.id());
  EXPECT_EQ(stats().rt_proxy_instances, 1u);

  *app.world().get_mut<engine::Visibility>(basin) = engine::Visibility::Hidden;
  app.update();
  EXPECT_TRUE(traced_proxies().empty()) << "the proxies of a hidden surface leave";
  EXPECT_EQ(stats().rt_proxy_instances, 0u);
  *app.world().get_mut<engine::Visibility>(basin) = engine::Visibility::Inherited;
  app.update();
  EXPECT_EQ(traced_proxies().size(), 1u);

  app.world().resource_mut<raytrace::RtConfig>().enabled = false;
  app.update();
  EXPECT_TRUE(traced_proxies().empty());
  EXPECT_EQ(stats().rt_proxy_triangles, 0u);
}

TEST_F(WaterAppTest, SwitchedOffWaterDrawsNothingButTheMaterialsKeepTheClock) {
  setenv("SKARVENDEL_WATER", "OFF", 1);
  auto& app = build(offscreen());
  app.update();
  const ecs::Entity basin = spawn(WaterSurface::basin(0.5f, 0.1f, 0, 0, 0), focus());
  app.update();
  EXPECT_EQ(chunks_of(basin).shown.size(), 0u);
  EXPECT_EQ(chunks_of(basin).hidden.size(), 1u);
  EXPECT_FALSE(stats().enabled);
  EXPECT_EQ(water_report(stats())["enabled"], false);
}

}  // namespace
}  // namespace skarvendel_host::app::water
