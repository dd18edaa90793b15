// The portal card on the Vulkan back-end (lavapipe in the test run, validation layers on), drawn face-on
// into a 64 x 64 target: the procedural card matches a CPU copy of the fragment formula within 2 levels;
// its alpha never exceeds 0.995 and is zero below p.y -0.81 (seen through a black and a white background);
// the red mix turns the ramp red; four loaded textures change the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/world/portal/portal_material.hpp"
#include "pbr_reference.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::portal {
namespace {

using namespace engine;

// The target's side in pixels. The camera scale, the texture coordinates and the byte offsets in
// px() are all derived from it, so they follow when it changes.
constexpr std::uint32_t kSize = 64;
// Shader and CPU copy get the same fixed time. It is not zero, so the moving terms of the formula
// take part in the comparison.
constexpr float kTime = 1.7f;

// The fragment formula of the procedural card at texture coordinate (u, v): rgb and alpha.
struct Rgba {
  // The colour is not yet multiplied by alpha and may exceed 1; the test clamps it and applies
  // alpha itself.
  float r, g, b, a;
};
// Rounds down and so stays positive for negative input: -0.25 gives 0.75, where std::fmod would
// give -0.25.
float fract(float x) { return x - std::floor(x); }
float mixf(float a, float b, float t) { return a + (b - a) * t; }
// Smoothstep: 0 up to e0, 1 from e1, and 0.5 halfway. The edges must differ, or the division has a
// zero divisor.
float smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
// Very sensitive to rounding: a sine that is off by 0.00001 moves the product by about 0.44,
// nearly half the range of the result. Keep the arithmetic in float and the constants equal to the
// shader's.
float hash(float x, float y) { return fract(std::sin(x * 127.1f + y * 311.7f) * 43758.5453f); }
// Blends the hashes of the four surrounding lattice corners. The weights have zero slope at the
// corners, so cells join without a crease, and the result stays between 0 and 1.
float value_noise(float x, float y) {
  const float cx = std::floor(x), cy = std::floor(y), fx = x - cx, fy = y - cy;
  const float wx = fx * fx * (3 - 2 * fx), wy = fy * fy * (3 - 2 * fy);
  return mixf(mixf(hash(cx, cy), hash(cx + 1, cy), wx), mixf(hash(cx, cy + 1), hash(cx + 1, cy + 1), wx), wy);
}
// Emission alone is scaled by energy_times_exposure. The dark interior colour and the alpha do not
// depend on it, which lets the alpha test fade the glow without changing the coverage.
Rgba portal_fragment(float u, float v, float t, float red, float energy_times_exposure) {
  // Maps the card to -1..1 with y pointing up: v = 0, the top row, gives py = 1.
  const float px = (u - 0.5f) * 2.0f, py = (v - 0.5f) * -2.0f;
  const float r = std::sqrt(px * px + py * py), a = std::atan2(py, px);
  const float fx = a / 6.2831853f + 0.035f * t, fy = 1.8f * r - 0.12f * t;
  const float noise = value_noise(fx * 13, fy * 5);
  const float highlights = value_noise(fx * 23 + 0.05f * t, fy * 9);
  const float dissolve = value_noise(4 * px + 0.035f * t, 4 * py - 0.06f * t);
  // The rim's radius wobbles around 0.78, by at most 0.0175 through the noise and 0.008 through
  // the sine. d is the signed distance from it, negative inside.
  const float e = 0.78f + 0.035f * (noise - 0.5f) + 0.008f * std::sin(7 * a - 2.2f * t);
  const float d = r - e;
  const float corona = std::exp(-d * d / 0.0075f);
  const float filament = std::exp(-d * d / 0.0005f) * (0.55f + 0.45f * highlights);
  const float bq = (d + 0.055f + 0.012f * std::sin(18 * a + 3 * t)) / 0.016f;
  const float braid = std::exp(-bq * bq);
  const float interior = 1 - smooth(0.70f, 0.79f, r);
  // The negative half of the sine is cut before the power. An even power would turn it positive
  // and double the number of arms.
  const float swirl = std::pow(std::max(std::sin(3 * a + 20 * r - 1.6f * t + 4 * noise), 0.0f), 8.0f) *
                      smooth(0.12f, 0.72f, r) * interior * (0.35f + 0.65f * dissolve);
  float sparks = 0;
  for (int i = 0; i < 12; ++i) {
    const float s = static_cast<float>(i);
    // The phase runs from 0 to 1 and wraps. The factor sin(pi * phase) below is zero at both ends,
    // so a spark fades out before it jumps back from radius 0.96 to 0.79.
    const float phase = fract(t * (0.11f + 0.003f * s) + 0.618034f * s);
    const float angle = 2.399963f * s + t * (0.45f + 0.013f * s);
    const float radius = 0.79f + 0.17f * phase;
    const float qx = px - radius * std::cos(angle), qy = py - radius * std::sin(angle);
    sparks += std::exp(-(qx * qx + qy * qy) / (0.000035f + 0.00005f * (1 - phase))) * std::sin(3.1415927f * phase);
  }
  const float B = 0.18f * corona + 1.4f * filament + 0.6f * braid + 1.8f * sparks;
  // Only the position on the colour ramp is clamped; the unclamped B still scales the emission
  // below, so bright spots can exceed 1.
  const float k = std::clamp(B, 0.0f, 1.0f);
  float c[3] = {mixf(0.025f, 0.32f, k), mixf(0.19f, 0.91f, k), mixf(0.8f, 1.0f, k)};
  const float redc[3] = {1.0f, 0.15f, 0.025f}, dark_blue[3] = {0.001f, 0.003f, 0.009f},
              dark_red[3] = {0.008f, 0.001f, 0.0005f};
  float out[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = mixf(c[i], redc[i], red);
    out[i] = c[i] * (B + 0.035f * swirl) * energy_times_exposure + mixf(dark_blue[i], dark_red[i], red) * interior;
  }
  const float alpha = std::clamp(0.97f * interior + 0.7f * corona + filament + braid + sparks, 0.0f, 0.995f);
  // The cut under the rim is applied after the cap: alpha is 0 up to py = -0.81 and untouched from
  // -0.77 upwards.
  return {out[0], out[1], out[2], alpha * smooth(-0.81f, -0.77f, py)};
}

// Keeps two outcomes apart: ok false means there was no Vulkan renderer and the test skips, while
// ok true with an empty image is a failed capture and the test fails.
struct Shot {
  std::optional<Image> image;
  bool ok = false;
};

// Makes repeatable 16 x 16 test textures. Noise fields are grey values from the top byte of a
// linear congruential generator, whose low bits are the weaker ones. The palette ignores the seed
// and raises red from 0 to 240 along each row.
Image field(std::uint32_t seed, bool palette) {
  Image img = Image::new_fill(16, 16, Rgba8{}, TextureFormat::Rgba8Unorm);
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < img.data->size(); i += 4) {
    x = x * 1664525u + 1013904223u;
    const std::size_t texel = i / 4;
    if (palette) {
      (*img.data)[i] = static_cast<std::uint8_t>(texel % 16 * 16);
      (*img.data)[i + 1] = 200;
      (*img.data)[i + 2] = 40;
    } else {
      (*img.data)[i] = (*img.data)[i + 1] = (*img.data)[i + 2] = static_cast<std::uint8_t>(x >> 24);
    }
  }
  return img;
}

