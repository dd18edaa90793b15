// The standard material on the Vulkan back-end (lavapipe in the test run), offscreen: lit meshes
// against a CPU evaluation of the same light model, multisampling, block-compressed textures, blending
// and the GPU memory of removed meshes. The validation layers are on; any message fails the test.

#include <cmath>
#include <optional>

#include "mesh_shapes.hpp"
#include "pbr_reference.hpp"
#include "render_fixture.hpp"

namespace {

using namespace engine;

constexpr std::uint32_t kSize = 64;

std::array<int, 4> px(const std::vector<std::uint8_t>& t, std::uint32_t x, std::uint32_t y) {
  const auto* p = &t[(std::size_t{y} * kSize + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

using pbr_reference::rotation_to;

class PbrOffscreen : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void start() {
    t_ = std::make_unique<RenderTestApp>(gpu::Backends::vulkan(), false, true, true);
    if (!t_->renderer() || t_->renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
    ASSERT_TRUE(t_->renderer()->validation_enabled()) << "the validation layers are not installed";
    target_ = t_->images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  }
  void TearDown() override {
    if (t_) t_->expect_no_errors();
  }
  // A perspective camera at (0, 0, 3) looking down -Z onto the image target, clearing to black.
  ecs::Entity spawn_camera(float ambient, std::optional<Msaa> msaa = std::nullopt) {
    Camera cam;
    cam.target = RenderTarget::image(target_);
    cam.clear_color = ClearColorConfig::custom(Color::black());
    auto e = t_->world().spawn(Camera3d{}, std::move(cam), Projection::perspective(kFov, 1.0f, 0.1f, 100.0f),
                               Transform::from_xyz(0, 0, 3), Exposure{kEv100}, AmbientLight{Color::white(), ambient});
    if (msaa) t_->world().insert(e, Msaa(*msaa));
    return e;
  }
  std::optional<Image> capture() { return t_->capture(target_); }

  static constexpr float kFov = 0.785398163f, kEv100 = 0.0f;
  std::unique_ptr<RenderTestApp> t_;
  Handle<Image> target_;
};

struct Hit {
  Vec3 position, normal;
};

// The front face the pixel centre's ray meets first, with the normal interpolated as the rasteriser does.
std::optional<Hit> ray_cast(const Mesh& mesh, Vec3 eye, Vec3 dir) {
  auto positions = *mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
  auto normals = *mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_NORMAL);
  const Indices& idx = *mesh.indices();
  std::optional<Hit> best;
  float best_t = 1e30f;
  for (std::size_t i = 0; i + 2 < idx.len(); i += 3) {
    const auto i0 = idx.get(i), i1 = idx.get(i + 1), i2 = idx.get(i + 2);
    const Vec3 a = positions[i0], b = positions[i1], c = positions[i2];
    const Vec3 e1 = b - a, e2 = c - a;
    if (e1.cross(e2).dot(dir) >= 0) continue;  // back face (culled)
    const Vec3 p = dir.cross(e2);
    const float det = e1.dot(p);
    if (std::fabs(det) < 1e-12f) continue;
    const Vec3 s = eye - a;
    const float u = s.dot(p) / det;
    const Vec3 q = s.cross(e1);
    const float v = dir.dot(q) / det;
    const float t = e2.dot(q) / det;
    if (u < 0 || v < 0 || u + v > 1 || t <= 0 || t >= best_t) continue;
    best_t = t;
    best = Hit{eye + dir * t, normals[i0] * (1 - u - v) + normals[i1] * u + normals[i2] * v};
  }
  return best;
}

struct LitCase {
  const char* name;
  bool sphere;
  pbr_reference::Surface surface;
  std::optional<pbr_reference::Light> light;
  float ambient;
  std::optional<Msaa> msaa;
  int prepass = 0;  // 1: a depth prepass, 2: a depth and normal prepass
};

// For every pixel whose 3x3 neighbourhood lies on the mesh: within 2 levels per channel of the CPU
// evaluation; pixels whose neighbourhood misses it: the clear colour. Returns the pixels compared.
int compare_with_reference(const Image& shot, const Mesh& mesh, const LitCase& c, float fov, float ev100) {
  const Vec3 eye{0, 0, 3};
  const float tan_half = std::tan(fov * 0.5f);
  std::vector<std::optional<Hit>> hits(kSize * kSize);
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const float ndc_x = (x + 0.5f) / kSize * 2 - 1, ndc_y = 1 - (y + 0.5f) / kSize * 2;
      hits[y * kSize + x] = ray_cast(mesh, eye, Vec3{ndc_x * tan_half, ndc_y * tan_half, -1}.normalize_or_zero());
    }
  auto all = [&](std::uint32_t x, std::uint32_t y, bool want) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int xx = static_cast<int>(x) + dx, yy = static_cast<int>(y) + dy;
        if (xx < 0 || yy < 0 || xx >= static_cast<int>(kSize) || yy >= static_cast<int>(kSize)) continue;
        if (hits[yy * kSize + xx].has_value() != want) return false;
      }
    return true;
  };
  const float exposure = pbr_reference::exposure(ev100);
  int compared = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const auto got = px(*shot.data, x, y);
      if (all(x, y, true)) {
        const auto& h = *hits[y * kSize + x];
        const Vec3 lit = pbr_reference::shade(c.surface, h.position, h.normal, eye, c.light ? &*c.light : nullptr,
                                              c.light ? 1 : 0, Vec3::splat(c.ambient)) *
                         exposure;
        const int want[3] = {pbr_reference::to_srgb8(lit.x), pbr_reference::to_srgb8(lit.y),
                             pbr_reference::to_srgb8(lit.z)};
        for (int ch = 0; ch < 3; ++ch)
          EXPECT_LE(std::abs(got[ch] - want[ch]), 2) << c.name << " at " << x << "," << y << " channel " << ch;
        EXPECT_EQ(got[3], 255);
        ++compared;
      } else if (all(x, y, false)) {
        EXPECT_EQ(got, (std::array<int, 4>{0, 0, 0, 255})) << c.name << " at " << x << "," << y;
      }
    }
  return compared;
}

