// Volumetric fog: on lavapipe (validation on), the light one volumetric point light scatters along each
// pixel's ray matches a CPU march of the same steps within 2 %, and so does the light it scatters in a
// turned fog volume filled from a 3D density texture; a hundred frames of a lit fog grow the process by
// less than 16 MiB; on the Null back-end, a step count outside its range is refused naming the field, and
// the camera keeps the fog it had; a 3D image goes up slice after slice. With more than the 16 lights the
// fog marches, the light of a volume, or without volumes the light near the camera, is among them wherever
// it comes in entity order.
// Distance fog: on lavapipe, two unlit quads at two distances are mixed towards the fog's colour by the
// linear falloff of each pixel's distance (within 2 levels of the same frame without fog), and where
// nothing is drawn the clear colour stays; towards a directional light the fog glows in its colour; evaluated in bloom's first downsample and the tone mapping pass
// (with a pointwise material there too) it draws what its own pass draws, within 2 levels; on the Null
// back-end it runs before the volumetric fog, and is a pass of its own only where another pass reads the
// colour before tone mapping.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <sstream>

#include "engine/core_pipeline/post.hpp"
#include "engine/render/render_world.hpp"
#include "gpu/shader.hpp"
#include "mesh_shapes.hpp"
#include "pbr_reference.hpp"
#include "render_fixture.hpp"

