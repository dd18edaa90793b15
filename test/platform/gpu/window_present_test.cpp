// A window opens, presents a few frames and closes. Needs a display (run under xvfb-run by CTest);
// skipped without one unless SKARVENDEL_REQUIRE_DISPLAY is set.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu_fixture.hpp"

namespace {

// Presence alone decides: a variable set to an empty string or to 0 still turns the skip into a
// failure.
bool display_required() { return std::getenv("SKARVENDEL_REQUIRE_DISPLAY") != nullptr; }

TEST(GpuWindow, OpensPresentsAndCloses) {
  // Either an X11 or a Wayland variable is enough. The check comes before SDL_Init, whose
  // assertion would turn a machine without a display into a failure.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    if (display_required()) FAIL() << "no display under xvfb-run";
    GTEST_SKIP() << "no display";
  }
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("gpu test", 0, 0, 160, 90, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  // The log is shared with the message callback so that it outlives the renderer and can be read
  // after teardown.
  auto log = std::make_shared<ValidationLog>();
  {
    // This inner scope destroys the renderer before the window that its surface was made from.
    gpu::RendererDesc d;
    d.validation = true;
    d.on_message = [log](gpu::MessageSeverity, std::string_view m) { log->add(m); };
    auto r = gpu::Renderer::create(d);
    ASSERT_TRUE(r) << r.error().message;
    auto& renderer = **r;
    auto surface = renderer.create_surface(window, 160, 90);
    ASSERT_TRUE(surface) << surface.error().message;
    for (int frame = 0; frame < 3; ++frame) {
      SDL_PumpEvents();
      gpu::RenderPass pass;
      pass.target.surface = *surface;
      pass.clear = std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f};
      pass.quads.push_back({10, 10, 50, 40, 0, 0, 1, 1, {1, 0, 0, 1}, 0, {}});
      const gpu::PassTarget capture{0, *surface};
      // The capture span has length 0 for frames 0 and 1 and length 1 for frame 2, so just the
      // last frame is read back.
      auto res = renderer.render_frame({&pass, 1}, {&capture, frame == 2 ? 1u : 0u});
      ASSERT_TRUE(res) << res.error().message;
      if (frame == 2) {
        ASSERT_EQ(res->captures.size(), 1u);
        ASSERT_TRUE(res->captures[0]);
        const auto& img = *res->captures[0];
        ASSERT_EQ(img.width, 160u);
        ASSERT_EQ(img.height, 90u);
        // The surface may use either channel order, so px swaps blue and red where needed and
        // returns RGB.
        const bool bgra = img.format == gpu::Format::Bgra8Srgb || img.format == gpu::Format::Bgra8Unorm;
        auto px = [&](std::uint32_t x, std::uint32_t y) {
          // Rows are read as tightly packed four-byte texels: (100, 60) starts at byte (60 * 160 +
          // 100) * 4 = 38800.
          const auto* p = &img.texels[(std::size_t{y} * img.width + x) * 4];
          return bgra ? std::array<int, 3>{p[2], p[1], p[0]} : std::array<int, 3>{p[0], p[1], p[2]};
        };
        // This point lies outside the quad and shows the clear colour, the next lies inside it.
        // Channels of 0 and 255 are the same in sRGB and linear formats, so exact comparison
        // works.
        EXPECT_EQ(px(100, 60), (std::array<int, 3>{0, 0, 255}));
        EXPECT_EQ(px(20, 20), (std::array<int, 3>{255, 0, 0}));
      }
    }
    EXPECT_EQ(renderer.presented(*surface), 3u);
    renderer.destroy_surface(*surface);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  // Reading the log this late also catches messages raised while the renderer was being destroyed.
  for (auto& m : log->messages) ADD_FAILURE() << "validation: " << m;
}

}  // namespace