// The card face-on, filling the target (scaled to 2 x 2 under an orthographic view 2 units across).
Shot draw(float red, float ev100, Color background, bool textured) {
  Shot out;
  register_portal_shader();
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  // Another back-end counts as unavailable too, so the caller skips instead of judging pictures
  // from the wrong renderer.
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) return out;
  t.app.add_plugins(MaterialPlugin<PortalMaterial>{});
  auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  PortalMaterial m;
  m.portal.controls = {kTime, kPortalEnergy, 1.0f, red};
  if (textured) {
    m.noise = t.images().add(field(1, false));
    m.highlight = t.images().add(field(2, false));
    m.dissolve = t.images().add(field(3, false));
    m.palette = t.images().add(field(4, true));
    m.portal.textures = {1, 1, 1, 1};
  }
  auto material = t.world().resource_mut<Assets<PortalMaterial>>().add(std::move(m));
  Transform card;
  // Shrinks the height by 2/3, which brings a card 3 units tall to the 2 units the view shows.
  card.scale = {1.0f, 2.0f / 3.0f, 1.0f};
  t.world().spawn(Mesh3d{t.meshes().add(portal_card_mesh())}, MeshMaterial3d<PortalMaterial>{material},
                  std::move(card));
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(background);
  // 2 / 64 units per pixel makes the view exactly 2 units wide, so pixel x has its centre at u =
  // (x + 0.5) / 64, as the CPU comparison assumes.
  t.world().spawn(Camera3d{}, std::move(cam), Projection::orthographic(2.0f / kSize), Transform::from_xyz(0, 0, 5),
                  Exposure{ev100});
  for (int i = 0; i < 3; ++i) t.app.update();
  out.image = t.capture(target);
  t.expect_no_errors();
  out.ok = true;
  return out;
}

// Reads a texel from tightly packed rows of four bytes and drops alpha. Texel (1, 2) starts at
// byte (2 * 64 + 1) * 4 = 516. The coordinates are not checked.
std::array<int, 3> px(const Image& img, std::uint32_t x, std::uint32_t y) {
  const auto* p = &(*img.data)[(std::size_t{y} * kSize + x) * 4];
  return {p[0], p[1], p[2]};
}

