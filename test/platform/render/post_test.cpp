// The post-processing chain, fullscreen materials, the render graph, extraction and compute read-backs.
// Lavapipe tests (validation layers on; any message fails) draw a fixed HDR picture with a fullscreen
// material placed first in the chain, run one effect over it and compare every pixel with a CPU
// evaluation of that effect within 2 levels. Null back-end tests check the recorded pass order and
// what a still frame extracts.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>
#include <thread>

#include "engine/core_pipeline/post.hpp"
#include "engine/render/compile_wait.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/render_graph.hpp"
#include "gpu/shader.hpp"
#include "lut_image.hpp"
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"

namespace {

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

void register_shaders() {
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
V3 operator*(V3 a, float s) { return {a.r * s, a.g * s, a.b * s}; }
V3 operator+(V3 a, V3 b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
V3 operator-(V3 a, V3 b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
V3 apply(V3 c, float (*f)(float)) { return {f(c.r), f(c.g), f(c.b)}; }
V3 clamp01(V3 c) {
  return apply(c, [](float x) { return std::clamp(x, 0.0f, 1.0f); });
}
V3 vmax0(V3 c) {
  return apply(c, [](float x) { return std::max(x, 0.0f); });
}
float maxc(V3 c) { return std::max(c.r, std::max(c.g, c.b)); }
float minc(V3 c) { return std::min(c.r, std::min(c.g, c.b)); }
// Column-major 3 x 3 matrix times a vector, as GLSL's mat3(...) * v.
V3 mul(const double (&m)[9], V3 v) {
  return {static_cast<float>(m[0] * v.r + m[3] * v.g + m[6] * v.b),
          static_cast<float>(m[1] * v.r + m[4] * v.g + m[7] * v.b),
          static_cast<float>(m[2] * v.r + m[5] * v.g + m[8] * v.b)};
}

V3 tonemap(Tonemapping t, V3 c) {
  switch (t) {
    case Tonemapping::None: return clamp01(c);
    case Tonemapping::Reinhard: return apply(vmax0(c), [](float x) { return x / (1 + x); });
    case Tonemapping::ReinhardLuminance: {
      c = vmax0(c);
      const float l = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
      return l > 0 ? c * ((l / (1 + l)) / l) : c;
    }
    case Tonemapping::AcesFitted: {
      static const double to[9] = {0.59719, 0.07600, 0.02840, 0.35458, 0.90834, 0.13383, 0.04823, 0.01566, 0.83777};
      static const double from[9] = {1.60475,  -0.10208, -0.00327, -0.53108, 1.10813,
                                     -0.07276, -0.07367, -0.00605, 1.07602};
      c = mul(to, vmax0(c));
      auto rrt = [](float x) {
        return (x * (x + 0.0245786f) - 0.000090537f) / (x * (0.983729f * x + 0.4329510f) + 0.238081f);
      };
      return clamp01(mul(from, apply(c, rrt)));
    }
    case Tonemapping::AgX: {
      static const double inset[9] = {0.842479062253094,  0.0423282422610123, 0.0423756549057051,
                                      0.0784335999999992, 0.878468636469772,  0.0784336,
                                      0.0792237451477643, 0.0791661274605434, 0.879142973793104};
      static const double outset[9] = {1.19687900512017,    -0.0528968517574562, -0.0529716355144438,
                                       -0.0980208811401368, 1.15190312990417,    -0.0980434501171241,
                                       -0.0990297440797205, -0.0989611768448433, 1.15107367264116};
      c = apply(mul(inset, c), [](float x) {
        constexpr float lo = -12.47393f, hi = 4.026069f;
        const float e = std::clamp(std::log2(std::max(x, 1e-10f)), lo, hi);
        const float v = (e - lo) / (hi - lo);
        const float v2 = v * v, v4 = v2 * v2;
        return 15.5f * v4 * v2 - 40.14f * v4 * v + 31.96f * v4 - 6.868f * v2 * v + 0.4298f * v2 + 0.1191f * v -
               0.00232f;
      });
      return clamp01(apply(mul(outset, c), [](float x) { return std::pow(std::max(x, 0.0f), 2.2f); }));
    }
    case Tonemapping::TonyMcMapface: {
      c = vmax0(c);
      const float peak = maxc(c);
      if (peak <= 0) return {};
      const float mapped = 1 - std::exp(-1.1f * peak);
      const float s = std::clamp((mapped - 0.55f) / 0.45f, 0.0f, 1.0f);
      const float white = s * s * (3 - 2 * s) * 0.6f;
      const V3 hue = c * (1 / peak);
      return clamp01((hue + (V3{1, 1, 1} - hue) * white) * mapped);
    }
    case Tonemapping::BlenderFilmic:
      return clamp01(apply(c, [](float x) {
        const float v = std::clamp((std::log2(std::max(x, 1e-10f) / 0.18f) + 10) / 16.5f, 0.0f, 1.0f);
        return std::pow(v * v * (3 - 2 * v), 2.2f);
      }));
    case Tonemapping::KhronosPbrNeutral: {
      c = vmax0(c);
      constexpr float start = 0.8f - 0.04f, desaturation = 0.15f;
      const float x = minc(c);
      const float offset = x < 0.08f ? x - 6.25f * x * x : 0.04f;
      c = c - V3{offset, offset, offset};
      const float peak = maxc(c);
      if (peak < start) return clamp01(c);
      const float d = 1 - start;
      const float new_peak = 1 - d * d / (peak + d - start);
      c = c * (new_peak / peak);
      const float g = 1 - 1 / (desaturation * (peak - new_peak) + 1);
      return clamp01(c + (V3{new_peak, new_peak, new_peak} - c) * g);
    }
  }
  return c;
}

int to_level(float linear) {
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

// The bloom of bloom.frag and post.cpp over `view` (mips of 32, 16, 8, 4 and 2 texels for 64 x 64).
Picture bloom_reference(const Picture& view, const Bloom& b) {
  std::vector<Picture> down;
  for (std::uint32_t s = view.w / 2; s >= 2; s /= 2) {
    const Picture& from = down.empty() ? view : down.back();
    const bool first = down.empty();
    down.push_back(Picture::make(s, s, [&](float u, float v) {
      V3 c = from.sample(u, v);
      if (first && b.prefilter.threshold > 0) {
        const float brightness = maxc(c), knee = b.prefilter.threshold * b.prefilter.threshold_softness;
        float soft = std::clamp(brightness - b.prefilter.threshold + knee, 0.0f, 2 * knee);
        soft = soft * soft / (4 * knee + 1e-4f);
        c = c * (std::max(soft, brightness - b.prefilter.threshold) / std::max(brightness, 1e-4f));
      }
      return c;
    }));
  }
  auto tent = [](const Picture& p, float u, float v) {
    const float hx = 0.5f / static_cast<float>(p.w), hy = 0.5f / static_cast<float>(p.h);
    return (p.sample(u - hx, v - hy) + p.sample(u + hx, v - hy) + p.sample(u - hx, v + hy) + p.sample(u + hx, v + hy)) *
           0.25f;
  };
  const std::size_t n = down.size();
  std::vector<Picture> up(n, Picture(1, 1));
  float total = 0;
  for (std::size_t k = n; k-- > 0;) {
    const float t = static_cast<float>(k) / static_cast<float>(n - 1);
    const float weight = 1 + b.low_frequency_boost * (1 - std::pow(1 - t, 1 + 4 * b.low_frequency_boost_curvature));
    total += weight;
    up[k] = Picture::make(down[k].w, down[k].h, [&](float u, float v) {
      V3 c = down[k].sample(u, v) * weight;
      if (k + 1 < n) c = c + tent(up[k + 1], u, v);
      return c;
    });
  }
  return Picture::make(view.w, view.h, [&](float u, float v) {
    const V3 c = view.sample(u, v), bloom = tent(up[0], u, v) * (1 / total);
    return b.composite_mode == BloomCompositeMode::Additive ? c + bloom * b.intensity : c + (bloom - c) * b.intensity;
  });
}

float luma(V3 c) { return std::sqrt(std::max(0.0f, 0.299f * c.r + 0.587f * c.g + 0.114f * c.b)); }
float smooth01(float x) { return x * x * (3 - 2 * x); }

// fxaa.frag on the CPU.
Picture fxaa_reference(const Picture& in, float threshold, float threshold_min) {
  const float tx = 1.0f / static_cast<float>(in.w), ty = 1.0f / static_cast<float>(in.h);
  return Picture::make(in.w, in.h, [&](float u, float v) {
    auto L = [&](float du, float dv) { return luma(in.sample(u + du, v + dv)); };
    const V3 centre = in.sample(u, v);
    const float lm = luma(centre), ln = L(0, -ty), ls = L(0, ty), le = L(tx, 0), lw = L(-tx, 0);
    const float lmax = std::max({lm, ln, ls, le, lw}), lmin = std::min({lm, ln, ls, le, lw});
    const float range = lmax - lmin;
    if (range < std::max(threshold_min, lmax * threshold)) return centre;
    const float lnw = L(-tx, -ty), lne = L(tx, -ty), lsw = L(-tx, ty), lse = L(tx, ty);
    const float average = (2 * (ln + ls + le + lw) + lnw + lne + lsw + lse) / 12;
    const float sub = smooth01(std::clamp(std::abs(average - lm) / range, 0.0f, 1.0f));
    const float subpixel = sub * sub * 0.75f;
    const float horizontal =
        2 * std::abs(ln + ls - 2 * lm) + std::abs(lne + lse - 2 * le) + std::abs(lnw + lsw - 2 * lw);
    const float vertical = 2 * std::abs(le + lw - 2 * lm) + std::abs(lne + lnw - 2 * ln) + std::abs(lse + lsw - 2 * ls);
    const bool is_h = horizontal >= vertical;
    const float l_neg = is_h ? ln : lw, l_pos = is_h ? ls : le;
    const float g_neg = std::abs(l_neg - lm), g_pos = std::abs(l_pos - lm);
    float across = is_h ? ty : tx;
    float l_side = l_pos, gradient = g_pos;
    if (g_neg >= g_pos) {
      across = -across;
      l_side = l_neg;
      gradient = g_neg;
    }
    const float edge_luma = 0.5f * (lm + l_side), scaled = 0.25f * gradient;
    const float eu = u + (is_h ? 0 : 0.5f * across), ev = v + (is_h ? 0.5f * across : 0);
    const float au = is_h ? tx : 0, av = is_h ? 0 : ty;
    static constexpr float kSteps[8] = {1, 1, 1, 1, 1.5f, 2, 2, 4};
    float nu = eu, nv = ev, pu = eu, pv = ev, end_neg = 0, end_pos = 0;
    bool done_neg = false, done_pos = false;
    for (float s : kSteps) {
      if (!done_neg) {
        nu -= au * s;
        nv -= av * s;
        end_neg = luma(in.sample(nu, nv)) - edge_luma;
        done_neg = std::abs(end_neg) >= scaled;
      }
      if (!done_pos) {
        pu += au * s;
        pv += av * s;
        end_pos = luma(in.sample(pu, pv)) - edge_luma;
        done_pos = std::abs(end_pos) >= scaled;
      }
      if (done_neg && done_pos) break;
    }
    const float d_neg = is_h ? u - nu : v - nv, d_pos = is_h ? pu - u : pv - v;
    const bool neg_closer = d_neg < d_pos;
    const float d = std::min(d_neg, d_pos);
    const bool right_way = ((neg_closer ? end_neg : end_pos) < 0) != (lm - edge_luma < 0);
    const float blend = std::max(right_way ? 0.5f - d / (d_neg + d_pos) : 0.0f, subpixel);
    return in.sample(u + (is_h ? 0 : blend * across), v + (is_h ? blend * across : 0));
  });
}

// Contrast-adaptive sharpening as post.hpp gives it, over the texels (clamped at the borders).
Picture cas_reference(const Picture& in, float strength) {
  Picture out(in.w, in.h);
  const float peak = -1.0f / (8.0f + (5.0f - 8.0f) * strength);
  for (std::uint32_t y = 0; y < in.h; ++y)
    for (std::uint32_t x = 0; x < in.w; ++x) {
      const int ix = static_cast<int>(x), iy = static_cast<int>(y);
      const V3 c = in.texel(ix, iy), n = in.texel(ix, iy - 1), so = in.texel(ix, iy + 1), e = in.texel(ix + 1, iy),
               w = in.texel(ix - 1, iy);
      auto channel = [&](float V3::*ch) {
        const float vals[5] = {c.*ch, n.*ch, so.*ch, e.*ch, w.*ch};
        const float mn = *std::min_element(vals, vals + 5), mx = *std::max_element(vals, vals + 5);
        const float amp = std::sqrt(std::clamp(std::min(mn, 1 - mx) / std::max(mx, 1e-6f), 0.0f, 1.0f));
        const float wt = amp * peak;
        return std::clamp((c.*ch + wt * (n.*ch + so.*ch + e.*ch + w.*ch)) / (1 + 4 * wt), 0.0f, 1.0f);
      };
      out.at(x, y) = {channel(&V3::r), channel(&V3::g), channel(&V3::b)};
    }
  return out;
}

// SMAA's three passes as post.hpp gives them, the weights stored in 8 bits as the GPU keeps them.
Picture smaa_reference(const Picture& in, float threshold, int steps) {
  const int w = static_cast<int>(in.w), h = static_cast<int>(in.h);
  auto L = [&](int x, int y) { return luma(in.texel(x, y)); };
  std::vector<std::array<float, 2>> edges(in.px.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float c = L(x, y), left = L(x - 1, y), top = L(x, y - 1);
      const float d[2] = {std::abs(c - left), std::abs(c - top)};
      float e[2] = {d[0] >= threshold ? 1.0f : 0.0f, d[1] >= threshold ? 1.0f : 0.0f};
      if (e[0] + e[1] > 0) {
        const float largest = std::max({d[0], d[1], std::abs(c - L(x + 1, y)), std::abs(c - L(x, y + 1)),
                                        std::abs(left - L(x - 2, y)), std::abs(top - L(x, y - 2))});
        for (int k = 0; k < 2; ++k) e[k] *= 2 * d[k] >= largest ? 1.0f : 0.0f;
      }
      edges[static_cast<std::size_t>(y * w + x)] = {e[0], e[1]};
    }
  auto E = [&](int x, int y, int k) {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
    return edges[static_cast<std::size_t>(y * w + x)][static_cast<std::size_t>(k)];
  };
  auto crossing = [](float neg, float pos) {
    const bool n = neg > 0.5f, q = pos > 0.5f;
    return n == q ? 0.0f : (q ? 0.5f : -0.5f);
  };
  auto area = [](float a, float b) -> std::array<float, 2> {
    if (a >= 0 && b >= 0) return {0.5f * (a + b), 0};
    if (a <= 0 && b <= 0) return {0, -0.5f * (a + b)};
    const float t = a / (a - b);
    return a > 0 ? std::array<float, 2>{0.5f * a * t, -0.5f * b * (1 - t)}
                 : std::array<float, 2>{0.5f * b * (1 - t), -0.5f * a * t};
  };
  auto edge_area = [&](int before, int after, float h0, float h1) {
    const float n = static_cast<float>(before + after + 1);
    return area(h0 + (h1 - h0) * static_cast<float>(before) / n, h0 + (h1 - h0) * static_cast<float>(before + 1) / n);
  };
  auto q8 = [](float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; };
  std::vector<std::array<float, 4>> weights(in.px.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::array<float, 4> wt{};
      if (E(x, y, 1) > 0.5f) {
        int left = 0, right = 0;
        while (left < steps && E(x - left - 1, y, 1) > 0.5f) ++left;
        while (right < steps && E(x + right + 1, y, 1) > 0.5f) ++right;
        const float h0 = crossing(E(x - left, y - 1, 0), E(x - left, y, 0));
        const float h1 = crossing(E(x + right + 1, y - 1, 0), E(x + right + 1, y, 0));
        const auto a = edge_area(left, right, h0, h1);
        wt[0] = a[0];
        wt[1] = a[1];
      }
      if (E(x, y, 0) > 0.5f) {
        int up = 0, down = 0;
        while (up < steps && E(x, y - up - 1, 0) > 0.5f) ++up;
        while (down < steps && E(x, y + down + 1, 0) > 0.5f) ++down;
        const float h0 = crossing(E(x - 1, y - up, 1), E(x, y - up, 1));
        const float h1 = crossing(E(x - 1, y + down + 1, 1), E(x, y + down + 1, 1));
        const auto a = edge_area(up, down, h0, h1);
        wt[2] = a[0];
        wt[3] = a[1];
      }
      for (auto& v : wt) v = q8(v);
      weights[static_cast<std::size_t>(y * w + x)] = wt;
    }
  auto W = [&](int x, int y) { return weights[static_cast<std::size_t>(y * w + x)]; };
  Picture out(in.w, in.h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float up = W(x, y)[0], left = W(x, y)[2];
      const float down = y + 1 < h ? W(x, y + 1)[1] : 0.0f, right = x + 1 < w ? W(x + 1, y)[3] : 0.0f;
      V3 c = in.texel(x, y);
      if (std::max(left, right) > std::max(up, down))
        c = c * (1 - left - right) + in.texel(x - 1, y) * left + in.texel(x + 1, y) * right;
      else if (std::max(up, down) > 0)
        c = c * (1 - up - down) + in.texel(x, y - 1) * up + in.texel(x, y + 1) * down;
      out.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) = c;
    }
  return out;
}

// What the source material draws, as the CPU sees it.
Picture source_picture(const Source& s) {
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

V3 shot_px(const Image& img, std::uint32_t x, std::uint32_t y) {
  const auto* p = &(*img.data)[(std::size_t{y} * kSize + x) * 4];
  return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

// Every pixel of the shot against the reference (linear colours), within `tolerance` levels.
void expect_matches(const Image& shot, const Picture& reference, const char* what, int tolerance = 2) {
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

TEST(PostProcessing, EachToneMappingCurveMatchesItsCpuReferenceAtEightInputs) {
  for (auto op :
       {Tonemapping::None, Tonemapping::Reinhard, Tonemapping::ReinhardLuminance, Tonemapping::AcesFitted,
        Tonemapping::AgX, Tonemapping::TonyMcMapface, Tonemapping::BlenderFilmic, Tonemapping::KhronosPbrNeutral}) {
    SCOPED_TRACE(static_cast<int>(op));
    PostScene s;
    if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
    const Source source{{0, 0, 0, 0}, kHdrValues};
    s.add(source, op);
    auto shot = s.shot();
    ASSERT_TRUE(shot);
    const Picture in = source_picture(source);
    Picture want(kSize, kSize);
    for (std::size_t i = 0; i < in.px.size(); ++i) want.px[i] = tonemap(op, in.px[i]);
    expect_matches(*shot, want, "tone mapping");
    s.t->expect_no_errors();
  }
}

TEST(PostProcessing, BloomOfOneBrightTexelMatchesItsCpuReference) {
  Bloom energy;
  energy.intensity = 0.3f;
  Bloom additive = energy;
  additive.composite_mode = BloomCompositeMode::Additive;
  additive.prefilter = {1.0f, 0.5f};
  additive.low_frequency_boost = 0.3f;
  // Without tone mapping the composite is a pass of its own; with it, tone mapping composites first.
  for (const Bloom& bloom : {energy, additive})
    for (const Tonemapping op : {Tonemapping::None, Tonemapping::Reinhard}) {
      SCOPED_TRACE(static_cast<int>(op));
      PostScene s;
      if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
      const Source source{{1, 20, 28, 64}, {}};
      s.add(source, bloom, op);
      auto shot = s.shot();
      ASSERT_TRUE(shot);
      Picture want = bloom_reference(source_picture(source), bloom);
      for (auto& px : want.px) px = tonemap(op, px);
      expect_matches(*shot, want, "bloom");
      // The light spreads: a texel 6 away is lit.
      EXPECT_GT(shot_px(*shot, 26, 28).r, 10.0f);
      s.t->expect_no_errors();
    }
}

// Bloom draws every mip it uses down, and up again above the coarsest one, whose sum the next finer
// level reads straight from its mip (the picture is checked against the CPU reference above).
TEST(PostProcessing, BloomDrawsEachUsedMipDownAndAllButTheCoarsestUp) {
  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  struct Case {
    float high_pass_frequency;
    std::vector<std::string> passes;
  };
  // The 64 x 64 view has five mips: 32, 16, 8, 4 and 2 texels wide.
  const std::vector<Case> cases{
      {1.0f,
       {"bloom_down_0", "bloom_down_1", "bloom_down_2", "bloom_down_3", "bloom_down_4", "bloom_up_3", "bloom_up_2",
        "bloom_up_1", "bloom_up_0"}},
      {0.3f, {"bloom_down_0", "bloom_down_1", "bloom_up_0"}},
      {0.0f, {"bloom_down_0", "bloom_up_0"}},
  };
  for (const auto& c : cases) {
    Bloom bloom;
    bloom.high_pass_frequency = c.high_pass_frequency;
    bloom.low_frequency_boost = 0.5f;
    s.add(bloom, Tonemapping::Reinhard);
    s.t->app.update();
    std::vector<std::string> labels;
    const gpu::RenderPass* up0 = nullptr;
    for (const auto& p : s.t->null()->frames().back().passes)
      if (p.label.rfind("bloom_", 0) == 0) {
        labels.push_back(p.label);
        if (p.label == "bloom_up_0") up0 = &p;
      }
    EXPECT_EQ(labels, c.passes) << c.high_pass_frequency;
    ASSERT_NE(up0, nullptr);
    float coarser_scale = -1;
    std::memcpy(&coarser_scale, up0->draws.at(0).push_constants.data() + sizeof(float), sizeof coarser_scale);
    // The finest level adds the coarser sum (1), the coarsest mip times its weight (1 + the boost) where that
    // mip is the next one, and nothing where it is the only one.
    const float want = c.passes.size() == 2 ? 0.0f : c.passes.size() == 3 ? 1.5f : 1.0f;
    EXPECT_FLOAT_EQ(coarser_scale, want) << c.high_pass_frequency;
  }
  s.t->expect_no_errors();
}

// Bloom's pictures drawn with its levels all as render passes and with its dispatches where the device runs
// them (`BloomLevels`): each is taken once a frame has the bloom passes `want` lists (until their pipelines
// are made the levels are render passes; every frame after has them too).
struct BloomCase {
  const char* what;
  Source source;
  Bloom bloom;
};
// The bloom lights more than one pixel in `lit_share` of the picture, so that any difference in its filters
// shows.
void expect_bloom_dispatches_match_passes(std::uint32_t w, std::uint32_t h, std::uint32_t lit_share,
                                          const std::vector<BloomCase>& cases,
                                          const std::vector<std::string>& want_passes,
                                          const std::vector<std::string>& want_dispatches) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Image> shots[2];
    for (const bool compute : {false, true}) {
      PostScene s;
      if (!s.start(gpu::Backends::vulkan(), w, h)) GTEST_SKIP() << "no Vulkan adapter";
      s.t->world().insert_resource(BloomLevels{compute});
      s.t->renderer()->set_pass_timing(true);
      s.add(c.source, c.bloom, Tonemapping::Reinhard);
      // The bloom passes of the latest frame finished on the GPU.
      const auto bloom_labels = [&] {
        s.t->app.update();
        s.t->renderer()->wait_for_pipelines();
        EXPECT_TRUE(s.t->renderer()->wait_for_submitted(60'000'000'000ull));
        s.t->app.update();
        std::vector<std::string> labels;
        if (const auto timings = s.t->renderer()->pass_timings())
          for (const auto& p : timings->passes)
            if (p.label.rfind("bloom_", 0) == 0) labels.push_back(p.label);
        return labels;
      };
      const std::vector<std::string>& want = compute ? want_dispatches : want_passes;
      for (int i = 0; i < 20 && bloom_labels() != want; ++i) {}
      shots[compute] = s.shot();
      ASSERT_TRUE(shots[compute]);
      EXPECT_EQ(bloom_labels(), want);
      s.t->expect_no_errors();
    }
    ASSERT_EQ(shots[0]->data->size(), shots[1]->data->size());
    const ChannelDifference d = channel_difference(*shots[0]->data, *shots[1]->data, 8);
    EXPECT_LE(d.worst, 2);
    EXPECT_GT(d.lit, static_cast<int>(w * h / lit_share));
  }
}

std::vector<BloomCase> bloom_cases(std::uint32_t w, std::uint32_t h) {
  Bloom plain;
  plain.intensity = 1.0f;
  Bloom boosted = plain;
  boosted.low_frequency_boost = 0.9f;
  boosted.low_frequency_boost_curvature = 0.3f;
  boosted.prefilter = {0.5f, 0.5f};
  const float x = static_cast<float>(w), y = static_cast<float>(h);
  return {
      {"one bright texel in a corner", Source{{1, 1, y - 2, 400}, {}}, plain},
      {"one bright texel inside", Source{{1, std::floor(x * 0.46f), std::floor(y * 0.45f), 200}, {}}, boosted},
      {"colour patches", Source{{3, 0, 0, 0}, {}}, boosted},
  };
}

// Where the device runs it, one dispatch filters the smallest mips down and sums them up again; its
// picture is the render passes' within rounding. An 80 x 45 view has mips of 40 x 22, 20 x 11, 10 x 5 and
// 5 x 2 (odd sizes, so the taps clamp at the edges); the last three go to the dispatch. Bloom alone makes
// the picture (energy-conserving at intensity 1), so any difference in its filters shows.
TEST(PostProcessing, BloomsDispatchOfTheSmallestMipsMatchesTheirRenderPasses) {
  expect_bloom_dispatches_match_passes(
      80, 45, 4, bloom_cases(80, 45),
      {"bloom_down_0", "bloom_down_1", "bloom_down_2", "bloom_down_3", "bloom_up_2", "bloom_up_1", "bloom_up_0"},
      {"bloom_down_0", "bloom_levels", "bloom_up_0"});
}

// A 640 x 360 view's mips of 320 x 180, 160 x 90 and 80 x 45 each halve the one above: one dispatch draws
// the three (the first from the view, with the threshold), another the four smaller ones. Its bloom reaches
// less far across the picture (a hundredth of it lit at least).
TEST(PostProcessing, BloomsDispatchOfTheFinestMipsMatchesTheirRenderPasses) {
  expect_bloom_dispatches_match_passes(
      640, 360, 100, bloom_cases(640, 360),
      {"bloom_down_0", "bloom_down_1", "bloom_down_2", "bloom_down_3", "bloom_down_4", "bloom_down_5", "bloom_down_6",
       "bloom_up_5", "bloom_up_4", "bloom_up_3", "bloom_up_2", "bloom_up_1", "bloom_up_0"},
      {"bloom_down", "bloom_levels", "bloom_up_2", "bloom_up_1", "bloom_up_0"});
}

// A view texel that is not a finite number (a NaN and an infinity, as a broken pixel or an overflow before
// the bloom leave them) counts as black to the bloom, with its levels drawn as render passes and by the
// dispatches alike: away from the two texels the picture is the one without them, where a NaN taken into
// the levels would blacken all of it.
TEST(PostProcessing, BloomKeepsTexelsThatAreNoFiniteNumbersToThemselves) {
  constexpr std::uint32_t w = 640, h = 360;
  constexpr int bx = 300, by = 170;
  Bloom bloom;
  bloom.intensity = 0.5f;
  for (const bool compute : {false, true}) {
    SCOPED_TRACE(compute ? "dispatches" : "render passes");
    std::optional<Image> shots[2];
    for (const bool broken : {false, true}) {
      PostScene s;
      if (!s.start(gpu::Backends::vulkan(), w, h)) GTEST_SKIP() << "no Vulkan adapter";
      s.t->world().insert_resource(BloomLevels{compute});
      s.add(Source{{broken ? 4.0f : 3.0f, bx, by, 0}, {}}, bloom, Tonemapping::Reinhard);
      shots[broken] = s.shot();
      ASSERT_TRUE(shots[broken]);
      s.t->expect_no_errors();
    }
    int far_worst = 0, compared = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const int dx = std::min(std::abs(static_cast<int>(x) - bx), std::abs(static_cast<int>(x) - bx - 9));
        if (std::max(dx, std::abs(static_cast<int>(y) - by)) <= 32) continue;
        for (int c = 0; c < 3; ++c) {
          const std::size_t i = (std::size_t{y} * w + x) * 4 + c;
          far_worst = std::max(far_worst, std::abs(int{(*shots[0]->data)[i]} - int{(*shots[1]->data)[i]}));
        }
        ++compared;
      }
    EXPECT_GT(compared, static_cast<int>(w * h * 9 / 10));
    EXPECT_LE(far_worst, 2);
  }
}

// A frame that captures finishes the dispatch's pipeline rather than drawing the render passes in its
// place, so that the very first picture is the one every later frame shows (the two paths differ by
// rounding, which two runs' screenshots would otherwise show depending on how fast the pipeline compiled).
TEST(PostProcessing, BloomsFirstCapturedFrameIsTheSettledOne) {
  PostScene s;
  if (!s.start(gpu::Backends::vulkan(), 80, 45)) GTEST_SKIP() << "no Vulkan adapter";
  Bloom bloom;
  bloom.intensity = 1.0f;
  s.add(Source{{3, 0, 0, 0}, {}}, bloom, Tonemapping::Reinhard);
  const auto first = s.t->capture(s.target);
  ASSERT_TRUE(first);
  for (int i = 0; i < 4; ++i) s.t->app.update();
  s.t->renderer()->wait_for_pipelines();
  const auto settled = s.shot();
  ASSERT_TRUE(settled);
  EXPECT_EQ(*first->data, *settled->data);
  s.t->expect_no_errors();
}

// So is every compute pass that asks whether its pipeline is ready: the frame that captures finishes the
// compiles that earlier frames started before any pass asks, so that a pass whose pipeline compiled more
// slowly (on a loaded machine) is not left out of the screenshot and in the frames after it.
TEST(PostProcessing, ACapturedFrameFindsReadyTheComputePipelinesEarlierFramesAskedFor) {
  PostScene s;
  if (!s.start(gpu::Backends::vulkan(), 80, 45)) GTEST_SKIP() << "no Vulkan adapter";
  gpu::ShaderRegistry::global().insert("embedded://test/post/asked.comp", R"(#version 450
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) buffer Out { float values[]; } out_values;
void main() {
  float v = float(gl_GlobalInvocationID.x);
  for (int i = 0; i < 16; ++i) v = sin(v) * cos(v + float(i)) + sqrt(abs(v) + 1.0);
  out_values.values[gl_GlobalInvocationID.x] = v;
}
)");
  gpu::ComputePipelineDesc pd;
  pd.shader = "embedded://test/post/asked.comp";
  pd.bind_group_layouts = {{{0, gpu::BindingKind::StorageBuffer}}};
  const auto pipeline = s.t->renderer()->create_compute_pipeline(pd);
  ASSERT_TRUE(pipeline);
  auto answers = std::make_shared<std::vector<bool>>();
  graph_of(s.t->app).add({.label = "asks", .run = [pipeline = *pipeline, answers](RenderNodeContext& c) {
                            answers->push_back(c.renderer.compute_pipeline_ready(pipeline));
                          }});
  s.t->app.update();  // the first question starts the compile
  ASSERT_EQ(answers->size(), 1u);
  ASSERT_TRUE(s.t->capture(s.target));
  ASSERT_EQ(answers->size(), 2u);
  EXPECT_TRUE(answers->back()) << "the captured frame's pass found its pipeline still compiling";

  // With FinishCompilesEveryFrame a frame that captures nothing finishes them too.
  pd.defines = {{"SECOND", "1"}};
  const auto second = s.t->renderer()->create_compute_pipeline(pd);
  ASSERT_TRUE(second);
  s.t->app.render_app()->world().insert_resource(FinishCompilesEveryFrame{});
  auto later = std::make_shared<std::vector<bool>>();
  graph_of(s.t->app).add({.label = "asks again", .run = [pipeline = *second, later](RenderNodeContext& c) {
                            later->push_back(c.renderer.compute_pipeline_ready(pipeline));
                          }});
  s.t->app.update();
  s.t->app.update();
  ASSERT_EQ(later->size(), 2u);
  EXPECT_TRUE(later->back()) << "the frame after the first question found the pipeline still compiling";
  s.t->expect_no_errors();
}

TEST(PostProcessing, FxaaOnAHardEdgeMatchesItsCpuReference) {
  PostScene s;
  if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
  const Source source{{2, 0, 0, 0}, {}};
  s.add(source, Fxaa{});
  auto shot = s.shot();
  ASSERT_TRUE(shot);
  const Picture in = source_picture(source);
  expect_matches(*shot,
                 fxaa_reference(in, fxaa_edge_threshold(Sensitivity::High), fxaa_edge_threshold_min(Sensitivity::High)),
                 "fxaa");
  // The edge is softened: some pixels are neither black nor white.
  int grey = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) grey += shot_px(*shot, x, y).r > 20 && shot_px(*shot, x, y).r < 235;
  EXPECT_GT(grey, 20);
  s.t->expect_no_errors();
}

// SMAA on the hard diagonal edge, at every preset, against the CPU passes; the edge is softened.
TEST(PostProcessing, SmaaOnAHardDiagonalEdgeMatchesItsCpuReference) {
  for (const auto preset : {SmaaPreset::Low, SmaaPreset::Medium, SmaaPreset::High, SmaaPreset::Ultra}) {
    SCOPED_TRACE(static_cast<int>(preset));
    PostScene s;
    if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
    const Source source{{2, 0, 0, 0}, {}};
    s.add(source, SmaaSettings{preset});
    auto shot = s.shot();
    ASSERT_TRUE(shot);
    float threshold = 0;
    std::uint32_t steps = 0;
    ASSERT_TRUE(smaa_preset_parameters(preset, threshold, steps));
    expect_matches(*shot, smaa_reference(source_picture(source), threshold, static_cast<int>(steps)), "smaa");
    // Nearer the true coverage of each pixel by the white side of the line than the aliased picture.
    const Picture in = source_picture(source);
    double aliased = 0, smoothed = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
      for (std::uint32_t x = 0; x < kSize; ++x) {
        float covered = 0;
        for (int i = 0; i < 64; ++i) {
          const float line = 0.4f * (static_cast<float>(x) + (static_cast<float>(i) + 0.5f) / 64) + 20;
          covered += std::clamp(static_cast<float>(y) + 1 - line, 0.0f, 1.0f) / 64;
        }
        aliased += std::abs(in.px[std::size_t{y} * kSize + x].r - covered);
        smoothed += std::abs(Color::srgb_to_linear(shot_px(*shot, x, y).r / 255.0f) - covered);
      }
    EXPECT_LT(smoothed, aliased * 0.7) << "coverage error " << smoothed << " against " << aliased << " aliased";
    s.t->expect_no_errors();
  }
}

// Sharpening of the colour patches and of eight columns of soft steps, at two strengths.
TEST(PostProcessing, ContrastAdaptiveSharpeningMatchesItsCpuFormula) {
  const std::array<float, 8> steps = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  for (const float mode : {3.0f, 0.0f})
    for (const float strength : {0.6f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", strength " << strength);
      PostScene s;
      if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
      const Source source{{mode, 0, 0, 0}, steps};
      s.add(source, ContrastAdaptiveSharpening{.enabled = true, .sharpening_strength = strength});
      auto shot = s.shot();
      ASSERT_TRUE(shot);
      const Picture in = source_picture(source);
      const Picture want = cas_reference(in, strength);
      expect_matches(*shot, want, "sharpening");
      // Sharpening changed the picture somewhere: the reference is not the input.
      int changed = 0;
      for (std::size_t i = 0; i < in.px.size(); ++i) changed += to_level(in.px[i].r) != to_level(want.px[i].r);
      EXPECT_GT(changed, 20);
      s.t->expect_no_errors();
    }
}

// The vignette's CPU formula (engine/core_pipeline/post.hpp) over a square picture.
Picture vignette_reference(const Picture& in, const Vignette& v) {
  Picture out(kSize, kSize);
  const float corner = std::sqrt(0.5f);  // |(0.5, 0.5)|: the frame is square, so roundness scales nothing
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const float qx = (x + 0.5f) / kSize - v.center.x, qy = (y + 0.5f) / kSize - v.center.y;
      const float d = std::sqrt(qx * qx + qy * qy) / (0.5f + (corner - 0.5f) * v.edge_compensation);
      const float f = std::pow(std::clamp(d / v.radius, 0.0f, 1.0f), v.smoothness);
      const float amount = std::clamp(v.intensity * f, 0.0f, 1.0f) * v.color.a;
      const V3 c = in.px[std::size_t{y} * kSize + x], to{v.color.r, v.color.g, v.color.b};
      out.at(x, y) = c + (to - c) * amount;
    }
  return out;
}

// The vignette after tone mapping: a centred black one and an off-centre, half-strength red one without edge
// compensation, each against its CPU formula.
TEST(PostProcessing, TheVignetteMatchesItsCpuFormula) {
  const Vignette centred{.intensity = 0.8f, .radius = 0.9f, .smoothness = 3.0f};
  const Vignette red{.color = Color::linear_rgba(0.6f, 0.0f, 0.0f, 0.5f),
                     .intensity = 1.5f,
                     .radius = 0.7f,
                     .smoothness = 1.0f,
                     .roundness = 0.0f,
                     .center = {0.3f, 0.6f},
                     .edge_compensation = 0.0f};
  for (const Vignette& v : {centred, red}) {
    PostScene s;
    if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
    const Source source{{3, 0, 0, 0}, {}};
    s.add(source, Tonemapping::None, Vignette(v));
    auto shot = s.shot();
    ASSERT_TRUE(shot);
    const Picture in = source_picture(source), want = vignette_reference(in, v);
    expect_matches(*shot, want, "vignette");
    // The vignette changed the picture: the reference is not the input.
    int changed = 0;
    for (std::size_t i = 0; i < in.px.size(); ++i) changed += to_level(in.px[i].g) != to_level(want.px[i].g);
    EXPECT_GT(changed, 200);
    s.t->expect_no_errors();
  }
}

TEST(PostProcessing, ALookupTableThatSwapsRedAndBlueSwapsThem) {
  PostScene s;
  if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
  // 16 steps of 17 levels: the table swaps red and blue.
  Image lut = lut_image(16, [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(b * 17), static_cast<std::uint8_t>(g * 17),
                                       static_cast<std::uint8_t>(r * 17)};
  });
  const Source source{{3, 0, 0, 0}, {}};
  s.add(source, ColorGrading{s.t->images().add(std::move(lut))});
  auto shot = s.shot();
  ASSERT_TRUE(shot);
  const Picture in = source_picture(source);
  Picture want(kSize, kSize);
  for (std::size_t i = 0; i < in.px.size(); ++i) want.px[i] = {in.px[i].b, in.px[i].g, in.px[i].r};
  expect_matches(*shot, want, "colour grading");
  s.t->expect_no_errors();
}

// A pointwise material evaluated in the tone mapping pass gives the picture its own pass gives, within a
// level, with tone mapping alone, with bloom composited in it and with a lookup table and no curve.
TEST(PostProcessing, APointwiseMaterialInTheToneMappingPassDrawsWhatItsOwnPassDraws) {
  struct Case {
    const char* what;
    std::function<void(PostScene&)> set;
  };
  const std::vector<Case> cases{
      {"tone mapping", [](PostScene& s) { s.add(Tonemapping::AgX); }},
      {"bloom composited by tone mapping",
       [](PostScene& s) { s.add(Tonemapping::Reinhard, Bloom{.intensity = 0.3f}); }},
      {"a lookup table without a curve",
       [](PostScene& s) {
         Image lut = lut_image(16, [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
           return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(b * 17), static_cast<std::uint8_t>(g * 17),
                                              static_cast<std::uint8_t>(r * 17)};
         });
         s.add(Tonemapping::None, ColorGrading{s.t->images().add(std::move(lut))});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PostScene s;
    if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
    s.t->app.add_plugins(FullscreenMaterialPlugin<Tint<true>>{}, FullscreenMaterialPlugin<Tint<false>>{});
    s.add(Source{{0, 0, 0, 0}, kHdrValues});
    c.set(s);
    const auto plain = s.shot();
    s.add(Tint<true>{});
    const auto folded = s.shot();
    s.t->world().remove<Tint<true>>(s.camera);
    s.add(Tint<false>{});
    const auto separate = s.shot();
    ASSERT_TRUE(plain && folded && separate);
    int differ = 0, tinted = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
      for (std::uint32_t x = 0; x < kSize; ++x) {
        const V3 f = shot_px(*folded, x, y), p = shot_px(*separate, x, y), u = shot_px(*plain, x, y);
        const float d = maxc(vmax0(f - p) + vmax0(p - f));
        if (std::abs(f.r - p.r) > 1 || std::abs(f.g - p.g) > 1 || std::abs(f.b - p.b) > 1) {
          if (differ++ < 5)
            ADD_FAILURE() << "(" << x << ", " << y << "): folded " << f.r << " " << f.g << " " << f.b << ", own pass "
                          << p.r << " " << p.g << " " << p.b << " (" << d << ")";
        }
        tinted += std::abs(f.r - u.r) > 4 || std::abs(f.b - u.b) > 4;
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(tinted, static_cast<int>(kSize * kSize / 2)) << "the material changed the picture";
    s.t->expect_no_errors();
  }
}

TEST(PostProcessing, TemporalAntiAliasingKeepsAStillFlatPictureAndSpendsItsReset) {
  PostScene s;
  if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
  s.t->world().get_mut<Camera>(s.camera)->clear_color = ClearColorConfig::custom(Color::linear_rgba(0.3f, 0.5f, 0.7f));
  s.add(TemporalAntiAliasing{});
  // The reset flag is spent by the first frame; the prepasses it needs came with it.
  s.t->app.update();
  EXPECT_FALSE(s.t->world().get<TemporalAntiAliasing>(s.camera)->reset);
  EXPECT_TRUE(s.t->world().has<MotionVectorPrepass>(s.camera) && s.t->world().has<DepthPrepass>(s.camera));
  for (int i = 0; i < 6; ++i) s.t->app.update();
  auto shot = s.t->capture(s.target);
  ASSERT_TRUE(shot);
  const Picture want = Picture::make(kSize, kSize, [](float, float) { return V3{0.3f, 0.5f, 0.7f}; });
  expect_matches(*shot, want, "temporal anti-aliasing");
  s.t->expect_no_errors();
}

// A still view with hard edges settles: each edge pixel's jittered samples fall on either side in a fixed
// cycle of eight frames, and the history has to average the whole cycle, not trail its last frames (a
// tenth of each frame leaves edge pixels swinging by more than 8 levels between halves of the cycle).
TEST(PostProcessing, TemporalAntiAliasingSettlesAStillViewWithHardEdges) {
  PostScene s;
  if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
  // Every frame draws the quad, however fast its pipeline compiles.
  s.t->app.render_app()->world().insert_resource(FinishCompilesEveryFrame{});
  s.add(TemporalAntiAliasing{}, Tonemapping::None);
  // A green quad turned by 30 degrees on the black clear colour: slanted edges across both axes.
  StandardMaterial green;
  green.unlit = true;
  green.base_color = Color::linear_rgba(0.0f, 1.0f, 0.0f, 1.0f);
  s.t->world().spawn(Mesh3d{s.t->meshes().add(quad_mesh(0.6f))},
                     MeshMaterial3d<StandardMaterial>{s.t->materials().add(green)},
                     Transform::from_xyz(0, 0, 0).with_rotation(Quat::from_axis_angle({0, 0, 1}, 0.5235988f)));
  for (int i = 0; i < 64; ++i) s.t->app.update();
  const auto settled = s.t->capture(s.target);
  ASSERT_TRUE(settled);
  int edge = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const float g = shot_px(*settled, x, y).g;
      edge += g > 20 && g < 235;
    }
  EXPECT_GT(edge, 40) << "the quad's edges are not anti-aliased";
  // Half a cycle later, and a whole one.
  for (int later : {4, 4}) {
    for (int i = 0; i < later; ++i) s.t->app.update();
    const auto shot = s.t->capture(s.target);
    ASSERT_TRUE(shot);
    int changed = 0;
    float largest = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
      for (std::uint32_t x = 0; x < kSize; ++x) {
        const float d = std::abs(shot_px(*shot, x, y).g - shot_px(*settled, x, y).g);
        largest = std::max(largest, d);
        changed += d > 8;
      }
    EXPECT_EQ(changed, 0) << "largest change " << largest;
  }
  s.t->expect_no_errors();
}

// ---- pass order, graph, extraction (Null back-end)

// A second camera on the same target that does not clear draws over the first one's picture, even with
// post-processing of its own: only its own drawing shows, blended by its alpha.
TEST(PostProcessing, ACameraThatDoesNotClearDrawsOverTheEarlierCamerasPicture) {
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  const Handle<Image> target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  Camera under;
  under.target = RenderTarget::image(target);
  under.clear_color = ClearColorConfig::custom(Color::linear_rgba(0.5f, 0.0f, 0.0f, 1.0f));
  t.world().spawn(Camera3d{}, std::move(under), Projection::perspective(0.785398163f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(0, 0, 3), Tonemapping::None);
  // A green quad a fifth of the view wide, seen only by the camera on top.
  StandardMaterial green;
  green.unlit = true;
  green.base_color = Color::linear_rgba(0.0f, 1.0f, 0.0f, 1.0f);
  t.world().spawn(Mesh3d{t.meshes().add(quad_mesh(0.25f))}, MeshMaterial3d<StandardMaterial>{t.materials().add(green)},
                  RenderLayers::layer(1));
  Camera over;
  over.order = 1;
  over.target = RenderTarget::image(target);
  over.clear_color = ClearColorConfig::none();
  t.world().spawn(Camera3d{}, std::move(over), Projection::perspective(0.785398163f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(0, 0, 3), Tonemapping::Reinhard, RenderLayers::layer(1));
  for (int i = 0; i < 2; ++i) t.app.update();
  const auto shot = t.capture(target);
  ASSERT_TRUE(shot);
  const V3 corner = shot_px(*shot, 2, 2), centre = shot_px(*shot, kSize / 2, kSize / 2);
  // The first camera's clear colour (linear 0.5 is level 188) stays where the second drew nothing.
  EXPECT_NEAR(corner.r, 188.0f, 2.0f);
  EXPECT_LE(corner.g, 1.0f);
  // The quad, tone mapped by the second camera (Reinhard: 1 / 2, level 188), covers the centre.
  EXPECT_LE(centre.r, 1.0f);
  EXPECT_NEAR(centre.g, 188.0f, 2.0f);
  t.expect_no_errors();
}

std::vector<std::string> labels_after_main(const gpu::NullRenderer::RecordedFrame& f) {
  std::vector<std::string> out;
  bool seen = false;
  for (auto& p : f.passes) {
    if (seen && p.label.rfind("bloom_", 0) != 0) out.push_back(p.label);
    seen = seen || p.label == "main";
  }
  return out;
}

TEST(PostProcessing, AFullscreenMaterialAfterToneMappingRunsBetweenItAndFxaa) {
  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  s.add(Tonemapping::AgX, Bloom{}, Fxaa{}, Outline{}, ContrastAdaptiveSharpening{});
  s.t->app.update();
  auto order = view_graph_of(s.t->app).order();
  const std::string outline(ecs::detail::type_name<Outline>());
  const auto at = std::find(order.begin(), order.end(), outline);
  ASSERT_NE(at, order.end());
  // The engine's own vignette sits after tone mapping too, added first.
  const std::string vignette(ecs::detail::type_name<Vignette>());
  EXPECT_EQ(*(at - 2), "tonemapping");
  EXPECT_EQ(*(at - 1), vignette);
  EXPECT_EQ(*(at + 1), "fxaa");
  EXPECT_EQ(labels_after_main(s.t->null()->frames().back()),
            (std::vector<std::string>{"tonemapping", outline, "fxaa", "contrast_adaptive_sharpening"}))
      << "tone mapping composites bloom in its own pass";
  // Without tone mapping, bloom's composite is a pass of its own.
  s.t->world().insert(s.camera, Tonemapping::None);
  s.t->app.update();
  EXPECT_EQ(labels_after_main(s.t->null()->frames().back()),
            (std::vector<std::string>{"bloom", outline, "fxaa", "contrast_adaptive_sharpening"}));
  s.t->world().insert(s.camera, Tonemapping::AgX);
  // The material declared depth: the main pass draws into a depth texture it can read.
  const auto* main = main_passes(s.t->null()->frames().back()).at(0);
  EXPECT_TRUE(main->depth.has_value());
  // Without post components the camera draws straight into its target.
  s.t->world().remove<Tonemapping>(s.camera);
  s.t->world().remove<Bloom>(s.camera);
  s.t->world().remove<Fxaa>(s.camera);
  s.t->world().remove<ContrastAdaptiveSharpening>(s.camera);
  s.t->world().remove<Outline>(s.camera);
  s.t->world().remove<Hdr>(s.camera);
  s.t->app.update();
  EXPECT_TRUE(labels_after_main(s.t->null()->frames().back()).empty());
  s.t->expect_no_errors();
}

// The chain's last pass writes the camera's target itself, with the interface drawn over it there, when it
// writes the view opaque; the copy into the target stays after a pass that keeps the alpha, for a camera
// that draws over its target, and where the chain has no pass.
TEST(PostProcessing, TheLastOpaquePassWritesTheCameraTargetInPlaceOfTheCopy) {
  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  s.t->world().spawn(Node{.position_type = PositionType::Absolute, .width = Val::px(8), .height = Val::px(8)},
                     BackgroundColor{Color::linear_rgba(1, 0, 0, 1)});
  const auto output = [&] {
    const auto* image = s.t->app.render_app()->world().resource<GpuImages>().get(s.target.id());
    return image ? image->texture : gpu::TextureId{0};
  };
  struct Case {
    const char* what;
    std::function<void()> set;
    std::vector<std::string> after_main;
  };
  const std::vector<Case> cases{
      {"tone mapping", [&] { s.add(Tonemapping::Reinhard); }, {"tonemapping"}},
      {"sharpening last",
       [&] { s.add(ContrastAdaptiveSharpening{}); },
       {"tonemapping", "contrast_adaptive_sharpening"}},
      {"SMAA last",
       [&] {
         s.t->world().remove<ContrastAdaptiveSharpening>(s.camera);
         s.add(SmaaSettings{SmaaPreset::High});
       },
       {"tonemapping", "smaa_edges", "smaa_weights", "smaa"}},
      {"bloom's composite without tone mapping",
       [&] {
         s.t->world().remove<SmaaSettings>(s.camera);
         s.add(Tonemapping::None, Bloom{});
       },
       {"bloom"}},
      {"no pass: HDR alone", [&] { s.t->world().remove<Bloom>(s.camera); }, {"upscale"}},
      {"a material that keeps the alpha last",
       [&] { s.add(Tonemapping::Reinhard, Outline{}); },
       {"tonemapping", std::string(ecs::detail::type_name<Outline>()), "upscale"}},
      {"a camera that draws over its target",
       [&] {
         s.t->world().remove<Outline>(s.camera);
         s.t->world().get_mut<Camera>(s.camera)->clear_color = ClearColorConfig::none();
       },
       {"tonemapping", "upscale"}},
  };
  for (const auto& c : cases) {
    c.set();
    s.t->app.update();
    const auto& passes = s.t->null()->frames().back().passes;
    EXPECT_EQ(labels_after_main(s.t->null()->frames().back()), c.after_main) << c.what;
    ASSERT_FALSE(passes.empty());
    EXPECT_EQ(passes.back().target.texture, output()) << c.what << ": the last pass writes the camera's target";
    EXPECT_FALSE(passes.back().quads.empty()) << c.what << ": the interface is drawn over the picture";
    std::size_t quads = 0;
    for (const auto& p : passes) quads += p.quads.size();
    EXPECT_EQ(quads, passes.back().quads.size()) << c.what << ": and in no other pass";
  }
  s.t->expect_no_errors();
}

// A pointwise material right after the tone mapping pass adds no pass: tone mapping evaluates it, with its
// pipeline and bind group kept from frame to frame, and as the chain's last pass writes the camera's target
// (alpha 1, as the copy). A pass between them, a kept alpha or no tone mapping pass leaves it a pass of its
// own, as is a material that is not pointwise.
TEST(PostProcessing, APointwiseMaterialRightAfterToneMappingIsDrawnInItsPass) {
  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  s.t->app.add_plugins(FullscreenMaterialPlugin<Tint<true>>{}, FullscreenMaterialPlugin<Tint<false>>{});
  const std::string tint(ecs::detail::type_name<Tint<true>>()), other(ecs::detail::type_name<Tint<false>>()),
      outline(ecs::detail::type_name<Outline>());
  const auto tonemapping_draw = [&]() -> std::optional<gpu::MeshDraw> {
    for (const auto& p : s.t->null()->frames().back().passes)
      if (p.label == "tonemapping") return p.draws.at(0);
    return std::nullopt;
  };
  s.add(Tonemapping::Reinhard);
  s.t->app.update();
  const auto alone = tonemapping_draw();
  ASSERT_TRUE(alone);
  struct Case {
    const char* what;
    std::function<void()> set;
    std::vector<std::string> after_main;
  };
  const std::vector<Case> cases{
      {"last: it writes the camera's target itself, in place of the copy",
       [&] { s.add(Tint<true>{}); },
       {"tonemapping"}},
      {"before FXAA", [&] { s.add(Fxaa{}); }, {"tonemapping", "fxaa"}},
      {"with bloom composited by tone mapping", [&] { s.add(Bloom{}); }, {"tonemapping", "fxaa"}},
      {"a material between them", [&] { s.add(Outline{}); }, {"tonemapping", outline, tint, "fxaa"}},
      {"a material that is not pointwise",
       [&] {
         s.t->world().remove<Outline>(s.camera);
         s.t->world().remove<Tint<true>>(s.camera);
         s.add(Tint<false>{});
       },
       {"tonemapping", other, "fxaa"}},
      {"bloom's composite pass and no tone mapping",
       [&] {
         s.t->world().remove<Tint<false>>(s.camera);
         s.add(Tint<true>{}, Tonemapping::None);
       },
       {"bloom", tint, "fxaa"}},
      {"no pass before it", [&] { s.t->world().remove<Bloom>(s.camera); }, {tint, "fxaa"}},
      {"a camera that draws over its target",
       [&] {
         s.add(Tonemapping::Reinhard);
         s.t->world().get_mut<Camera>(s.camera)->clear_color = ClearColorConfig::none();
       },
       {"tonemapping", tint, "fxaa", "upscale"}},
  };
  for (const auto& c : cases) {
    c.set();
    s.t->app.update();
    EXPECT_EQ(labels_after_main(s.t->null()->frames().back()), c.after_main) << c.what;
  }
  // Folded: another pipeline than tone mapping's own, the same one and the same bind group every frame.
  s.t->world().get_mut<Camera>(s.camera)->clear_color = ClearColorConfig::custom(Color::black());
  s.t->world().remove<Fxaa>(s.camera);
  s.t->app.update();
  const auto first = tonemapping_draw();
  s.t->app.update();
  const auto second = tonemapping_draw();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->pipeline, alone->pipeline);
  EXPECT_EQ(first->pipeline, second->pipeline);
  EXPECT_EQ(first->bind_groups[0], second->bind_groups[0]);
  EXPECT_EQ(labels_after_main(s.t->null()->frames().back()), (std::vector<std::string>{"tonemapping"}));
  s.t->expect_no_errors();
}

// SMAA runs its three passes between FXAA and sharpening; a preset outside the range is refused, once, with
// an error naming the field, and the camera keeps the settings it had (none when it had none).
TEST(PostProcessing, SmaaPassesSitBetweenFxaaAndSharpeningAndABadPresetIsRefused) {
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  sink->set_pattern("%v");
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  s.add(Fxaa{}, SmaaSettings{SmaaPreset::Ultra}, ContrastAdaptiveSharpening{});
  s.t->app.update();
  const std::vector<std::string> chain{"fxaa", "smaa_edges", "smaa_weights", "smaa", "contrast_adaptive_sharpening"};
  EXPECT_EQ(labels_after_main(s.t->null()->frames().back()), chain);
  // Fullscreen materials placed after FXAA or SMAA run before the pass that follows in the chain.
  EXPECT_EQ(core_pipeline::detail::next_post_label(post_labels::kFxaa), post_labels::kSmaa);
  EXPECT_EQ(core_pipeline::detail::next_post_label(post_labels::kSmaa), post_labels::kContrastAdaptiveSharpening);
  auto edge_threshold = [&] {
    for (auto& p : s.t->null()->frames().back().passes)
      if (p.label == "smaa_edges") {
        float v;
        std::memcpy(&v, p.draws.at(0).push_constants.data(), sizeof v);
        return v;
      }
    return -1.0f;
  };
  EXPECT_EQ(edge_threshold(), 0.05f) << "Ultra";
  s.t->world().get_mut<SmaaSettings>(s.camera)->preset = static_cast<SmaaPreset>(9);
  s.t->app.update();
  s.t->app.update();
  EXPECT_EQ(labels_after_main(s.t->null()->frames().back()), chain) << "the previous settings stay";
  EXPECT_EQ(edge_threshold(), 0.05f);
  const std::string text = log.str();
  EXPECT_NE(text.find("SmaaSettings::preset 9"), std::string::npos) << text;
  EXPECT_EQ(text.find("SmaaSettings::preset"), text.rfind("SmaaSettings::preset")) << "reported once";
  // A camera whose first settings are refused has no SMAA.
  s.t->world().remove<SmaaSettings>(s.camera);
  s.t->app.update();
  s.t->world().insert(s.camera, SmaaSettings{static_cast<SmaaPreset>(7)});
  s.t->app.update();
  EXPECT_EQ(labels_after_main(s.t->null()->frames().back()),
            (std::vector<std::string>{"fxaa", "contrast_adaptive_sharpening"}));
  spdlog::set_default_logger(previous);
  s.t->expect_no_errors();
}

TEST(RenderGraphTest, OrdersByResourcesAndLabelsAndReportsACycleOnce) {
  std::vector<std::string> ran;
  RenderGraph g;
  auto node = [&](std::string label, std::vector<std::string> in, std::vector<std::string> out,
                  std::vector<std::string> after = {}, std::vector<std::string> before = {}) {
    return RenderNode{
        label, std::move(in), std::move(out), std::move(after), std::move(before), [&ran, label](RenderNodeContext&) {
          ran.push_back(label);
        }};
  };
  g.add(node("read", {"sum"}, {}));
  g.add(node("late", {}, {}, {}, {}));
  g.add(node("sum", {"data"}, {"sum"}));
  g.add(node("upload", {}, {"data"}, {}, {"late"}));
  // Ties keep the order added: "late" waits only for "upload".
  EXPECT_EQ(g.order(), (std::vector<std::string>{"upload", "late", "sum", "read"}));
  // A node of the same label replaces the old one in place.
  g.add(node("late", {}, {}, {"read"}));
  EXPECT_EQ(g.order(), (std::vector<std::string>{"upload", "sum", "read", "late"}));
  EXPECT_TRUE(g.cycle().empty());
  g.add(node("a", {}, {}, {"b"}));
  g.add(node("b", {}, {}, {"a"}));
  auto order = g.order();
  EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(g.cycle(), (std::vector<std::string>{"a", "b"}));

  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  FramePlan plan;
  RenderNodeContext ctx{s.t->app.render_app()->world(), *s.t->renderer(), plan};
  g.run(ctx);
  g.run(ctx);
  s.t->app.update();  // delivers the render world's reports
  EXPECT_EQ(ran.size(), 12u);
  ASSERT_EQ(s.t->errors->size(), 1u);
  EXPECT_NE(s.t->errors->front().message.find("a, b"), std::string::npos);
}

struct FogSettings {
  float density = 0.1f;
  friend bool operator==(const FogSettings&, const FogSettings&) = default;
};
struct OutlineStyle {
  int width = 1;
  friend bool operator==(const OutlineStyle&, const OutlineStyle&) = default;
};

TEST(Extraction, CopiesOnlyWhatChangedAndDropsWhatWentAway) {
  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  s.t->app.add_plugins(ExtractResource<FogSettings>{}, ExtractComponent<OutlineStyle>{});
  auto& main = s.t->world();
  auto& render = s.t->app.render_app()->world();
  main.insert_resource(FogSettings{0.25f});
  const auto a = main.spawn(OutlineStyle{1}), b = main.spawn(OutlineStyle{2});
  s.t->app.update();
  auto stats = [&] { return render.resource<ExtractStats>(); };
  EXPECT_EQ(stats().resources, 1u);
  EXPECT_EQ(stats().components, 2u);
  EXPECT_EQ(render.resource<FogSettings>().density, 0.25f);
  // A still frame copies nothing.
  for (int i = 0; i < 3; ++i) {
    s.t->app.update();
    EXPECT_EQ(stats().resources + stats().components + stats().removals, 0u);
  }
  main.get_mut<OutlineStyle>(b)->width = 5;
  main.resource_mut<FogSettings>().density = 0.5f;
  s.t->app.update();
  EXPECT_EQ(stats().components, 1u);
  EXPECT_EQ(stats().resources, 1u);
  EXPECT_EQ(render.resource<ExtractedComponents<OutlineStyle>>().get(b)->width, 5);
  EXPECT_EQ(render.resource<FogSettings>().density, 0.5f);
  main.remove<OutlineStyle>(a);
  main.despawn(b);
  main.remove_resource<FogSettings>();
  s.t->app.update();
  EXPECT_EQ(stats().removals, 3u);
  EXPECT_TRUE(render.resource<ExtractedComponents<OutlineStyle>>().items.empty());
  EXPECT_FALSE(render.contains_resource<FogSettings>());
}

// ---- compute and read-backs

TEST(ComputeReadback, ASumOfAMillionElementsComesBackAFrameLaterWithoutWaiting) {
  PostScene s;
  if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
  gpu::ShaderRegistry::global().insert("embedded://test/post/sum.comp", R"(#version 450
layout(local_size_x = 256) in;
layout(set = 0, binding = 0) readonly buffer Data { uint values[]; } data;
layout(set = 0, binding = 1) buffer Sum { uint total; } sum;
shared uint partial[256];
void main() {
  uint i = gl_GlobalInvocationID.x;
  partial[gl_LocalInvocationID.x] = i < data.values.length() ? data.values[i] : 0u;
  barrier();
  for (uint step = 128u; step > 0u; step >>= 1u) {
    if (gl_LocalInvocationID.x < step) partial[gl_LocalInvocationID.x] += partial[gl_LocalInvocationID.x + step];
    barrier();
  }
  if (gl_LocalInvocationID.x == 0u) atomicAdd(sum.total, partial[0]);
}
)");
  constexpr std::uint32_t kCount = 1u << 20;
  std::vector<std::uint32_t> values(kCount);
  for (std::uint32_t i = 0; i < kCount; ++i) values[i] = (i * 2654435761u) >> 22;  // 0..1023
  const std::uint64_t cpu = std::accumulate(values.begin(), values.end(), std::uint64_t{0});
  ASSERT_LT(cpu, std::uint64_t{1} << 32);

  auto& r = *s.t->renderer();
  auto data = r.create_buffer({kCount * 4ull, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
  auto total = r.create_buffer({4, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc | gpu::BufferUsage::CopyDst});
  ASSERT_TRUE(data && total);
  std::vector<std::uint8_t> bytes(kCount * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  ASSERT_TRUE(r.write_buffer(*data, 0, bytes));
  ASSERT_TRUE(r.write_buffer(*total, 0, std::vector<std::uint8_t>(4, 0)));
  gpu::ComputePipelineDesc pd;
  pd.shader = "embedded://test/post/sum.comp";
  pd.bind_group_layouts = {{{0, gpu::BindingKind::StorageBuffer}, {1, gpu::BindingKind::StorageBuffer}}};
  auto pipeline = r.create_compute_pipeline(pd);
  ASSERT_TRUE(pipeline);
  auto group = r.create_bind_group({{{0, gpu::BindingKind::StorageBuffer, *data, 0, 0, 0, {}},
                                     {1, gpu::BindingKind::StorageBuffer, *total, 0, 0, 0, {}}}});
  ASSERT_TRUE(group);

  struct Run {
    int frame = 0, requested_at = -1, arrived_at = -1;
    bool dispatched = false;
    std::optional<gpu::ReadbackId> id;
    std::optional<std::uint32_t> sum;
  };
  auto run = std::make_shared<Run>();
  graph_of(s.t->app).add({.label = "sum", .outputs = {"sum"}, .run = [&, run](RenderNodeContext& c) {
                            ++run->frame;
                            // Once, when the pipeline (compiled off the frame) is there.
                            if (run->dispatched || !c.renderer.compute_pipeline_ready(*pipeline)) return;
                            run->dispatched = true;
                            gpu::ComputeDispatch d;
                            d.pipeline = *pipeline;
                            d.bind_groups[0] = *group;
                            d.bind_group_count = 1;
                            d.x = kCount / 256;
                            d.accesses = {{*data, 0, gpu::Access::Read}, {*total, 0, gpu::Access::ReadWrite}};
                            gpu::RenderPass p;
                            p.label = "sum";
                            p.compute = true;
                            p.dispatches.push_back(std::move(d));
                            c.plan.before_views.push_back(std::move(p));
                          }});
  graph_of(s.t->app).add({.label = "read_sum", .inputs = {"sum"}, .run = [&, run](RenderNodeContext& c) {
                            auto& rb = c.render.resource_mut<RenderReadbacks>();
                            if (!run->dispatched) return;
                            if (!run->id) {
                              run->id = rb.request(c.render, *total, 0, 4);
                              run->requested_at = run->frame;
                            } else if (!run->sum) {
                              if (auto got = rb.take(c.render, *run->id)) {
                                std::uint32_t v = 0;
                                std::memcpy(&v, got->data(), 4);
                                run->sum = v;
                                run->arrived_at = run->frame;
                              }
                            }
                          }});
  const auto before = r.frame_stats();
  // Frames at a steady pace while the pipeline compiles off the frame.
  for (int i = 0; i < 400 && !run->sum; ++i) {
    s.t->app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(run->sum) << "the read-back never arrived: frames " << run->frame << " dispatched " << run->dispatched
                        << " requested " << run->requested_at;
  EXPECT_EQ(*run->sum, cpu);
  EXPECT_GT(run->arrived_at, run->requested_at);
  EXPECT_LE(run->arrived_at - run->requested_at, 3);
  const auto after = r.frame_stats();
  EXPECT_EQ(after.stall_waits, before.stall_waits) << "a frame waited for the device";
  s.t->expect_no_errors();
}

}  // namespace
