// The lighting frame's pass with the plain path on lavapipe with the validation layers on (every
// pipeline it needs made, the light tiles, the world cache's upkeep and initial_and_shade), over a
// 16 x 8 view whose left half has a G-buffer surface and whose right half is background: with
// max_bounces 0 each surface pixel shows exactly its emission times the exposure, and every background
// pixel keeps the colour the target held. Tracing one pixel of each 2 x 2 block, only that pixel of the
// block shows its emission; the others keep what they held. With an ambient radiance in the view record a
// surface pixel adds that radiance times its surface's directional albedo (both lobes, the split-sum
// table's) and diffuse occlusion, exposed, and the background still keeps its colour.
#include <gtest/gtest.h>

#include "half_float.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/shader.hpp"
#include "gpu_fixture.hpp"
#include "varnel/realtime/frame.hpp"
#include "varnel/realtime/mirrors.hpp"
#include "varnel/realtime/plugin.hpp"
#include "varnel/realtime/resources.hpp"
#include "varnel/realtime/view.hpp"
#include "varnel/scene/binder/packed_bind_group.hpp"
#include "varnel/scene/brdf.hpp"
#include "varnel/scene/systems.hpp"
#include "varnel/scene/shaders.hpp"

namespace {

using namespace varnel::realtime;
namespace binder = varnel::scene::binder;

constexpr std::uint32_t kWidth = 16, kHeight = 8;
constexpr float kExposure = 0.5f;

std::uint16_t to_half(float f) {
  // Exact for the small dyadic values used here.
  if (f == 0.0f) return 0;
  int e;
  const float m = std::frexp(f, &e);  // f = m * 2^e, m in [0.5, 1)
  const auto exponent = static_cast<std::uint16_t>(e - 1 + 15);
  const auto mantissa = static_cast<std::uint16_t>(std::lround((m * 2 - 1) * 1024));
  return static_cast<std::uint16_t>((exponent << 10) | mantissa);
}

/// The output's pixels (four half floats each) that differ from `want(x, y, i)` by more than `tolerance`
/// (relative above 1), the first three reported with `what`.
template <class Want>
std::size_t pixels_off(const std::vector<std::uint8_t>& texels, float tolerance, const char* what, const Want& want) {
  std::size_t count = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const std::size_t i = y * kWidth + x;
      std::array<std::uint16_t, 4> h;
      std::memcpy(h.data(), texels.data() + i * 8, 8);
      const std::array<float, 4> w = want(x, y, i);
      bool differs = false;
      for (int k = 0; k < 4; ++k) differs |= std::abs(from_half(h[k]) - w[k]) > tolerance * std::max(1.0f, w[k]);
      if (differs && count < 3)
        ADD_FAILURE() << what << "pixel (" << x << ", " << y << "): " << from_half(h[0]) << " " << from_half(h[1])
                      << " " << from_half(h[2]) << " " << from_half(h[3]) << ", want " << w[0] << " " << w[1] << " "
                      << w[2] << " " << w[3];
      count += differs;
    }
  return count;
}

using PlainPathGpu = VulkanTest;

