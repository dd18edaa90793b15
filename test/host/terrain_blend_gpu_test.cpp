// The blended ground material on the Vulkan back-end (lavapipe in the test run, validation layers on):
// its shader compiles, and a blended patch drawn unlit matches the blend evaluated on the CPU from the
// same layers, coverage and breakup within 2 levels per channel; at coverage 0 and 1 the breakup has no
// effect; a hundred frames more grow the process by less than 16 MiB. Any render error fails the test.
#include <gtest/gtest.h>

#include <cmath>

#include "app/look/v2a_env_art/terrain.hpp"
#include "pbr_reference.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

using namespace engine;

constexpr std::uint32_t kSize = 64;
constexpr float kHalf = 1.5f;                               // the patch covers the whole view
const float kViewHalf = 3.0f * std::tan(0.785398163f / 2);  // world half-extent of the view at the patch

// A square facing the camera; coverage (colour alpha) runs with x from `left` to `right`.
Mesh patch(float left, float right) {
  Mesh m(PrimitiveTopology::TriangleList);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION,
                     std::vector<Vec3>{{-kHalf, -kHalf, 0}, {kHalf, -kHalf, 0}, {kHalf, kHalf, 0}, {-kHalf, kHalf, 0}});
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(4, Vec3{0, 0, 1}));
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<Vec2>{{0, 0.5f}, {1, 0.5f}, {1, 0.5f}, {0, 0.5f}});
  m.insert_attribute(Mesh::ATTRIBUTE_COLOR,
                     std::vector<Vec4>{{1, 1, 1, left}, {1, 1, 1, right}, {1, 1, 1, right}, {1, 1, 1, left}});
  m.insert_indices(Indices::u32({0, 1, 2, 0, 2, 3}));
  return m;
}

struct Layers {
  std::array<float, 3> top{0.8f, 0.3f, 0.1f};       // linear
  std::array<float, 3> tint{0.25f, 0.6f, 0.9f};     // linear
  std::array<std::uint8_t, 3> texel{200, 150, 60};  // the under albedo, sRGB
  std::array<float, 3> under() const {
    std::array<float, 3> out{};
    for (int c = 0; c < 3; ++c) out[c] = Color::srgb_to_linear(texel[c] / 255.0f) * tint[c];
    return out;
  }
};

float smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

struct Drawn {
  std::optional<Image> shot;
  bool ok = false;
  std::optional<double> growth_mib;  // over the `more_frames` drawn after the shot
};

// One frame of the patch with the given uniform; then, when asked, `more_frames` more, over which the
// growth of the process's memory is read.
Drawn draw(const Layers& l, TerrainUniform u, float left, float right, int more_frames = 0) {
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  Drawn run;
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) return run;
  t.app.add_plugins(TerrainPlugin{});
  auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  StandardMaterial top;
  top.base_color = Color::linear_rgba(l.top[0], l.top[1], l.top[2]);
  top.unlit = true;
  TerrainBlend blend;
  u.tint = {l.tint[0], l.tint[1], l.tint[2], 1};
  blend.uniform = u;
  Image texel = Image::new_fill(4, 4, Rgba8{l.texel[0], l.texel[1], l.texel[2], 255}, TextureFormat::Rgba8UnormSrgb);
  blend.under_albedo = t.images().add(std::move(texel));
  auto material = t.world().resource_mut<Assets<TerrainMaterial>>().add(TerrainMaterial{top, blend});
  t.world().spawn(Mesh3d{t.meshes().add(patch(left, right))}, MeshMaterial3d<TerrainMaterial>{material}, Transform{});
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.785398163f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(0, 0, 3));
  for (int i = 0; i < 3; ++i) t.app.update();
  run.shot = t.capture(target);
  if (more_frames > 0) {
    const auto before = resident_mib();
    for (int i = 0; i < more_frames; ++i) t.app.update();
    EXPECT_TRUE(t.capture(target));
    const auto after = resident_mib();
    if (before && after) run.growth_mib = *after - *before;
  }
  EXPECT_TRUE(t.errors->empty()) << (t.errors->empty() ? "" : t.errors->front().message);
  run.ok = true;
  return run;
}

float pixel_x(std::uint32_t px) { return (((px + 0.5f) / kSize) * 2 - 1) * kViewHalf; }

std::array<int, 3> px(const Image& img, std::uint32_t x, std::uint32_t y) {
  const auto* p = &(*img.data)[(std::size_t{y} * kSize + x) * 4];
  return {p[0], p[1], p[2]};
}

