// The material system on the Vulkan back-end (lavapipe in the test run): an extension of the standard
// material with a fragment shader of its own and a uniform block (a colour tint) draws the standard
// material's colour times the tint; an extension whose shader does not compile is reported once and
// only its draws are left out; a material whose depth test passes only behind draws only where something
// nearer hides it; the deferred prepass writes the packed G-buffer (gbuffer_packing.glsl), and a G-buffer
// left out while nothing reads it is whole in the first frame that reads it; a large mesh that draws only
// the runs of its triangles the view may see gives the picture it gives drawn whole.
// The validation layers are on; any other message fails the test.

#include <cmath>
#include <cstring>
#include <memory>

#include "mesh_shapes.hpp"
#include "pbr_reference.hpp"
#include "render_fixture.hpp"
#include "gpu/shader.hpp"

namespace {

using namespace engine;

constexpr std::uint32_t kSize = 64;

struct Tint {
  std::array<float, 4> tint{1, 1, 1, 1};
  static MaterialShaders shaders() { return {.fragment = "embedded://test/material/tint.frag"}; }
  void write_bindings(MaterialBindings& b) const { b.uniform_value(100, tint); }
  friend bool operator==(const Tint&, const Tint&) = default;
};
using TintedMaterial = ExtendedMaterial<StandardMaterial, Tint>;

struct Broken {
  static MaterialShaders shaders() { return {.fragment = "embedded://test/material/broken.frag"}; }
  void write_bindings(MaterialBindings&) const {}
  friend bool operator==(const Broken&, const Broken&) = default;
};
using BrokenMaterial = ExtendedMaterial<StandardMaterial, Broken>;

void register_shaders() {
  auto& reg = gpu::ShaderRegistry::global();
  reg.insert("embedded://test/material/tint.frag", R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/pbr/shaders/pbr_fragment.glsl"
layout(set = 1, binding = 100) uniform TintBlock { vec4 tint; } tint_block;
void main() {
  PbrInput p = pbr_input_from_standard_material();
#ifdef PREPASS_PIPELINE
  pbr_output(p);
#else
  vec4 c = apply_pbr_lighting(p);
  out_color = vec4(c.rgb * tint_block.tint.rgb, c.a);
#endif
}
)");
  reg.insert("embedded://test/material/broken.frag",
             "#version 450\nlayout(location = 0) out vec4 o;\nvoid main() { o = not_declared; }\n");
}

struct Scene {
  std::unique_ptr<RenderTestApp> t;
  Handle<Image> target;
  bool start() {
    register_shaders();
    t = std::make_unique<RenderTestApp>(gpu::Backends::vulkan(), false, true, true);
    if (!t->renderer() || t->renderer()->backend() != gpu::Backend::Vulkan) return false;
    t->app.add_plugins(MaterialPlugin<TintedMaterial>{}, MaterialPlugin<BrokenMaterial>{});
    target = t->images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
    t->world().spawn(DirectionalLight{Color::white(), 2.5f},
                     Transform::from_rotation(pbr_reference::rotation_to({0.3f, 0.4f, 1.0f})));
    return true;
  }
  ecs::Entity camera(bool deferred = false) {
    Camera cam;
    cam.target = RenderTarget::image(target);
    cam.clear_color = ClearColorConfig::custom(Color::black());
    auto e = t->world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.785398163f, 1.0f, 0.1f, 100.0f),
                              Transform::from_xyz(0, 0, 3), Exposure{0.0f}, AmbientLight{Color::white(), 0.3f});
    if (deferred) t->world().insert(e, DepthPrepass{}, DeferredPrepass{});
    return e;
  }
  template <class M>
  ecs::Entity spawn(M m, Vec3 at, float half = 0.45f) {
    auto h = t->world().resource_mut<Assets<M>>().add(std::move(m));
    return t->world().spawn(Mesh3d{t->meshes().add(quad_mesh(half))}, MeshMaterial3d<M>{h},
                            Transform::from_translation(at));
  }
  std::optional<Image> shot() {
    for (int i = 0; i < 2; ++i) t->app.update();
    return t->capture(target);
  }
};

StandardMaterial clay() {
  StandardMaterial m;
  m.base_color = Color::linear_rgba(0.7f, 0.5f, 0.3f);
  m.perceptual_roughness = 0.6f;
  return m;
}

