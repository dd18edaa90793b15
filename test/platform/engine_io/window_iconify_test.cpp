// The window plugin's window on a real X server without a window manager (run under xvfb-run); skipped
// without a display unless SKARVENDEL_REQUIRE_DISPLAY is set. Minimising sends the iconify request that a
// window manager would carry out: the window is then occluded, and restoring it ends the occlusion.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "ecs/query.hpp"
#include "ecs/system.hpp"
#include "engine/window/window.hpp"

namespace {

using namespace engine;

class WindowIconify : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) {
      if (std::getenv("SKARVENDEL_REQUIRE_DISPLAY")) FAIL() << "no display under xvfb-run";
      GTEST_SKIP() << "no display";
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    WindowPlugin wp;
    wp.primary_window = Window{};
    wp.primary_window->title = "iconify test";
    wp.primary_window->resolution = WindowResolution::logical(160, 120);
    app.add_plugins(std::move(wp));
    app.add_systems(Update, [this](ecs::MessageReader<WindowOccluded> r) {
      for (auto* m : r.read_ptrs()) occlusion.push_back(m->occluded);
    });
    app.update();  // creates the OS window
  }

  SDL_Window* sdl_window() {
    SDL_Window* out = nullptr;
    ecs::QueryState<const RawWindowHandle&, ecs::With<PrimaryWindow>> state(app.world());
    ecs::Query<const RawWindowHandle&, ecs::With<PrimaryWindow>> q(app.world(), state, 0, app.world().change_tick());
    for (const RawWindowHandle& handle : q) out = static_cast<SDL_Window*>(handle.sdl_window);
    return out;
  }

  // Runs frames until the window's events have brought `count` occlusion messages; the bound only stops a
  // server that never answers.
  void run_until_messages(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (occlusion.size() < count && std::chrono::steady_clock::now() < deadline) {
      app.update();
      SDL_Delay(5);
    }
  }

  App app;
  std::vector<bool> occlusion;
};

TEST_F(WindowIconify, MinimisingOccludesTheWindowAndRestoringEndsIt) {
  SDL_Window* window = sdl_window();
  ASSERT_NE(window, nullptr);
  // SDL shows a new window before it returns it: it is mapped and not occluded.
  app.update();
  ASSERT_TRUE(occlusion.empty());

  SDL_MinimizeWindow(window);
  run_until_messages(1);
  ASSERT_EQ(occlusion, std::vector<bool>{true}) << "the iconify request was not answered";
  EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED);

  SDL_RestoreWindow(window);
  run_until_messages(2);
  EXPECT_EQ(occlusion, (std::vector<bool>{true, false}));
  app.update();
  EXPECT_EQ(occlusion.size(), 2u) << "one message each way";
}

}  // namespace
