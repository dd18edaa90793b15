// The water material on the Vulkan back-end (lavapipe in the test run, validation layers on): its two
// stages compile for the main pass, the prepasses and the deferred prepass, and draw without a render error;
// the surface moves with the clock only where the waves are on and the pin lets it (a calm rim of pin 0,
// or an amplitude of 0, renders the same at every time), and waves off draw as flat as that calm rim; a
// still surface writes zero motion vectors; a 64 x 64 patch stands at the heights of the wave formula
// evaluated on the CPU (its depth read through a fullscreen pass).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/look/water/water_material.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/core_pipeline/post.hpp"
#include "gpu/shader.hpp"
#include "pbr_reference.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::water {
namespace {

using namespace engine;

constexpr std::uint32_t kSize = 64;

// A 2 x 2 grid of 16 x 16 cells facing the camera (the water's local y towards it), every vertex with the
// given pin and a flow along x.
Mesh grid(float pin) {
  std::vector<Vec3> positions;
  std::vector<Vec4> colours;
  std::vector<Vec2> uvs, flows;
  std::vector<std::uint32_t> indices;
  constexpr int kCells = 16;
  const auto at = [](int i) { return -1.0f + 2.0f * static_cast<float>(i) / kCells; };
  for (int z = 0; z < kCells; ++z)
    for (int x = 0; x < kCells; ++x)
      for (const auto& [dx, dz] : {std::pair{0, 0}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}}) {
        indices.push_back(static_cast<std::uint32_t>(positions.size()));
        positions.push_back({at(x + dx), 0.0f, at(z + dz)});
        uvs.push_back({at(x + dx) * 4.0f, at(z + dz) * 4.0f});
        flows.push_back({1.0f, 0.0f});
        colours.push_back({0.6f, 0.0f, 0.0f, pin});
      }
  Mesh m(PrimitiveTopology::TriangleList);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(positions.size(), Vec3{0, 1, 0}));
  m.insert_attribute(Mesh::ATTRIBUTE_TANGENT, std::vector<Vec4>(positions.size(), Vec4{1, 0, 0, -1}));
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  m.insert_attribute(Mesh::ATTRIBUTE_UV_1, flows);
  m.insert_attribute(Mesh::ATTRIBUTE_COLOR, colours);
  m.insert_indices(Indices::u32(indices));
  return m;
}

// A pass after tone mapping that shows the view's motion vectors, magnified 4000 times: black where
// nothing moves.
struct MotionProbe {
  static std::string_view fragment_shader() { return "embedded://test/water/motion_probe.frag"; }
  static std::string_view after() { return post_labels::kTonemapping; }
  static FullscreenInputs inputs() { return {.depth = true, .motion_vectors = true}; }
  std::vector<std::uint8_t> uniform() const { return std::vector<std::uint8_t>(16, 0); }
  friend bool operator==(const MotionProbe&, const MotionProbe&) = default;
};

// A pass after tone mapping that shows the view's depth d as 0.5 + 4 (d - 0.5) in every channel.
struct DepthProbe {
  static std::string_view fragment_shader() { return "embedded://test/water/depth_probe.frag"; }
  static std::string_view after() { return post_labels::kTonemapping; }
  static FullscreenInputs inputs() { return {.depth = true}; }
  std::vector<std::uint8_t> uniform() const { return std::vector<std::uint8_t>(16, 0); }
  friend bool operator==(const DepthProbe&, const DepthProbe&) = default;
};

