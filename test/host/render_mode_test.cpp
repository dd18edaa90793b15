// The render mode: the start-up choice against the core, the core sync of later changes and the world
// root's visibility.
#include <gtest/gtest.h>

#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/render/world_query.hpp"
#include "fake_core.hpp"
#include "fake_core_app.hpp"
#include "headless_app.hpp"
#include "app/frame/options/host_options.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::render_mode {
namespace {

class RenderModeAppTest : public FakeCoreAppTest {
 protected:
  // Reads the visibility of the entity marked WorldRoot. If there is none, the result stays
  // Inherited, which matches neither the Hidden nor the Visible that the tests expect.
  engine::Visibility root_visibility() {
    engine::Visibility v = engine::Visibility::Inherited;
    engine::render::detail::for_each<const engine::Visibility&, ecs::With<WorldRoot>>(
        app_->world(), [&](const engine::Visibility& r) { v = r; });
    return v;
  }
  std::uint8_t mode() { return app_->world().resource<RenderMode>().mode; }
  // Writes the resource directly, without telling the core; passing the change on is left to the
  // next update.
  void set_mode(std::uint8_t m) { app_->world().resource_mut<RenderMode>().mode = m; }
};

TEST_F(RenderModeAppTest, TheOptionSetsTheCoreAndIsLogged) {
  LogCapture log;
  auto options = offscreen();
  options.render_mode = kRenderClassic;
  options.integer_scaling = true;
  auto& app = build(options);
  app.update();
  EXPECT_EQ(mode(), kRenderClassic);
  // The whole list is compared, so a second send of the same mode would fail as well.
  EXPECT_EQ(fake_core::state().render_mode_sets, (std::vector<std::uint32_t>{kRenderClassic}));
  EXPECT_EQ(app.world().resource<ClassicScaling>().fit, 0) << "integer scaling";
  EXPECT_TRUE(log.contains("render mode: Classic")) << log.text();
}

TEST_F(RenderModeAppTest, WithoutTheOptionTheCoresModeCountsAndAnUnknownOneIsTheThreeDView) {
  LogCapture log;
  // Set before the app is built, so that start-up already finds it. 5 is a value the host doesn't
  // know, and the test expects the 3D view in its place.
  fake_core::state().render_mode = 5;
  auto& app = build(offscreen());
  app.update();
  EXPECT_EQ(mode(), kRender3d);
  EXPECT_TRUE(log.contains("render mode: 3D Ascend Update")) << log.text();
  // The counterpart of the integer scaling test, where the option turns fit to 0.
  EXPECT_EQ(app.world().resource<ClassicScaling>().fit, 1);
}

TEST_F(RenderModeAppTest, HostChangesReachTheCoreAndTheWorldShowsOnlyInThreeDWhileInGame) {
  auto& s = fake_core::state();
  // The core starts in a mode the host knows, so start-up should take it over and send nothing
  // back.
  s.render_mode = kRenderHd2d;
  s.tick_result.running = 1;
  // A multiplayer game goes on while the loading screen shows, so every frame ticks.
  HostGameStatus status{};
  status.flags = HostGameFlagMultiplayer;
  s.game_status = status;
  auto& app = build(offscreen());
  app.update();
  EXPECT_EQ(mode(), kRenderHd2d);
  EXPECT_TRUE(s.render_mode_sets.empty()) << "the core has the mode already";
  // The game is running here, so it is the HD 2D mode alone that hides the root.
  EXPECT_EQ(root_visibility(), engine::Visibility::Hidden);

  set_mode(kRender3d);  // as the script's mode command does
  app.update();
  EXPECT_EQ(s.render_mode_sets, (std::vector<std::uint32_t>{kRender3d}));
  EXPECT_EQ(mode(), kRender3d) << "the core's mode, copied back after the tick, agrees";
  EXPECT_EQ(root_visibility(), engine::Visibility::Visible) << "in a running game";
  app.update();
  EXPECT_EQ(s.render_mode_sets.size(), 1u) << "an unchanged mode is not sent again";

  // The mode stays at 3D through the next two updates, so the changes in visibility come from the
  // running flag alone.
  s.tick_result.running = 0;
  app.update();
  EXPECT_EQ(root_visibility(), engine::Visibility::Hidden) << "no game: no 3D world";
  s.tick_result.running = 1;
  app.update();
  EXPECT_EQ(root_visibility(), engine::Visibility::Visible);

  set_mode(kRenderHd2d);
  app.update();
  EXPECT_EQ(root_visibility(), engine::Visibility::Hidden) << "hidden at once in the HD 2D view";
  // Checks the last entry only, as the list still holds the earlier send of the 3D mode.
  EXPECT_EQ(s.render_mode_sets.back(), kRenderHd2d);
}

TEST(RenderModeWorld, AFrameWithoutChangesLeavesTheRootAlone) {
  setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
  engine::App app;
  app.add_plugins(host_test::headless_plugins());
  // Stands in for the game state that the fake core's tick drives in the tests above; in_game = 1
  // lets the root show.
  SceneState scene;
  scene.in_game = 1;
  app.insert_resource(std::move(scene));
  app.add_plugins(RenderModePlugin{});
  const ecs::Entity root = app.world().spawn(WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
  app.update();
  EXPECT_EQ(app.world().resource<RenderMode>().mode, kRender3d) << "without a core: the 3D view";
  // The first update has to turn Inherited into Visible; otherwise the Hidden set next would prove
  // nothing.
  EXPECT_EQ(*app.world().get<engine::Visibility>(root), engine::Visibility::Visible);
  *app.world().get_mut<engine::Visibility>(root) = engine::Visibility::Hidden;  // another module
  app.update();
  // The plugin doesn't write the visibility on every frame: with mode and scene unchanged, the
  // outside value stays.
  EXPECT_EQ(*app.world().get<engine::Visibility>(root), engine::Visibility::Hidden);
  // Nothing is written here. Taking mutable access is enough to mark the scene as changed, and the
  // next update then sets the root's visibility again.
  app.world().resource_mut<SceneState>();
  app.update();
  EXPECT_EQ(*app.world().get<engine::Visibility>(root), engine::Visibility::Visible) << "the scene changed";
  unsetenv("SKARVENDEL_GPU_BACKEND");
}

}  // namespace
}  // namespace skarvendel_host::app::render_mode