namespace {

using namespace engine;

constexpr std::uint32_t kSize = 64;
constexpr float kFov = 0.9f;

struct FogScene {
  std::unique_ptr<RenderTestApp> t;
  Handle<Image> target;
  ecs::Entity camera{};
  bool start(gpu::Backends backends, std::uint32_t width = kSize, std::uint32_t height = kSize) {
    t = std::make_unique<RenderTestApp>(backends, false, true, true);
    if (!t->renderer()) return false;
    if (backends == gpu::Backends::vulkan() && t->renderer()->backend() != gpu::Backend::Vulkan) return false;
    target = t->images().add(Image::new_render_target(width, height, TextureFormat::Rgba8UnormSrgb));
    Camera cam;
    cam.target = RenderTarget::image(target);
    cam.clear_color = ClearColorConfig::custom(Color::black());
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    camera = t->world().spawn(Camera3d{}, std::move(cam), Projection::perspective(kFov, aspect, 0.1f, 100.0f),
                              Transform{}, Exposure{0.0f}, AmbientLight{Color::white(), 0.0f});
    return true;
  }
};

// A fullscreen material before bloom that copies the colour: a pass that reads the colour before tone
// mapping, so that the distance fog is drawn as a pass of its own before it.
struct CopyBeforeBloom {
  static std::string_view fragment_shader() { return "embedded://test/fog/copy.frag"; }
  static std::string_view after() { return post_labels::kTaa; }
  static FullscreenInputs inputs() { return {}; }
  std::vector<std::uint8_t> uniform() const { return std::vector<std::uint8_t>(16, 0); }
  friend bool operator==(const CopyBeforeBloom&, const CopyBeforeBloom&) = default;
};
// A pointwise material after tone mapping: each channel scaled, a ramp across the view added.
struct Ramp {
  static std::string_view fragment_shader() { return "embedded://test/fog/ramp.frag"; }
  static std::string_view pointwise_shader() { return "embedded://test/fog/ramp.glsl"; }
  static std::string_view after() { return post_labels::kTonemapping; }
  static FullscreenInputs inputs() { return {}; }
  std::vector<std::uint8_t> uniform() const { return std::vector<std::uint8_t>(16, 0); }
  friend bool operator==(const Ramp&, const Ramp&) = default;
};
void register_fog_test_shaders() {
  auto& reg = gpu::ShaderRegistry::global();
  reg.insert("embedded://test/fog/copy.frag", R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/core_pipeline/shaders/fullscreen_material.glsl"
void main() { out_color = texture(scene_color, v_uv); }
)");
  reg.insert("embedded://test/fog/ramp.glsl", R"(layout(set = 0, binding = 4) uniform RampBlock { vec4 unused; } ramp;
vec4 pointwise_material(vec4 c, vec2 uv) { return vec4(clamp(c.rgb * vec3(0.8, 1.1, 0.9) + vec3(0.2 * uv.x, 0.0, 0.1 * uv.y), 0.0, 1.0), c.a); }
)");
  reg.insert("embedded://test/fog/ramp.frag", R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "embedded://engine/core_pipeline/shaders/fullscreen_material.glsl"
#include "ramp.glsl"
void main() { out_color = pointwise_material(texture(scene_color, v_uv), v_uv); }
)");
}

// Two unlit quads: a near one (distance 3, before the fog starts) in front of a far one (distance 12) that
// leaves the view's edges to the clear colour.
void spawn_fogged_quads(FogScene& s, Color near, Color far) {
  auto unlit = [&](Color c) {
    StandardMaterial m;
    m.unlit = true;
    m.base_color = c;
    return MeshMaterial3d<StandardMaterial>{s.t->materials().add(m)};
  };
  s.t->world().spawn(Mesh3d{s.t->meshes().add(quad_mesh(0.5f))}, unlit(near), Transform::from_xyz(0.6f, 0, -3));
  s.t->world().spawn(Mesh3d{s.t->meshes().add(quad_mesh(4.0f))}, unlit(far), Transform::from_xyz(0, 0, -12));
}

// A pixel of the quads' frame without fog: its view ray (z -1), whether it shows the near quad, and the fog's
// falloff there (0 on the near quad and the clear colour, the far quad at distance 12 otherwise).
struct FoggedPixel {
  Vec3 dir_view;
  bool on_near = false, on_far = false;
  float t = 0;
};
FoggedPixel fogged_pixel(const Image& bare, std::uint32_t x, std::uint32_t y, const DistanceFog& fog) {
  const Mat4 p = Projection::perspective(kFov, 1.0f, 0.1f, 100.0f).clip_from_view();
  const float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
  FoggedPixel out;
  out.dir_view = {(u * 2 - 1) / p.x_axis.x, (1 - v * 2) / p.y_axis.y, -1};
  const std::size_t at = (std::size_t{y} * kSize + x) * 4;
  const int r = (*bare.data)[at], b = (*bare.data)[at + 2];
  out.on_near = r > b + 50;
  out.on_far = !out.on_near && r > 3;
  if (out.on_far) out.t = std::clamp((12 * out.dir_view.length() - fog.start) / (fog.end - fog.start), 0.0f, 1.0f);
  return out;
}
// Counts in `bad` (reporting the first five) the channels of the fogged frame's pixel that are more than 2
// levels from the frame without fog mixed by `t` towards the fog's colour plus `glow`.
void expect_fogged(const Image& bare, const Image& shot, std::uint32_t x, std::uint32_t y, const DistanceFog& fog,
                   float t, const float (&glow)[3], int& bad) {
  const std::size_t at = (std::size_t{y} * kSize + x) * 4;
  for (int c = 0; c < 3; ++c) {
    const float base = Color::srgb_to_linear((*bare.data)[at + c] / 255.0f);
    const float to = (c == 0 ? fog.color.r : c == 1 ? fog.color.g : fog.color.b) + glow[c];
    const int want = pbr_reference::to_srgb8(base + (to - base) * t * fog.color.a);
    const int got = (*shot.data)[at + c];
    if (std::abs(got - want) > 2 && bad++ < 5)
      ADD_FAILURE() << "at (" << x << ", " << y << ") channel " << c << ": got " << got << ", want " << want;
  }
}

// Volumetric lights far behind the camera, each reaching 5 units: they light neither the view's rays nor
// the volumes in front, but spawned first they come before every later light in entity order.
void spawn_far_lights(FogScene& s, int count) {
  for (int i = 0; i < count; ++i)
    s.t->world().spawn(
        PointLight{.color = Color::white(), .intensity = 1e5f, .range = 5.0f},
        Transform::from_xyz(static_cast<float>(i % 6) * 12 - 30, 0, 40.0f + static_cast<float>(i / 6) * 12),
        VolumetricLight{});
}

// The camera's fog lit by one light, spawned after `far_lights` others that add nothing, matches a CPU
// march of the same steps.
void expect_one_light_in_the_fog(int far_lights) {
  FogScene s;
  if (!s.start(gpu::Backends::vulkan())) GTEST_SKIP() << "no Vulkan adapter";
  const VolumetricFog fog{.scattering = 0.05f, .absorption = 0.02f, .step_count = 32, .max_distance = 20.0f};
  s.t->world().insert(s.camera, VolumetricFog{fog});
  spawn_far_lights(s, far_lights);
  const Vec3 light_at{0.5f, 0.3f, -6.0f};
  const float intensity = 3000.0f, range = 30.0f;
  s.t->world().spawn(PointLight{.color = Color::white(), .intensity = intensity, .range = range},
                     Transform::from_translation(light_at), VolumetricLight{});
  // A light without the marker adds nothing to the fog (and lights nothing here).
  s.t->world().spawn(PointLight{.color = Color::white(), .intensity = 1e6f, .range = range},
                     Transform::from_xyz(-1, 0, -4));
  for (int i = 0; i < 2; ++i) s.t->app.update();
  const auto shot = s.t->capture(s.target);
  ASSERT_TRUE(shot);
  const Mat4 p = Projection::perspective(kFov, 1.0f, 0.1f, 100.0f).clip_from_view();
  const float exposure = pbr_reference::exposure(0);
  const float candela = intensity / (4 * pbr_reference::kPi);
  int bad = 0, bright = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
      const Vec3 dir_view{(u * 2 - 1) / p.x_axis.x, (1 - v * 2) / p.y_axis.y, -1};
      const Vec3 dir = dir_view.normalize_or_zero();
      const float ds = fog.max_distance / static_cast<float>(fog.step_count);
      const float extinction = fog.scattering + fog.absorption;
      double scattered = 0;
      for (std::uint32_t k = 0; k < fog.step_count; ++k) {
        const float t = (static_cast<float>(k) + 0.5f) * ds;
        const Vec3 at = dir * t;
        const float d2 = std::max((light_at - at).length_squared(), 1e-4f);
        const float f = d2 / (range * range), w = std::clamp(1 - f * f, 0.0f, 1.0f);
        scattered += candela * w * w / d2 * fog.scattering / (4 * pbr_reference::kPi) * std::exp(-extinction * t) * ds;
      }
      const float want = static_cast<float>(scattered) * exposure;
      const int got = (*shot->data)[(std::size_t{y} * kSize + x) * 4];
      const int lo = pbr_reference::to_srgb8(want * 0.98f) - 1, hi = pbr_reference::to_srgb8(want * 1.02f) + 1;
      bright += got > 60;
      if ((got < lo || got > hi) && bad++ < 5)
        ADD_FAILURE() << "at (" << x << ", " << y << "): got " << got << ", want " << lo << " to " << hi;
    }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(bright, 50) << "the fog glows round the light";
  s.t->expect_no_errors();
}

