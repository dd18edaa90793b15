// The character rim pass on the Vulkan back-end (lavapipe in the test run, validation layers on): its shader
// compiles; with both sources zero the frame is the frame without the pass, byte for byte; the presence
// view adds a flat purple scaled by coverage and nothing below the alpha cutoff; and the pass over a sphere
// matches the rim and wrap formula evaluated on the CPU within 2 levels per channel; a hundred frames of it
// grow the process by less than 16 MiB. Any render error fails.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "app/look/character_material/character_material.hpp"
#include "lod_sphere.hpp"
#include "pbr_reference.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::character_material {
namespace {

using namespace engine;

constexpr std::uint32_t kSize = 64;
constexpr float kFov = 0.7f;
const Vec3 kEye{0, 0, 10};

struct Scene {
  bool base = true;  // the lit sphere under the pass
  std::optional<RimMaterial> rim;
};

struct Drawn {
  std::optional<Image> shot;
  bool ok = false;
  std::optional<double> growth_mib;  // over the `more_frames` drawn after the shot
};

// A frame of the scene; then, when asked, `more_frames` more, over which the growth of the process's memory
// is read.
Drawn draw(const Scene& scene, int more_frames = 0) {
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  Drawn run;
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) return run;
  t.app.add_plugins(CharacterMaterialPlugin{});
  auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  const auto mesh = t.meshes().add(model_lod::lod_sphere_mesh(64, 128));
  const ecs::Entity actor = t.world().spawn(Transform{}, Visibility::Inherited);
  if (scene.base) {
    StandardMaterial lit;
    lit.base_color = Color::linear_rgba(0.6f, 0.4f, 0.3f);
    t.world().insert(actor, Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{t.materials().add(lit)});
    PointLight light;
    light.intensity = 4e6f;
    light.range = 40;
    t.world().spawn(std::move(light), Transform::from_xyz(4, 5, 8));
  }
  if (scene.rim) {
    const auto material = t.world().resource_mut<Assets<RimMaterial>>().add(*scene.rim);
    t.world().spawn(CharacterRimPass{}, Mesh3d{mesh}, MeshMaterial3d<RimMaterial>{material}, Transform{},
                    Visibility::Inherited, ecs::ChildOf{actor});
  }
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(kFov, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(kEye.x, kEye.y, kEye.z), Exposure{0.0f});
  for (int i = 0; i < 3; ++i) t.app.update();
  run.shot = t.capture(target);
  if (more_frames > 0) {
    const auto before = resident_mib();
    for (int i = 0; i < more_frames; ++i) t.app.update();
    EXPECT_TRUE(t.capture(target));
    const auto after = resident_mib();
    if (before && after) run.growth_mib = *after - *before;
  }
  t.expect_no_errors();
  run.ok = true;
  return run;
}

std::array<int, 3> px(const Image& img, std::uint32_t x, std::uint32_t y) {
  const auto* p = &(*img.data)[(std::size_t{y} * kSize + x) * 4];
  return {p[0], p[1], p[2]};
}

// Where the pixel's centre ray meets the sphere of radius 3, if it does.
std::optional<Vec3> sphere_hit(std::uint32_t x, std::uint32_t y) {
  const float h = std::tan(kFov / 2);
  const Vec3 d = Vec3{(((x + 0.5f) / kSize) * 2 - 1) * h, (1 - ((y + 0.5f) / kSize) * 2) * h, -1}.normalize_or_zero();
  const float b = kEye.dot(d), c = kEye.dot(kEye) - 9;
  const float disc = b * b - c;
  if (disc < 0) return std::nullopt;
  return kEye + d * (-b - std::sqrt(disc));
}

RimMaterial rim(CharacterRimUniform u, float alpha = 1.0f) {
  StandardMaterial base;
  base.base_color = Color::linear_rgba(0.6f, 0.4f, 0.3f, alpha);
  CharacterSurfaceSettings settings;
  RimMaterial m = rim_material(base, SurfaceClass::Other, 0.04f, settings);
  m.extension.edge_light = u;
  return m;
}

float smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

TEST(CharacterRimGpu, WithBothSourcesZeroThePassAddsNothing) {
  const Drawn without = draw({});
  if (!without.ok) GTEST_SKIP() << "no Vulkan adapter";
  CharacterRimUniform u;
  u.shape = {0.8f, 4.5f, 0.08f, 0.04f};
  const Drawn with = draw({true, rim(u)});
  ASSERT_TRUE(without.shot && with.shot);
  EXPECT_NE(px(*without.shot, kSize / 2, kSize / 2), (std::array<int, 3>{0, 0, 0})) << "the sphere is lit";
  EXPECT_TRUE(*without.shot->data == *with.shot->data) << "the same frame, byte for byte";
}