void register_probes() {
  gpu::ShaderRegistry::global().insert("embedded://test/water/depth_probe.frag", R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/core_pipeline/shaders/fullscreen_material.glsl"
layout(set = 0, binding = 4) uniform ProbeBlock { vec4 unused; } probe;
void main() {
  float d = texture(scene_depth, v_uv).r;
  out_color = vec4(vec3(clamp(0.5 + 4.0 * (d - 0.5) + probe.unused.x, 0.0, 1.0)), 1.0);
}
)");
  gpu::ShaderRegistry::global().insert("embedded://test/water/motion_probe.frag", R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/core_pipeline/shaders/fullscreen_material.glsl"
layout(set = 0, binding = 4) uniform ProbeBlock { vec4 unused; } probe;
void main() {
  vec2 motion = texture(scene_motion_vectors, v_uv).xy;
  out_color = vec4(clamp(abs(motion) * 4000.0 + probe.unused.xy, 0.0, 1.0), 0.0, 1.0);
}
)");
}

struct Frames {
  std::optional<Image> early, late;
  bool ok = false;
};

// The grid drawn at two animation times with the given amplitude and pin: first still at time 0, then at
// 1.3 s after a frame at 1.25 s. With `motion` the view shows its motion vectors instead of its colour.
Frames draw(float amplitude, float pin, bool prepasses, bool motion = false) {
  Frames out;
  register_water_shaders();
  register_probes();
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) return out;
  t.app.add_plugins(MaterialPlugin<WaterMaterial>{});
  if (motion) t.app.add_plugins(FullscreenMaterialPlugin<MotionProbe>{});
  auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  StandardMaterial base;
  base.base_color = Color::linear_rgba(0.02f, 0.05f, 0.1f);
  base.perceptual_roughness = 0.2f;
  base.reflectance = 0.35f;
  base.double_sided = true;
  base.cull_mode = std::nullopt;
  WaterMaterial water{base, {}};
  water.extension.uniform.clock = {0, 0, amplitude, 0};
  water.extension.uniform.deep = {0.02f, 0.05f, 0.1f, 0.2f};
  water.extension.uniform.shallow = {0.06f, 0.085f, 0.075f, 0.0f};
  auto material = t.world().resource_mut<Assets<WaterMaterial>>().add(water);
  // The grid's local y faces the camera on +z.
  t.world().spawn(Mesh3d{t.meshes().add(grid(pin))}, MeshMaterial3d<WaterMaterial>{material},
                  Transform::from_rotation(Quat::from_axis_angle({1, 0, 0}, 1.5707963f)));
  t.world().spawn(DirectionalLight{Color::white(), 3.0f},
                  Transform::from_rotation(pbr_reference::rotation_to({0.5f, 0.3f, 1.0f})));
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  const ecs::Entity camera =
      t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.785398163f, 1.0f, 0.1f, 100.0f),
                      Transform::from_xyz(0, 0, 2.6f), Exposure{0.0f}, AmbientLight{Color::white(), 0.3f});
  if (prepasses) t.world().insert(camera, DepthPrepass{}, NormalPrepass{}, MotionVectorPrepass{}, DeferredPrepass{});
  if (motion) t.world().insert(camera, Hdr{}, DepthPrepass{}, MotionVectorPrepass{}, MotionProbe{});
  for (int i = 0; i < 3; ++i) t.app.update();
  out.early = t.capture(target);
  t.world().resource_mut<Assets<WaterMaterial>>().get_mut(material)->extension.uniform.clock = {1.3f, 1.25f, amplitude,
                                                                                                0};
  for (int i = 0; i < 2; ++i) t.app.update();
  out.late = t.capture(target);
  t.expect_no_errors();
  out.ok = true;
  return out;
}

int changed_pixels(const Image& a, const Image& b) {
  int n = 0;
  for (std::size_t i = 0; i + 3 < a.data->size(); i += 4)
    for (int k = 0; k < 3; ++k)
      if (std::abs(int{(*a.data)[i + k]} - int{(*b.data)[i + k]}) > 1) {
        ++n;
        break;
      }
  return n;
}

