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

#include "app/camera/camera.hpp"
#include "app/render_scale/render_scale.hpp"
#include "engine/render/screenshot.hpp"
#include "headless_app.hpp"
#include "host_options.hpp"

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

float decode(std::uint8_t v) {
  const float c = v / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
float encode(float l) {
  l = std::clamp(l, 0.0f, 1.0f);
  const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
  return c * 255.0f;
}

using Rgb = std::array<float, 3>;

// The reduced image in linear light, sampled the way the shader's sampler does (clamped to the edge).
struct Source {
  std::vector<Rgb> texels;
  Rgb texel(int x, int y) const {
    x = std::clamp(x, 0, int(kInW) - 1), y = std::clamp(y, 0, int(kInH) - 1);
    return texels[std::size_t(y) * kInW + x];
  }
  Rgb bilinear(float u, float v) const {
    const float px = u * kInW - 0.5f, py = v * kInH - 0.5f;
    const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
    const float fx = px - x0, fy = py - y0;
    Rgb out{};
    for (int c = 0; c < 3; ++c) {
      const float top = texel(x0, y0)[c] * (1 - fx) + texel(x0 + 1, y0)[c] * fx;
      const float bottom = texel(x0, y0 + 1)[c] * (1 - fx) + texel(x0 + 1, y0 + 1)[c] * fx;
      out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
  }
  // The clamped five-tap Catmull-Rom reconstruction followed by the sharpening against the four
  // neighbours one output pixel away.
  Rgb sharpened(float u, float v, float sharpness) const {
    const float S[2] = {float(kInW), float(kInH)};
    const float uv[2] = {u, v};
    float c[2], w0[2], w12[2], w3[2], t0[2], t12[2], t3[2];
    for (int a = 0; a < 2; ++a) {
      const float p = uv[a] * S[a];
      c[a] = std::floor(p - 0.5f) + 0.5f;
      const float f = p - c[a], f2 = f * f, f3 = f2 * f;
      w0[a] = -0.5f * f3 + f2 - 0.5f * f;
      const float w1 = 1.5f * f3 - 2.5f * f2 + 1.0f, w2 = -1.5f * f3 + 2.0f * f2 + 0.5f * f;
      w3[a] = 0.5f * f3 - 0.5f * f2;
      w12[a] = w1 + w2;
      t0[a] = (c[a] - 1) / S[a], t12[a] = (c[a] + w2 / w12[a]) / S[a], t3[a] = (c[a] + 2) / S[a];
    }
    const float wa = w12[0] * w0[1], wb = w0[0] * w12[1], wm = w12[0] * w12[1], wr = w3[0] * w12[1],
                wd = w12[0] * w3[1];
    const Rgb A = bilinear(t12[0], t0[1]), B = bilinear(t0[0], t12[1]), M = bilinear(t12[0], t12[1]),
              R = bilinear(t3[0], t12[1]), D = bilinear(t12[0], t3[1]);
    const int bx = int(std::floor(c[0] - 0.5f)), by = int(std::floor(c[1] - 0.5f));
    Rgb e{};
    for (int k = 0; k < 3; ++k) {
      float lo = 1e9f, hi = -1e9f;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
          lo = std::min(lo, texel(bx + x, by + y)[k]), hi = std::max(hi, texel(bx + x, by + y)[k]);
      const float sum = A[k] * wa + B[k] * wb + M[k] * wm + R[k] * wr + D[k] * wd;
      e[k] = std::clamp(sum / (wa + wb + wm + wr + wd), lo, hi);
    }
    const float tx = 1.0f / kOutW, ty = 1.0f / kOutH;
    const Rgb up = bilinear(u, v - ty), left = bilinear(u - tx, v), right = bilinear(u + tx, v),
              down = bilinear(u, v + ty);
    float lobe = -1e9f;
    for (int k = 0; k < 3; ++k) {
      const float mn = std::min({up[k], left[k], right[k], down[k]});
      const float mx = std::max({up[k], left[k], right[k], down[k]});
      const float hit_min = std::min(mn, e[k]) / (4 * mx + 0.00001f);
      const float hit_max = (1 - std::max(mx, e[k])) / (4 * std::min(mn, e[k]) - 4 - 0.00001f);
      lobe = std::max(lobe, std::max(-hit_min, hit_max));
    }
    lobe = std::clamp(lobe, -0.1875f, 0.0f) * sharpness;
    Rgb out{};
    for (int k = 0; k < 3; ++k)
      out[k] = std::clamp((lobe * (up[k] + left[k] + right[k] + down[k]) + e[k]) / (4 * lobe + 1), 0.0f, 1.0f);
    return out;
  }
};

Source linear_source(const engine::Image& reduced) {
  Source s;
  const auto& px = *reduced.data;
  s.texels.resize(std::size_t(kInW) * kInH);
  for (std::size_t i = 0; i < s.texels.size(); ++i)
    s.texels[i] = {decode(px[i * 4]), decode(px[i * 4 + 1]), decode(px[i * 4 + 2])};
  return s;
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