TEST_F(PbrOffscreen, LitQuadAndSphereMatchTheCpuBrdf) {
  using pbr_reference::Light;
  using pbr_reference::Surface;
  const Surface clay{{0.8f, 0.5f, 0.3f}, 0.5f, 0.0f, 0.5f};
  const Surface metal{{0.9f, 0.7f, 0.4f}, 0.35f, 0.6f, 0.5f};
  const Light point{true, {0.6f, 0.8f, 1.2f}, {1.0f, 0.9f, 0.8f}, 60.0f, 10.0f};
  const Light sun{false, {0.3f, 0.5f, 1.0f}, {1, 1, 1}, 2.0f, 0};
  const LitCase cases[] = {
      {"quad, point light", false, clay, point, 0, {}},
      {"sphere, point light", true, clay, point, 0, {}},
      {"quad, directional light", false, metal, sun, 0, {}},
      {"sphere, directional light", true, metal, sun, 0, {}},
      {"quad, ambient light", false, clay, std::nullopt, 0.6f, {}},
      {"sphere, ambient light", true, metal, std::nullopt, 0.6f, {}},
      {"sphere, point and ambient light, 4x multisampled", true, metal, point, 0.2f, Msaa::Sample4},
      // The multisampled main pass draws its own depth over the prepass's and resolves it into the
      // prepass's texture for later readers.
      {"sphere, 4x multisampled over a depth prepass", true, metal, point, 0.2f, Msaa::Sample4, 1},
      {"sphere, 4x multisampled over a depth and normal prepass", true, metal, point, 0.2f, Msaa::Sample4, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) {
      t_->expect_no_errors();
      start();
    }
    const Mesh mesh = c.sphere ? sphere_mesh(0.8f, 32, 16) : quad_mesh(1.0f);
    StandardMaterial m;
    m.base_color = Color::linear_rgba(c.surface.base_color.x, c.surface.base_color.y, c.surface.base_color.z);
    m.perceptual_roughness = c.surface.perceptual_roughness;
    m.metallic = c.surface.metallic;
    m.reflectance = c.surface.reflectance;
    t_->world().spawn(Mesh3d{t_->meshes().add(mesh)}, MeshMaterial3d<StandardMaterial>{t_->materials().add(m)});
    if (c.light && c.light->point) {
      const auto& l = *c.light;
      t_->world().spawn(PointLight{Color::linear_rgba(l.color.x, l.color.y, l.color.z), l.intensity, l.range},
                        Transform::from_translation(l.position_or_direction));
    } else if (c.light) {
      t_->world().spawn(DirectionalLight{Color::white(), c.light->intensity},
                        Transform::from_rotation(rotation_to(c.light->position_or_direction)));
    }
    const ecs::Entity camera = spawn_camera(c.ambient, c.msaa);
    if (c.prepass >= 1) t_->world().insert(camera, DepthPrepass{});
    if (c.prepass >= 2) t_->world().insert(camera, NormalPrepass{});
    t_->app.update();
    auto shot = capture();
    ASSERT_TRUE(shot);
    EXPECT_GT(compare_with_reference(*shot, mesh, c, kFov, kEv100), 1000);
    if (c.msaa) {
      // Multisampling leaves the silhouette's pixels partly covered: the first lit pixel of the middle
      // row from either side is well below its inner neighbour.
      auto row = [&](std::uint32_t x) { return px(*shot->data, x, kSize / 2)[0]; };
      std::uint32_t left = 0, right = kSize - 1;
      while (left + 1 < kSize && row(left) == 0) ++left;
      while (right > 0 && row(right) == 0) --right;
      ASSERT_LT(left + 1, right);
      EXPECT_LT(row(left) * 10, row(left + 1) * 8);
      EXPECT_LT(row(right) * 10, row(right - 1) * 8);
    }
  }
}