TEST(WaterGpu, TheSurfaceMovesWithTheClockOnlyWhereWavesAndPinAllowIt) {
  struct Case {
    const char* name;
    float amplitude, pin;
    bool prepasses, moves;
  };
  const Case cases[] = {
      {"waves", 0.05f, 1.0f, false, true},
      {"waves with the prepasses and the deferred prepass", 0.05f, 1.0f, true, true},
      {"waves off", 0.0f, 1.0f, false, false},
      {"a calm rim of pin 0", 0.05f, 0.0f, false, false},
  };
  std::vector<Frames> frames;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frames& f = frames.emplace_back(draw(c.amplitude, c.pin, c.prepasses));
    if (!f.ok) GTEST_SKIP() << "no Vulkan adapter";
    ASSERT_TRUE(f.early && f.late);
    const int changed = changed_pixels(*f.early, *f.late);
    int lit = 0;
    for (std::size_t i = 0; i + 3 < f.early->data->size(); i += 4)
      if ((*f.early->data)[i] + (*f.early->data)[i + 1] + (*f.early->data)[i + 2] > 0) ++lit;
    EXPECT_GT(lit, static_cast<int>(kSize * kSize / 2)) << "the water fills the view";
    if (c.moves)
      EXPECT_GT(changed, static_cast<int>(kSize * kSize / 10));
    else
      EXPECT_EQ(changed, 0);
  }
  // Waves off leaves the surface flat: with the foam off it draws exactly as the same grid whose pin keeps
  // every vertex and ripple still.
  ASSERT_TRUE(frames[2].early && frames[3].early);
  EXPECT_EQ(changed_pixels(*frames[2].early, *frames[3].early), 0);
}

TEST(WaterGpu, AStillSurfaceHasNoMotionAndAnAnimatedOneHas) {
  const Frames f = draw(0.05f, 1.0f, false, true);
  if (!f.ok) GTEST_SKIP() << "no Vulkan adapter";
  ASSERT_TRUE(f.early && f.late);
  const auto moving = [](const Image& image) {
    int n = 0;
    for (std::size_t i = 0; i + 3 < image.data->size(); i += 4)
      if ((*image.data)[i] != 0 || (*image.data)[i + 1] != 0) ++n;
    return n;
  };
  EXPECT_EQ(moving(*f.early), 0) << "the same time this frame and the last, an unmoved mesh";
  EXPECT_GT(moving(*f.late), static_cast<int>(kSize * kSize / 4)) << "the waves moved since the last frame";
}

// The river's unit wave height at p, time t and raw flow f0, as the water's definition gives it: three
// travelling waves along the flow and two directions across it.
float river_wave(Vec2 p, float t, Vec2 f0) {
  const auto dot = [](Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; };
  const auto unit = [&](Vec2 v) { return v * (1.0f / std::sqrt(dot(v, v))); };
  const Vec2 f = unit(f0 + Vec2{0.000001f, 0});
  const Vec2 across{-f.y, f.x};
  const Vec2 u2 = unit(f * 0.82f + across * 0.57f);
  const Vec2 u3 = unit(f * 0.62f - across * 0.79f);
  return 0.55f * std::sin(dot(p, f) * 3.6f - 1.7f * t) + 0.30f * std::sin(dot(p, u2) * 6.2f - 2.3f * t) +
         0.15f * std::sin(dot(p, u3) * 10.4f - 3.1f * t);
}

