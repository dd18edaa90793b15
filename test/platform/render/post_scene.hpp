#pragma once
// The fixed HDR picture that the post-processing tests draw with a fullscreen material placed first in
// the chain, the materials and shaders that draw it, its CPU view, and the scene that renders it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core_pipeline/post.hpp"
#include "gpu/shader.hpp"
#include "render_fixture.hpp"

namespace post_scene {

using namespace engine;

constexpr std::uint32_t kSize = 64;

// ---- the fixed HDR picture

// Modes: 0 eight columns of (v, 0.6 v, 0.3 v) with v from `values`; 1 one texel (mode.yz) of mode.w,
// black elsewhere; 2 white below a line of slope 0.4, black above; 3 a grid of 8 x 8 colour patches; 4
// those patches with a NaN texel at mode.yz and an infinite one 9 texels right of it.
struct Source {
  std::array<float, 4> mode{};
  std::array<float, 8> values{};
  static std::string_view fragment_shader() { return "embedded://test/post/source.frag"; }
  static std::string_view after() { return post_labels::kTaa; }
  static FullscreenInputs inputs() { return {}; }
  std::vector<std::uint8_t> uniform() const {
    std::vector<std::uint8_t> b(16 * 9, 0);
    std::memcpy(b.data(), mode.data(), 16);
    for (int i = 0; i < 8; ++i) std::memcpy(b.data() + 16 * (i + 1), &values[i], 4);
    return b;
  }
  friend bool operator==(const Source&, const Source&) = default;
};

// A material between tone mapping and FXAA (for the pass order).
struct Outline {
  float width = 1;
  static std::string_view fragment_shader() { return "embedded://test/post/outline.frag"; }
  static std::string_view after() { return post_labels::kTonemapping; }
  static FullscreenInputs inputs() { return {.depth = true}; }
  std::vector<std::uint8_t> uniform() const { return std::vector<std::uint8_t>(16, 0); }
  friend bool operator==(const Outline&, const Outline&) = default;
};

// A pointwise material after tone mapping: each channel scaled and a ramp across the view added. The
// pointwise kind declares its function, so that tone mapping can evaluate it; the other kind, the same
// shader, always draws a pass of its own.
template <bool Pointwise>
struct Tint {
  std::array<float, 8> values{0.5f, 0.8f, 1.2f, 0.0f, 0.3f, 0.1f, 0.0f, 0.4f};  // scale rgb, -; ramp x rgb, ramp y b
  static std::string_view fragment_shader() { return "embedded://test/post/tint.frag"; }
  static std::string_view pointwise_shader() requires Pointwise { return "embedded://test/post/tint.glsl"; }
  static std::string_view after() { return post_labels::kTonemapping; }
  static FullscreenInputs inputs() { return {}; }
  std::vector<std::uint8_t> uniform() const {
    std::vector<std::uint8_t> b(sizeof values);
    std::memcpy(b.data(), values.data(), sizeof values);
    return b;
  }
  friend bool operator==(const Tint&, const Tint&) = default;
};
static_assert(PointwiseFullscreenMaterial<Tint<true>> && !PointwiseFullscreenMaterial<Tint<false>>);

inline void register_shaders() {
  auto& reg = gpu::ShaderRegistry::global();
  reg.insert("embedded://test/post/tint.glsl",
             R"(layout(set = 0, binding = 4) uniform TintBlock { vec4 scale; vec4 ramp; } tint;
vec4 pointwise_material(vec4 c, vec2 uv) {
  return vec4(clamp(c.rgb * tint.scale.rgb + tint.ramp.rgb * uv.x + vec3(0.0, 0.0, tint.ramp.w * uv.y), 0.0, 1.0), c.a);
}
)");
  reg.insert("embedded://test/post/tint.frag", R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/core_pipeline/shaders/fullscreen_material.glsl"
#include "tint.glsl"
void main() { out_color = pointwise_material(texture(scene_color, v_uv), v_uv); }
)");
  reg.insert("embedded://test/post/source.frag", R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/core_pipeline/shaders/fullscreen_material.glsl"
layout(set = 0, binding = 4) uniform SourceBlock { vec4 mode; vec4 values[8]; } source;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  int m = int(source.mode.x);
  vec3 c = vec3(0.0);
  if (m == 0) {
    float v = source.values[p.x / 8].x;
    c = vec3(v, 0.6 * v, 0.3 * v);
  } else if (m == 1) {
    c = p == ivec2(source.mode.yz) ? vec3(source.mode.w) : vec3(0.0);
  } else if (m == 2) {
    c = vec3(float(p.y) + 0.5 > 0.4 * (float(p.x) + 0.5) + 20.0 ? 1.0 : 0.0);
  } else {
    c = vec3(float(p.x / 8), float(p.y / 8), float((p.x / 8 + p.y / 8) % 8)) / 7.0;
    // Mode 4: the patches with a NaN texel at mode.yz and an infinite one 9 texels right of it.
    if (m == 4 && p == ivec2(source.mode.yz)) c = vec3(uintBitsToFloat(0x7fc00000u));
    if (m == 4 && p == ivec2(source.mode.yz) + ivec2(9, 0)) c = vec3(uintBitsToFloat(0x7f800000u));
  }
  out_color = vec4(c, 1.0);
}
)");
  reg.insert("embedded://test/post/outline.frag", R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/core_pipeline/shaders/fullscreen_material.glsl"
layout(set = 0, binding = 4) uniform OutlineBlock { vec4 width; } outline;
void main() { out_color = vec4(texture(scene_color, v_uv).rgb * (1.0 - 0.5 * texture(scene_depth, v_uv).r), 1.0); }
)");
}

// ---- CPU references