// Every texture map scales its factor: base colour (sRGB), metallic-roughness (green, blue), occlusion
// (red, on ambient light), a tangent-space normal map tilting the normal, and emissive (sRGB) added
// after exposure. One-texel maps make the expected values the same over the whole quad.
TEST_F(PbrOffscreen, TextureMapsScaleTheirFactors) {
  auto texel = [&](std::array<std::uint8_t, 4> v, TextureFormat f) {
    return t_->images().add(Image::new_fill(1, 1, Rgba8{v[0], v[1], v[2], v[3]}, f));
  };
  const Vec3 tilt = Vec3{0.4f, 0.0f, 0.9f}.normalize_or_zero();
  auto enc = [](float c) { return static_cast<std::uint8_t>(std::lround((c + 1) * 0.5f * 255)); };
  StandardMaterial m;
  m.base_color = Color::linear_rgba(0.9f, 0.8f, 0.7f);
  m.base_color_texture = texel({200, 128, 64, 255}, TextureFormat::Rgba8UnormSrgb);
  m.perceptual_roughness = 0.8f;
  m.metallic = 0.9f;
  m.metallic_roughness_texture = texel({0, 160, 100, 255}, TextureFormat::Rgba8Unorm);
  m.occlusion_texture = texel({128, 0, 0, 255}, TextureFormat::Rgba8Unorm);
  m.normal_map_texture = texel({enc(tilt.x), enc(tilt.y), enc(tilt.z), 255}, TextureFormat::Rgba8Unorm);
  m.emissive = Color::linear_rgba(0.2f, 0.1f, 0.0f);
  m.emissive_texture = texel({255, 128, 255, 255}, TextureFormat::Rgba8UnormSrgb);
  Mesh quad = quad_mesh(1.0f);
  quad.insert_attribute(Mesh::ATTRIBUTE_TANGENT, std::vector<std::array<float, 4>>(4, {1, 0, 0, 1}));
  t_->world().spawn(Mesh3d{t_->meshes().add(quad)}, MeshMaterial3d<StandardMaterial>{t_->materials().add(m)});
  const pbr_reference::Light sun{false, {-0.2f, 0.4f, 1.0f}, {1, 1, 1}, 2.5f, 0};
  t_->world().spawn(DirectionalLight{Color::white(), sun.intensity},
                    Transform::from_rotation(rotation_to(sun.position_or_direction)));
  spawn_camera(0.8f);
  t_->app.update();
  auto shot = capture();
  ASSERT_TRUE(shot);

  auto srgb = [](std::uint8_t v) { return Color::srgb_to_linear(v / 255.0f); };
  pbr_reference::Surface s;
  s.base_color = Vec3{0.9f * srgb(200), 0.8f * srgb(128), 0.7f * srgb(64)};
  s.perceptual_roughness = 0.8f * (160 / 255.0f);
  s.metallic = 0.9f * (100 / 255.0f);
  const float occlusion = 128 / 255.0f;
  auto dec = [&](float c) { return enc(c) / 255.0f * 2 - 1; };
  const Vec3 normal = Vec3{dec(tilt.x), dec(tilt.y), dec(tilt.z)}.normalize_or_zero();  // T = +X, B = +Y, N = +Z
  const Vec3 emissive{0.2f * srgb(255), 0.1f * srgb(128), 0.0f};
  const float tan_half = std::tan(kFov * 0.5f), exposure = pbr_reference::exposure(kEv100);
  const Vec3 eye{0, 0, 3};
  int compared = 0;
  for (std::uint32_t y = 16; y < 48; ++y)
    for (std::uint32_t x = 16; x < 48; ++x) {
      const float ndc_x = (x + 0.5f) / kSize * 2 - 1, ndc_y = 1 - (y + 0.5f) / kSize * 2;
      const Vec3 dir{ndc_x * tan_half, ndc_y * tan_half, -1};
      const Vec3 p = eye + dir * (3.0f / 1.0f);  // the quad lies in z = 0
      const Vec3 lit =
          pbr_reference::shade(s, p, normal, eye, &sun, 1, Vec3::splat(0.8f * occlusion)) * exposure + emissive;
      const auto got = px(*shot->data, x, y);
      const int want[3] = {pbr_reference::to_srgb8(lit.x), pbr_reference::to_srgb8(lit.y),
                           pbr_reference::to_srgb8(lit.z)};
      for (int ch = 0; ch < 3; ++ch) EXPECT_LE(std::abs(got[ch] - want[ch]), 2) << x << "," << y << " channel " << ch;
      ++compared;
    }
  EXPECT_EQ(compared, 32 * 32);
}