TEST(VolumetricFog, InScatteringOfOneLightMatchesACpuMarch) { expect_one_light_in_the_fog(0); }

// A 16 x 16 x 16 density ramp along z (the slowest axis of the data, so that a wrong order shows).
Image density_ramp() {
  Image img;
  img.size = {16, 16, 16};
  img.dimension = TextureDimension::D3;
  img.format = TextureFormat::R8Unorm;
  img.usage = TextureUsages{TextureUsages::TEXTURE_BINDING | TextureUsages::COPY_DST};
  std::vector<std::uint8_t> texels(16 * 16 * 16);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(40 + (i / 256) * 13);
  img.data = std::move(texels);
  return img;
}

// The ramp sampled linearly with repeat, as the GPU's sampler does.
float ramp_at(const Image& img, Vec3 uvw) {
  auto axis = [](float c, int& i0, int& i1, float& f) {
    const float s = c * 16.0f - 0.5f, fl = std::floor(s);
    f = s - fl;
    i0 = ((static_cast<int>(fl) % 16) + 16) % 16;
    i1 = (i0 + 1) % 16;
  };
  int x0, x1, y0, y1, z0, z1;
  float fx, fy, fz;
  axis(uvw.x, x0, x1, fx);
  axis(uvw.y, y0, y1, fy);
  axis(uvw.z, z0, z1, fz);
  auto at = [&](int x, int y, int z) { return (*img.data)[(std::size_t(z) * 16 + y) * 16 + x] / 255.0f; };
  auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  const float c00 = lerp(at(x0, y0, z0), at(x1, y0, z0), fx), c10 = lerp(at(x0, y1, z0), at(x1, y1, z0), fx);
  const float c01 = lerp(at(x0, y0, z1), at(x1, y0, z1), fx), c11 = lerp(at(x0, y1, z1), at(x1, y1, z1), fx);
  return lerp(lerp(c00, c10, fy), lerp(c01, c11, fy), fz);
}

