// The effects after tone mapping on Lavapipe (validation layers on; any message fails), each run over the
// fixed HDR picture and compared pixel by pixel with its CPU evaluation within 2 levels: FXAA, SMAA,
// contrast-adaptive sharpening, the vignette, lookup tables, pointwise materials and temporal anti-aliasing.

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
#include "post_scene.hpp"

namespace {

using namespace engine;
using namespace post_scene;

// The weights add up to 1, so white has luma 1. The square root spreads out dark values so that
// contrast there counts for more, and the max keeps a negative sum from becoming NaN.
float luma(V3 c) { return std::sqrt(std::max(0.0f, 0.299f * c.r + 0.587f * c.g + 0.114f * c.b)); }
// A cubic ease that keeps 0, 0.5 and 1 in place. It does not clamp, so the caller has to pass a
// value in 0 to 1.
float smooth01(float x) { return x * x * (3 - 2 * x); }

// fxaa.frag on the CPU.
Picture fxaa_reference(const Picture& in, float threshold, float threshold_min) {
  // One texel in the 0 to 1 coordinates that the sampling below uses.
  const float tx = 1.0f / static_cast<float>(in.w), ty = 1.0f / static_cast<float>(in.h);
  return Picture::make(in.w, in.h, [&](float u, float v) {
    auto L = [&](float du, float dv) { return luma(in.sample(u + du, v + dv)); };
    const V3 centre = in.sample(u, v);
    const float lm = luma(centre), ln = L(0, -ty), ls = L(0, ty), le = L(tx, 0), lw = L(-tx, 0);
    const float lmax = std::max({lm, ln, ls, le, lw}), lmin = std::min({lm, ln, ls, le, lw});
    const float range = lmax - lmin;
    // Contrast has to reach the larger of a fixed floor and a share of the brightest luma, so dark
    // noise and mild steps in bright areas are left alone. With a positive threshold_min, range
    // cannot be zero in the division below.
    if (range < std::max(threshold_min, lmax * threshold)) return centre;
    const float lnw = L(-tx, -ty), lne = L(tx, -ty), lsw = L(-tx, ty), lse = L(tx, ty);
    // Sides count twice and corners once, hence 12. A lone white pixel on black has average 0 and
    // range 1, so sub is 1 and subpixel takes its largest value, 0.75.
    const float average = (2 * (ln + ls + le + lw) + lnw + lne + lsw + lse) / 12;
    const float sub = smooth01(std::clamp(std::abs(average - lm) / range, 0.0f, 1.0f));
    const float subpixel = sub * sub * 0.75f;
    // Second differences across rows, the middle column counted twice. If only the row below is
    // black and the rest white, horizontal is 2 + 1 + 1 = 4 and vertical is 0, so the edge runs
    // horizontally. A tie counts as horizontal.
    const float horizontal =
        2 * std::abs(ln + ls - 2 * lm) + std::abs(lne + lse - 2 * le) + std::abs(lnw + lsw - 2 * lw);
    const float vertical = 2 * std::abs(le + lw - 2 * lm) + std::abs(lne + lnw - 2 * ln) + std::abs(lse + lsw - 2 * ls);
    const bool is_h = horizontal >= vertical;
    const float l_neg = is_h ? ln : lw, l_pos = is_h ? ls : le;
    const float g_neg = std::abs(l_neg - lm), g_pos = std::abs(l_pos - lm);
    float across = is_h ? ty : tx;
    float l_side = l_pos, gradient = g_pos;
    // The blend goes towards the side with the steeper step, and a tie takes the negative side.
    // The sign of across carries that choice into both the walk's start and the final sample.
    if (g_neg >= g_pos) {
      across = -across;
      l_side = l_neg;
      gradient = g_neg;
    }
    const float edge_luma = 0.5f * (lm + l_side), scaled = 0.25f * gradient;
    // The walk starts half a texel towards the chosen side, on the boundary between the two rows
    // or columns, and then moves only along the edge.
    const float eu = u + (is_h ? 0 : 0.5f * across), ev = v + (is_h ? 0.5f * across : 0);
    const float au = is_h ? tx : 0, av = is_h ? 0 : ty;
    // The steps add up to 13.5 texels, the furthest the walk looks each way; the later ones are
    // coarser to gain reach.
    static constexpr float kSteps[8] = {1, 1, 1, 1, 1.5f, 2, 2, 4};
    float nu = eu, nv = ev, pu = eu, pv = ev, end_neg = 0, end_pos = 0;
    bool done_neg = false, done_pos = false;
    // Each direction stops by itself once the luma has left the edge's mean by a quarter of the
    // gradient. If no end is found, the last position and difference are used as they are.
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
    // Both distances are at least one texel because the first step is always taken, so their sum
    // below is never zero.
    const float d_neg = is_h ? u - nu : v - nv, d_pos = is_h ? pu - u : pv - v;
    const bool neg_closer = d_neg < d_pos;
    const float d = std::min(d_neg, d_pos);
    // Only pixels whose luma lies on the other side of the edge's mean from the luma at the nearer
    // end are shifted. Otherwise the pixels on both sides of the step would move and the edge
    // would blur rather than straighten.
    const bool right_way = ((neg_closer ? end_neg : end_pos) < 0) != (lm - edge_luma < 0);
    // With ends 1 and 3 texels away the shift is 0.5 - 1/4 = 0.25 texel. It approaches half a
    // texel near an end and falls to zero midway, and subpixel is its lower limit.
    const float blend = std::max(right_way ? 0.5f - d / (d_neg + d_pos) : 0.0f, subpixel);
    return in.sample(u + (is_h ? 0 : blend * across), v + (is_h ? blend * across : 0));
  });
}

// Contrast-adaptive sharpening as post.hpp gives it, over the texels (clamped at the borders).
Picture cas_reference(const Picture& in, float strength) {
  Picture out(in.w, in.h);
  // Runs from -1/8 at strength 0 to -1/5 at strength 1; at 0.6 it is -1/6.2.
  const float peak = -1.0f / (8.0f + (5.0f - 8.0f) * strength);
  for (std::uint32_t y = 0; y < in.h; ++y)
    for (std::uint32_t x = 0; x < in.w; ++x) {
      const int ix = static_cast<int>(x), iy = static_cast<int>(y);
      const V3 c = in.texel(ix, iy), n = in.texel(ix, iy - 1), so = in.texel(ix, iy + 1), e = in.texel(ix + 1, iy),
               w = in.texel(ix - 1, iy);
      // Red, green and blue each get their own limits, so one saturated channel does not stop the
      // others from being sharpened.
      auto channel = [&](float V3::*ch) {
        const float vals[5] = {c.*ch, n.*ch, so.*ch, e.*ch, w.*ch};
        const float mn = *std::min_element(vals, vals + 5), mx = *std::max_element(vals, vals + 5);
        // The room left before 0 or 1, relative to the brightest sample. Where any of the five
        // samples is already 0 or 1 this is zero and the texel stays as it is. The 1e-6 avoids
        // dividing by zero on black.
        const float amp = std::sqrt(std::clamp(std::min(mn, 1 - mx) / std::max(mx, 1e-6f), 0.0f, 1.0f));
        const float wt = amp * peak;
        // The weight is negative, and dividing by the sum of weights keeps flat areas unchanged.
        // For strengths in 0 to 1 the divisor is at least 0.2. At strength 1, a centre of 0.6
        // among four neighbours of 0.4 gives wt of about -0.163 and a result of about 0.98.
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
  // Each texel stores only its left edge [0] and top edge [1]; its right and bottom edges are held
  // by the neighbours on those sides.
  std::vector<std::array<float, 2>> edges(in.px.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float c = L(x, y), left = L(x - 1, y), top = L(x, y - 1);
      const float d[2] = {std::abs(c - left), std::abs(c - top)};
      float e[2] = {d[0] >= threshold ? 1.0f : 0.0f, d[1] >= threshold ? 1.0f : 0.0f};
      if (e[0] + e[1] > 0) {
        // An edge is dropped when a step close by is more than twice as strong. A left step of 0.2
        // beside a right step of 0.5 goes, since 0.4 is less than 0.5. The stronger of two steps
        // thus survives and faint ones next to it do not blur it.
        const float largest = std::max({d[0], d[1], std::abs(c - L(x + 1, y)), std::abs(c - L(x, y + 1)),
                                        std::abs(left - L(x - 2, y)), std::abs(top - L(x, y - 2))});
        for (int k = 0; k < 2; ++k) e[k] *= 2 * d[k] >= largest ? 1.0f : 0.0f;
      }
      edges[static_cast<std::size_t>(y * w + x)] = {e[0], e[1]};
    }
  auto E = [&](int x, int y, int k) {
    // Outside the picture there is no edge, which also ends the searches below at the border.
    if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
    return edges[static_cast<std::size_t>(y * w + x)][static_cast<std::size_t>(k)];
  };
  auto crossing = [](float neg, float pos) {
    // Tells to which side the edge turns at its end: -0.5 for neg, 0.5 for pos. With neither or
    // both there is no clear direction, and the line stays at height 0.
    const bool n = neg > 0.5f, q = pos > 0.5f;
    return n == q ? 0.0f : (q ? 0.5f : -0.5f);
  };
  // Takes the line's heights at the two sides of one pixel and returns the area it encloses on the
  // positive side, then on the negative side. Both results are non-negative.
  auto area = [](float a, float b) -> std::array<float, 2> {
    if (a >= 0 && b >= 0) return {0.5f * (a + b), 0};
    if (a <= 0 && b <= 0) return {0, -0.5f * (a + b)};
    // Here the signs differ, so a - b is not zero and t is where the line crosses zero, leaving
    // two triangles. Heights 0.5 and -0.5 give t = 0.5 and an area of 0.125 on each side.
    const float t = a / (a - b);
    return a > 0 ? std::array<float, 2>{0.5f * a * t, -0.5f * b * (1 - t)}
                 : std::array<float, 2>{0.5f * b * (1 - t), -0.5f * a * t};
  };
  auto edge_area = [&](int before, int after, float h0, float h1) {
    // The line runs from h0 to h1 over the n pixels of the edge, and only this pixel's part is
    // measured. With before = 1, after = 2 and heights -0.5 to 0.5, the part runs from -0.25 to 0,
    // giving {0, 0.125}.
    const float n = static_cast<float>(before + after + 1);
    return area(h0 + (h1 - h0) * static_cast<float>(before) / n, h0 + (h1 - h0) * static_cast<float>(before + 1) / n);
  };
  auto q8 = [](float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; };
  std::vector<std::array<float, 4>> weights(in.px.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::array<float, 4> wt{};
      if (E(x, y, 1) > 0.5f) {
        // Counts the neighbours that continue this top edge, at most steps each way. A longer edge
        // is treated as if it ended at that limit.
        int left = 0, right = 0;
        while (left < steps && E(x - left - 1, y, 1) > 0.5f) ++left;
        while (right < steps && E(x + right + 1, y, 1) > 0.5f) ++right;
        // The left end is tested on the last pixel's own left edges, above and below the line. The
        // right end needs the pixel one further on, because a right edge is stored as the left
        // edge of the next pixel.
        const float h0 = crossing(E(x - left, y - 1, 0), E(x - left, y, 0));
        const float h1 = crossing(E(x + right + 1, y - 1, 0), E(x + right + 1, y, 0));
        const auto a = edge_area(left, right, h0, h1);
        wt[0] = a[0];
        wt[1] = a[1];
      }
      // The same search with the axes swapped: a left edge is followed up and down, and its
      // crossings are top edges in the columns either side of it.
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
      // The second weight of each pair belongs to the pixel across the edge, so it is read from
      // the neighbour below or to the right. W does no range check, hence the tests here.
      const float down = y + 1 < h ? W(x, y + 1)[1] : 0.0f, right = x + 1 < w ? W(x + 1, y)[3] : 0.0f;
      V3 c = in.texel(x, y);
      // Blends along one axis only, the one with the larger weight, and the vertical one on a tie.
      // A pixel whose four weights are zero keeps its colour.
      if (std::max(left, right) > std::max(up, down))
        c = c * (1 - left - right) + in.texel(x - 1, y) * left + in.texel(x + 1, y) * right;
      else if (std::max(up, down) > 0)
        c = c * (1 - up - down) + in.texel(x, y - 1) * up + in.texel(x, y + 1) * down;
      out.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) = c;
    }
  return out;
}

// The scene uses a default Fxaa while the reference is given the High thresholds, so the test
// relies on both defaults being High.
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
  // A match alone would also pass if neither the shader nor the reference did anything; this count
  // rules that out.
  EXPECT_GT(grey, 20);
  s.t->expect_no_errors();
}

// SMAA on the hard diagonal edge, at every preset, against the CPU passes; the edge is softened.
TEST(PostProcessing, SmaaOnAHardDiagonalEdgeMatchesItsCpuReference) {
  for (const auto preset : {SmaaPreset::Low, SmaaPreset::Medium, SmaaPreset::High, SmaaPreset::Ultra}) {
    SCOPED_TRACE(static_cast<int>(preset));
    // A new scene for each preset, so no settings or history carry over from the one before.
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
          // The edge is y = 0.4x + 20 in pixels, with white below it. The pixel is cut into 64
          // columns, each adding its covered height. At (0, 20) the line averages 20.2, so the
          // coverage is 0.8.
          const float line = 0.4f * (static_cast<float>(x) + (static_cast<float>(i) + 0.5f) / 64) + 20;
          covered += std::clamp(static_cast<float>(y) + 1 - line, 0.0f, 1.0f) / 64;
        }
        aliased += std::abs(in.px[std::size_t{y} * kSize + x].r - covered);
        // Coverage is a linear share of light, so the captured sRGB level is decoded before it is
        // compared.
        smoothed += std::abs(Color::srgb_to_linear(shot_px(*shot, x, y).r / 255.0f) - covered);
      }
    // The error summed over the picture has to drop by more than 30 percent.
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
      // Compared as output levels, so differences too small to show in the capture are not
      // counted.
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
      // Sets which distance counts as 1. With edge_compensation 1 it is the corner of a centred
      // frame, about 0.707, and with 0 it is the middle of a side, 0.5.
      const float d = std::sqrt(qx * qx + qy * qy) / (0.5f + (corner - 0.5f) * v.edge_compensation);
      const float f = std::pow(std::clamp(d / v.radius, 0.0f, 1.0f), v.smoothness);
      // The strength is clamped before the alpha is applied. Intensity 1.5 with f = 0.8 gives 1.2,
      // cut to 1, and alpha 0.5 makes it 0.5, so the colour's alpha is the upper limit of the mix.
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
    // No tone curve is applied, so the source picture can serve directly as the reference's input.
    s.add(source, Tonemapping::None, Vignette(v));
    auto shot = s.shot();
    ASSERT_TRUE(shot);
    const Picture in = source_picture(source), want = vignette_reference(in, v);
    expect_matches(*shot, want, "vignette");
    // The vignette changed the picture: the reference is not the input.
    int changed = 0;
    // Green is the channel to watch because both vignette colours have none, so either one lowers
    // it.
    for (std::size_t i = 0; i < in.px.size(); ++i) changed += to_level(in.px[i].g) != to_level(want.px[i].g);
    EXPECT_GT(changed, 200);
    s.t->expect_no_errors();
  }
}

