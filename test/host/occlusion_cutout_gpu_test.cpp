// The occlusion cutout on the Vulkan back-end (lavapipe in the test run, validation layers on): a wall quad
// between the camera and the hero, drawn unlit white over black with the occlusion fade material, against
// the cutout rule evaluated per pixel on the CPU (ellipse, 4 x 4 Bayer thresholds, depth guard and
// feather, floor, main view only), and the town-art split of the pixels; a monster's silhouette through a
// wall. Any render error fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "app/look/occluded_silhouette/occluded_silhouette.hpp"
#include "app/look/occlusion_fade/occlusion_fade.hpp"
#include "pbr_reference.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::occlusion_fade {
namespace {

using namespace engine;

constexpr std::uint32_t kSize = 64;
constexpr float kFov = 0.9f;
const Vec3 kEye{0, 0, 10};

// A quad at z, x and y from -8..8, facing the camera, with the house role in the second UV set.
Mesh quad(float z, std::optional<float> role = std::nullopt) {
  Mesh m(PrimitiveTopology::TriangleList);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>{{-8, -8, z}, {8, -8, z}, {8, 8, z}, {-8, 8, z}});
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
  if (role) m.insert_attribute(Mesh::ATTRIBUTE_UV_1, std::vector<Vec2>(4, Vec2{*role, 0}));
  m.insert_indices(Indices::u32({0, 1, 2, 0, 2, 3}));
  return m;
}

struct Drawn {
  std::optional<Image> shot;
  bool ok = false;
};

Drawn draw(const OcclusionFade& values, float wall_z, std::optional<float> role = std::nullopt) {
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  Drawn run;
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) return run;
  t.app.add_plugins(OcclusionFadePlugin{});
  // The fade's own systems stay off: the test writes the values the shader reads.
  auto& state = t.world().resource_mut<FadeState>();
  state.enabled = false;
  state.uniform = values;
  auto buffer = fade_buffer_handle(state, t.world().resource_mut<Assets<ShaderStorageBuffer>>());
  StandardMaterial white;
  white.unlit = true;
  white.cull_mode = std::nullopt;
  const auto material = t.world().resource_mut<Assets<OcclusionFadeMaterial>>().add(make_fade_material(white, buffer));
  auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  t.world().spawn(Mesh3d{t.meshes().add(quad(wall_z, role))}, MeshMaterial3d<OcclusionFadeMaterial>{material},
                  Transform{}, Visibility::Inherited);
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(kFov, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(kEye.x, kEye.y, kEye.z));
  for (int i = 0; i < 3; ++i) t.app.update();
  run.shot = t.capture(target);
  t.expect_no_errors();
  run.ok = true;
  return run;
}

bool drawn(const Image& img, std::uint32_t x, std::uint32_t y) {
  return (*img.data)[(std::size_t{y} * kSize + x) * 4] > 128;
}

// ---- the CPU rule

float threshold(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t X = x & 3, Y = y & 3, a = X ^ Y;
  const std::uint32_t index = (a & 1) << 3 | (Y & 1) << 2 | ((a >> 1) & 1) << 1 | ((Y >> 1) & 1);
  return (index + 0.5f) / 16.0f;
}
float length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
float smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
// The pixel of a world point seen by the camera at kEye looking along -z.
std::optional<Vec2> pixel_of(Vec3 p) {
  const Vec3 v = p - kEye;
  if (-v.z <= 0) return std::nullopt;
  const float f = 1.0f / std::tan(kFov / 2);
  const float nx = v.x / -v.z * f, ny = v.y / -v.z * f;
  return Vec2{(nx * 0.5f + 0.5f) * kSize, (-ny * 0.5f + 0.5f) * kSize};
}
// The world point of the wall under the pixel's centre.
Vec3 wall_point(std::uint32_t x, std::uint32_t y, float wall_z) {
  const float h = std::tan(kFov / 2);
  const Vec3 d{(((x + 0.5f) / kSize) * 2 - 1) * h, (1 - ((y + 0.5f) / kSize) * 2) * h, -1};
  return kEye + d * ((wall_z - kEye.z) / d.z);
}
float coverage(const OcclusionFade& u, std::uint32_t x, std::uint32_t y, float wall_z) {
  const Vec3 world = wall_point(x, y, wall_z);
  const float strength = u.camera[3];
  if (strength <= 0 || world.y < u.shape[0]) return 1;
  const Vec3 cam{u.camera[0], u.camera[1], u.camera[2]};
  if ((kEye - cam).length() > 0.05f) return 1;
  const Vec3 hero{u.hero[0], u.hero[1], u.hero[2]};
  const Vec3 forward{0, 0, -1};
  const float front =
      smoothstep(u.shape[2], u.shape[2] + u.shape[3], (hero - kEye).dot(forward) - (world - kEye).dot(forward));
  const auto centre = pixel_of(hero);
  if (front <= 0 || !centre) return 1;
  const auto side = pixel_of(hero + Vec3{u.hero[3], 0, 0});
  const float radius = std::max(length(*side - *centre), 1.0f);
  Vec2 offset = (Vec2{x + 0.5f, y + 0.5f} - *centre) * (1.0f / radius);
  offset.y *= 0.8f;
  const float inside = 1 - smoothstep(0.55f, 1.0f, length(offset));
  return 1 - strength * front * inside * (1 - u.shape[1]);
}

