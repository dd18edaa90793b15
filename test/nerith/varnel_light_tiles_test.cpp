// The light tiles on lavapipe with the validation layers on: the presampling pass binds a hand-made
// scene as the packed scene bind group (group 0: a turned and scaled emissive quad and a sun) and the
// lighting's main group (group 1); all 131,072 entries of both tile buffers are read back and checked
// against the pass's CPU form, entry by entry. The CPU form alone covers the scene without lights.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "gpu/shader.hpp"
#include "gpu_fixture.hpp"
#include "varnel/realtime/plugin.hpp"
#include "varnel/realtime/presample.hpp"
#include "varnel/realtime/view.hpp"
#include "varnel/scene/binder/packed_bind_group.hpp"
#include "varnel/scene/shaders.hpp"

namespace {

using namespace varnel::realtime;
namespace binder = varnel::scene::binder;
using engine::Vec3;

constexpr std::uint32_t kEntries = kLightTileCount * kLightTileSize;
constexpr std::uint32_t kFrameRng = 1491130;
constexpr float kExposure = 0.25f;

// The quad in its object's xy plane (normal +z), placed by rows of world-from-object.
const std::array<Vec3, 4> kQuad = {Vec3{-0.5f, -0.5f, 0}, Vec3{0.5f, -0.5f, 0}, Vec3{0.5f, 0.5f, 0},
                                   Vec3{-0.5f, 0.5f, 0}};
const std::array<std::uint32_t, 6> kQuadIndices = {0, 1, 2, 0, 2, 3};
const binder::InstanceTransform kPlacement{{{{2, 0, 0, 1}, {0, 0, -3, 4}, {0, 1.5f, 0, -2}}}};
const std::array<float, 3> kEmissive = {4.0f, 2.0f, 0.5f};

Vec3 place(Vec3 p) {
  const auto& r = kPlacement.rows;
  return {r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + r[0][3],
          r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + r[1][3],
          r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + r[2][3]};
}

// The emitter's points as the scene library resolves them: the placed triangle, its normal by the
// cofactor of the placement (here the placed +z axis, normalised), the material's emission, the area.
EmitterPoint quad_point(std::uint32_t instance, std::uint32_t triangle, Vec3 b) {
  EXPECT_EQ(instance, 0u);
  const Vec3 w0 = place(kQuad[kQuadIndices[triangle * 3]]), w1 = place(kQuad[kQuadIndices[triangle * 3 + 1]]),
             w2 = place(kQuad[kQuadIndices[triangle * 3 + 2]]);
  const Vec3 p = w0 * b.x + w1 * b.y + w2 * b.z;
  const auto& r = kPlacement.rows;
  const Vec3 c0{r[0][0], r[1][0], r[2][0]}, c1{r[0][1], r[1][1], r[2][1]};
  return {p,
          c0.cross(c1).normalize_or_zero(),
          {kEmissive[0], kEmissive[1], kEmissive[2]},
          (w0 - w1).cross(w0 - w2).length() * 0.5f};
}

binder::DirectionalLight sun() {
  binder::DirectionalLight d;
  const Vec3 dir = Vec3{0.3f, 0.9f, 0.3f}.normalize_or_zero();
  d.direction_to_light = {dir.x, dir.y, dir.z};
  d.cos_theta_max = 0.9999f;
  d.luminance = {10, 9, 8};
  d.inverse_pdf = 2 * 3.14159265f * (1 - d.cos_theta_max);
  return d;
}

template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& v) {
  return std::as_bytes(std::span(v));
}

bool close(float a, float b, float rel) { return std::abs(a - b) <= rel * std::max(1.0f, std::abs(b)); }

using LightTilesGpu = VulkanTest;