// An exposure that makes energy x exposure 1: the emission is the colour times the brightness.
const float kUnitEv = std::log2(kPortalEnergy / 1.2f);

TEST(PortalGpu, TheProceduralCardMatchesTheFormula) {
  for (const float red : {0.0f, 1.0f}) {
    SCOPED_TRACE(red > 0 ? "red" : "blue");
    const Shot s = draw(red, kUnitEv, Color::black(), false);
    if (!s.ok) GTEST_SKIP() << "no Vulkan adapter";
    ASSERT_TRUE(s.image);
    const float scale = kPortalEnergy * pbr_reference::exposure(kUnitEv);
    int off = 0, worst = 0, reddish = 0, bluish = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
      for (std::uint32_t x = 0; x < kSize; ++x) {
        const Rgba f = portal_fragment((x + 0.5f) / kSize, (y + 0.5f) / kSize, kTime, red, scale);
        const float a = std::clamp(f.a, 0.0f, 1.0f);
        // Over black, blending leaves colour times alpha. The product is formed in linear light
        // and encoded afterwards, because the target is an sRGB format.
        const std::array<int, 3> want = {pbr_reference::to_srgb8(std::clamp(f.r, 0.0f, 1.0f) * a),
                                         pbr_reference::to_srgb8(std::clamp(f.g, 0.0f, 1.0f) * a),
                                         pbr_reference::to_srgb8(std::clamp(f.b, 0.0f, 1.0f) * a)};
        const auto got = px(*s.image, x, y);
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs(got[c] - want[c]);
          worst = std::max(worst, d);
          if (d > 2) ++off;
        }
        // The floor of 40 keeps nearly black pixels, whose hue means little, out of both counts.
        if (got[0] > 40 && got[0] > got[2]) ++reddish;
        if (got[2] > 40 && got[2] > got[0]) ++bluish;
      }
    EXPECT_EQ(off, 0) << "worst difference " << worst;
    if (red > 0) {
      EXPECT_GT(reddish, 100);
      EXPECT_EQ(bluish, 0) << "the red mix turns the whole ramp";
    } else {
      EXPECT_GT(bluish, 100);
      EXPECT_EQ(reddish, 0);
    }
  }
}

// With an emission too faint to show, a pixel over white shows 1 - alpha: never below 0.005 (alpha at most
// 0.995), and all of it (alpha 0) on the rows below p.y -0.81.
TEST(PortalGpu, AlphaStaysBelowItsCapAndIsCutUnderTheRim) {
  const Shot black = draw(0.0f, 30.0f, Color::black(), false);
  if (!black.ok) GTEST_SKIP() << "no Vulkan adapter";
  const Shot white = draw(0.0f, 30.0f, Color::white(), false);
  ASSERT_TRUE(black.image && white.image);
  int opaque = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      // The interior's own green of 0.003 shows in both shots. At alpha 0.995 black reads 10 and
      // white 22, which is where the limit of 12 below comes from.
      const int through = px(*white.image, x, y)[1] - px(*black.image, x, y)[1];
      const float py = ((y + 0.5f) / kSize - 0.5f) * -2.0f;
      // At 64 rows this covers rows 58 to 63. Row 57 has its centre at about -0.797 and is only
      // partly faded.
      if (py < -0.81f) {
        EXPECT_EQ(through, 255) << x << "," << y;
      } else {
        EXPECT_GE(through, 12) << x << "," << y << ": some background always shows";
        if (through <= 60) ++opaque;  // alpha 0.95 or more
      }
    }
  // The disc inside radius 0.70, where the interior is full, covers about 1576 of the 4096 pixels,
  // so 1000 leaves room.
  EXPECT_GT(opaque, 1000) << "the interior is nearly opaque";
}

TEST(PortalGpu, LoadedTexturesChangeTheCard) {
  const Shot procedural = draw(0.0f, kUnitEv, Color::black(), false);
  if (!procedural.ok) GTEST_SKIP() << "no Vulkan adapter";
  const Shot textured = draw(0.0f, kUnitEv, Color::black(), true);
  ASSERT_TRUE(procedural.image && textured.image);
  int changed = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const auto a = px(*procedural.image, x, y), b = px(*textured.image, x, y);
      // A sum above 6 is more than two levels in each of the three channels, the tolerance of the
      // formula test, so rounding alone does not count as a change.
      if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 6) ++changed;
    }
  EXPECT_GT(changed, static_cast<int>(kSize * kSize / 10));
}

}  // namespace
}  // namespace skarvendel_host::app::portal
