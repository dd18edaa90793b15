// The render layer on the Vulkan back-end (lavapipe in the test run), offscreen: an image target with a
// clear and an image node, read back through screenshots, saved as PNG and decoded independently.

#include <filesystem>
#include <optional>

#include "png_reader.hpp"
#include "render_fixture.hpp"

namespace {

using namespace engine;

std::array<std::uint8_t, 4> px(const std::vector<std::uint8_t>& t, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const auto* p = &t[(std::size_t{y} * w + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

class OffscreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = std::make_unique<RenderTestApp>(gpu::Backends::vulkan());
    if (!t_->renderer() || t_->renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
    ASSERT_TRUE(t_->renderer()->validation_enabled()) << "the validation layers are not installed";
    t_->world().add_observer([list = captures_](ecs::On<ScreenshotCaptured> c) { list->push_back(c->image); });
  }
  void TearDown() override {
    if (t_) t_->expect_no_errors();
  }
  // Spawns a screenshot of the target, runs a frame and returns what it captured.
  std::optional<Image> capture(const Handle<Image>& target, std::optional<std::filesystem::path> save = {}) {
    auto e = t_->world().spawn(Screenshot::image(target));
    if (save) t_->world().add_entity_observer(e, save_to_disk(*save));
    const auto before = captures_->size();
    t_->app.update();
    EXPECT_FALSE(t_->world().is_alive(e)) << "the screenshot entity is despawned once captured";
    if (captures_->size() != before + 1) return std::nullopt;
    return captures_->back();
  }
  std::unique_ptr<RenderTestApp> t_;
  std::shared_ptr<std::vector<Image>> captures_ = std::make_shared<std::vector<Image>>();
};

// Texel (x, y) of the 32 x 32 source: (4x, 4y, 200, 255).
Image pattern_image() {
  Image img = Image::new_fill(32, 32, Rgba8{0, 0, 0, 255}, TextureFormat::Rgba8UnormSrgb);
  auto& d = *img.data;
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) {
      auto* p = &d[(y * 32 + x) * 4];
      p[0] = std::uint8_t(4 * x);
      p[1] = std::uint8_t(4 * y);
      p[2] = 200;
      p[3] = 255;
    }
  return img;
}

TEST_F(OffscreenTest, ClearAndImageNodeReadBackExactlyAndDirtyRectangleChangesOnlyItself) {
  auto target = t_->images().add(Image::new_render_target(64, 64, TextureFormat::Rgba8UnormSrgb));
  auto source = t_->images().add(pattern_image());
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::srgb_u8(51, 102, 153));
  t_->world().spawn(Camera2d{}, std::move(cam));
  t_->world().spawn(Node{.left = Val::px(16), .top = Val::px(8), .width = Val::px(32), .height = Val::px(32)},
                    ImageNode{source});
  t_->app.update();

  const auto path = std::filesystem::path(::testing::TempDir()) / "skarvendel_offscreen.png";
  std::filesystem::remove(path);
  auto first = capture(target, path);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size.width, 64u);
  ASSERT_EQ(first->size.height, 64u);
  ASSERT_EQ(first->format, TextureFormat::Rgba8UnormSrgb);
  const auto& t = *first->data;
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      const bool in = x >= 16 && x < 48 && y >= 8 && y < 40;
      const auto want =
          in ? std::array<std::uint8_t, 4>{std::uint8_t(4 * (x - 16)), std::uint8_t(4 * (y - 8)), 200, 255}
             : std::array<std::uint8_t, 4>{51, 102, 153, 255};
      ASSERT_EQ(px(t, 64, x, y), want) << x << "," << y;
    }

  // The PNG on disk decodes (with a reader independent of the engine's) to the same texels.
  auto png = read_test_png(path.string());
  ASSERT_TRUE(png) << "not a readable PNG: " << path;
  EXPECT_EQ(png->width, 64u);
  EXPECT_EQ(png->height, 64u);
  EXPECT_EQ(png->rgba, t);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

  // A rectangle written into the source goes up alone and changes only its part of the frame.
  std::vector<std::uint8_t> red;
  for (int i = 0; i < 8 * 6; ++i) red.insert(red.end(), {255, 0, 0, 255});
  ASSERT_TRUE(t_->images().get_mut(source)->write_region(URect{{4, 4}, {12, 10}}, red));
  auto second = capture(target);
  ASSERT_TRUE(second);
  const auto& u = *second->data;
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      const bool in = x >= 20 && x < 28 && y >= 12 && y < 18;
      ASSERT_EQ(px(u, 64, x, y), (in ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : px(t, 64, x, y))) << x << "," << y;
    }
  EXPECT_TRUE(t_->images().get(source)->dirty_regions.empty()) << "the render layer took the regions";
}

// Several cameras on one image draw in order; a later camera without a clear keeps what is there.
TEST_F(OffscreenTest, CamerasDrawInOrderOntoOneTarget) {
  auto target = t_->images().add(Image::new_render_target(64, 64, TextureFormat::Rgba8Unorm));
  Camera back;
  back.order = 0;
  back.target = RenderTarget::image(target);
  back.clear_color = ClearColorConfig::custom(Color::linear_rgba(0, 0, 1, 1));
  Camera front;
  front.order = 1;
  front.target = RenderTarget::image(target);
  front.clear_color = ClearColorConfig::none();
  auto front_cam = t_->world().spawn(Camera2d{}, std::move(front));
  t_->world().spawn(Camera2d{}, std::move(back));
  auto node = t_->world().spawn(
      Node{.left = Val::px(0), .top = Val::px(0), .width = Val::percent(50), .height = Val::percent(100)},
      BackgroundColor{Color::linear_rgba(1, 0, 0, 1)}, UiTargetCamera{front_cam});
  (void)node;
  t_->app.update();
  auto shot = capture(target);
  ASSERT_TRUE(shot);
  EXPECT_EQ(px(*shot->data, 64, 10, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(*shot->data, 64, 40, 10), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

}  // namespace