// Swapping channels is a linear map, so linear interpolation between table entries reproduces it,
// and the reference can swap the channels without modelling the table's filtering.
TEST(PostProcessing, ALookupTableThatSwapsRedAndBlueSwapsThem) {
  PostScene s;
  if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
  // 16 steps of 17 levels: the table swaps red and blue.
  Image lut = lut_image(16, [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // Indices 0 to 15 times 17 cover 0 to 255 exactly. The output's red is taken from the blue
    // index and its blue from the red one.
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
    // Takes the scene as an argument because each case gets a new one, and the table has to be
    // added to that scene's own images.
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
    // The first material has to go before the second is added, or the last capture would be tinted
    // twice.
    s.t->world().remove<Tint<true>>(s.camera);
    s.add(Tint<false>{});
    const auto separate = s.shot();
    ASSERT_TRUE(plain && folded && separate);
    int differ = 0, tinted = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
      for (std::uint32_t x = 0; x < kSize; ++x) {
        const V3 f = shot_px(*folded, x, y), p = shot_px(*separate, x, y), u = shot_px(*plain, x, y);
        // Used only in the failure message; the test below judges each channel by itself.
        const float d = maxc(vmax0(f - p) + vmax0(p - f));
        if (std::abs(f.r - p.r) > 1 || std::abs(f.g - p.g) > 1 || std::abs(f.b - p.b) > 1) {
          // Prints the first five differing pixels but counts them all.
          if (differ++ < 5)
            ADD_FAILURE() << "(" << x << ", " << y << "): folded " << f.r << " " << f.g << " " << f.b << ", own pass "
                          << p.r << " " << p.g << " " << p.b << " (" << d << ")";
        }
        // The threshold of 4 levels lies above the one level of tolerance, so rounding alone does
        // not count as a tint.
        tinted += std::abs(f.r - u.r) > 4 || std::abs(f.b - u.b) > 4;
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(tinted, static_cast<int>(kSize * kSize / 2)) << "the material changed the picture";
    s.t->expect_no_errors();
  }
}

// With nothing but a clear colour in view, jitter and history have no detail to mix, so each pixel
// has to come out as that colour.
TEST(PostProcessing, TemporalAntiAliasingKeepsAStillFlatPictureAndSpendsItsReset) {
  PostScene s;
  if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
  s.t->world().get_mut<Camera>(s.camera)->clear_color = ClearColorConfig::custom(Color::linear_rgba(0.3f, 0.5f, 0.7f));
  s.add(TemporalAntiAliasing{});
  // The reset flag is spent by the first frame; the prepasses it needs came with it.
  s.t->app.update();
  EXPECT_FALSE(s.t->world().get<TemporalAntiAliasing>(s.camera)->reset);
  EXPECT_TRUE(s.t->world().has<MotionVectorPrepass>(s.camera) && s.t->world().has<DepthPrepass>(s.camera));
  // Further frames after the reset, so that the captured picture comes from accumulated history
  // and not just from the first frame.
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
  // Unlit, so no light is needed and the green channel goes from 0 outside the quad to 1 inside,
  // which makes it a direct measure of edge blending.
  green.unlit = true;
  green.base_color = Color::linear_rgba(0.0f, 1.0f, 0.0f, 1.0f);
  s.t->world().spawn(Mesh3d{s.t->meshes().add(quad_mesh(0.6f))},
                     MeshMaterial3d<StandardMaterial>{s.t->materials().add(green)},
                     Transform::from_xyz(0, 0, 0).with_rotation(Quat::from_axis_angle({0, 0, 1}, 0.5235988f)));
  // 64 frames are eight whole jitter cycles, enough for the history to settle before the picture
  // that the later ones are compared with.
  for (int i = 0; i < 64; ++i) s.t->app.update();
  const auto settled = s.t->capture(s.target);
  ASSERT_TRUE(settled);
  int edge = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const float g = shot_px(*settled, x, y).g;
      edge += g > 20 && g < 235;
    }
  // Without blended edge pixels the stability check below would pass trivially, even with
  // anti-aliasing off.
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
        // Both later pictures are compared with the settled one and not with each other, so a slow
        // drift is caught as well as a swing within the cycle.
        const float d = std::abs(shot_px(*shot, x, y).g - shot_px(*settled, x, y).g);
        largest = std::max(largest, d);
        changed += d > 8;
      }
    EXPECT_EQ(changed, 0) << "largest change " << largest;
  }
  s.t->expect_no_errors();
}

}  // namespace