// A zero tangent (what a mesh's generated tangents hold where its texture coordinates give none) under a
// normal map, and a zero vertex normal, shade as the flat surface does: a NaN there would leave the pixel
// black and the bloom and the fog would spread it over the view. A mesh without normals shades as the
// same quad with its normal on its front side, the side the light is on.
TEST_F(PbrOffscreen, ZeroNormalsAndTangentsShadeAsTheFlatSurface) {
  const auto flat = t_->images().add(Image::new_fill(1, 1, Rgba8{128, 128, 255, 255}, TextureFormat::Rgba8Unorm));
  const pbr_reference::Light sun{false, {-0.2f, 0.4f, 1.0f}, {1, 1, 1}, 2.5f, 0};
  t_->world().spawn(DirectionalLight{Color::white(), sun.intensity},
                    Transform::from_rotation(rotation_to(sun.position_or_direction)));
  spawn_camera(0.8f);
  struct Case {
    const char* what;
    bool normal_map;
    std::array<float, 4> tangent;
    std::optional<Vec3> normal;  // none: the mesh has no normals
  };
  const Case cases[] = {{"the flat quad", false, {1, 0, 0, 1}, Vec3{0, 0, 1}},
                        {"zero tangents under a normal map", true, {0, 0, 0, 1}, Vec3{0, 0, 1}},
                        {"tangents along the normal", true, {0, 0, 1, 1}, Vec3{0, 0, 1}},
                        {"zero normals", false, {1, 0, 0, 1}, Vec3{0, 0, 0}},
                        {"zero normals and tangents under a normal map", true, {0, 0, 0, 1}, Vec3{0, 0, 0}},
                        {"no normals", false, {1, 0, 0, 1}, std::nullopt}};
  std::optional<Image> reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandardMaterial m;
    m.base_color = Color::linear_rgba(0.8f, 0.6f, 0.4f);
    m.perceptual_roughness = 0.7f;
    if (c.normal_map) m.normal_map_texture = flat;
    Mesh quad = quad_mesh(1.0f);
    if (c.normal)
      quad.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(4, *c.normal));
    else
      quad.remove_attribute(Mesh::ATTRIBUTE_NORMAL);
    quad.insert_attribute(Mesh::ATTRIBUTE_TANGENT, std::vector<std::array<float, 4>>(4, c.tangent));
    const ecs::Entity e =
        t_->world().spawn(Mesh3d{t_->meshes().add(quad)}, MeshMaterial3d<StandardMaterial>{t_->materials().add(m)});
    t_->app.update();
    auto shot = capture();
    ASSERT_TRUE(shot);
    t_->world().despawn(e);
    if (!reference) {
      reference = std::move(shot);
      EXPECT_GT(px(*reference->data, 32, 32)[0], 40) << "the flat quad is lit";
      continue;
    }
    for (std::uint32_t y = 16; y < 48; ++y)
      for (std::uint32_t x = 16; x < 48; ++x) {
        const auto got = px(*shot->data, x, y), want = px(*reference->data, x, y);
        for (int ch = 0; ch < 3; ++ch) ASSERT_LE(std::abs(got[ch] - want[ch]), 2) << x << "," << y << " channel " << ch;
      }
  }
}