// The Part's blend at ground position g with vertex coverage `alpha`.
std::array<int, 3> expected(const Layers& l, const TerrainUniform& u, float gx, float gy, float alpha) {
  const float breakup = (terrain_edge_noise(gx * 5.7f, gy * 5.7f) - 0.5f) * u.surface[2];
  float c = std::clamp(alpha, 0.0f, 1.0f);
  if (u.base_surface[3] < -0.5f) {
    const float qx = gx + u.base_surface[1], qy = gy + u.base_surface[2];
    const float n = terrain_edge_noise(qx * 0.14f, qy * 0.14f) * 0.7f +
                    terrain_edge_noise(qx * 0.37f + 13.7f, qy * 0.37f + 13.7f) * 0.3f;
    c = smoothstep(0.40f, 0.62f, n);
  }
  const float w = std::clamp(c + breakup * 4 * c * (1 - c), 0.0f, 1.0f);
  const auto under = l.under();
  std::array<int, 3> out{};
  for (int k = 0; k < 3; ++k) out[k] = pbr_reference::to_srgb8(under[k] + (l.top[k] - under[k]) * w);
  return out;
}

TEST(TerrainBlendGpu, ABlendedPatchMatchesTheBlendOnTheCpu) {
  const Layers l;
  struct Case {
    const char* name;
    float breakup, left, right;
    bool patches;
  };
  const Case cases[] = {{"coverage ramp", 0.0f, 0.0f, 1.0f, false},
                        {"coverage ramp with breakup", 0.13f, 0.0f, 1.0f, false},
                        {"coverage 0 with breakup", 0.13f, 0.0f, 0.0f, false},
                        {"coverage 1 with breakup", 0.13f, 1.0f, 1.0f, false},
                        {"patches", 0.0f, 1.0f, 1.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerrainUniform u;
    u.surface = {2.0f, 0.9f, c.breakup, 0.0f};
    if (c.patches) u.base_surface = {10.0f, 3.0f, 5.0f, -1.0f};
    const Drawn run = draw(l, u, c.left, c.right);
    if (!run.ok) GTEST_SKIP() << "no Vulkan adapter";
    ASSERT_TRUE(run.shot);
    int worst = 0;
    for (std::uint32_t y = 2; y < kSize - 2; y += 3)
      for (std::uint32_t x = 1; x < kSize - 1; ++x) {
        const float wx = pixel_x(x);
        const float alpha = c.left + (c.right - c.left) * (wx + kHalf) / (2 * kHalf);
        // The ground position: world (x, z) on this upright patch, or the scaled coordinates in patch mode.
        const float gx = c.patches ? (wx + kHalf) / (2 * kHalf) * u.base_surface[0] : wx;
        const float gy = c.patches ? 0.5f * u.base_surface[0] : 0.0f;
        const auto want = expected(l, u, gx, gy, alpha);
        const auto got = px(*run.shot, x, y);
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - want[k]));
        ASSERT_LE(std::abs(got[0] - want[0]) + std::abs(got[1] - want[1]) + std::abs(got[2] - want[2]), 6)
            << x << "," << y << " got " << got[0] << " " << got[1] << " " << got[2] << " want " << want[0] << " "
            << want[1] << " " << want[2];
      }
    EXPECT_LE(worst, 2);
  }
}

// Frame after frame of blended ground costs no memory, with either layer arrangement. A driver may fold the
// uniform values that pick the shader's branches into a new compiled copy of it each time its uniforms are
// bound, and keep every copy: the software driver did so for every frame of a converted dungeon.
TEST(TerrainBlendGpu, FrameAfterFrameOfBlendedGroundDoesNotGrowTheProcess) {
  constexpr int kFrames = 100;
  constexpr double kGrowthMib = 16;
  for (const bool patches : {false, true}) {
    SCOPED_TRACE(patches ? "patches" : "coverage ramp");
    TerrainUniform u;
    u.surface = {2.0f, 0.9f, 0.13f, 0.0f};
    if (patches) u.base_surface = {10.0f, 3.0f, 5.0f, -1.0f};
    const Drawn run = draw(Layers{}, u, 0.0f, 1.0f, kFrames);
    if (!run.ok) GTEST_SKIP() << "no Vulkan adapter";
    ASSERT_TRUE(run.growth_mib);
    EXPECT_LT(*run.growth_mib, kGrowthMib) << "over " << kFrames << " frames";
  }
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