// A turned volume filled from a 3D texture, lit by one light spawned after `far_lights` others that add
// nothing, matches a CPU march of the same steps.
void expect_one_light_in_a_volume(int far_lights) {
  FogScene s;
  if (!s.start(gpu::Backends::vulkan())) GTEST_SKIP() << "no Vulkan adapter";
  // Fog only inside the volume, which lies beyond the whole-view fog's reach (that bounds only the latter).
  const VolumetricFog fog{.scattering = 0, .absorption = 0, .step_count = 24, .max_distance = 3.0f};
  s.t->world().insert(s.camera, VolumetricFog{fog});
  const Image ramp = density_ramp();
  const auto texture = s.t->images().add(Image{ramp});
  const FogVolume volume{.density_factor = 0.6f,
                         .density_texture = texture,
                         .density_texture_offset = {0.1f, 0, 0},
                         .absorption = 0.1f,
                         .scattering = 0.4f,
                         .scattering_asymmetry = 0.3f,
                         .light_tint = Color::linear_rgba(1.0f, 0.8f, 0.6f),
                         .light_intensity = 0.9f};
  const Transform placed{{0.4f, 0.2f, -6.0f}, Quat::from_rotation_y(0.35f), {3.0f, 2.5f, 4.0f}};
  s.t->world().spawn(FogVolume{volume}, Transform{placed});
  spawn_far_lights(s, far_lights);
  const Vec3 light_at{0.5f, 0.3f, -5.5f};
  const float intensity = 1500.0f, range = 30.0f;
  s.t->world().spawn(PointLight{.color = Color::white(), .intensity = intensity, .range = range},
                     Transform::from_translation(light_at), VolumetricLight{});
  for (int i = 0; i < 3; ++i) s.t->app.update();
  const auto shot = s.t->capture(s.target);
  ASSERT_TRUE(shot);
  const Mat4 p = Projection::perspective(kFov, 1.0f, 0.1f, 100.0f).clip_from_view();
  const float exposure = pbr_reference::exposure(0);
  const float candela = intensity / (4 * pbr_reference::kPi);
  const Affine3 local_from_world = placed.compute_affine().inverse();
  const float g = volume.scattering_asymmetry;
  int bad = 0, bright = 0, dark = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
      const Vec3 dir = Vec3{(u * 2 - 1) / p.x_axis.x, (1 - v * 2) / p.y_axis.y, -1}.normalize_or_zero();
      const Vec3 o = local_from_world.transform_point(Vec3{}), d = local_from_world.transform_vector(dir);
      float enter = 0, leave = 1e30f;  // nothing drawn: a volume reaches as far as it goes
      const float oc[3] = {o.x, o.y, o.z}, dc[3] = {d.x, d.y, d.z};
      for (int a = 0; a < 3; ++a) {
        if (std::abs(dc[a]) < 1e-8f) {
          if (std::abs(oc[a]) > 0.5f) leave = -1;
          continue;
        }
        const float t0 = (-0.5f - oc[a]) / dc[a], t1 = (0.5f - oc[a]) / dc[a];
        enter = std::max(enter, std::min(t0, t1));
        leave = std::min(leave, std::max(t0, t1));
      }
      double r = 0;
      if (leave > enter) {
        const float ds = (leave - enter) / static_cast<float>(fog.step_count);
        float optical = 0;
        for (std::uint32_t k = 0; k < fog.step_count; ++k) {
          const float t = enter + (static_cast<float>(k) + 0.5f) * ds;
          const Vec3 local = o + d * t, at = dir * t;
          const float density =
              volume.density_factor * ramp_at(ramp, local + Vec3{0.5f, 0.5f, 0.5f} + volume.density_texture_offset);
          const float sigma_s = density * volume.scattering,
                      sigma_t = density * (volume.scattering + volume.absorption);
          const Vec3 to_light = light_at - at;
          const float d2 = std::max(to_light.length_squared(), 1e-4f);
          const float f = d2 / (range * range), w = std::clamp(1 - f * f, 0.0f, 1.0f);
          // The turn from the light's way to the camera's (-dir).
          const float c = (to_light * (1.0f / std::sqrt(d2))).dot(dir);
          const float kk = 1 + g * g - 2 * g * c;
          const float phase = (1 - g * g) / (4 * pbr_reference::kPi * kk * std::sqrt(kk));
          const float arriving = candela * w * w / d2 * phase * volume.light_intensity;
          r += arriving * sigma_s * std::exp(-optical - 0.5f * sigma_t * ds) * ds;
          optical += sigma_t * ds;
        }
      }
      const float want = static_cast<float>(r) * exposure;  // red: the tint's red is 1
      const int got = (*shot->data)[(std::size_t{y} * kSize + x) * 4];
      const int lo = pbr_reference::to_srgb8(want * 0.98f) - 1, hi = pbr_reference::to_srgb8(want * 1.02f) + 1;
      bright += got > 60;
      dark += leave <= enter && got == 0;
      if ((got < lo || got > hi) && bad++ < 5)
        ADD_FAILURE() << "at (" << x << ", " << y << "): got " << got << ", want " << lo << " to " << hi;
    }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(bright, 50) << "the volume glows round the light";
  EXPECT_GT(dark, 50) << "rays that miss the box stay black";
  // The tint reaches the picture: blue is 0.6 of red in linear light.
  long red = 0, blue = 0;
  for (std::size_t i = 0; i < std::size_t{kSize} * kSize; ++i) {
    red += (*shot->data)[i * 4];
    blue += (*shot->data)[i * 4 + 2];
  }
  EXPECT_LT(blue, red * 0.9) << "red " << red << ", blue " << blue;
  s.t->expect_no_errors();
}