// A BC1 texture goes up compressed (lavapipe takes BC formats) and shows the decoded colours.
TEST_F(PbrOffscreen, DepthMapShiftsTheTextureAlongTheViewRayAndFlatDepthDoesNothing) {
  // Red and green stripes an eighth of the quad wide; the camera looks straight at the quad's centre, so
  // the view ray grows oblique towards its sides.
  Image stripes;
  stripes.size = {8, 1, 1};
  stripes.format = TextureFormat::Rgba8UnormSrgb;
  stripes.data = std::vector<std::uint8_t>{};
  for (int c = 0; c < 8; ++c)
    stripes.data->insert(stripes.data->end(), {std::uint8_t(c % 2 ? 0 : 255), std::uint8_t(c % 2 ? 255 : 0), 0, 255});
  StandardMaterial m;
  m.unlit = true;
  m.base_color_texture = t_->images().add(std::move(stripes));
  Mesh quad = quad_mesh(1.0f);
  quad.insert_attribute(Mesh::ATTRIBUTE_TANGENT, std::vector<std::array<float, 4>>(4, {1, 0, 0, 1}));
  const auto material = t_->materials().add(m);
  t_->world().spawn(Mesh3d{t_->meshes().add(quad)}, MeshMaterial3d<StandardMaterial>{material});
  spawn_camera(0);
  auto frame = [&](std::optional<std::uint8_t> depth, float scale) {
    StandardMaterial* w = t_->materials().get_mut(material);
    w->depth_map = depth ? std::optional(t_->images().add(
                               Image::new_fill(4, 4, Rgba8{*depth, *depth, *depth, 255}, TextureFormat::Rgba8Unorm)))
                         : std::nullopt;
    w->parallax_depth_scale = scale;
    t_->app.update();
    auto shot = capture();
    EXPECT_TRUE(shot);
    return shot ? *shot->data : std::vector<std::uint8_t>{};
  };
  const auto plain = frame(std::nullopt, 0.1f);
  const auto surface = frame(0, 0.2f);     // the depth map's top everywhere: no shift
  const auto deep = frame(255, 0.2f);      // the deepest everywhere: shifted by the scale along the ray
  const auto unscaled = frame(255, 0.0f);  // no depth scale: no parallax
  EXPECT_EQ(surface, plain);
  EXPECT_EQ(unscaled, plain);
  int moved = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) moved += px(deep, x, y) != px(plain, x, y);
  EXPECT_GT(moved, 64);
  // Near the centre the ray hardly slants: the middle of a stripe keeps its colour.
  EXPECT_EQ(px(deep, kSize / 2 + 3, kSize / 2), px(plain, kSize / 2 + 3, kSize / 2));
}

