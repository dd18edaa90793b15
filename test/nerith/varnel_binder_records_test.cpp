// The scene binder's GPU records against hand-built bytes, and the scene bind group's layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "varnel/scene/binder/layout.hpp"
#include "varnel/scene/binder/records.hpp"

namespace {

using namespace varnel::scene::binder;

// Copies the object's memory as it lies, so comparing the result with a hand-built vector checks
// size, field offsets and values at once. T must be trivially copyable for the copy to be valid.
template <class T>
std::vector<std::uint8_t> bytes_of(const T& v) {
  std::vector<std::uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &v, sizeof(T));
  return out;
}

// Writes the lowest byte first, so 0x01020304 is stored as 04 03 02 01. The vector must already
// reach to at + 4, as nothing is grown here.
void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_f32(std::vector<std::uint8_t>& b, std::size_t at, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  put_u32(b, at, v);
}

TEST(SceneRecords, MaterialWithoutTexturesIsItsClampedFactorsInLinearColour) {
  engine::StandardMaterial m;
  m.base_color = engine::Color::srgba(0.5f, 0.25f, 1.0f, 0.3f);
  m.perceptual_roughness = 1.5f;
  m.metallic = -0.2f;
  m.reflectance = 2.0f;
  m.emissive = engine::Color::linear_rgba(0.0f, 0.0f, 0.1f);
  m.flip_normal_map_y = true;
  // The first slot belongs to the normal map and the last to metallic and roughness.
  const Material r = material_record(m, {TEXTURE_MAP_NONE, TEXTURE_MAP_NONE, TEXTURE_MAP_NONE, TEXTURE_MAP_NONE});

  std::vector<std::uint8_t> want(64, 0);
  // The four texture ids fill the first 16 bytes, each with all bits set to say that there is no
  // texture.
  for (std::size_t at = 0; at < 16; at += 4) put_u32(want, at, 0xFFFFFFFFu);
  // The sRGB inputs must arrive in linear form. The alpha of 0.3 has no place in the record: after
  // blue at 24, offset 28 is already the roughness.
  put_f32(want, 16, engine::Color::srgb_to_linear(0.5f));
  put_f32(want, 20, engine::Color::srgb_to_linear(0.25f));
  put_f32(want, 24, 1.0f);
  put_f32(want, 28, 1.0f);  // perceptual roughness 1.5 clamped
  put_f32(want, 32, 0.0f);
  put_f32(want, 36, 0.0f);
  put_f32(want, 40, 0.1f);
  put_f32(want, 44, 0.0f);  // metallic -0.2 clamped
  put_f32(want, 48, 1.0f);
  put_f32(want, 52, -1.0f);  // green flipped
  put_f32(want, 56, 1.0f);
  put_f32(want, 60, 2.0f);  // reflectance unclamped
  EXPECT_EQ(bytes_of(r), want);
  // The expected bytes use this same conversion, so they could not show an error in it; the fixed
  // number can.
  EXPECT_NEAR(engine::Color::srgb_to_linear(0.5f), 0.214f, 1e-3f);
}

TEST(SceneRecords, MaterialTextureSlotsAndUnflippedFactors) {
  engine::StandardMaterial m;
  // NaN compares false with both limits, so a clamp made of plain comparisons could pass it on.
  // The record has to hold 0.
  m.perceptual_roughness = std::nanf("");
  const Material r = material_record(m, {3, 1, 1, TEXTURE_MAP_NONE});
  EXPECT_EQ(r.normal_map_texture_id, 3u);
  EXPECT_EQ(r.base_color_texture_id, 1u);
  EXPECT_EQ(r.emissive_texture_id, 1u);
  EXPECT_EQ(r.metallic_roughness_texture_id, TEXTURE_MAP_NONE);
  EXPECT_EQ(r.perceptual_roughness, 0.0f);
  EXPECT_EQ(r.normal_map_factors, (std::array<float, 3>{1, 1, 1}));
}

TEST(SceneRecords, EmissionTestTreatsNanAsEmitting) {
  EXPECT_FALSE(emits_light(engine::Color::black()));
  // Alpha does not count as light, however large it is.
  EXPECT_FALSE(emits_light(engine::Color::linear_rgba(0, 0, 0, 5)));
  EXPECT_TRUE(emits_light(engine::Color::linear_rgba(0, 0, 0.1f)));
  // A check for a channel above 0 would answer no for NaN, so the condition has to be put the
  // other way round.
  EXPECT_TRUE(emits_light(engine::Color::linear_rgba(std::nanf(""), 0, 0)));
}