OcclusionFade fade_values(Vec3 hero, float strength = 1.0f, float floor = -100.0f) {
  OcclusionFade u;
  u.camera = {kEye.x, kEye.y, kEye.z, strength};
  u.hero = {hero.x, hero.y, hero.z, 1.5f};
  u.shape = {floor, 0.3f, 0.03f, 0.12f};
  return u;
}

// Compares the frame with the CPU rule pixel by pixel; pixels whose coverage lies within 1e-3 of their
// threshold are left out (float rounding may go either way there). Returns the number of cut pixels.
int expect_rule(const Image& shot, const OcclusionFade& u, float wall_z) {
  int cut = 0, undecided = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const float c = coverage(u, x, y, wall_z), t = threshold(x, y);
      if (std::fabs(c - t) < 1e-3f) {
        ++undecided;
        continue;
      }
      const bool keep = t < c;
      EXPECT_EQ(drawn(shot, x, y), keep) << "pixel " << x << "," << y << " coverage " << c << " threshold " << t;
      cut += !keep;
    }
  EXPECT_LT(undecided, 8);
  return cut;
}

TEST(OcclusionCutoutGpu, TheMaskMatchesTheCpuRuleAndTheInnerEllipseKeepsFiveOfSixteen) {
  const OcclusionFade u = fade_values({0, 0, -2});
  const Drawn d = draw(u, 2.0f);
  if (!d.ok) GTEST_SKIP() << "no Vulkan adapter";
  ASSERT_TRUE(d.shot);
  EXPECT_GT(expect_rule(*d.shot, u, 2.0f), 20);
  // The 8 x 8 pixels round the centre lie inside the full cut: the pixels whose threshold is below 0.3
  // (five of every sixteen) survive.
  int kept = 0;
  for (std::uint32_t y = 28; y < 36; ++y)
    for (std::uint32_t x = 28; x < 36; ++x) kept += drawn(*d.shot, x, y);
  EXPECT_EQ(kept, 4 * 5);
  // The ellipse is upright: a 4-pixel strip down its middle holds 1.25 times the cut pixels of a 4-pixel
  // strip across it (every threshold appears equally often in both).
  int down = 0, across = 0;
  for (std::uint32_t k = 0; k < kSize; ++k)
    for (std::uint32_t w = 30; w < 34; ++w) {
      down += !drawn(*d.shot, w, k);
      across += !drawn(*d.shot, k, w);
    }
  ASSERT_GT(across, 0);
  EXPECT_NEAR(static_cast<float>(down) / static_cast<float>(across), 1.25f, 0.12f);
}

