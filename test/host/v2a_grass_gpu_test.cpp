// The grass wind material on the Vulkan back-end (lavapipe in the test run, validation layers on): its two
// vertex stages compile for the main pass, the prepasses and the shadow map and draw without a render
// error; the bent surface matches the same mesh bent on the CPU, roots (pin 0) and zero amplitudes (ray-traced
// lighting) leave it exactly where it rests; lit from behind by the sun, the colony material shows the
// light its diffuse transmission lets through.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/look/v2a_env_art/grass_wind.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"
#include "pbr_reference.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

using namespace engine;

constexpr std::uint32_t kSize = 64;

// A 16 x 16 grid upright in the x-y plane over [-0.7, 0.7]^2, every vertex with second texture coordinate
// `pin` and a colour that varies across it; each vertex moved by `offset` of its rest position.
template <class Offset>
Mesh grid(float pin, Offset offset) {
  std::vector<Vec3> positions;
  std::vector<Vec4> colours;
  std::vector<Vec2> uvs;
  std::vector<std::uint32_t> indices;
  constexpr int kCells = 16;
  const auto at = [](int i) { return -0.7f + 1.4f * static_cast<float>(i) / kCells; };
  for (int y = 0; y < kCells; ++y)
    for (int x = 0; x < kCells; ++x)
      for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}}) {
        indices.push_back(static_cast<std::uint32_t>(positions.size()));
        const Vec3 rest{at(x + dx), at(y + dy), 0.0f};
        positions.push_back(rest + offset(rest));
        uvs.push_back({static_cast<float>(dx), pin});
        colours.push_back({0.2f + 0.5f * static_cast<float>(x + dx) / kCells,
                           0.2f + 0.5f * static_cast<float>(y + dy) / kCells, 0.4f, 1.0f});
      }
  Mesh m(PrimitiveTopology::TriangleList);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(positions.size(), Vec3{0, 0, 1}));
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  m.insert_attribute(Mesh::ATTRIBUTE_COLOR, colours);
  m.insert_indices(Indices::u32(indices));
  return m;
}

struct Frame {
  std::optional<Image> image;
  bool ok = false;
};

// The mesh drawn unlit with the grass material under `wind`, the camera on +z.
Frame draw(Mesh mesh, std::array<float, 4> wind, bool prepasses) {
  Frame out;
  register_grass_shaders();
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) return out;
  t.app.add_plugins(MaterialPlugin<GrassMaterial>{});
  auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  StandardMaterial base = grass_colony_base();
  base.base_color = Color::white();
  base.unlit = true;
  auto material = t.world().resource_mut<Assets<GrassMaterial>>().add(GrassMaterial{base, {wind}});
  t.world().spawn(Mesh3d{t.meshes().add(std::move(mesh))}, MeshMaterial3d<GrassMaterial>{material}, Transform{});
  DirectionalLight sun{Color::white(), 3.0f};
  sun.shadows_enabled = true;
  t.world().spawn(std::move(sun), Transform::from_rotation(pbr_reference::rotation_to({0.5f, 0.3f, 1.0f})));
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  const ecs::Entity camera =
      t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.785398163f, 1.0f, 0.1f, 100.0f),
                      Transform::from_xyz(0, 0, 2.6f), Exposure{0.0f});
  if (prepasses) t.world().insert(camera, DepthPrepass{}, NormalPrepass{}, MotionVectorPrepass{});
  for (int i = 0; i < 3; ++i) t.app.update();
  out.image = t.capture(target);
  t.expect_no_errors();
  out.ok = true;
  return out;
}

// Pixels whose colour differs by more than `levels` in any channel.
int differing(const Image& a, const Image& b, int levels) {
  int n = 0;
  for (std::size_t i = 0; i + 3 < a.data->size(); i += 4)
    for (int k = 0; k < 3; ++k)
      if (std::abs(int{(*a.data)[i + k]} - int{(*b.data)[i + k]}) > levels) {
        ++n;
        break;
      }
  return n;
}