TEST(FogVolume, LightScatteredInATexturedVolumeMatchesACpuMarch) { expect_one_light_in_a_volume(0); }

// The fog marches at most 16 lights. With 18 in the scene, the one that lights the volume (or, without
// volumes, the one near the camera) is marched although 17 lights come before it in entity order.
TEST(FogLights, TheLightThatLightsTheFogIsMarchedAmongMoreThanSixteen) {
  {
    SCOPED_TRACE("a volume's light");
    expect_one_light_in_a_volume(17);
  }
  {
    SCOPED_TRACE("the light near the camera");
    expect_one_light_in_the_fog(17);
  }
}

// Frame after frame of a lit fog costs no memory. A driver may fold the uniform values that bound the
// march's loops into a new compiled copy of the pass's shader each time its uniforms are bound, and keep
// every copy: the software driver did so on every frame, about a megabyte each.
TEST(VolumetricFog, FrameAfterFrameOfALitFogDoesNotGrowTheProcess) {
  constexpr int kWarmUp = 10, kFrames = 100;
  constexpr double kGrowthMib = 16;
  FogScene s;
  if (!s.start(gpu::Backends::vulkan())) GTEST_SKIP() << "no Vulkan adapter";
  s.t->world().insert(s.camera,
                      VolumetricFog{.scattering = 0.05f, .absorption = 0.02f, .step_count = 8, .max_distance = 20.0f});
  s.t->world().spawn(PointLight{.color = Color::white(), .intensity = 3000.0f, .range = 30.0f},
                     Transform::from_xyz(0.5f, 0.3f, -6.0f), VolumetricLight{});
  // A capture waits until the frame is drawn, the pass's pipeline made.
  for (int frame = 0; frame < kWarmUp; ++frame) s.t->app.update();
  ASSERT_TRUE(s.t->capture(s.target));
  const auto before = resident_mib();
  for (int frame = 0; frame < kFrames; ++frame) s.t->app.update();
  ASSERT_TRUE(s.t->capture(s.target));
  const auto after = resident_mib();
  ASSERT_TRUE(before && after);
  EXPECT_LT(*after - *before, kGrowthMib) << "over " << kFrames << " frames of the fog";
  s.t->expect_no_errors();
}

TEST(FogVolume, A3dImageGoesUpSliceAfterSlice) {
  FogScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  const Image ramp = density_ramp();
  const auto texture = s.t->images().add(Image{ramp});
  s.t->world().insert(s.camera, VolumetricFog{.scattering = 0, .absorption = 0, .step_count = 8});
  s.t->world().spawn(FogVolume{.density_texture = texture}, Transform::from_xyz(0, 0, -5));
  for (int i = 0; i < 2; ++i) s.t->app.update();
  const auto& images = s.t->app.render_app()->world().resource<GpuImages>();
  const GpuImage* g = images.get(texture.id());
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->desc.volume);
  EXPECT_EQ(g->desc.depth, 16u);
  const auto bytes = s.t->null()->read_texture(g->texture);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, *ramp.data);
  int fog_passes = 0;
  for (auto& pass : s.t->null()->frames().back().passes) fog_passes += pass.label == "volumetric_fog";
  EXPECT_EQ(fog_passes, 1);
  // A 2D texture has a depth of 1; a 3D one is neither layered nor drawn into.
  gpu::TextureDesc flat{4, 4, 1, gpu::Format::R8Unorm};
  flat.depth = 4;
  EXPECT_FALSE(s.t->null()->create_texture(flat));
  gpu::TextureDesc layered = flat;
  layered.volume = true;
  layered.layers = 2;
  EXPECT_FALSE(s.t->null()->create_texture(layered));
  s.t->expect_no_errors();
}

