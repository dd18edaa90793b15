// The reduced-size 3D view on the Vulkan back-end (lavapipe in the test run, validation layers on): the
// main camera draws a 320 x 180 pattern into the reduced image, and the composite fills the 640 x 360
// output from it, equal to a CPU bilinear filter within one level and to the CPU sharpened
// reconstruction within two; a flat region passes through unchanged, and an interface node is drawn at
// native size, pixel-equal to the same node in a native frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/look/render_scale/render_scale.hpp"
#include "engine/render/screenshot.hpp"
#include "headless_app.hpp"
#include "app/frame/options/host_options.hpp"
#include "upscale_reference.hpp"

namespace skarvendel_host::app::render_scale {
namespace {

constexpr std::uint32_t kOutW = 640, kOutH = 360, kInW = 320, kInH = 180;
// The interface node: a plain box drawn by the default interface camera.
constexpr std::uint32_t kBoxX = 600, kBoxY = 10, kBoxW = 30, kBoxH = 20;

struct Frame {
  bool vulkan = false;
  std::optional<engine::Image> output, reduced;
  std::vector<std::string> errors;
  bool active = false;
};

// Smooth ramps, a hard-edged checker band and a flat block in the lower right.
std::vector<std::uint8_t> pattern() {
  std::vector<std::uint8_t> px(std::size_t(kInW) * kInH * 4);
  for (std::uint32_t y = 0; y < kInH; ++y)
    for (std::uint32_t x = 0; x < kInW; ++x) {
      auto* p = &px[(std::size_t(y) * kInW + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / (kInW - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (kInH - 1));
      p[2] = (y >= 60 && y < 90) ? (((x / 3) + (y / 3)) % 2 ? 230 : 20) : 128;
      if (x >= 240 && y >= 120) p[0] = 90, p[1] = 160, p[2] = 40;
      p[3] = 255;
    }
  return px;
}

Frame draw(bool reduced, UpscaleFilter filter, float sharpness) {
  Frame out;
  unsetenv("SKARVENDEL_GPU_BACKEND");
  engine::App app;
  auto plugins = host_test::headless_plugins(gpu::Backends::vulkan());
  plugins.set(engine::RenderPlugin{engine::GpuSettings{.backends = gpu::Backends::vulkan(), .validation = true}});
  app.add_plugins(std::move(plugins));
  auto errors = std::make_shared<std::vector<std::string>>();
  engine::set_render_error_handler(app, [errors](const engine::RenderError& e, ecs::World&) {
    errors->push_back(e.message);
    return engine::RenderErrorPolicy::Ignore;
  });
  const gpu::Renderer* renderer = engine::app_renderer(app);
  if (!renderer || renderer->backend() != gpu::Backend::Vulkan) return out;
  out.vulkan = true;

  HostOptions options;
  options.window_width = kOutW;
  options.window_height = kOutH;
  options.render_scale = reduced ? 0.5f : 1.0f;
  options.render_scale_auto = false;
  options.upscale_filter = filter;
  options.upscale_sharpness = sharpness;
  app.insert_resource(options);
  app.add_plugins(RenderScalePlugin{});

  auto& images = app.world().resource_mut<engine::Assets<engine::Image>>();
  auto output = images.add(engine::Image::new_render_target(kOutW, kOutH, engine::TextureFormat::Rgba8UnormSrgb));
  engine::Image source =
      engine::Image::new_fill(kInW, kInH, engine::Rgba8{0, 0, 0, 255}, engine::TextureFormat::Rgba8UnormSrgb);
  source.data = pattern();
  auto picture = images.add(std::move(source));
  app.insert_resource(camera::MainViewTarget{engine::RenderTarget::image(output)});
  engine::Camera cam;
  cam.target = engine::RenderTarget::image(output);
  cam.clear_color = engine::ClearColorConfig::custom(engine::Color::black());
  const ecs::Entity main = app.world().spawn(camera::MainCamera{}, engine::Camera2d{}, std::move(cam));
  // The "3D view": the pattern drawn by the main camera, one texel per pixel of the reduced image.
  app.world().spawn(engine::Node{.position_type = engine::PositionType::Absolute,
                                 .width = engine::Val::px(kInW),
                                 .height = engine::Val::px(kInH)},
                    engine::ImageNode{picture}, engine::UiTargetCamera{main});
  // The interface: drawn by whichever camera draws nodes without their own.
  app.world().spawn(engine::Node{.position_type = engine::PositionType::Absolute,
                                 .left = engine::Val::px(kBoxX),
                                 .top = engine::Val::px(kBoxY),
                                 .width = engine::Val::px(kBoxW),
                                 .height = engine::Val::px(kBoxH)},
                    engine::BackgroundColor{engine::Color::srgb(0.2f, 0.9f, 0.4f)});

  for (int i = 0; i < 3; ++i) app.update();
  const auto& state = app.world().resource<RenderScaleState>();
  out.active = state.active;
  auto captures = std::make_shared<std::vector<std::pair<bool, engine::Image>>>();
  app.world().add_observer([captures, output](ecs::On<engine::ScreenshotCaptured> c) {
    captures->emplace_back(c->image.size.width == kOutW, c->image);
  });
  app.world().spawn(engine::Screenshot::image(output));
  if (state.image) app.world().spawn(engine::Screenshot::image(*state.image));
  const std::size_t wanted = state.image ? 2 : 1;
  for (int i = 0; i < 10 && captures->size() < wanted; ++i) app.update();
  for (auto& [is_output, image] : *captures) (is_output ? out.output : out.reduced) = image;
  out.errors = *errors;
  return out;
}

using skarvendel_host::test::Rgb;
using Source = skarvendel_host::test::UpscaleSource;
float encode(float l) { return skarvendel_host::test::srgb_encode(l); }

Source linear_source(const engine::Image& reduced) {
  return Source::from_srgb(reduced.data->data(), kInW, kInH, 4, kOutW, kOutH);
}

bool in_box(std::uint32_t x, std::uint32_t y) {
  return x >= kBoxX && x < kBoxX + kBoxW && y >= kBoxY && y < kBoxY + kBoxH;
}

// The largest difference from the reference over the output outside the interface box.
template <class F>
float worst_difference(const engine::Image& output, F&& reference) {
  float worst = 0;
  const auto& px = *output.data;
  for (std::uint32_t y = 0; y < kOutH; ++y)
    for (std::uint32_t x = 0; x < kOutW; ++x) {
      if (in_box(x, y)) continue;
      const Rgb want = reference((x + 0.5f) / kOutW, (y + 0.5f) / kOutH);
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(encode(want[c]) - px[(std::size_t(y) * kOutW + x) * 4 + c]));
    }
  return worst;
}

void expect_clean(const Frame& f) {
  for (const auto& e : f.errors) ADD_FAILURE() << "render error: " << e;
}

TEST(RenderScaleGpu, TheCompositeFillsTheOutputFromTheReducedImageUnderANativeInterface) {
  const Frame native = draw(false, UpscaleFilter::Fsr, 0.8f);
  if (!native.vulkan) GTEST_SKIP() << "no Vulkan adapter";
  const Frame bilinear = draw(true, UpscaleFilter::Bilinear, 0.8f);
  const Frame sharp = draw(true, UpscaleFilter::Fsr, 0.8f);
  expect_clean(native);
  expect_clean(bilinear);
  expect_clean(sharp);
  EXPECT_FALSE(native.active);
  ASSERT_TRUE(bilinear.active && sharp.active);
  ASSERT_TRUE(native.output && bilinear.output && bilinear.reduced && sharp.output && sharp.reduced);
  ASSERT_EQ(bilinear.reduced->size.width, kInW);
  ASSERT_EQ(bilinear.reduced->size.height, kInH);

  // The reduced image holds the pattern as the main camera drew it.
  const auto want = pattern();
  EXPECT_EQ(*bilinear.reduced->data, want);
  EXPECT_EQ(*sharp.reduced->data, want);

  const Source source = linear_source(*bilinear.reduced);
  EXPECT_LE(worst_difference(*bilinear.output, [&](float u, float v) { return source.bilinear(u, v); }), 1.0f)
      << "bilinear upscale against the CPU filter";
  EXPECT_LE(worst_difference(*sharp.output, [&](float u, float v) { return source.sharpened(u, v, 0.8f); }), 2.0f)
      << "sharpened upscale against the CPU filter";

  // A flat region passes through unchanged (inside the flat block, away from its edge).
  const auto at = [](const engine::Image& im, std::uint32_t x, std::uint32_t y) {
    const auto* p = &(*im.data)[(std::size_t(y) * im.size.width + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  for (std::uint32_t y = 250; y < 350; y += 7)
    for (std::uint32_t x = 490; x < 630; x += 11) {
      EXPECT_EQ(at(*sharp.output, x, y), (std::array<int, 3>{90, 160, 40})) << x << "," << y;
      EXPECT_EQ(at(*bilinear.output, x, y), (std::array<int, 3>{90, 160, 40})) << x << "," << y;
    }

  // The interface box is drawn at native size, equal to the native frame's.
  for (std::uint32_t y = kBoxY - 1; y <= kBoxY + kBoxH; ++y)
    for (std::uint32_t x = kBoxX - 1; x <= kBoxX + kBoxW; ++x) {
      if (!in_box(x, y)) continue;
      EXPECT_EQ(at(*bilinear.output, x, y), at(*native.output, x, y)) << x << "," << y;
      EXPECT_EQ(at(*sharp.output, x, y), at(*native.output, x, y)) << x << "," << y;
    }
  EXPECT_NE(at(*native.output, kBoxX, kBoxY), at(*native.output, kBoxX - 1, kBoxY)) << "the box is drawn";
}

}  // namespace
}  // namespace skarvendel_host::app::render_scale