TEST(OcclusionCutoutGpu, FloorDepthGuardOtherViewsAndAHeroBehindTheCameraKeepTheWall) {
  struct Case {
    const char* what;
    OcclusionFade u;
    float wall_z;
    bool whole;
  };
  OcclusionFade moved = fade_values({0, 0, -2});
  moved.camera[0] += 0.06f;  // the values of another view
  const Case cases[] = {
      {"wall 0.02 in front of the hero: within the guard", fade_values({0, 0, 1.98f}), 2.0f, true},
      {"wall 0.1 in front: in the feather", fade_values({0, 0, 1.9f}), 2.0f, false},
      {"floor above the wall's middle", fade_values({0, 0, -2}, 1.0f, 0.0f), 2.0f, false},
      {"another view", moved, 2.0f, true},
      {"hero behind the camera", fade_values({0, 0, 12}), 2.0f, true},
      {"strength zero", fade_values({0, 0, -2}, 0.0f), 2.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Drawn d = draw(c.u, c.wall_z);
    if (!d.ok) GTEST_SKIP() << "no Vulkan adapter";
    ASSERT_TRUE(d.shot);
    const int cut = expect_rule(*d.shot, c.u, c.wall_z);
    EXPECT_EQ(cut == 0, c.whole);
  }
  // Below the floor nothing is cut: the lower half of the floor case is whole.
  const OcclusionFade floor = fade_values({0, 0, -2}, 1.0f, 0.0f);
  const Drawn d = draw(floor, 2.0f);
  for (std::uint32_t y = 33; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) ASSERT_TRUE(drawn(*d.shot, x, y)) << x << "," << y;
}

TEST(OcclusionCutoutGpu, TownShareAQuarterShowsTheArtOnAQuarterOfEachBlockAndTheHousesOnTheRest) {
  OcclusionFade u;
  u.camera = {kEye.x, kEye.y, kEye.z, 0};
  u.town = {0.25f, 0, 0, 0};
  const Drawn art = draw(u, 2.0f, 2.0f);
  if (!art.ok) GTEST_SKIP() << "no Vulkan adapter";
  const Drawn house = draw(u, 2.0f, 1.0f);
  const Drawn plain = draw(u, 2.0f, 0.0f);
  ASSERT_TRUE(art.shot && house.shot && plain.shot);
  for (std::uint32_t y = 0; y < kSize; y += 4)
    for (std::uint32_t x = 0; x < kSize; x += 4) {
      int shown = 0;
      for (std::uint32_t dy = 0; dy < 4; ++dy)
        for (std::uint32_t dx = 0; dx < 4; ++dx) {
          const bool a = drawn(*art.shot, x + dx, y + dy), h = drawn(*house.shot, x + dx, y + dy);
          EXPECT_EQ(a, threshold(x + dx, y + dy) < 0.25f);
          EXPECT_NE(a, h) << "the two renderings split the pixels";
          EXPECT_TRUE(drawn(*plain.shot, x + dx, y + dy)) << "an ordinary surface is never split";
          shown += a;
        }
      ASSERT_EQ(shown, 4);
    }
}

// A monster's silhouette as the module builds it (its kind's tint, the actor list from the core's entity
// list) shows through a wall 2 units in front of it: the monster tint x 0.65 at fill alpha 0.3 over the
// wall where the wall faces the camera, nothing below the monster's feet + 0.15; strength 0 draws nothing.
TEST(OccludedSilhouetteGpu, AMonsterBehindAWallShowsItsTintAndStrengthZeroNothing) {
  using namespace occluded_silhouette;
  std::optional<Image> shots[2];
  for (float strength : {1.0f, 0.0f}) {
    RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
    if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
    t.app.add_plugins(OccludedSilhouettePlugin{});
    auto& state = t.world().resource_mut<OccludedSilhouetteState>();
    auto& buffers = t.world().resource_mut<Assets<ShaderStorageBuffer>>();
    const auto actors = ensure_actor_buffer(state, buffers);
    HostEntity monster{};
    monster.id = 7;
    monster.kind = 1;
    monster.height = -2.0f;
    const auto data = silhouette_actor_data({monster});
    std::memcpy(buffers.get_mut(actors.id())->data.data(), data.data(), data.size() * sizeof(float));
    StandardMaterial grey;
    grey.unlit = true;
    grey.base_color = Color::linear_rgba(0.2f, 0.2f, 0.2f);
    StandardMaterial base;
    base.alpha_mode = AlphaMode::blend();
    base.unlit = true;
    const auto material = t.world().resource_mut<Assets<SilhouetteMaterial>>().add(SilhouetteMaterial{
        base, SilhouetteExtension{build_silhouette_uniform(1, strength, AlphaMode::opaque()), actors}});
    auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
    const auto body = t.meshes().add(quad(0.0f));
    const ecs::Entity e =
        t.world().spawn(Mesh3d{body}, MeshMaterial3d<StandardMaterial>{t.materials().add(grey)}, Transform{});
    const ecs::Entity twin = t.world().spawn(Mesh3d{body}, MeshMaterial3d<SilhouetteMaterial>{material}, Transform{});
    t.world().insert(twin, ChildOf{e});
    t.world().spawn(Mesh3d{t.meshes().add(quad(2.0f))}, MeshMaterial3d<StandardMaterial>{t.materials().add(grey)},
                    Transform{});
    Camera cam;
    cam.target = RenderTarget::image(target);
    cam.clear_color = ClearColorConfig::custom(Color::black());
    t.world().spawn(Camera3d{}, std::move(cam), DepthPrepass{}, Projection::perspective(kFov, 1.0f, 0.1f, 100.0f),
                    Transform::from_xyz(kEye.x, kEye.y, kEye.z));
    for (int i = 0; i < 3; ++i) t.app.update();
    shots[strength > 0 ? 0 : 1] = t.capture(target);
    t.expect_no_errors();
  }
  ASSERT_TRUE(shots[0] && shots[1]);
  auto px = [](const Image& img, std::uint32_t x, std::uint32_t y) {
    const auto* p = &(*img.data)[(std::size_t{y} * kSize + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const int wall = pbr_reference::to_srgb8(0.2f);
  const Color tint = Color::srgb(0.95f, 0.16f, 0.10f);
  const float want[3] = {tint.r * 1.6f * 0.65f, tint.g * 1.6f * 0.65f, tint.b * 1.6f * 0.65f};
  const auto centre = px(*shots[0], kSize / 2, kSize / 2);
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(centre[c], pbr_reference::to_srgb8(0.3f * want[c] + 0.7f * 0.2f), 3) << "channel " << c;
  // The monster's feet stand at -2: its lower rows (fragments below -1.85) are not tinted.
  EXPECT_EQ(px(*shots[0], kSize / 2, kSize - 2), (std::array<int, 3>{wall, wall, wall}));
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x)
      ASSERT_EQ(px(*shots[1], x, y), (std::array<int, 3>{wall, wall, wall})) << "strength 0 at " << x << "," << y;
}

}  // namespace
}  // namespace skarvendel_host::app::occlusion_fade