struct V3 {
  float r = 0, g = 0, b = 0;
};
inline V3 operator*(V3 a, float s) { return {a.r * s, a.g * s, a.b * s}; }
inline V3 operator+(V3 a, V3 b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline V3 operator-(V3 a, V3 b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline V3 apply(V3 c, float (*f)(float)) { return {f(c.r), f(c.g), f(c.b)}; }
inline V3 clamp01(V3 c) {
  return apply(c, [](float x) { return std::clamp(x, 0.0f, 1.0f); });
}
inline V3 vmax0(V3 c) {
  return apply(c, [](float x) { return std::max(x, 0.0f); });
}
inline float maxc(V3 c) { return std::max(c.r, std::max(c.g, c.b)); }

inline int to_level(float linear) {
  return static_cast<int>(std::lround(Color::linear_to_srgb(std::clamp(linear, 0.0f, 1.0f)) * 255.0f));
}

// A float RGB image with bilinear, clamp-to-edge sampling at UV (texel centres at (i + 0.5) / size).
struct Picture {
  std::uint32_t w = 0, h = 0;
  std::vector<V3> px;
  Picture(std::uint32_t w_, std::uint32_t h_) : w(w_), h(h_), px(std::size_t{w_} * h_) {}
  V3& at(std::uint32_t x, std::uint32_t y) { return px[std::size_t{y} * w + x]; }
  V3 texel(int x, int y) const {
    x = std::clamp(x, 0, static_cast<int>(w) - 1);
    y = std::clamp(y, 0, static_cast<int>(h) - 1);
    return px[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
  }
  V3 sample(float u, float v) const {
    const float x = u * static_cast<float>(w) - 0.5f, y = v * static_cast<float>(h) - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const V3 top = texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx;
    const V3 bottom = texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
  }
  template <class F>
  static Picture make(std::uint32_t w, std::uint32_t h, F f) {
    Picture p(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        p.at(x, y) = f((static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                       (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
    return p;
  }
};

// What the source material draws, as the CPU sees it.
inline Picture source_picture(const Source& s) {
  Picture p(kSize, kSize);
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const int m = static_cast<int>(s.mode[0]);
      V3 c;
      if (m == 0) {
        const float v = s.values[x / 8];
        c = {v, 0.6f * v, 0.3f * v};
      } else if (m == 1) {
        if (x == static_cast<std::uint32_t>(s.mode[1]) && y == static_cast<std::uint32_t>(s.mode[2]))
          c = {s.mode[3], s.mode[3], s.mode[3]};
      } else if (m == 2) {
        const float v = static_cast<float>(y) + 0.5f > 0.4f * (static_cast<float>(x) + 0.5f) + 20.0f ? 1.0f : 0.0f;
        c = {v, v, v};
      } else {
        c = V3{static_cast<float>(x / 8), static_cast<float>(y / 8), static_cast<float>((x / 8 + y / 8) % 8)} *
            (1 / 7.0f);
      }
      p.at(x, y) = c;
    }
  return p;
}

// ---- the scene

struct PostScene {
  std::unique_ptr<RenderTestApp> t;
  Handle<Image> target;
  ecs::Entity camera{};
  bool start(gpu::Backends backends = gpu::Backends::vulkan(), std::uint32_t width = kSize,
             std::uint32_t height = kSize) {
    register_shaders();
    t = std::make_unique<RenderTestApp>(backends, false, true, true);
    if (!t->renderer() ||
        t->renderer()->backend() != (backends == gpu::Backends::vulkan() ? gpu::Backend::Vulkan : gpu::Backend::Null))
      return false;
    t->app.add_plugins(FullscreenMaterialPlugin<Source>{}, FullscreenMaterialPlugin<Outline>{});
    target = t->images().add(Image::new_render_target(width, height, TextureFormat::Rgba8UnormSrgb));
    Camera cam;
    cam.target = RenderTarget::image(target);
    cam.clear_color = ClearColorConfig::custom(Color::black());
    camera = t->world().spawn(
        Camera3d{}, std::move(cam),
        Projection::perspective(0.785398163f, static_cast<float>(width) / static_cast<float>(height), 0.1f, 100.0f),
        Transform::from_xyz(0, 0, 3), Hdr{});
    return true;
  }
  template <class... C>
  void add(C... c) {
    t->world().insert(camera, std::move(c)...);
  }
  std::optional<Image> shot() {
    for (int i = 0; i < 2; ++i) t->app.update();
    return t->capture(target);
  }
};

inline V3 shot_px(const Image& img, std::uint32_t x, std::uint32_t y) {
  const auto* p = &(*img.data)[(std::size_t{y} * kSize + x) * 4];
  return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

// Every pixel of the shot against the reference (linear colours), within `tolerance` levels.
inline void expect_matches(const Image& shot, const Picture& reference, const char* what, int tolerance = 2) {
  int bad = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const V3 got = shot_px(shot, x, y), want = reference.px[std::size_t{y} * kSize + x];
      const int w[3] = {to_level(want.r), to_level(want.g), to_level(want.b)};
      const float g[3] = {got.r, got.g, got.b};
      for (int c = 0; c < 3; ++c)
        if (std::abs(static_cast<int>(g[c]) - w[c]) > tolerance && bad++ < 5)
          ADD_FAILURE() << what << " at (" << x << ", " << y << ") channel " << c << ": got " << g[c] << ", want "
                        << w[c];
    }
  EXPECT_EQ(bad, 0) << what;
}

constexpr std::array<float, 8> kHdrValues = {0.01f, 0.05f, 0.18f, 0.5f, 1.0f, 2.0f, 4.0f, 16.0f};

}  // namespace post_scene