TEST(WaterGpu, AWavePatchStandsAtTheHeightsOfTheWaveFormula) {
  // A 64 x 64 patch seen straight down by an orthographic camera, one vertex at every pixel centre, at one
  // unit of amplitude: the depth of every inner pixel gives the displaced height there.
  constexpr int kPatch = 64;
  constexpr float kStep = 1.0f / 32.0f;  // world units per pixel
  constexpr float kTime = 0.7f;
  const Vec2 flow{0.6f, -0.8f};
  register_water_shaders();
  register_probes();
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(MaterialPlugin<WaterMaterial>{}, FullscreenMaterialPlugin<DepthProbe>{});
  const auto at = [](int i) { return (static_cast<float>(i) + 0.5f - kPatch / 2.0f) * kStep; };
  std::vector<Vec3> positions;
  std::vector<std::uint32_t> indices;
  for (int z = 0; z < kPatch; ++z)
    for (int x = 0; x < kPatch; ++x) positions.push_back({at(x), 0.0f, at(z)});
  for (int z = 0; z + 1 < kPatch; ++z)
    for (int x = 0; x + 1 < kPatch; ++x) {
      const auto v = static_cast<std::uint32_t>(z * kPatch + x);
      indices.insert(indices.end(), {v, v + kPatch + 1, v + 1, v, v + kPatch, v + kPatch + 1});
    }
  const std::size_t n = positions.size();
  std::vector<Vec2> uvs;
  for (const Vec3& p : positions) uvs.push_back({p.x, p.z});
  Mesh m(PrimitiveTopology::TriangleList);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(n, Vec3{0, 1, 0}));
  m.insert_attribute(Mesh::ATTRIBUTE_TANGENT, std::vector<Vec4>(n, Vec4{1, 0, 0, -1}));
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  m.insert_attribute(Mesh::ATTRIBUTE_UV_1, std::vector<Vec2>(n, flow));
  m.insert_attribute(Mesh::ATTRIBUTE_COLOR, std::vector<Vec4>(n, Vec4{0.6f, 0, 0, 1}));
  m.insert_indices(Indices::u32(indices));

  StandardMaterial base;
  base.double_sided = true;
  base.cull_mode = std::nullopt;
  WaterMaterial water{base, {}};
  water.extension.uniform.clock = {kTime, kTime, 1.0f, 0};
  water.extension.uniform.deep = {0.02f, 0.05f, 0.1f, 0.2f};
  water.extension.uniform.shallow = {0.06f, 0.085f, 0.075f, 0.0f};
  t.world().spawn(Mesh3d{t.meshes().add(std::move(m))},
                  MeshMaterial3d<WaterMaterial>{t.world().resource_mut<Assets<WaterMaterial>>().add(water)},
                  Transform{});
  auto target = t.images().add(Image::new_render_target(kPatch, kPatch, TextureFormat::Rgba8Unorm));
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  // Five units above the patch, looking down with the image's top towards -z; the depth of a point at height
  // y is (10 - 5 + y) / 10 between the near plane 0 and the far plane 10.
  t.world().spawn(Camera3d{}, std::move(cam), Projection::orthographic(kStep, 0.0f, 10.0f),
                  Transform::from_xyz(0, 5, 0).with_rotation(Quat::from_axis_angle({1, 0, 0}, -1.5707963f)), Hdr{},
                  DepthPrepass{}, DepthProbe{});
  for (int i = 0; i < 3; ++i) t.app.update();
  const auto image = t.capture(target);
  t.expect_no_errors();
  ASSERT_TRUE(image && image->data);
  int worst = 0, checked = 0;
  for (int py = 1; py + 1 < kPatch; ++py)
    for (int px = 1; px + 1 < kPatch; ++px) {
      const float y = river_wave({at(px), at(py)}, kTime, flow);
      const int expected = static_cast<int>(std::lround(std::clamp(0.5f + 4.0f * y / 10.0f, 0.0f, 1.0f) * 255.0f));
      const std::size_t i = (static_cast<std::size_t>(py) * kPatch + static_cast<std::size_t>(px)) * 4;
      for (int k = 0; k < 3; ++k) {
        const int error = std::abs(int{(*image->data)[i + k]} - expected);
        worst = std::max(worst, error);
        EXPECT_LE(error, 2) << "pixel " << px << "," << py << " channel " << k << " height " << y;
      }
      ++checked;
    }
  EXPECT_EQ(checked, 62 * 62);
  std::printf("worst difference from the wave formula: %d levels\n", worst);
}

}  // namespace
}  // namespace skarvendel_host::app::water
