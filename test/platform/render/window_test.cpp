// A camera on the primary window presents through a swapchain. Needs a display (CTest runs it under
// xvfb-run); skipped without one unless SKARVENDEL_REQUIRE_DISPLAY is set. The first test hands a window
// it opened itself to a headless window entity; the second lets the window plugin open it and draws a
// multisampled mesh over more frames than the swapchain has images.

#include <SDL2/SDL.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "engine/render/world_query.hpp"
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"

namespace {

using namespace engine;

// Without a desktop session the Wayland library that SDL tries prints "XDG_RUNTIME_DIR is invalid or not
// set": the window layer takes it into the log as one line, so the program's own output stays clean.
TEST(WindowStart, TheWaylandLibrarysOwnMessageStaysOutOfTheOutput) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::dup2(out[1], 2);
    ::close(out[0]);
    try {
      App app;
      WindowPlugin w;
      w.primary_window = Window{};
      app.add_plugins(InputPlugin{}, std::move(w));
    } catch (const std::exception&) {
      // no display at all: the start fails, which is not what this test is about
    }
    std::fflush(stderr);
    ::_exit(0);
  }
  ::close(out[1]);
  std::string err;
  char buffer[1024];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(err.find("XDG_RUNTIME_DIR"), std::string::npos) << err;
}

TEST(RenderWindow, PrimaryWindowCameraPresentsAndIsCaptured) {
  if (!std::getenv("DISPLAY")) {
    if (std::getenv("SKARVENDEL_REQUIRE_DISPLAY")) FAIL() << "no display under xvfb-run";
    GTEST_SKIP() << "no display";
  }
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* sdl = SDL_CreateWindow("render test", 0, 0, 160, 90, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
  ASSERT_NE(sdl, nullptr) << SDL_GetError();
  {
    RenderTestApp t(gpu::Backends::vulkan(), true);
    ASSERT_EQ(t.renderer()->backend(), gpu::Backend::Vulkan);
    t.app.update();  // the window plugin spawns the primary window
    std::optional<ecs::Entity> window;
    render::detail::for_each<ecs::Entity, ecs::With<PrimaryWindow>>(t.world(), [&](ecs::Entity e) { window = e; });
    ASSERT_TRUE(window);
    t.world().insert(*window, RawWindowHandle{sdl});
    Camera cam;
    cam.clear_color = ClearColorConfig::custom(Color::srgb_u8(0, 128, 255));
    t.world().spawn(Camera3d{}, std::move(cam));
    for (int i = 0; i < 3; ++i) t.app.update();
    std::optional<Image> shot;
    auto e = t.world().spawn(Screenshot::primary_window());
    t.world().add_entity_observer(e, [&shot](ecs::On<ScreenshotCaptured> c) { shot = c->image; });
    t.app.update();
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->size.width, 160u);
    ASSERT_EQ(shot->size.height, 90u);
    const auto* p = &(*shot->data)[(45 * 160 + 80) * 4];
    const bool bgra = shot->format == TextureFormat::Bgra8UnormSrgb || shot->format == TextureFormat::Bgra8Unorm;
    EXPECT_EQ((std::array<int, 3>{bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2]}), (std::array<int, 3>{0, 128, 255}));
    t.expect_no_errors();
  }
  SDL_DestroyWindow(sdl);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(RenderWindow, WindowPluginWindowPresentsAndIsCaptured) {
  if (!std::getenv("DISPLAY")) {
    if (std::getenv("SKARVENDEL_REQUIRE_DISPLAY")) FAIL() << "no display under xvfb-run";
    GTEST_SKIP() << "no display";
  }
  RenderTestApp t(gpu::Backends::vulkan(), true, false, true);
  ASSERT_EQ(t.renderer()->backend(), gpu::Backend::Vulkan);
  Camera cam;
  cam.clear_color = ClearColorConfig::custom(Color::srgb_u8(255, 64, 0));
  t.world().spawn(Camera3d{}, std::move(cam), Transform::from_xyz(0, 0, 3), Msaa::Sample4);
  StandardMaterial green;
  green.unlit = true;
  green.base_color = Color::srgb_u8(0, 255, 0);
  t.world().spawn(Mesh3d{t.meshes().add(sphere_mesh(0.5f, 16, 8))},
                  MeshMaterial3d<StandardMaterial>{t.materials().add(green)});
  for (int i = 0; i < 8; ++i) t.app.update();
  std::optional<ecs::Entity> window;
  render::detail::for_each<ecs::Entity, ecs::With<PrimaryWindow>, ecs::With<RawWindowHandle>>(
      t.world(), [&](ecs::Entity e) { window = e; });
  ASSERT_TRUE(window) << "the window plugin attached no OS window handle";
  std::optional<Image> shot;
  auto e = t.world().spawn(Screenshot::primary_window());
  t.world().add_entity_observer(e, [&shot](ecs::On<ScreenshotCaptured> c) { shot = c->image; });
  t.app.update();
  ASSERT_TRUE(shot);
  ASSERT_GT(shot->size.width, 0u);
  const auto* p = &(*shot->data)[((shot->size.height / 2) * shot->size.width + shot->size.width / 2) * 4];
  const bool bgra = shot->format == TextureFormat::Bgra8UnormSrgb || shot->format == TextureFormat::Bgra8Unorm;
  EXPECT_EQ((std::array<int, 3>{bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2]}), (std::array<int, 3>{0, 255, 0}));
  const auto* corner = &(*shot->data)[0];
  EXPECT_EQ((std::array<int, 3>{bgra ? corner[2] : corner[0], corner[1], bgra ? corner[0] : corner[2]}),
            (std::array<int, 3>{255, 64, 0}));
  t.expect_no_errors();
}

}  // namespace