TEST(CharacterRimGpu, ThePresenceViewAddsFlatPurpleByCoverageAndNothingBelowTheCutoff) {
  CharacterRimUniform u;
  u.source0 = {0, 0, 0, 1};
  u.shape = {0.0f, 4.5f, 0.08f, 0.33f};
  const Drawn half = draw({false, rim(u, 0.5f)});
  if (!half.ok) GTEST_SKIP() << "no Vulkan adapter";
  const Drawn faint = draw({false, rim(u, 0.3f)});
  ASSERT_TRUE(half.shot && faint.shot);
  const int purple = pbr_reference::to_srgb8(0.35f * 0.5f);
  int covered = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      EXPECT_EQ(px(*faint.shot, x, y), (std::array<int, 3>{0, 0, 0})) << "below the cutoff";
      const auto got = px(*half.shot, x, y);
      if (got == std::array<int, 3>{0, 0, 0}) continue;
      ++covered;
      ASSERT_NEAR(got[0], purple, 1) << x << "," << y;
      ASSERT_EQ(got[1], 0);
      ASSERT_NEAR(got[2], purple, 1);
    }
  EXPECT_GT(covered, 1000) << "independent of lights and strength";
}

TEST(CharacterRimGpu, ThePassOverASphereMatchesTheRimFormula) {
  CharacterRimUniform u;
  const Vec3 d0 = Vec3{1, 0.5f, 0.3f}.normalize_or_zero(), d1 = Vec3{-1, 0.2f, -0.1f}.normalize_or_zero();
  u.source0 = {1.4f, 0.7f, 0.25f, 0};
  u.source1 = {0.1f, 0.45f, 0.9f, 0};
  u.direction0 = {d0.x, d0.y, d0.z, 0};
  u.direction1 = {d1.x, d1.y, d1.z, 0};
  u.shape = {1.0f, 2.5f, 0.3f, 0.04f};
  const Drawn run = draw({false, rim(u)});
  if (!run.ok) GTEST_SKIP() << "no Vulkan adapter";
  ASSERT_TRUE(run.shot);
  const float exposure = pbr_reference::exposure(0.0f);
  const Vec3 albedo{0.6f, 0.4f, 0.3f};
  int compared = 0, worst = 0;
  for (std::uint32_t y = 1; y + 1 < kSize; ++y)
    for (std::uint32_t x = 1; x + 1 < kSize; ++x) {
      const auto p = sphere_hit(x, y);
      // Inside the silhouette only, where the tessellated normal follows the sphere's closely.
      if (!p || !sphere_hit(x - 1, y) || !sphere_hit(x + 1, y) || !sphere_hit(x, y - 1) || !sphere_hit(x, y + 1))
        continue;
      const Vec3 n = *p * (1.0f / 3.0f);
      const Vec3 v = (kEye - *p).normalize_or_zero();
      if (n.dot(v) < 0.2f) continue;
      const float grazing = 1 - std::clamp(n.dot(v), 0.0f, 1.0f);
      const float fresnel = std::pow(grazing, u.shape[1]);
      const float f0 = smoothstep(-0.10f, 0.85f, n.dot(d0)), f1 = smoothstep(-0.10f, 0.85f, n.dot(d1));
      const float wrap = std::pow(grazing, 1.8f) * u.shape[2];
      const auto got = px(*run.shot, x, y);
      for (int k = 0; k < 3; ++k) {
        const float a = k == 0 ? albedo.x : k == 1 ? albedo.y : albedo.z;
        const float tint = 0.42f + (std::sqrt(a) - 0.42f) * 0.58f;
        const float response = u.source0[k] * f0 + u.source1[k] * f1;
        const float radiance = (response * fresnel * tint + a * response * wrap) * u.shape[0] * exposure;
        const int want = pbr_reference::to_srgb8(radiance);
        worst = std::max(worst, std::abs(got[k] - want));
        ASSERT_LE(std::abs(got[k] - want), 2) << "pixel " << x << "," << y << " channel " << k;
      }
      ++compared;
    }
  EXPECT_GT(compared, 1500);
  RecordProperty("worst_level_difference", worst);
}

// Frame after frame of the pass costs no memory. A driver may fold the uniform values that pick the shader's
// branches into a new compiled copy of it each time its uniforms are bound, and keep every copy: the
// software driver did so for every rim pass of every frame of a hunt.
TEST(CharacterRimGpu, FrameAfterFrameOfThePassDoesNotGrowTheProcess) {
  constexpr int kFrames = 100;
  constexpr double kGrowthMib = 16;
  CharacterRimUniform u;
  u.source0 = {1.4f, 0.7f, 0.25f, 0};
  u.direction0 = {0, 1, 0, 0};
  u.shape = {1.0f, 2.5f, 0.3f, 0.04f};
  const Drawn run = draw({true, rim(u)}, kFrames);
  if (!run.ok) GTEST_SKIP() << "no Vulkan adapter";
  ASSERT_TRUE(run.growth_mib);
  EXPECT_LT(*run.growth_mib, kGrowthMib) << "over " << kFrames << " frames";
}

}  // namespace
}  // namespace skarvendel_host::app::character_material
