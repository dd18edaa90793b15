// Text drawn on the Vulkan back-end (lavapipe in the test run) with the validation layers on: 12 and
// 48 pixel text over a background, compared with a reviewed golden image.
// SKARVENDEL_UPDATE_GOLDEN=1 writes the golden from this run (look at it before committing it).

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/text/text.hpp"
#include "platform/render/png_reader.hpp"
#include "platform/render/render_fixture.hpp"

namespace {

using namespace engine;

TEST(TextRender, TwelveAndFortyEightPixelTextMatchesTheGolden) {
  RenderTestApp t(gpu::Backends::vulkan());
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  ASSERT_TRUE(t.renderer()->validation_enabled()) << "the validation layers are not installed";
  t.app.add_plugins(TextPlugin{});
  std::vector<Image> captured;
  t.world().add_observer([&captured](ecs::On<ScreenshotCaptured> c) { captured.push_back(c->image); });

  auto target = t.images().add(Image::new_render_target(192, 80, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::srgb_u8(20, 24, 32));
  t.world().spawn(Camera2d{}, std::move(cam));
  auto panel = t.world().spawn(Node{.position_type = PositionType::Absolute,
                                    .left = Val::px(4),
                                    .top = Val::px(4),
                                    .width = Val::px(184),
                                    .height = Val::px(72),
                                    .flex_direction = FlexDirection::Column,
                                    .padding = UiRect::all(Val::px(4)),
                                    .border = UiRect::all(Val::px(1))},
                               BackgroundColor{Color::srgb_u8(40, 44, 60)}, BorderColor{Color::srgb_u8(200, 170, 90)});
  t.world().spawn(Text("Twelve pixel text, wrapped in its node"), TextFont{.font_size = 12},
                  TextColor{Color::srgb_u8(230, 220, 200)}, ecs::ChildOf{panel});
  // A line of 48 pixel text is taller than this node: its lower part is cut at the node's bottom.
  t.world().spawn(Node{.height = Val::px(30)}, Text("Ag 48"), TextFont{.font_size = 48, .weight = FontWeight::BOLD},
                  TextColor{Color::srgb_u8(250, 200, 80)}, TextLayout{JustifyText::Right}, ecs::ChildOf{panel});
  t.app.update();
  t.world().spawn(Screenshot::image(target));
  t.app.update();
  ASSERT_EQ(captured.size(), 1u);
  const Image& shot = captured[0];
  ASSERT_EQ(shot.size.width, 192u);
  ASSERT_EQ(shot.size.height, 80u);
  t.expect_no_errors();

  const auto out = std::filesystem::path(::testing::TempDir()) / "skarvendel_text_12_48.png";
  {
    auto png = encode_png(shot);
    ASSERT_TRUE(png);
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  const std::filesystem::path golden = std::filesystem::path(SK_TEXT_GOLDEN_DIR) / "text_12_48.png";
  if (const char* update = std::getenv("SKARVENDEL_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
    GTEST_SKIP() << "golden written to " << golden << "; review it";
  }
  auto want = read_test_png(golden.string());
  ASSERT_TRUE(want) << "no golden at " << golden << " (this run's image: " << out << ")";
  ASSERT_EQ(want->width, 192u);
  ASSERT_EQ(want->height, 80u);
  // Drivers may round blending a little differently: a pixel may be off by a few levels, and a few
  // pixels by more.
  const auto& got = *shot.data;
  std::size_t off = 0;
  double total = 0;
  for (std::size_t i = 0; i < got.size(); i += 4) {
    int worst = 0;
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(got[i + c]) - int(want->rgba[i + c])));
    total += worst;
    if (worst > 24) ++off;
  }
  EXPECT_LE(off, got.size() / 4 / 200) << "pixels far from the golden; this run's image: " << out;
  EXPECT_LT(total / double(got.size() / 4), 1.0) << "mean difference from the golden; this run's image: " << out;

  // Under the 48 pixel text's node (which ends near y = 67) the panel shows only its background.
  for (std::uint32_t y = 68; y < 75; ++y)
    for (std::uint32_t x = 6; x < 186; ++x) {
      const auto* p = &got[(std::size_t{y} * 192 + x) * 4];
      ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{40, 44, 60})) << x << "," << y;
    }
}

}  // namespace
