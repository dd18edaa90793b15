// Impostor cards drawn on the Vulkan back-end (lavapipe in the test run, validation layers on): a
// monster of a converted model with a fixture pack shows the sheet cell of its facing and frame where
// its billboard stands; with SKARVENDEL_V2A_IMPOSTORS=off the same frame shows the billboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>

#include "app/world/art/entity_art.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/entities/entities.hpp"
#include "app/frame/scene_state.hpp"
#include "app/interface/survivors_ui/survivors_ui.hpp"
#include "app/crowd/v2a_impostor/impostor_runtime.hpp"
#include "engine/asset/asset.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/time/time.hpp"
#include "headless_app.hpp"
#include "impostor_fixture.hpp"
#include "script_test_support.hpp"

namespace skarvendel_host::app::v2a_impostor::runtime {
namespace {

using namespace impostor_fixture;
constexpr std::uint32_t kShot = 64;

struct Shot {
  std::optional<engine::Image> image;
  bool vulkan = false;
  bool card_shown = false;
  std::vector<std::string> errors;
  std::vector<std::string> reasons;  // of the billboards without a card, with diagnostics on
  // With a turn: the frames after it in which the billboard was back, and whether the card came to show
  // the new cell.
  int fallback_frames = 0;
  bool turned_cell_shown = false;
};

// The monster (attack at frame 2 of 4, direction 3) seen face-on by an orthographic camera 4 units
// across, aimed at the middle of where its card stands. With `turn_to`, once the card is shown the
// monster turns to that direction, and frames follow until the card shows the new facing's cell.
Shot draw(bool impostors, std::optional<std::uint8_t> turn_to = std::nullopt) {
  Shot out;
  unsetenv("SKARVENDEL_GPU_BACKEND");
  setenv("SKARVENDEL_IMPOSTOR_DIAGNOSTICS", "1", 1);
  impostors ? unsetenv("SKARVENDEL_V2A_IMPOSTORS") : setenv("SKARVENDEL_V2A_IMPOSTORS", "off", 1);
  const fs::path folder = fs::temp_directory_path() / ("skarvendel-cards-gpu-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  write_sheet(folder / "impostors/x/walk__once.png");
  auto shared_on = std::make_shared<bool>(false);
  {
    engine::App app;
    auto plugins = host_test::headless_plugins(gpu::Backends::vulkan());
    plugins.set(engine::RenderPlugin{engine::GpuSettings{.backends = gpu::Backends::vulkan(), .validation = true}});
    app.add_plugins(std::move(plugins));
    engine::ManualTimePlugin clock;
    clock.step = std::chrono::milliseconds(16);
    app.add_plugins(std::move(clock));
    auto errors = std::make_shared<std::vector<std::string>>();
    engine::set_render_error_handler(app, [errors](const engine::RenderError& e, ecs::World&) {
      errors->push_back(e.message);
      return engine::RenderErrorPolicy::Ignore;
    });
    const gpu::Renderer* renderer = engine::app_renderer(app);
    if (!renderer || renderer->backend() != gpu::Backend::Vulkan) {
      fs::remove_all(folder);
      return out;
    }
    out.vulkan = true;
    engine::register_asset_source(app, "v2a", folder.string());
    app.init_resource<SceneState>();
    app.init_resource<camera::CameraRig>();
    app.insert_resource([] {
      survivors_ui::SurvivorsUiState running;
      running.in_run = 1;
      return running;
    }());
    v2a_models::ModelSources sources;
    sources.add(std::make_shared<StubSource>(shared_on));
    app.insert_resource(std::move(sources));
    add_impostor_runtime(app, std::nullopt);
    app.add_plugins(art::ArtPlugin{}, entities::EntityPlugin{});
    app.world().spawn(WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
    auto& scene = app.world().resource_mut<SceneState>();
    scene.in_game = 1;
    scene.level_revision = 1;
    HostEntity monster = script_test::entity((1u << 24) | 1, 1, 5.5f, 5.5f);
    monster.animation = 2;  // attack: follows the game's progress, a once clip
    monster.frame = 2;
    monster.frameCount = 4;
    monster.direction = 3;
    scene.entities = {monster};
    const float yaw = 45.0f * std::numbers::pi_v<float> / 180.0f;
    auto& rig = app.world().resource_mut<camera::CameraRig>();
    rig.yaw = yaw;
    rig.pitch = 30.0f * std::numbers::pi_v<float> / 180.0f;
    app.update();  // the monster gets its billboard
    *shared_on = true;
    if (auto* rt = app.world().get_resource_mut<Runtime>()) rt->catalogue = catalogue(false);

    auto target = app.world().resource_mut<engine::Assets<engine::Image>>().add(
        engine::Image::new_render_target(kShot, kShot, engine::TextureFormat::Rgba8UnormSrgb));
    const ecs::Entity host = *app.world().resource<entities::EntityIndex>().find((1u << 24) | 1);
    app.update();
    const engine::Vec3 at = app.world().get<engine::GlobalTransform>(host)->translation() +
                            engine::Vec3{0, (45.0f / 64.0f - 0.5f) * 3.0f / std::cos(std::numbers::pi_v<float> / 6), 0};
    engine::Camera cam;
    cam.target = engine::RenderTarget::image(target);
    cam.clear_color = engine::ClearColorConfig::custom(engine::Color::black());
    cam.order = 5;
    engine::Transform view =
        engine::Transform::from_translation(at + engine::Vec3{std::sin(yaw), 0, std::cos(yaw)} * 10.0f);
    view.rotation = engine::Quat::from_rotation_y(yaw);
    app.world().spawn(engine::Camera3d{}, std::move(cam), engine::Projection::orthographic(4.0f / kShot),
                      std::move(view));

    // Frames until the card has been shown for 5 frames in a row (bounded).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int shown_frames = 0;
    for (int i = 0; i < 600 && std::chrono::steady_clock::now() < end; ++i) {
      app.update();
      const auto* rt = app.world().get_resource<Runtime>();
      shown_frames = rt && !rt->shown_last_frame.empty() ? shown_frames + 1 : 0;
      if (shown_frames == 5) {
        out.card_shown = true;
        break;
      }
      if (!impostors && i >= 30) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (turn_to && out.card_shown) {
      app.world().resource_mut<SceneState>().entities[0].direction = *turn_to;
      const auto turn_end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (int i = 0; i < 600 && std::chrono::steady_clock::now() < turn_end && !out.turned_cell_shown; ++i) {
        app.update();
        const auto& rt = app.world().resource<Runtime>();
        if (rt.shown_last_frame.empty()) {
          ++out.fallback_frames;
          continue;
        }
        const auto& cells = rt.resident.begin()->second.cells;
        const auto wanted = cells.find({2, *turn_to});
        for (ecs::Entity kid : *app.world().get<ecs::Children>(host))
          if (app.world().get<AtlasCard>(kid) && wanted != cells.end())
            out.turned_cell_shown =
                app.world().get<engine::MeshMaterial3d<engine::StandardMaterial>>(kid)->handle.id() ==
                wanted->second.material.id();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (const auto* rt = app.world().get_resource<Runtime>())
      for (const auto& [b, why] : rt->reasons) out.reasons.push_back(why);
    auto captures = std::make_shared<std::vector<engine::Image>>();
    app.world().add_observer([captures](ecs::On<engine::ScreenshotCaptured> c) { captures->push_back(c->image); });
    app.world().spawn(engine::Screenshot::image(target));
    for (int i = 0; i < 5 && captures->empty(); ++i) app.update();
    if (!captures->empty()) out.image = captures->back();
    out.errors = *errors;
  }
  fs::remove_all(folder);
  unsetenv("SKARVENDEL_V2A_IMPOSTORS");
  return out;
}

// The cell whose colour is nearest to the pixel, and how far it is.
std::pair<std::pair<std::uint32_t, std::uint32_t>, int> nearest_cell(const engine::Image& image, std::uint32_t x,
                                                                     std::uint32_t y) {
  const auto* p = &(*image.data)[(std::size_t{y} * image.width() + x) * 4];
  std::pair<std::uint32_t, std::uint32_t> best{0, 0};
  int distance = 1 << 30;
  for (std::uint32_t f = 0; f < kFrames; ++f)
    for (std::uint32_t r = 0; r < 8; ++r) {
      const auto c = cell_colour(f, r);
      const int d = std::abs(p[0] - c[0]) + std::abs(p[1] - c[1]) + std::abs(p[2] - c[2]);
      if (d < distance) {
        distance = d;
        best = {f, r};
      }
    }
  return {best, distance};
}

TEST(ImpostorCardsGpu, TheCardShowsTheCellOfItsFacingAndFrameAndOffShowsTheBillboard) {
  const Shot card = draw(true);
  if (!card.vulkan) GTEST_SKIP() << "no Vulkan adapter";
  for (const auto& e : card.errors) ADD_FAILURE() << "render error: " << e;
  ASSERT_TRUE(card.card_shown) << (card.reasons.empty() ? std::string("no reason") : card.reasons.front());
  ASSERT_TRUE(card.image);
  // Progress 2 / 4 of a 4-frame once clip: frame round(3 x 0.5) = 2; camera yaw equal to the pack's:
  // facing = direction 3.
  const auto [cell, distance] = nearest_cell(*card.image, kShot / 2, kShot / 2);
  EXPECT_EQ(cell, (std::pair<std::uint32_t, std::uint32_t>{2, 3}));
  EXPECT_LT(distance, 30);

  const Shot billboard = draw(false);
  for (const auto& e : billboard.errors) ADD_FAILURE() << "render error: " << e;
  EXPECT_FALSE(billboard.card_shown);
  ASSERT_TRUE(billboard.image);
  EXPECT_GT(nearest_cell(*billboard.image, kShot / 2, kShot / 2).second, 30) << "no card cell without impostors";
}

// A shown card whose cell changes (the monster turns) goes on showing, its previous cell standing in
// until the new one is prepared: the billboard does not come back in between.
TEST(ImpostorCardsGpu, ATurningMonsterKeepsItsCardWhileTheNewCellIsPrepared) {
  const Shot card = draw(true, 4);
  if (!card.vulkan) GTEST_SKIP() << "no Vulkan adapter";
  for (const auto& e : card.errors) ADD_FAILURE() << "render error: " << e;
  ASSERT_TRUE(card.card_shown) << (card.reasons.empty() ? std::string("no reason") : card.reasons.front());
  EXPECT_TRUE(card.turned_cell_shown);
  EXPECT_EQ(card.fallback_frames, 0);
  ASSERT_TRUE(card.image);
  const auto [cell, distance] = nearest_cell(*card.image, kShot / 2, kShot / 2);
  EXPECT_EQ(cell, (std::pair<std::uint32_t, std::uint32_t>{2, 4}));
  EXPECT_LT(distance, 30);
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_impostor::runtime