TEST(GrassWindGpu, TheBendMatchesTheCpuCopyAndRootsAndZeroAmplitudesStayPut) {
  constexpr float kTime = 2.3f, kA1 = 0.15f, kA2 = 0.075f;  // amplitudes large enough to move pixels
  const auto none = [](Vec3) { return Vec3{}; };
  const auto bent = [&](float pin) {
    return [=](Vec3 p) { return grass_wind_offset(p.x, p.z, pin, kTime, kA1, kA2); };
  };
  const Frame rest = draw(grid(1.0f, none), {0, 0, 0, 0}, false);
  if (!rest.ok) GTEST_SKIP() << "no Vulkan adapter";
  ASSERT_TRUE(rest.image);
  int lit = 0;
  for (std::size_t i = 0; i + 3 < rest.image->data->size(); i += 4)
    if ((*rest.image->data)[i] + (*rest.image->data)[i + 1] > 0) ++lit;
  EXPECT_GT(lit, static_cast<int>(kSize * kSize / 3)) << "the grid fills the middle of the view";

  struct Case {
    const char* name;
    float pin;
    std::array<float, 4> wind;
    bool prepasses, moves;
  };
  const Case cases[] = {
      {"full bend at pin 1", 1.0f, {kTime, kA1, kA2, kTime}, false, true},
      {"full bend with the prepasses", 1.0f, {kTime, kA1, kA2, 2.0f}, true, true},
      {"half pin bends by a quarter", 0.5f, {kTime, kA1, kA2, kTime}, false, true},
      {"roots at pin 0", 0.0f, {kTime, kA1, kA2, kTime}, true, false},
      {"ray-traced lighting: no amplitude", 1.0f, {kTime, 0, 0, kTime}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame gpu = draw(grid(c.pin, none), c.wind, c.prepasses);
    ASSERT_TRUE(gpu.image);
    if (!c.moves) {
      EXPECT_EQ(differing(*gpu.image, *rest.image, 0), 0);
      continue;
    }
    const Frame cpu = draw(grid(c.pin, bent(c.pin)), {0, 0, 0, 0}, false);
    ASSERT_TRUE(cpu.image);
    EXPECT_GT(differing(*gpu.image, *rest.image, 2), 20) << "the wind moves the grid";
    // Rounding of the two positions may turn a few edge pixels.
    EXPECT_LE(differing(*gpu.image, *cpu.image, 2), 6);
  }
}

// The grid drawn lit with the colony material (its diffuse transmission as given), a sun that shines along
// `shining` with its shadow map, no ambient light; the mean red level of the view's middle.
std::optional<double> lit_middle(float transmission, Vec3 shining) {
  register_grass_shaders();
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) return std::nullopt;
  t.app.add_plugins(MaterialPlugin<GrassMaterial>{});
  auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  StandardMaterial base = grass_colony_base();
  base.diffuse_transmission = transmission;
  auto material = t.world().resource_mut<Assets<GrassMaterial>>().add(GrassMaterial{base, {{0, 0, 0, 0}}});
  const auto none = [](Vec3) { return Vec3{}; };
  t.world().spawn(Mesh3d{t.meshes().add(grid(1.0f, none))}, MeshMaterial3d<GrassMaterial>{material}, Transform{});
  DirectionalLight sun{Color::white(), 6.0f};
  sun.shadows_enabled = true;
  t.world().spawn(std::move(sun), Transform::from_rotation(pbr_reference::rotation_to(shining)));
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.785398163f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(0, 0, 2.6f), Exposure{0.0f}, AmbientLight{Color::white(), 0.0f});
  for (int i = 0; i < 3; ++i) t.app.update();
  const auto shot = t.capture(target);
  t.expect_no_errors();
  if (!shot) return std::nullopt;
  double sum = 0;
  int n = 0;
  for (std::uint32_t y = 24; y < 40; ++y)
    for (std::uint32_t x = 24; x < 40; ++x, ++n) sum += (*shot->data)[(std::size_t{y} * kSize + x) * 4];
  return sum / n;
}

// Grass seen against the sun: the colony material lets a tenth of the diffuse light through, so a blade lit
// from behind shows on the side the camera sees, where without transmission it stays black; lit from the
// front it reflects that much less.
TEST(GrassWindGpu, GrassSeenAgainstTheSunIsBrighterWithItsDiffuseTransmission) {
  // The camera looks along -z at the grid, whose normal is +z: a sun shining along +z lights it from behind.
  const Vec3 behind{0.3f, -0.4f, 1.0f}, front{0.3f, -0.4f, -1.0f};
  const auto with = lit_middle(grass_colony_base().diffuse_transmission, behind);
  if (!with) GTEST_SKIP() << "no Vulkan adapter";
  EXPECT_FLOAT_EQ(grass_colony_base().diffuse_transmission, 0.1f);
  const auto without = lit_middle(0.0f, behind);
  ASSERT_TRUE(without);
  EXPECT_LT(*without, 1.0) << "without transmission the back-lit grid shows nothing";
  EXPECT_GT(*with, *without + 15.0) << "against the sun the grass is lit through";
  const auto reflected = lit_middle(0.0f, front), less = lit_middle(0.1f, front);
  ASSERT_TRUE(reflected && less);
  EXPECT_LT(*reflected, 250.0) << "the front-lit grid is not saturated";
  EXPECT_LT(*less, *reflected) << "the front reflects what passes through";
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