TEST_F(PbrOffscreen, BlockCompressedTextureIsUploadedCompressedAndShowsItsColours) {
  ASSERT_TRUE(t_->renderer()->supports_format(gpu::Format::Bc1RgbaSrgb, gpu::TextureUsage::Sampled));
  // One 4x4 block of pure red (565: 0xF800) over the whole 8 x 8 image (four blocks).
  Image tex;
  tex.size = {8, 8, 1};
  tex.format = TextureFormat::Bc1RgbaUnormSrgb;
  tex.data = std::vector<std::uint8_t>{};
  for (int b = 0; b < 4; ++b) tex.data->insert(tex.data->end(), {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
  StandardMaterial m;
  m.unlit = true;
  m.base_color_texture = t_->images().add(std::move(tex));
  t_->world().spawn(Mesh3d{t_->meshes().add(quad_mesh(1.0f))},
                    MeshMaterial3d<StandardMaterial>{t_->materials().add(m)});
  spawn_camera(0);
  t_->app.update();
  auto shot = capture();
  ASSERT_TRUE(shot);
  EXPECT_EQ(px(*shot->data, kSize / 2, kSize / 2), (std::array<int, 4>{255, 0, 0, 255}));
}

// A blended quad in front of an opaque one mixes with it by its alpha; a masked one drops what is
// below its cutoff.
TEST_F(PbrOffscreen, BlendAndMaskAlphaModes) {
  auto quad = t_->meshes().add(quad_mesh(1.0f));
  auto wall = t_->meshes().add(quad_mesh(3.0f));
  StandardMaterial back;
  back.unlit = true;
  back.base_color = Color::linear_rgba(0, 0, 1);
  StandardMaterial glass = back;
  glass.base_color = Color::linear_rgba(1, 0, 0, 0.25f);
  glass.alpha_mode = AlphaMode::blend();
  StandardMaterial cut = back;
  cut.base_color = Color::linear_rgba(0, 1, 0, 0.4f);
  cut.alpha_mode = AlphaMode::mask(0.5f);
  t_->world().spawn(Mesh3d{wall}, MeshMaterial3d<StandardMaterial>{t_->materials().add(back)},
                    Transform::from_xyz(0, 0, -1));
  t_->world().spawn(Mesh3d{quad}, MeshMaterial3d<StandardMaterial>{t_->materials().add(glass)},
                    Transform::from_xyz(-0.5f, 0, 0));
  t_->world().spawn(Mesh3d{quad}, MeshMaterial3d<StandardMaterial>{t_->materials().add(cut)},
                    Transform::from_xyz(0.5f, 0, 0.5f));
  spawn_camera(0);
  t_->app.update();
  auto shot = capture();
  ASSERT_TRUE(shot);
  // Left: 0.25 red over blue, in linear light, then sRGB.
  const auto left = px(*shot->data, 8, kSize / 2);
  EXPECT_NEAR(left[0], pbr_reference::to_srgb8(0.25f), 2);
  EXPECT_NEAR(left[2], pbr_reference::to_srgb8(0.75f), 2);
  // Right: the masked quad is all below its cutoff, so the blue quad behind shows.
  EXPECT_EQ(px(*shot->data, kSize - 12, kSize / 2), (std::array<int, 4>{0, 0, 255, 255}));
}

// A quad showing only the middle tile of a three-tile strip (white, dark, white; nearest texels), turned
// so that its edges cross the pixels slantwise, under 4x multisampling: a partly covered edge pixel takes
// the coordinates where its covered samples lie, not at its centre outside the quad, so none shows a
// neighbouring tile and no pixel is brighter than the quad's inside.
TEST_F(PbrOffscreen, MultisampledEdgesStayWithinTheirAtlasTile) {
  Image strip = Image::new_fill(3, 1, Rgba8{255, 255, 255, 255}, TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(strip.write_region(URect{{1, 0}, {2, 1}}, std::vector<std::uint8_t>{64, 64, 64, 255}));
  strip.sampler = ImageSampler::nearest();
  StandardMaterial m;
  m.unlit = true;
  m.base_color_texture = t_->images().add(std::move(strip));
  Mesh quad = quad_mesh(0.8f);
  const float lo = 1.0f / 3 + 0.0005f, hi = 2.0f / 3 - 0.0005f;
  quad.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<float>{lo, 1, hi, 1, hi, 0, lo, 0});
  t_->world().spawn(Mesh3d{t_->meshes().add(quad)}, MeshMaterial3d<StandardMaterial>{t_->materials().add(m)},
                    Transform::from_rotation(Quat::from_axis_angle({0, 0, 1}, 0.35f)));
  spawn_camera(0, Msaa::Sample4);
  t_->app.update();
  auto shot = capture();
  ASSERT_TRUE(shot);
  const int inside = px(*shot->data, kSize / 2, kSize / 2)[0];
  EXPECT_NEAR(inside, 64, 2);
  int brighter = 0, partial = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const auto got = px(*shot->data, x, y);
      if (got[0] > 0 && got[0] < inside - 4) ++partial;
      for (int ch = 0; ch < 3; ++ch)
        if (got[ch] > inside + 2) {
          ++brighter;
          ADD_FAILURE() << x << "," << y << " channel " << ch << " is " << got[ch] << ", the quad's inside " << inside;
          break;
        }
      if (brighter > 8) return;
    }
  // The edges are resolved from partly covered pixels (the case the test is about).
  EXPECT_GT(partial, 20);
}

// Removing a mesh asset frees its GPU buffers: the allocator's used bytes return to their value before
// the mesh, once the frames that drew it are done.
TEST_F(PbrOffscreen, RemovedMeshFreesItsGpuBuffers) {
  spawn_camera(0.5f);
  auto material = t_->materials().add(StandardMaterial{});
  for (int i = 0; i < 4; ++i) t_->app.update();
  const auto before = t_->renderer()->memory().used_bytes;
  auto mesh = t_->meshes().add(sphere_mesh(0.8f, 48, 24));
  auto e = t_->world().spawn(Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{material});
  t_->app.update();
  t_->app.update();
  EXPECT_GT(t_->renderer()->memory().used_bytes, before);
  t_->world().despawn(e);
  t_->meshes().remove(mesh.id());
  for (std::uint32_t i = 0; i <= gpu::kFramesInFlight + 1; ++i) t_->app.update();
  EXPECT_EQ(t_->renderer()->memory().used_bytes, before);
}

}  // namespace