TEST(SceneRecords, InstanceTransformIsTheMatrixRows) {
  engine::Affine3 t{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  std::vector<std::uint8_t> want(48, 0);
  // The affine holds three columns and then the translation. Row one takes the first component of
  // each, 1, 4, 7, 10, so the translation ends up in the fourth place of every row.
  const float rows[12] = {1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12};
  for (int i = 0; i < 12; ++i) put_f32(want, 4 * i, rows[i]);
  EXPECT_EQ(bytes_of(instance_transform(t)), want);
}

TEST(SceneRecords, LightKindsAndDirectionalDisc) {
  // The triangle count is stored above the lowest bit, which tells the light kinds apart: 7
  // triangles give 7 * 2 + 0 = 14.
  EXPECT_EQ(emissive_mesh_kind(7), 14u);
  EXPECT_EQ(emissive_mesh_kind(7) & 1u, LIGHT_SOURCE_KIND_EMISSIVE_MESH);
  EXPECT_EQ(LIGHT_SOURCE_KIND_DIRECTIONAL, 1u);

  // +Z scaled by 2 still points the light along +Z; a disc of 0.1 rad.
  engine::Affine3 world{{1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {5, 5, 5}};
  const auto d = directional_light_record(world, engine::Color::linear_rgba(1.0f, 0.5f, 0.0f), 1000.0f, 0.1f);
  // The 0.1 is the full angle of the disc, so the cone's half angle is 0.05 and its solid angle 2
  // pi (1 - cos 0.05), about 0.00785.
  const float cos_max = std::cos(0.05f), solid = (1.0f - cos_max) * 6.2831855f;
  std::vector<std::uint8_t> want(32, 0);
  put_f32(want, 0, 0.0f);
  put_f32(want, 4, 0.0f);
  put_f32(want, 8, 1.0f);
  put_f32(want, 12, cos_max);
  // Dividing the illuminance by the solid angle gives the radiance of the disc. The bytes are
  // compared exactly, so the order of the float operations matters here.
  put_f32(want, 16, 1.0f * 1000.0f / solid);
  put_f32(want, 20, 0.5f * 1000.0f / solid);
  put_f32(want, 24, 0.0f);
  put_f32(want, 28, solid);
  EXPECT_EQ(bytes_of(d), want);
}

TEST(SceneRecords, EnvironmentLightStartsAsIdentityWithNoIntensity) {
  std::vector<std::uint8_t> want(64, 0);
  // With 16 bytes to a row, 0, 20 and 40 are the diagonal of the matrix; everything else, the
  // intensity included, stays zero.
  put_f32(want, 0, 1.0f);
  put_f32(want, 20, 1.0f);
  put_f32(want, 40, 1.0f);
  EXPECT_EQ(bytes_of(EnvironmentMapLight{}), want);
}

TEST(SceneBindGroupLayout, NineteenComputeEntriesWithTheTablesCapacities) {
  EXPECT_EQ(kSceneBindGroupLayout.label, "raytracing_scene_bind_group_layout");
  // Position and binding number agree throughout, which is what allows the checks below to index
  // by binding.
  for (std::uint32_t i = 0; i < kSceneBindGroupLayout.entries.size(); ++i)
    EXPECT_EQ(kSceneBindGroupLayout.entries[i].binding, i);
  const auto& e = kSceneBindGroupLayout.entries;
  EXPECT_EQ(e[0], (SceneBinding{0, "vertex_buffers", SceneResource::StorageBuffer, 500}));
  EXPECT_EQ(e[1].array_count, 500u);
  EXPECT_EQ(e[2], (SceneBinding{2, "textures", SceneResource::Texture2d, 5000}));
  EXPECT_EQ(e[3], (SceneBinding{3, "samplers", SceneResource::Sampler, 5000}));
  EXPECT_EQ(e[5].resource, SceneResource::AccelerationStructure);
  EXPECT_EQ(e[6].name, "previous_frame_tlas");
  EXPECT_EQ(e[16].resource, SceneResource::TextureCube);
  EXPECT_EQ(e[18].name, "environment_map_light");
  // Only the first four entries are arrays; the rest carry a count of 0, not 1.
  for (std::size_t i = 4; i < e.size(); ++i) EXPECT_EQ(e[i].array_count, 0u) << i;
  EXPECT_EQ(kEnvironmentMapSampler.min, gpu::Filter::Linear);
  EXPECT_EQ(kEnvironmentMapSampler.mipmap, gpu::Filter::Linear);
  EXPECT_EQ(kEnvironmentMapSampler.lod_max, 32.0f);
}

}  // namespace