TEST_F(LightTilesGpu, EveryTileEntryMatchesTheCpuDrawForAnEmitterAndASun) {
  varnel::scene::register_scene_shaders(gpu::ShaderRegistry::global());
  register_lighting_shaders(gpu::ShaderRegistry::global());
  auto& rd = *renderer_;

  // The scene's tables: light 0 the quad's two triangles (kind 2 << 1), light 1 the sun.
  std::vector<binder::PackedVertex> vertices;
  for (const Vec3& p : kQuad) vertices.push_back({{p.x, p.y, p.z, 0}, {0, 1, p.x + 0.5f, p.y + 0.5f}, {1, 0, 0, 1}});
  const std::vector<std::uint32_t> indices(kQuadIndices.begin(), kQuadIndices.end()), zero{0};
  binder::Material emitter;
  emitter.base_color = {0.5f, 0.5f, 0.5f};
  emitter.perceptual_roughness = 0.7f;
  emitter.emissive = kEmissive;
  const std::vector<binder::Material> materials{emitter};
  const std::vector<binder::InstanceTransform> transforms{kPlacement};
  const std::vector<binder::InstanceGeometryIds> geometry{{0, 0, 0, 0, 2}};
  const std::vector<binder::LightSource> lights{{2u << 1, 0}, {binder::LIGHT_SOURCE_KIND_DIRECTIONAL, 0}};
  const std::vector<binder::DirectionalLight> suns{sun()};
  const std::vector<std::uint32_t> translations{0, 1};
  const std::vector<binder::EnvironmentMapLight> environment{{}};
  const std::vector<std::uint32_t> filler(16, 0);

  binder::RaytracingSceneBindings scene;
  scene.fallback_buffer = upload_storage(rd, bytes_of(filler));
  scene.packed_vertices = upload_storage(rd, bytes_of(vertices));
  scene.packed_indices = upload_storage(rd, bytes_of(indices));
  scene.vertex_slab_bases = upload_storage(rd, bytes_of(zero));
  scene.index_slab_bases = upload_storage(rd, bytes_of(zero));
  scene.materials = upload_storage(rd, bytes_of(materials));
  scene.transforms = upload_storage(rd, bytes_of(transforms));
  scene.previous_frame_transforms = scene.transforms;
  scene.geometry_ids = upload_storage(rd, bytes_of(geometry));
  scene.material_ids = upload_storage(rd, bytes_of(zero));
  scene.light_sources = upload_storage(rd, bytes_of(lights));
  scene.light_source_bytes = lights.size() * sizeof(binder::LightSource);
  scene.directional_lights = upload_storage(rd, bytes_of(suns));
  scene.light_id_translations = upload_storage(rd, bytes_of(translations));
  scene.environment_map_light = upload_storage(rd, bytes_of(environment));
  const auto scene_desc =
      binder::packed_scene_bind_group(scene, {scene.fallback_buffer, scene.fallback_buffer, scene.fallback_buffer});
  ASSERT_TRUE(scene_desc);
  auto scene_group = rd.create_bind_group(*scene_desc);
  ASSERT_TRUE(scene_group) << scene_group.error().message;

  // The lighting's main group: the tile buffers, the view (exposure) and the constants (frame_rng).
  auto samples = rd.create_buffer({std::uint64_t{kEntries} * 8, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  auto resolved =
      rd.create_buffer({std::uint64_t{kEntries} * 24, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  auto output = rd.create_texture({8, 8, 1, gpu::Format::Rgba8Unorm, gpu::TextureUsage::Storage});
  ASSERT_TRUE(samples && resolved && output);
  LightingViewUniform view;
  view.exposure = kExposure;
  std::array<std::uint32_t, 12> constants{};
  constants[10] = kFrameRng;
  auto uniform = [&](std::span<const std::byte> bytes) {
    auto b = rd.create_buffer({bytes.size(), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    EXPECT_TRUE(b);
    EXPECT_TRUE(rd.write_buffer(*b, 0, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    return *b;
  };
  const gpu::BufferId view_buffer = uniform(std::as_bytes(std::span(&view, 1)));
  const gpu::BufferId constants_buffer = uniform(std::as_bytes(std::span(constants)));
  using K = gpu::BindingKind;
  gpu::BindGroupDesc main;
  main.entries = {{0, K::StorageImage, 0, 0, 0, *output, {}},
                  {1, K::StorageBuffer, *samples, 0, 0, 0, {}},
                  {2, K::StorageBuffer, *resolved, 0, 0, 0, {}},
                  {3, K::SampledImage, 0, 0, 0, 0, {}},
                  {4, K::SampledImage, 0, 0, 0, 0, {}},
                  {5, K::SampledImage, 0, 0, 0, 0, {}},
                  {6, K::UniformBuffer, view_buffer, 0, 0, 0, {}},
                  {7, K::UniformBuffer, view_buffer, 0, 0, 0, {}},
                  {8, K::StorageBuffer, scene.fallback_buffer, 0, 0, 0, {}},
                  {9, K::UniformBuffer, constants_buffer, 0, 0, 0, {}}};
  auto main_group = rd.create_bind_group(main);
  ASSERT_TRUE(main_group) << main_group.error().message;

  gpu::ComputePipelineDesc pd;
  pd.shader = "embedded://varnel/realtime/presample_light_tiles.comp";
  pd.bind_group_layouts = {binder::packed_scene_layout(), gpu::layout_of(main)};
  auto pipeline = rd.create_compute_pipeline(pd);
  ASSERT_TRUE(pipeline) << pipeline.error().message;
  rd.compute_pipeline_ready(*pipeline);
  rd.wait_for_pipelines();
  ASSERT_TRUE(rd.compute_pipeline_ready(*pipeline));
  auto run = [&](gpu::BufferId read, std::uint64_t size) {
    gpu::ComputeDispatch d;
    d.pipeline = *pipeline;
    d.bind_groups = {*scene_group, *main_group};
    d.bind_group_count = 2;
    d.x = kLightTileCount;
    d.accesses = {{*samples, 0, gpu::Access::Write}, {*resolved, 0, gpu::Access::Write}};
    return dispatch_and_read(rd, "presample_light_tiles", std::move(d), read, size);
  };
  // Two frames with the same inputs: the tile buffers are the same both times.
  const std::vector<std::uint8_t> got_samples = run(*samples, std::uint64_t{kEntries} * 8);
  const std::vector<std::uint8_t> got_resolved = run(*resolved, std::uint64_t{kEntries} * 24);
  ASSERT_EQ(got_samples.size(), std::uint64_t{kEntries} * 8);
  ASSERT_EQ(got_resolved.size(), std::uint64_t{kEntries} * 24);

  const SceneLightTables tables{lights, suns, quad_point};
  std::size_t sample_off = 0, resolved_off = 0, per_light[2] = {0, 0};
  std::set<std::uint32_t> first_seeds;
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    const LightTileEntry want =
        presample_light_tile_entry(i / kLightTileSize, i % kLightTileSize, kFrameRng, kExposure, tables);
    varnel::scene::sampling::LightSample got_sample;
    mirror::ResolvedLightSamplePacked got;
    std::memcpy(&got_sample, &got_samples[std::size_t{i} * 8], 8);
    std::memcpy(&got, &got_resolved[std::size_t{i} * 24], 24);
    sample_off += !(got_sample == want.sample);
    ++per_light[std::min<std::uint32_t>(want.sample.light_id >> 16, 1)];
    if (i % kLightTileSize == 0) first_seeds.insert(want.sample.seed);
    // Positions and pdfs to float rounding; the packed words to one step of their encodings.
    const auto halves = [](std::uint32_t w) { return std::array<int, 2>{int(w & 0xFFFF), int(w >> 16)}; };
    const auto gn = halves(got.world_normal), wn = halves(want.packed.world_normal);
    const auto g = mirror::rgb9e5_to_vec3(got.radiance), w = mirror::rgb9e5_to_vec3(want.packed.radiance);
    const bool same = close(got.world_position_x, want.packed.world_position_x, 1e-4f) &&
                      close(got.world_position_y, want.packed.world_position_y, 1e-4f) &&
                      close(got.world_position_z, want.packed.world_position_z, 1e-4f) &&
                      std::abs(gn[0] - wn[0]) <= 2 && std::abs(gn[1] - wn[1]) <= 2 && close(g.x, w.x, 5e-3f) &&
                      close(g.y, w.y, 5e-3f) && close(g.z, w.z, 5e-3f) &&
                      close(got.inverse_pdf, want.packed.inverse_pdf, 1e-4f) &&
                      std::signbit(got.inverse_pdf) == std::signbit(want.packed.inverse_pdf);
    if (!same && resolved_off < 3)
      ADD_FAILURE() << "entry " << i << ": got (" << got.world_position_x << ", " << got.world_position_y << ", "
                    << got.world_position_z << ") pdf " << got.inverse_pdf << ", want (" << want.packed.world_position_x
                    << ", " << want.packed.world_position_y << ", " << want.packed.world_position_z << ") pdf "
                    << want.packed.inverse_pdf;
    resolved_off += !same;
  }
  EXPECT_EQ(sample_off, 0u);
  EXPECT_EQ(resolved_off, 0u);
  // Both lights are drawn about equally; the tiles start from different samples.
  EXPECT_GT(per_light[0], kEntries / 3);
  EXPECT_GT(per_light[1], kEntries / 3);
  EXPECT_GT(first_seeds.size(), kLightTileCount - 2);

  rd.destroy_bind_group(*main_group);
  rd.destroy_bind_group(*scene_group);
}

TEST(LightTiles, TheDrawFollowsTheFrameAndGivesZeroSamplesWithoutALight) {
  const std::vector<binder::LightSource> lights{{binder::LIGHT_SOURCE_KIND_DIRECTIONAL, 0}};
  const std::vector<binder::DirectionalLight> suns{sun()};
  const SceneLightTables tables{lights, suns, quad_point};
  // The same tile and frame give the same sample; another frame or tile another.
  const auto a = presample_light_tile_entry(5, 17, kFrameRng, kExposure, tables);
  EXPECT_EQ(presample_light_tile_entry(5, 17, kFrameRng, kExposure, tables).sample, a.sample);
  EXPECT_NE(presample_light_tile_entry(5, 17, kFrameRng + 1, kExposure, tables).sample.seed, a.sample.seed);
  EXPECT_NE(presample_light_tile_entry(6, 17, kFrameRng, kExposure, tables).sample.seed, a.sample.seed);
  // A directional sample keeps its direction flag and a positive inverse pdf through the packing.
  const auto sun_sample = mirror::unpack_resolved_light_sample(a.packed, kExposure);
  EXPECT_EQ(sun_sample.w, 0.0f);
  EXPECT_GT(sun_sample.inverse_pdf, 0.0f);

  // No light source: nothing is drawn or read, the reference is NULL_LIGHT_ID and the packed record is all
  // zero, which unpacks as a point sample of inverse pdf 0.
  const SceneLightTables none{{}, {}, nullptr};
  const auto empty = presample_light_tile_entry(3, 9, kFrameRng, kExposure, none);
  EXPECT_EQ(empty.sample.light_id, varnel::scene::sampling::NULL_LIGHT_ID);
  EXPECT_EQ(empty.sample.seed, 0u);
  const auto words = std::bit_cast<std::array<std::uint32_t, 6>>(empty.packed);
  EXPECT_EQ(words, (std::array<std::uint32_t, 6>{}));
  const auto unpacked = mirror::unpack_resolved_light_sample(empty.packed, kExposure);
  EXPECT_EQ(unpacked.w, 1.0f);
  EXPECT_EQ(unpacked.inverse_pdf, 0.0f);
}

}  // namespace