std::array<int, 4> px(const Image& img, std::uint32_t x, std::uint32_t y) {
  const auto* p = &(*img.data)[(std::size_t{y} * kSize + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

float srgb_to_linear(int v) { return Color::srgb_to_linear(v / 255.0f); }

// The same quad, once with the standard material and once extended by a tint, in two runs: every
// pixel of the tinted one is the standard one's linear colour times the tint, within 2 levels.
TEST(Materials, ATintExtensionDrawsTheStandardMaterialTimesTheTint) {
  const std::array<float, 4> tint{0.5f, 0.9f, 0.25f, 1.0f};
  std::optional<Image> plain, tinted;
  for (bool extended : {false, true}) {
    Scene s;
    if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
    if (extended)
      s.spawn(TintedMaterial{clay(), Tint{tint}}, {0, 0, 0}, 1.0f);
    else
      s.spawn(clay(), {0, 0, 0}, 1.0f);
    s.camera();
    (extended ? tinted : plain) = s.shot();
    s.t->expect_no_errors();
  }
  ASSERT_TRUE(plain && tinted);
  int compared = 0;
  for (std::uint32_t y = 20; y < 44; ++y)
    for (std::uint32_t x = 20; x < 44; ++x) {
      const auto a = px(*plain, x, y), b = px(*tinted, x, y);
      ASSERT_GT(a[0], 30) << "the quad is lit at " << x << "," << y;
      for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(b[c] - pbr_reference::to_srgb8(srgb_to_linear(a[c]) * tint[c])), 2)
            << x << "," << y << " channel " << c;
      ++compared;
    }
  EXPECT_EQ(compared, 24 * 24);
}

// A chequered grid of 10,240 triangles in a scattered order, 80 m wide, filling a view that sees 2.5 m of
// it, with a depth prepass: drawn by the runs the view may see, it gives the same picture to the bit as
// drawn whole (NoFrustumCulling).
TEST(Materials, ALargeMeshDrawnByItsVisibleRunsGivesThePictureOfTheWholeMesh) {
  std::optional<Image> runs, whole;
  for (bool culled : {true, false}) {
    Scene s;
    if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
    auto material = s.t->materials().add(clay());
    const ecs::Entity grid = s.t->world().spawn(Mesh3d{s.t->meshes().add(scattered_grid_mesh(40, 2, 160, 32))},
                                                MeshMaterial3d<StandardMaterial>{material});
    if (!culled) s.t->world().insert(grid, NoFrustumCulling{});
    s.t->world().insert(s.camera(), DepthPrepass{});
    (culled ? runs : whole) = s.shot();
    s.t->expect_no_errors();
  }
  ASSERT_TRUE(runs && whole);
  int dark = 0, differ = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const auto a = px(*runs, x, y), b = px(*whole, x, y);
      dark += a[0] + a[1] + a[2] < 30;
      differ += a != b;
    }
  EXPECT_EQ(dark, 0) << "the grid fills the view";
  EXPECT_EQ(differ, 0) << "pixels that differ from the whole mesh's picture";
}

// An extension whose fragment shader does not compile: one error names it, however many frames
// pass; the standard quad beside it still draws and the broken one's place keeps the clear colour.
TEST(Materials, ABrokenExtensionShaderIsReportedOnceAndOnlyItsDrawsAreLeftOut) {
  Scene s;
  if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
  s.spawn(clay(), {-0.5f, 0, 0});
  s.spawn(BrokenMaterial{clay(), {}}, {0.5f, 0, 0});
  s.camera();
  for (int i = 0; i < 4; ++i) s.t->app.update();
  auto shot = s.t->capture(s.target);
  ASSERT_TRUE(shot);
  EXPECT_GT(px(*shot, 16, 32)[0], 30) << "the standard quad draws";
  EXPECT_EQ(px(*shot, 48, 32), (std::array<int, 4>{0, 0, 0, 255})) << "the broken quad does not";
  ASSERT_EQ(s.t->errors->size(), 1u);
  EXPECT_NE(s.t->errors->front().message.find("broken.frag"), std::string::npos) << s.t->errors->front().message;
  EXPECT_NE(s.t->errors->front().message.find("not_declared"), std::string::npos);
}

// The deferred prepass G-buffer of a flat unlit-free quad facing the camera: base colour gamma 2.2,
// perceptual roughness, RGB9E5 emissive, reflectance and metallic bytes, octahedral normal (0, 0, 1).
TEST(Materials, TheDeferredPrepassWritesTheGBufferPacking) {
  Scene s;
  if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
  StandardMaterial m;
  m.base_color = Color::linear_rgba(0.25f, 0.5f, 1.0f);
  m.perceptual_roughness = 0.6f;
  m.metallic = 0.2f;
  m.reflectance = 0.4f;
  m.emissive = Color::linear_rgba(2.0f, 0.5f, 0.0f);
  s.spawn(m, {0, 0, 0}, 1.0f);
  auto camera = s.camera(true);
  ASSERT_TRUE(s.shot());
  auto* prepasses = s.t->app.render_app()->world().get_resource<ViewPrepasses>();
  ASSERT_NE(prepasses, nullptr);
  const ViewPrepassTextures* t = prepasses->get(camera);
  ASSERT_TRUE(t && t->deferred);
  EXPECT_EQ(t->normal, 0u);
  const auto texels = s.t->renderer()->read_texture(t->deferred);
  ASSERT_TRUE(texels);
  ASSERT_EQ(texels->size(), std::size_t{kSize} * kSize * 16);
  std::uint32_t w[4];
  std::memcpy(w, texels->data() + (std::size_t{32} * kSize + 32) * 16, sizeof w);
  auto byte = [](std::uint32_t v, int i) { return static_cast<int>((v >> (8 * i)) & 0xFF); };
  auto gamma = [](float c) { return static_cast<int>(std::lround(std::pow(c, 1 / 2.2f) * 255)); };
  EXPECT_NEAR(byte(w[0], 0), gamma(0.25f), 1);
  EXPECT_NEAR(byte(w[0], 1), gamma(0.5f), 1);
  EXPECT_NEAR(byte(w[0], 2), gamma(1.0f), 1);
  EXPECT_NEAR(byte(w[0], 3), 153, 1);
  // RGB9E5: (2.0, 0.5, 0.0) shares exponent 2^1, so 2.0 is 256/256 x 2^1.
  const float scale = std::exp2(static_cast<float>(static_cast<int>(w[1] >> 27) - 24));
  EXPECT_NEAR((w[1] & 511u) * scale, 2.0f, 0.01f);
  EXPECT_NEAR(((w[1] >> 9) & 511u) * scale, 0.5f, 0.01f);
  EXPECT_EQ((w[1] >> 18) & 511u, 0u);
  EXPECT_NEAR(byte(w[2], 0), 102, 1);
  EXPECT_NEAR(byte(w[2], 1), 51, 1);
  // The normal faces the camera: octahedral (0.5, 0.5) of 4095 in each 12-bit field.
  EXPECT_NEAR(static_cast<int>(w[3] & 4095u), 2048, 2);
  EXPECT_NEAR(static_cast<int>((w[3] >> 12) & 4095u), 2048, 2);
  EXPECT_EQ(w[3] >> 24, 0u);
  s.t->expect_no_errors();
}

// With PrepassTargetsOnDemand and nothing reading the G-buffer, the prepass leaves it out; the pipelines
// that write it are made meanwhile, so that in the first frame a reader comes the G-buffer is whole.
TEST(Materials, TheGBufferLeftOutWhileUnreadIsWholeInTheFirstFrameThatReadsIt) {
  Scene s;
  if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
  s.t->world().insert_resource(PrepassTargetsOnDemand{});
  auto reads_gbuffer = std::make_shared<bool>(false);
  engine::core_pipeline::detail::add_prepass_reader(s.t->app, [reads_gbuffer](ecs::World&, ecs::Entity) {
    return PrepassReads{.motion_vectors = *reads_gbuffer, .deferred = *reads_gbuffer};
  });
  s.spawn(clay(), {0, 0, 0}, 1.0f);
  auto camera = s.camera(true);
  s.t->world().insert(camera, MotionVectorPrepass{});
  const auto textures = [&] { return s.t->app.render_app()->world().resource<ViewPrepasses>().get(camera); };
  for (int i = 0; i < 3; ++i) {
    s.t->app.update();
    s.t->renderer()->wait_for_pipelines();
  }
  ASSERT_TRUE(textures() && textures()->made_deferred);
  EXPECT_EQ(textures()->deferred, 0u);
  EXPECT_EQ(textures()->motion_vectors, 0u);
  *reads_gbuffer = true;
  s.t->app.update();
  ASSERT_TRUE(textures()->deferred && textures()->motion_vectors);
  const auto texels = s.t->renderer()->read_texture(textures()->deferred);
  ASSERT_TRUE(texels);
  std::uint32_t w[4];
  std::memcpy(w, texels->data() + (std::size_t{32} * kSize + 32) * 16, sizeof w);
  EXPECT_NEAR(static_cast<int>(w[3] & 4095u), 2048, 2) << "the quad's normal is in the G-buffer";
  EXPECT_NE(w[0], 0u) << "and its base colour";
  s.t->expect_no_errors();
}

// Two coplanar quads: the one with the larger depth bias draws in front, whichever is spawned first.
TEST(Materials, TheLargerDepthBiasWinsOnOnePlane) {
  for (bool red_first : {true, false}) {
    Scene s;
    if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
    StandardMaterial red, green;
    red.base_color = Color::linear_rgba(1, 0, 0);
    green.base_color = Color::linear_rgba(0, 1, 0);
    red.unlit = green.unlit = true;
    green.depth_bias = 8;
    if (red_first) {
      s.spawn(red, {0, 0, 0});
      s.spawn(green, {0, 0, 0});
    } else {
      s.spawn(green, {0, 0, 0});
      s.spawn(red, {0, 0, 0});
    }
    s.camera();
    auto shot = s.shot();
    ASSERT_TRUE(shot);
    EXPECT_EQ(px(*shot, 32, 32), (std::array<int, 4>{0, 255, 0, 255})) << (red_first ? "red first" : "green first");
    s.t->expect_no_errors();
  }
}

// A material that asks for the depth test behind: a blended red copy of a blue quad, drawn over it with
// the same mesh and transform, shows only where a green wall in front hides the quad (over the wall),
// never where the quad itself is the nearest surface (equal depth is not behind), with or without a
// depth prepass; nothing is drawn where nothing stands in front.
struct Behind {
  static MaterialShaders shaders() { return {}; }
  void write_bindings(MaterialBindings&) const {}
  void adjust_properties(MaterialProperties& p) const {
    p.depth_behind = true;
    p.prepass = false;
  }
  friend bool operator==(const Behind&, const Behind&) = default;
};
using BehindMaterial = ExtendedMaterial<StandardMaterial, Behind>;

TEST(Materials, ADepthTestBehindDrawsOnlyWhereSomethingNearerHidesTheFragment) {
  for (bool prepass : {false, true}) {
    SCOPED_TRACE(prepass ? "with a depth prepass" : "without a prepass");
    Scene s;
    if (!s.start()) GTEST_SKIP() << "no Vulkan adapter";
    s.t->app.add_plugins(MaterialPlugin<BehindMaterial>{});
    StandardMaterial blue, green, red;
    blue.base_color = Color::linear_rgba(0, 0, 1);
    green.base_color = Color::linear_rgba(0, 1, 0);
    red.base_color = Color::linear_rgba(1, 0, 0);
    blue.unlit = green.unlit = red.unlit = true;
    red.alpha_mode = AlphaMode::blend();
    const auto quad = s.t->meshes().add(quad_mesh(0.45f));
    s.t->world().spawn(Mesh3d{quad}, MeshMaterial3d<StandardMaterial>{s.t->materials().add(blue)}, Transform{});
    auto twin = s.t->world().resource_mut<Assets<BehindMaterial>>().add(BehindMaterial{red, Behind{}});
    s.t->world().spawn(Mesh3d{quad}, MeshMaterial3d<BehindMaterial>{twin}, Transform{});
    s.spawn(green, {-0.45f, 0, 1});  // covers the left half of the screen in front of the quad
    const ecs::Entity cam = s.camera();
    if (prepass) s.t->world().insert(cam, DepthPrepass{});
    auto shot = s.shot();
    ASSERT_TRUE(shot);
    using Px = std::array<int, 4>;
    EXPECT_EQ(px(*shot, 26, 32), (Px{255, 0, 0, 255})) << "hidden by the wall: the copy over it";
    EXPECT_EQ(px(*shot, 38, 32), (Px{0, 0, 255, 255})) << "the quad in view: no copy";
    EXPECT_EQ(px(*shot, 8, 32), (Px{0, 255, 0, 255})) << "the wall beside the quad";
    EXPECT_EQ(px(*shot, 56, 32), (Px{0, 0, 0, 255})) << "nothing in front, nothing drawn";
    s.t->expect_no_errors();
  }
}

// A normal map read with its green flipped lights the quad as the same map with green inverted does.
TEST(Materials, AFlippedNormalMapGreenReadsAsMinusY) {
  auto lit = [](std::uint8_t green, bool flip) -> std::optional<std::array<int, 4>> {
    Scene s;
    if (!s.start()) return std::nullopt;
    StandardMaterial m = clay();
    m.normal_map_texture =
        s.t->images().add(Image::new_fill(4, 4, Rgba8{128, green, 200, 255}, TextureFormat::Rgba8Unorm));
    m.flip_normal_map_y = flip;
    Mesh quad = quad_mesh(1.0f);
    quad.insert_attribute(Mesh::ATTRIBUTE_TANGENT, std::vector<Vec4>(4, Vec4{1, 0, 0, 1}));
    auto h = s.t->world().resource_mut<Assets<StandardMaterial>>().add(std::move(m));
    s.t->world().spawn(Mesh3d{s.t->meshes().add(std::move(quad))}, MeshMaterial3d<StandardMaterial>{h}, Transform{});
    s.camera();
    auto shot = s.shot();
    s.t->expect_no_errors();
    if (!shot) return std::array<int, 4>{-1, -1, -1, -1};
    return px(*shot, 32, 32);
  };
  const auto up = lit(230, false), flipped = lit(230, true), down = lit(26, false);
  if (!up) GTEST_SKIP() << "no Vulkan adapter";
  for (int c = 0; c < 3; ++c) EXPECT_NEAR((*flipped)[c], (*down)[c], 1) << "channel " << c;
  EXPECT_GT(std::abs((*up)[0] - (*flipped)[0]), 5) << "the flip changes the lighting";
}

}  // namespace