TEST(DistanceFog, MixesWhatIsDrawnTowardsItsColourByDistance) {
  FogScene s;
  if (!s.start(gpu::Backends::vulkan())) GTEST_SKIP() << "no Vulkan adapter";
  spawn_fogged_quads(s, Color::linear_rgba(0.9f, 0.5f, 0.1f), Color::linear_rgba(0.5f, 0.5f, 0.5f));
  for (int i = 0; i < 2; ++i) s.t->app.update();
  const auto bare = s.t->capture(s.target);
  ASSERT_TRUE(bare);
  const DistanceFog fog{.color = Color::linear_rgba(0.1f, 0.3f, 0.9f, 0.8f), .start = 4, .end = 16};
  s.t->world().insert(s.camera, DistanceFog{fog});
  for (int i = 0; i < 2; ++i) s.t->app.update();
  const auto shot = s.t->capture(s.target);
  ASSERT_TRUE(shot);
  int bad = 0, fogged = 0, clear = 0, near = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const FoggedPixel px = fogged_pixel(*bare, x, y, fog);
      clear += !px.on_near && !px.on_far;
      near += px.on_near;
      fogged += px.t > 0.5f;
      expect_fogged(*bare, *shot, x, y, fog, px.t, {0, 0, 0}, bad);
    }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(fogged, 500) << "the far quad is mostly past the middle of the falloff";
  EXPECT_GT(clear, 100) << "the view's edges show the clear colour";
  EXPECT_GT(near, 50) << "the near quad shows";
  s.t->expect_no_errors();
}

// Looking towards a directional light the distance fog glows in the light's colour times its own glow colour,
// by the ray's cosine to the light to the glow's exponent; with the light behind the camera it does not.
// Each pixel against a CPU evaluation within 2 levels.
TEST(DistanceFog, GlowsTowardsADirectionalLight) {
  const DistanceFog fog{.color = Color::linear_rgba(0.1f, 0.15f, 0.2f, 0.9f),
                        .start = 4,
                        .end = 16,
                        .directional_light_color = Color::linear_rgba(1.0f, 0.6f, 0.2f, 0.5f),
                        .directional_light_exponent = 8};
  const Vec3 hue{1.0f, 0.8f, 0.5f};
  for (const Vec3 towards : {Vec3{0.2f, 0.1f, -1}.normalize_or_zero(), Vec3{0, 0, 1}}) {
    SCOPED_TRACE(towards.z < 0 ? "the light ahead" : "the light behind the camera");
    FogScene s;
    if (!s.start(gpu::Backends::vulkan())) GTEST_SKIP() << "no Vulkan adapter";
    spawn_fogged_quads(s, Color::linear_rgba(0.9f, 0.5f, 0.1f), Color::linear_rgba(0.5f, 0.5f, 0.5f));
    const Vec3 x = std::abs(towards.y) < 0.9f ? Vec3{0, 1, 0}.cross(towards).normalize_or_zero() : Vec3{1, 0, 0};
    s.t->world().spawn(DirectionalLight{.color = Color::linear_rgba(hue.x, hue.y, hue.z), .illuminance = 3.0f},
                       Transform::from_rotation(Quat::from_mat3(x, towards.cross(x), towards)));
    for (int i = 0; i < 2; ++i) s.t->app.update();
    const auto bare = s.t->capture(s.target);
    ASSERT_TRUE(bare);
    s.t->world().insert(s.camera, DistanceFog{fog});
    for (int i = 0; i < 2; ++i) s.t->app.update();
    const auto shot = s.t->capture(s.target);
    ASSERT_TRUE(shot);
    int bad = 0, glowing = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
      for (std::uint32_t x = 0; x < kSize; ++x) {
        const FoggedPixel px = fogged_pixel(*bare, x, y, fog);
        const float facing = std::pow(std::max(px.dir_view.normalize_or_zero().dot(towards), 0.0f), 8.0f);
        const float glow[3] = {1.0f * 0.5f * hue.x * facing, 0.6f * 0.5f * hue.y * facing,
                               0.2f * 0.5f * hue.z * facing};
        glowing += px.t > 0.5f && glow[0] > 0.1f;
        expect_fogged(*bare, *shot, x, y, fog, px.t, glow, bad);
      }
    EXPECT_EQ(bad, 0);
    if (towards.z < 0)
      EXPECT_GT(glowing, 100) << "the fog round the light glows";
    else
      EXPECT_EQ(glowing, 0);
    s.t->expect_no_errors();
  }
}