TEST_F(PlainPathGpu, WithoutBouncesASurfaceShowsItsEmissionAndAmbientLightTimesExposureAndTheBackgroundKeepsItsColour) {
  varnel::scene::register_scene_shaders(gpu::ShaderRegistry::global());
  register_lighting_shaders(gpu::ShaderRegistry::global());
  auto& rd = *renderer_;

  // Nothing of the scene is read without a bounce; every table is one small buffer.
  const std::vector<std::uint32_t> filler(64, 0);
  binder::RaytracingSceneBindings scene;
  const gpu::BufferId table = upload_storage(rd, std::as_bytes(std::span(filler)));
  scene.fallback_buffer = scene.materials = scene.transforms = scene.geometry_ids = scene.material_ids = table;
  scene.light_sources = scene.environment_map_light = table;
  scene.light_source_bytes = 8;
  // The split-sum table as the scene plugin makes it, which the ambient light's albedo reads.
  const engine::Image lut = binder::dfg_lut_image();
  auto lut_texture = rd.create_texture({lut.size.width, lut.size.height, 1, gpu::Format::Rgba16Float,
                                        gpu::TextureUsage::Sampled | gpu::TextureUsage::CopyDst});
  ASSERT_TRUE(lut_texture);
  ASSERT_TRUE(rd.write_texture(*lut_texture, 0, {0, 0, lut.size.width, lut.size.height}, *lut.data));
  gpu::SamplerDesc linear;
  linear.mag = linear.min = gpu::Filter::Linear;
  scene.dfg_lut = {*lut_texture, linear};
  const auto scene_desc = binder::packed_scene_bind_group(scene, {table, table, table});
  ASSERT_TRUE(scene_desc);
  auto scene_group = rd.create_bind_group(*scene_desc);
  ASSERT_TRUE(scene_group);

  // The G-buffer: per surface pixel an emission that differs along x and y, normal +y; depth 0.5 on the
  // left half, 0 (no surface) on the right.
  std::vector<std::uint32_t> gbuffer(kWidth * kHeight * 4, 0);
  std::vector<float> depth(kWidth * kHeight, 0.0f);
  std::vector<mirror::Vec3> emission(kWidth * kHeight);
  const auto n = mirror::octahedral_encode({0, 1, 0});
  const std::uint32_t normal_word =
      std::uint32_t(std::lround(n.x * 4095)) | (std::uint32_t(std::lround(n.y * 4095)) << 12);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth / 2; ++x) {
      const std::size_t i = y * kWidth + x;
      emission[i] = {0.25f * float(x + 1), 0.5f * float(y), 2.0f};
      gbuffer[i * 4 + 0] = 0x80406080u;  // base colour, roughness
      gbuffer[i * 4 + 1] = mirror::vec3_to_rgb9e5(emission[i]);
      gbuffer[i * 4 + 2] = 0x00C00080u;  // reflectance 0.5, not metallic, diffuse occlusion 0.75
      gbuffer[i * 4 + 3] = normal_word;
      depth[i] = 0.5f;
    }
  auto texture = [&](gpu::Format format, std::uint32_t usage, std::span<const std::uint8_t> texels) {
    auto t = rd.create_texture({kWidth, kHeight, 1, format, usage | gpu::TextureUsage::CopyDst});
    EXPECT_TRUE(t);
    EXPECT_TRUE(rd.write_texture(*t, 0, {0, 0, kWidth, kHeight}, texels));
    return *t;
  };
  const auto as_u8 = [](const auto& v) {
    return std::span(reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(v[0]));
  };
  const gpu::TextureId gbuffer_texture = texture(gpu::Format::Rgba32Uint, gpu::TextureUsage::Sampled, as_u8(gbuffer));
  const gpu::TextureId depth_texture = texture(gpu::Format::R32Float, gpu::TextureUsage::Sampled, as_u8(depth));
  // What the main pass drew: (0.25, 0.5, 0.75, 1) everywhere.
  std::vector<std::uint16_t> drawn;
  for (std::uint32_t i = 0; i < kWidth * kHeight; ++i)
    drawn.insert(drawn.end(), {to_half(0.25f), to_half(0.5f), to_half(0.75f), to_half(1.0f)});
  const gpu::TextureId output =
      texture(gpu::Format::Rgba16Float, gpu::TextureUsage::Storage | gpu::TextureUsage::CopySrc, as_u8(drawn));

  LightingViewUniform view;
  view.exposure = kExposure;
  view.viewport = {0, 0, float(kWidth), float(kHeight)};
  for (int k = 0; k < 4; ++k) view.world_from_clip[k][k] = 1;
  view.world_position = {0, 5, 0, 1};
  std::array<std::uint32_t, 12> constants{};
  constants[1] = constants[2] = 1;  // di samples
  constants[3] = 0;                 // max_bounces
  constants[8] = std::bit_cast<std::uint32_t>(0.25f);
  constants[9] = std::bit_cast<std::uint32_t>(8.0f);
  constants[10] = 743;
  auto uniform = [&](std::span<const std::byte> bytes) {
    auto b = rd.create_buffer({bytes.size(), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    EXPECT_TRUE(b);
    EXPECT_TRUE(rd.write_buffer(*b, 0, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    return *b;
  };
  const gpu::BufferId view_buffer = uniform(std::as_bytes(std::span(&view, 1)));
  const gpu::BufferId constants_buffer = uniform(std::as_bytes(std::span(constants)));
  auto tiles = rd.create_buffer({std::uint64_t{131072} * 24, gpu::BufferUsage::Storage});
  auto cache = rd.create_buffer({world_cache_layout::size, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
  auto dispatch_record = rd.create_buffer({12, gpu::BufferUsage::Storage | gpu::BufferUsage::Indirect});
  ASSERT_TRUE(tiles && cache && dispatch_record);
  const std::vector<std::uint8_t> zeros(1u << 20, 0);
  for (std::uint64_t at = 0; at < world_cache_layout::size; at += zeros.size())
    ASSERT_TRUE(rd.write_buffer(
        *cache, at, std::span(zeros.data(), std::min<std::uint64_t>(zeros.size(), world_cache_layout::size - at))));
  using K = gpu::BindingKind;
  gpu::BindGroupDesc main;
  main.entries = {
      {0, K::StorageImage, 0, 0, 0, output, {}},        {1, K::StorageBuffer, *tiles, 0, 0, 0, {}},
      {2, K::StorageBuffer, *tiles, 0, 0, 0, {}},       {3, K::SampledImage, 0, 0, 0, gbuffer_texture, {}},
      {4, K::SampledImage, 0, 0, 0, depth_texture, {}}, {5, K::SampledImage, 0, 0, 0, 0, {}},
      {6, K::UniformBuffer, view_buffer, 0, 0, 0, {}},  {7, K::UniformBuffer, view_buffer, 0, 0, 0, {}},
      {8, K::StorageBuffer, *cache, 0, 0, 0, {}},       {9, K::UniformBuffer, constants_buffer, 0, 0, 0, {}}};
  auto main_group = rd.create_bind_group(main);
  ASSERT_TRUE(main_group) << main_group.error().message;

  // The whole frame's pass: light tiles, the (empty) world cache's upkeep, then the plain path.
  auto pipelines = create_plain_lighting_pipelines(rd, false);
  ASSERT_TRUE(pipelines) << pipelines.error().message;
  gpu::BindGroupDesc dispatch_desc;
  dispatch_desc.entries = {{0, K::StorageBuffer, *dispatch_record, 0, 0, 0, {}}};
  auto dispatch_group = rd.create_bind_group(dispatch_desc);
  ASSERT_TRUE(dispatch_group);
  LightingFrameInputs in;
  in.scene = *scene_group, in.main = *main_group, in.dispatch = *dispatch_group;
  in.light_tile_samples = *tiles, in.light_tile_resolved_samples = *tiles, in.world_cache = *cache;
  in.dispatch_buffer = *dispatch_record, in.constants = constants_buffer;
  in.view_output = output, in.gbuffer = gbuffer_texture, in.depth = depth_texture;
  in.width = kWidth, in.height = kHeight;
  const auto ready = [&](gpu::PipelineId id) { return rd.compute_pipeline_ready(id); };
  // The first recording asks for every pipeline, which starts all their compiles.
  (void)record_varnel_lighting(*pipelines, ready, in);
  rd.wait_for_pipelines();
  // Every pixel, then each pixel of the 2 x 2 blocks in turn.
  for (const std::uint32_t traced : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(traced);
    ASSERT_TRUE(rd.write_texture(output, 0, {0, 0, kWidth, kHeight}, as_u8(drawn)));
    in.traced_pixels = traced;
    const auto pass = record_varnel_lighting(*pipelines, ready, in);
    ASSERT_TRUE(pass) << "a pipeline did not compile";
    const std::vector<gpu::RenderPass> passes{*pass};
    ASSERT_TRUE(rd.render_frame(passes, {}));
    const auto texels = rd.read_texture(output);
    ASSERT_TRUE(texels);
    ASSERT_EQ(texels->size(), std::size_t{kWidth} * kHeight * 8);

    const auto want = [&](std::uint32_t x, std::uint32_t y, std::size_t i) {
      std::array<float, 4> w{0.25f, 0.5f, 0.75f, 1.0f};
      const bool traced_here = traced == 0 || (x & 1) + 2 * (y & 1) == traced - 1;
      if (x < kWidth / 2 && traced_here) {
        const mirror::Vec3 e = mirror::rgb9e5_to_vec3(mirror::vec3_to_rgb9e5(emission[i]));
        w = {e.x * kExposure, e.y * kExposure, e.z * kExposure, 1.0f};
      }
      return w;
    };
    EXPECT_EQ(pixels_off(*texels, 1e-3f, "", want), 0u);
  }

  // The camera's ambient light, reflected by each surface pixel towards the camera.
  const mirror::Vec3 ambient{2.0f, 1.0f, 0.5f};
  view.ambient = {ambient.x, ambient.y, ambient.z};
  ASSERT_TRUE(rd.write_buffer(view_buffer, 0, std::span(reinterpret_cast<const std::uint8_t*>(&view), sizeof view)));
  ASSERT_TRUE(rd.write_texture(output, 0, {0, 0, kWidth, kHeight}, as_u8(drawn)));
  in.traced_pixels = 0;
  const auto pass = record_varnel_lighting(*pipelines, ready, in);
  ASSERT_TRUE(pass);
  const std::vector<gpu::RenderPass> passes{*pass};
  ASSERT_TRUE(rd.render_frame(passes, {}));
  const auto texels = rd.read_texture(output);
  ASSERT_TRUE(texels);
  const auto dfg_table = varnel::scene::brdf::dfg_table(binder::kDfgLutSize);
  const auto want = [&](std::uint32_t x, std::uint32_t y, std::size_t i) {
    std::array<float, 4> w{0.25f, 0.5f, 0.75f, 1.0f};
    if (x < kWidth / 2) {
      const mirror::ResolvedGPixel g =
          mirror::gpixel_resolve({gbuffer[i * 4], gbuffer[i * 4 + 1], gbuffer[i * 4 + 2], gbuffer[i * 4 + 3]}, 0.5f,
                                 {int(x), int(y)}, {float(kWidth), float(kHeight)}, view.world_from_clip);
      const mirror::Vec3 n = g.world_normal;
      const mirror::Vec3 wo = mirror::gpixel_view_direction({0, 5, 0}, g.world_position, n);
      varnel::scene::brdf::ResolvedMaterial m;
      m.base_color = {g.material.base_color.x, g.material.base_color.y, g.material.base_color.z};
      m.reflectance = g.material.reflectance;
      m.perceptual_roughness = g.material.perceptual_roughness;
      m.roughness = g.material.roughness;
      m.metallic = g.material.metallic;
      const float NdotV = std::max(n.x * wo.x + n.y * wo.y + n.z * wo.z, 0.0001f);
      const auto dfg =
          varnel::scene::brdf::sample_dfg_table(dfg_table, binder::kDfgLutSize, NdotV, m.perceptual_roughness);
      const auto lobes = varnel::scene::brdf::lobe_reflectances(
          m.base_color, varnel::scene::brdf::dielectric_f0(m.reflectance), m, dfg);
      const engine::Vec3 albedo = lobes.diffuse + lobes.specular;
      const mirror::Vec3 e = g.material.emissive;
      const float o = g.material.diffuse_occlusion;
      w = {(e.x + ambient.x * albedo.x * o) * kExposure, (e.y + ambient.y * albedo.y * o) * kExposure,
           (e.z + ambient.z * albedo.z * o) * kExposure, 1.0f};
    }
    return w;
  };
  // Half floats and the table's half-float texels read through the sampler's filtering.
  EXPECT_EQ(pixels_off(*texels, 5e-3f, "with ambient light, ", want), 0u);
  rd.destroy_bind_group(*dispatch_group);
  rd.destroy_bind_group(*main_group);
  rd.destroy_bind_group(*scene_group);
}

}  // namespace