// At 640 x 360 bloom's three finest levels halve exactly and go to one dispatch, which evaluates the fog on
// the texels its first level filters.
TEST(DistanceFog, EvaluatedInBloomAndToneMappingItDrawsWhatItsOwnPassDraws) {
  struct Case {
    const char* what;
    bool bloom, ramp;
    std::uint32_t width, height;
  };
  for (const Case c :
       {Case{"tone mapping", false, false, kSize, kSize}, Case{"bloom and tone mapping", true, false, kSize, kSize},
        Case{"bloom, tone mapping and a pointwise material", true, true, kSize, kSize},
        Case{"bloom's dispatch of its finest levels", true, false, 640, 360}}) {
    SCOPED_TRACE(c.what);
    register_fog_test_shaders();
    FogScene s;
    if (!s.start(gpu::Backends::vulkan(), c.width, c.height)) GTEST_SKIP() << "no Vulkan adapter";
    s.t->renderer()->set_pass_timing(true);
    s.t->app.add_plugins(FullscreenMaterialPlugin<CopyBeforeBloom>{}, FullscreenMaterialPlugin<Ramp>{});
    // Bright enough for bloom's threshold.
    spawn_fogged_quads(s, Color::linear_rgba(2.5f, 1.2f, 0.3f), Color::linear_rgba(3.0f, 3.0f, 3.0f));
    s.t->world().insert(s.camera, Hdr{}, Tonemapping::AgX);
    if (c.bloom) s.t->world().insert(s.camera, Bloom{.intensity = 0.4f, .prefilter = {.threshold = 0.5f}});
    if (c.ramp) s.t->world().insert(s.camera, Ramp{});
    auto shot = [&] {
      for (int i = 0; i < 2; ++i) s.t->app.update();
      return s.t->capture(s.target);
    };
    const auto bare = shot();
    s.t->world().insert(s.camera,
                        DistanceFog{.color = Color::linear_rgba(0.05f, 0.1f, 0.3f, 0.9f), .start = 4, .end = 16});
    s.t->renderer()->wait_for_pipelines();
    const auto folded = shot();
    if (c.width == 640) {
      // The frame before the capture had the dispatch.
      ASSERT_TRUE(s.t->renderer()->wait_for_submitted(60'000'000'000ull));
      s.t->app.update();
      bool dispatched = false;
      if (const auto timings = s.t->renderer()->pass_timings())
        for (const auto& p : timings->passes) dispatched |= p.label == "bloom_down";
      EXPECT_TRUE(dispatched);
    }
    s.t->world().insert(s.camera, CopyBeforeBloom{});
    const auto own_pass = shot();
    ASSERT_TRUE(bare && folded && own_pass);
    ASSERT_EQ(folded->data->size(), own_pass->data->size());
    int differ = 0, fogged = 0;
    for (std::size_t i = 0; i < folded->data->size(); ++i) {
      if (i % 4 == 3) continue;
      const int f = (*folded->data)[i], o = (*own_pass->data)[i];
      if (std::abs(f - o) > 2 && differ++ < 5)
        ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": evaluated in other passes " << f
                      << ", own pass " << o;
      fogged += std::abs(f - (*bare->data)[i]) > 8;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(fogged, 500) << "the fog changed the picture";
    s.t->expect_no_errors();
  }
}

TEST(DistanceFog, IsAPassOfItsOwnOnlyWhereAPassBeforeToneMappingReadsTheColour) {
  register_fog_test_shaders();
  FogScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  s.t->app.add_plugins(FullscreenMaterialPlugin<CopyBeforeBloom>{});
  auto labels = [&] {
    std::vector<std::string> out;
    for (auto& pass : s.t->null()->frames().back().passes) out.push_back(pass.label);
    return out;
  };
  auto has = [](const std::vector<std::string>& l, std::string_view label) {
    return std::find(l.begin(), l.end(), label) != l.end();
  };
  s.t->world().insert(s.camera, Hdr{}, Tonemapping::AgX, DistanceFog{},
                      Bloom{.intensity = 0.4f, .prefilter = {.threshold = 0.5f}});
  s.t->app.update();
  auto l = labels();
  EXPECT_FALSE(has(l, "distance_fog"));
  EXPECT_TRUE(has(l, "bloom_down_0") && has(l, "tonemapping"));
  s.t->world().insert(s.camera, CopyBeforeBloom{});
  s.t->app.update();
  l = labels();
  const auto fog = std::find(l.begin(), l.end(), "distance_fog");
  const auto copy =
      std::find_if(l.begin(), l.end(), [](const std::string& x) { return x.ends_with("CopyBeforeBloom"); });
  ASSERT_TRUE(fog != l.end() && copy != l.end());
  EXPECT_LT(fog, copy);
}

TEST(DistanceFog, RunsBeforeTheVolumetricFogAndGoesWithItsComponent) {
  FogScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  auto labels = [&] {
    std::vector<std::string> out;
    for (auto& pass : s.t->null()->frames().back().passes)
      if (pass.label == "distance_fog" || pass.label == "volumetric_fog") out.push_back(pass.label);
    return out;
  };
  s.t->world().insert(s.camera, VolumetricFog{}, DistanceFog{});
  s.t->app.update();
  EXPECT_EQ(labels(), (std::vector<std::string>{"distance_fog", "volumetric_fog"}));
  s.t->world().remove<VolumetricFog>(s.camera);
  s.t->app.update();
  EXPECT_EQ(labels(), (std::vector<std::string>{"distance_fog"}));
  s.t->world().remove<DistanceFog>(s.camera);
  s.t->app.update();
  EXPECT_TRUE(labels().empty());
}

// A fog that neither scatters nor absorbs draws nothing, and no pass, until a volume is in view: its
// ambient is scattered by the fog, so without scattering it adds nothing either.
TEST(VolumetricFog, AFogWithNothingToDrawHasNoPassUntilAVolumeIsInView) {
  FogScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  auto fog_passes = [&] {
    int n = 0;
    for (auto& p : s.t->null()->frames().back().passes) n += p.label == "volumetric_fog";
    return n;
  };
  s.t->world().insert(s.camera, VolumetricFog{.scattering = 0.0f, .absorption = 0.0f});
  s.t->app.update();
  EXPECT_EQ(fog_passes(), 0);
  s.t->world().insert(s.camera, VolumetricFog{.scattering = 0.0f, .absorption = 0.0f, .ambient_intensity = 0.5f});
  s.t->app.update();
  EXPECT_EQ(fog_passes(), 0) << "an ambient that nothing scatters";
  s.t->world().insert(s.camera, VolumetricFog{.scattering = 0.01f, .absorption = 0.0f, .ambient_intensity = 0.5f});
  s.t->app.update();
  EXPECT_EQ(fog_passes(), 1) << "an ambient the fog scatters";
  s.t->world().insert(s.camera, VolumetricFog{.scattering = 0.0f, .absorption = 0.0f});
  s.t->world().spawn(FogVolume{}, Transform::from_xyz(0, 0, -4));
  s.t->app.update();
  EXPECT_EQ(fog_passes(), 1) << "a volume in view is drawn";
  s.t->expect_no_errors();
}

TEST(VolumetricFog, AStepCountOutsideItsRangeIsRefusedAndThePreviousFogStays) {
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  sink->set_pattern("%v");
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
  FogScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  auto fog_passes = [&] {
    int n = 0;
    for (auto& p : s.t->null()->frames().back().passes) n += p.label == "volumetric_fog";
    return n;
  };
  s.t->world().insert(s.camera, VolumetricFog{});
  s.t->app.update();
  EXPECT_EQ(fog_passes(), 1);
  for (std::uint32_t bad : {0u, 257u}) {
    s.t->world().get_mut<VolumetricFog>(s.camera)->step_count = bad;
    s.t->app.update();
    s.t->app.update();
    EXPECT_EQ(fog_passes(), 1) << "the previous fog stays";
    EXPECT_NE(log.str().find("VolumetricFog::step_count " + std::to_string(bad)), std::string::npos) << log.str();
  }
  // A camera whose first fog is refused has none.
  s.t->world().remove<VolumetricFog>(s.camera);
  s.t->app.update();
  s.t->world().insert(s.camera, VolumetricFog{.step_count = 1000});
  s.t->app.update();
  EXPECT_EQ(fog_passes(), 0);
  spdlog::set_default_logger(previous);
}

}  // namespace
