// The scene's shaders on lavapipe with the validation layers on: the binder's records read through its
// std430 declarations and a triangle hit resolved under a plain and a mirroring transform; the top-level
// instance set-up pass against its CPU form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/renderer.hpp"
#include "gpu_fixture.hpp"
#include "varnel/scene/binder/records.hpp"
#include "varnel/scene/binder/tlas.hpp"
#include "varnel/scene/shaders.hpp"

namespace {

using namespace varnel::scene::binder;

// One invocation per case: the surface at the case's barycentrics and the material without textures.
constexpr const char* kShader = R"(#version 460
#extension GL_GOOGLE_include_directive : require
#include "embedded://varnel/scene/bindings.glsl"
layout(local_size_x = 1) in;
struct Case { InstanceTransform world; InstanceTransform previous; PackedVertex v[3]; Material m; vec4 bary; };
layout(std430, set = 0, binding = 0) readonly buffer Cases { Case cases[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Results { vec4 results[]; };
void main() {
  uint i = gl_GlobalInvocationID.x;
  Case c = cases[i];
  SurfaceFrame s = resolve_triangle_surface(widen_affine(c.world), widen_affine(c.previous), unpack_vertex(c.v[0]),
                                            unpack_vertex(c.v[1]), unpack_vertex(c.v[2]), c.bary.xyz);
  ResolvedMaterial r = resolve_material_factors(c.m, vec3(0.0), vec3(0.0), vec3(0.0));
  results[i * 6 + 0] = vec4(s.world_normal, s.triangle_area);
  results[i * 6 + 1] = s.world_tangent;
  results[i * 6 + 2] = vec4(s.world_position, s.uv.x);
  results[i * 6 + 3] = vec4(s.previous_frame_world_position, s.uv.y);
  results[i * 6 + 4] = vec4(r.base_color, r.roughness);
  results[i * 6 + 5] = vec4(perturb_normal(s, vec3(0.5, 0.5, 0.1), c.m), r.metallic);
}
)";

// Mirrors the GLSL Case of kShader field for field. The vector of cases is uploaded as raw bytes,
// so a change to either declaration has to be made in the other as well.
struct alignas(16) Case {
  InstanceTransform world, previous;
  PackedVertex v[3];
  Material m;
  float bary[4];
};
// Two 48-byte transforms, three 48-byte vertices and the 16-byte barycentrics take 256 bytes,
// which leaves 64 for Material. A size that is off would shift every case after the first in the
// shader's array.
static_assert(sizeof(Case) == 320);

// The normal is split across the first two groups of four: its x sits behind the position, its y
// and z come before u and v. v is 1 - u, so swapped texture coordinates show up in the results.
PackedVertex vertex(float x, float y, float u) {
  // normal (0.6, 0, 0.8), tangent +X with bitangent sign +1
  return {{x, y, 0, 0.6f}, {0, 0.8f, u, 1 - u}, {1, 0, 0, 1}};
}

using SceneShadersGpu = VulkanTest;

// Runs two cases through one dispatch and compares six vec4 per case with values worked out by
// hand. Case 0 has the translated instance and the grey material, case 1 the mirrored instance and
// the over-bright one.
TEST_F(SceneShadersGpu, MirroringTransformFlipsTheNormalAndTangentSign) {
  // kShader includes the scene's bindings.glsl by its embedded path, so the library has to be in
  // the registry before the pipeline is compiled.
  varnel::scene::register_scene_shaders(gpu::ShaderRegistry::global());
  gpu::ShaderRegistry::global().insert("embedded://test/varnel/resolve_surface.comp", kShader);

  engine::StandardMaterial sm;
  sm.base_color = engine::Color::srgb(0.5f, 0.5f, 0.5f);
  sm.perceptual_roughness = 0.5f;
  sm.metallic = 1.5f;
  // With no texture in any of the four slots, the results depend on the material's factors alone.
  const Material m = material_record(sm, {TEXTURE_MAP_NONE, TEXTURE_MAP_NONE, TEXTURE_MAP_NONE, TEXTURE_MAP_NONE});
  // A base colour above 1 in a channel: the hit's albedo is held within 0..1.
  sm.base_color = engine::Color::linear_rgba(2.5f, 0.4f, 1.5f, 1.0f);
  // Only the base colour has changed since the first record; roughness 0.5 and metallic 1.5 carry
  // over to this one.
  const Material bright = material_record(sm, {TEXTURE_MAP_NONE, TEXTURE_MAP_NONE, TEXTURE_MAP_NONE, TEXTURE_MAP_NONE});
  const engine::Affine3 plain{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}};
  // The determinant is -8, which makes this a mirroring transform. Lengths double, so the
  // triangle's area grows fourfold, from 0.5 to 2.
  const engine::Affine3 mirrored{{-2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}};
  std::vector<Case> cases(2);
  for (int i = 0; i < 2; ++i) {
    cases[i].world = instance_transform(i == 0 ? plain : mirrored);
    // The previous transform is the identity in both cases, so the previous position stays in
    // model space, (0.3, 0.5, 0), and can't be confused with the current one.
    cases[i].previous = instance_transform(engine::Affine3::identity());
    cases[i].v[0] = vertex(0, 0, 0);
    cases[i].v[1] = vertex(1, 0, 1);
    cases[i].v[2] = vertex(0, 1, 0);
    cases[i].m = i == 0 ? m : bright;
    // The weights sum to 1 and all differ, so mixed-up vertices change the result: 0.3 of (1, 0)
    // plus 0.5 of (0, 1) gives (0.3, 0.5), and u is 0.3. The fourth value only fills the vec4.
    const float b[4] = {0.2f, 0.3f, 0.5f, 0};
    std::memcpy(cases[i].bary, b, sizeof b);
  }

  auto& rd = *renderer_;
  const std::uint64_t in_bytes = cases.size() * sizeof(Case), out_bytes = cases.size() * 6 * 16;
  auto in = rd.create_buffer({in_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
  auto out = rd.create_buffer({out_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  ASSERT_TRUE(in && out);
  ASSERT_TRUE(rd.write_buffer(*in, 0, std::span(reinterpret_cast<const std::uint8_t*>(cases.data()), in_bytes)));
  gpu::ComputePipelineDesc pd;
  pd.shader = "embedded://test/varnel/resolve_surface.comp";
  pd.bind_group_layouts = {{{0, gpu::BindingKind::StorageBuffer}, {1, gpu::BindingKind::StorageBuffer}}};
  auto pipeline = rd.create_compute_pipeline(pd);
  ASSERT_TRUE(pipeline);
  gpu::BindGroupDesc g;
  g.entries.push_back({0, gpu::BindingKind::StorageBuffer, *in, 0, 0, 0, {}});
  g.entries.push_back({1, gpu::BindingKind::StorageBuffer, *out, 0, 0, 0, {}});
  auto group = rd.create_bind_group(g);
  ASSERT_TRUE(group);
  // The answer to this first query is ignored, as the pipeline may still be pending; the one after
  // the wait has to be true.
  rd.compute_pipeline_ready(*pipeline);
  rd.wait_for_pipelines();
  ASSERT_TRUE(rd.compute_pipeline_ready(*pipeline));
  gpu::ComputeDispatch d;
  d.pipeline = *pipeline;
  d.bind_groups[0] = *group;
  d.bind_group_count = 1;
  // The shader's local size is 1, so one workgroup handles one case.
  d.x = static_cast<std::uint32_t>(cases.size());
  d.accesses.push_back({*in, 0, gpu::Access::Read});
  d.accesses.push_back({*out, 0, gpu::Access::Write});
  const std::vector<std::uint8_t> got = dispatch_and_read(rd, "resolve_surface", std::move(d), *out, out_bytes);
  ASSERT_EQ(got.size(), out_bytes);
  std::vector<float> r(got.size() / 4);
  std::memcpy(r.data(), got.data(), got.size());
  // Row 4 of case 1, for example, starts at float (1 * 6 + 4) * 4 = 40.
  auto expect_vec = [&](int c, int row, std::array<float, 4> want, const char* what) {
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(r[(c * 6 + row) * 4 + k], want[k], 1e-5f) << what << " case " << c << " " << k;
  };
  // The first material's colour was given in sRGB, while the shader returns linear light. The
  // second was given as linear and needs no conversion.
  const float lin = engine::Color::srgb_to_linear(0.5f);
  // The plain instance: the vertex normal and tangent as they are, moved by (1, 2, 3).
  expect_vec(0, 0, {0.6f, 0, 0.8f, 0.5f}, "normal, area");
  expect_vec(0, 1, {1, 0, 0, 1}, "tangent");
  expect_vec(0, 2, {1 + 0.3f, 2 + 0.5f, 3, 0.3f}, "position, u");
  expect_vec(0, 3, {0.3f, 0.5f, 0, 0.7f}, "previous position, v");
  // Roughness comes back as the square of the perceptual value: 0.5 * 0.5 = 0.25.
  expect_vec(0, 4, {lin, lin, lin, 0.25f}, "base colour, roughness");
  // Red and green of 0.5 mean no tilt. The texel's blue is 0.1, yet the vertex normal is expected
  // back unchanged, so blue must not influence it.
  expect_vec(0, 5, {0.6f, 0, 0.8f, 1.0f}, "a flat normal-map texel, metallic clamped");
  // Mirrored in x (and scaled by 2): the normal is the mirror image, the bitangent sign turns round.
  expect_vec(1, 0, {-0.6f, 0, 0.8f, 2.0f}, "normal, area");
  // The +X tangent scaled by -2 and normalised is (-1, 0, 0); the sign in w flips because the
  // determinant is negative.
  expect_vec(1, 1, {-1, 0, 0, -1}, "tangent");
  expect_vec(1, 4, {1.0f, 0.4f, 1.0f, 0.25f}, "base colour within 0..1, roughness");
  expect_vec(1, 5, {-0.6f, 0, 0.8f, 1.0f}, "a flat normal-map texel");
}

// The set-up pass over slot arrays of the case's lengths, its instance buffer filled with 0xCD first:
// every slot below all three lengths gets its record (2 workgroups for 70 slots), the rest stay 0xCD.
TEST_F(SceneShadersGpu, TlasInstanceSetupWritesTheRecordsOfItsCpuForm) {
  using varnel::scene::binder::tlas::TlasInstance;
  varnel::scene::register_scene_shaders(gpu::ShaderRegistry::global());
  struct Lengths {
    std::uint32_t transforms, blas_refs, instances;
  };
  // The shortest array differs between the cases: transforms and references tie at 70, then the
  // references end first at 2, then the records at 3. A bound check missing for one of the arrays
  // therefore shows.
  const Lengths cases[] = {{70, 70, 72}, {3, 2, 4}, {5, 6, 3}};
  auto& rd = *renderer_;
  auto pipeline = rd.create_compute_pipeline(varnel::scene::binder::tlas::tlas_setup_pipeline_desc());
  ASSERT_TRUE(pipeline);
  rd.compute_pipeline_ready(*pipeline);
  rd.wait_for_pipelines();
  ASSERT_TRUE(rd.compute_pipeline_ready(*pipeline));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.transforms << " transforms, " << c.blas_refs << " references, " << c.instances
                                    << " records");
    std::vector<InstanceTransform> transforms(c.transforms);
    // Neighbouring elements differ by 0.25, so a transposed or shifted row is caught. All values
    // are exact in a float, which allows comparing for equality.
    for (std::uint32_t i = 0; i < c.transforms; ++i)
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) transforms[i].rows[r][k] = float(i) + 0.25f * float(r * 4 + k) - 1.5f;
    std::vector<std::uint64_t> refs(c.blas_refs);
    // Slots 1, 4, 7 and so on get a zero reference. In the others both 32-bit halves depend on the
    // slot: slot 2 gets 0x9ABCDEF200000180, so lost or swapped halves are noticed.
    for (std::uint32_t i = 0; i < c.blas_refs; ++i)
      refs[i] = i % 3 == 1 ? 0 : 0x9ABC'DEF0'0000'0100ull + std::uint64_t{i} * 0x1'0000'0040ull;
    std::vector<TlasInstance> want(c.instances);
    std::memset(static_cast<void*>(want.data()), 0xCD, want.size() * sizeof(TlasInstance));
    // Copied before the CPU form runs. Taken afterwards, the upload would already hold the
    // expected records and the comparison would pass without the shader writing anything.
    const std::vector<TlasInstance> before = want;
    varnel::scene::binder::tlas::setup_tlas_instances(transforms, refs, want);

    auto as_u8 = [](const auto& v) {
      return std::span(reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(v[0]));
    };
    const std::uint64_t out_bytes = before.size() * sizeof(TlasInstance);
    auto t = rd.create_buffer(
        {transforms.size() * sizeof(InstanceTransform), gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    auto b = rd.create_buffer({refs.size() * 8, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    auto out = rd.create_buffer(
        {out_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc});
    ASSERT_TRUE(t && b && out);
    ASSERT_TRUE(rd.write_buffer(*t, 0, as_u8(transforms)));
    ASSERT_TRUE(rd.write_buffer(*b, 0, as_u8(refs)));
    ASSERT_TRUE(rd.write_buffer(*out, 0, as_u8(before)));
    gpu::BindGroupDesc g;
    g.entries.push_back({0, gpu::BindingKind::StorageBuffer, *t, 0, 0, 0, {}});
    g.entries.push_back({1, gpu::BindingKind::StorageBuffer, *b, 0, 0, 0, {}});
    g.entries.push_back({2, gpu::BindingKind::StorageBuffer, *out, 0, 0, 0, {}});
    auto group = rd.create_bind_group(g);
    ASSERT_TRUE(group);
    gpu::ComputeDispatch d;
    d.pipeline = *pipeline;
    d.bind_groups[0] = *group;
    d.bind_group_count = 1;
    // The dispatch covers the longest array, not the shortest, so invocations also run for slots
    // that some array lacks, and the shader itself has to leave those alone. For 5, 6 and 3 the
    // count is 6, though only 3 records exist. The division rounds up so that a partly filled
    // workgroup still runs.
    const std::uint32_t count = std::max({c.transforms, c.blas_refs, c.instances});
    d.x = (count + varnel::scene::binder::tlas::kTlasSetupWorkgroupSize - 1) /
          varnel::scene::binder::tlas::kTlasSetupWorkgroupSize;
    d.accesses.push_back({*t, 0, gpu::Access::Read});
    d.accesses.push_back({*b, 0, gpu::Access::Read});
    // Records past the shortest length must keep their uploaded bytes, so the buffer's earlier
    // contents matter and the access is not declared as a plain write.
    d.accesses.push_back({*out, 0, gpu::Access::ReadWrite});
    const std::vector<std::uint8_t> got = dispatch_and_read(rd, "setup_tlas_instances", std::move(d), *out, out_bytes);
    ASSERT_EQ(got.size(), out_bytes);
    for (std::size_t i = 0; i < want.size(); ++i) {
      TlasInstance record;
      // Copied out because the result is a plain byte vector; the comparison then works on a real
      // TlasInstance.
      std::memcpy(&record, got.data() + i * sizeof(TlasInstance), sizeof record);
      EXPECT_TRUE(record == want[i]) << "record " << i << ": custom/mask " << std::hex << record.custom_data_and_mask
                                     << " reference " << record.blas_ref << ", want " << want[i].custom_data_and_mask
                                     << " " << want[i].blas_ref;
    }
    // Each round makes its own buffers and group, while the pipeline serves all three rounds.
    rd.destroy_bind_group(*group);
    for (auto buffer : {*t, *b, *out}) rd.destroy_buffer(buffer);
  }
}

// The CPU form's record: the slot's rows unchanged, the slot's low 24 bits under the mask 0xFF.
TEST(TlasInstanceRecord, CarriesTheSlotAsCustomIndexUnderTheFullMask) {
  using namespace varnel::scene::binder::tlas;
  InstanceTransform t;
  t.rows[1][3] = 7.5f;
  // The slot number needs 25 bits on purpose: 0x1234567 loses its top bit and leaves 0x234567,
  // with the mask 0xFF in the upper eight bits.
  const TlasInstance r = tlas_instance_record(t, 0x1234567u, 0xFFFF'0000'0000'0001ull);
  EXPECT_EQ(r.transform, t);
  EXPECT_EQ(r.custom_data_and_mask, 0xFF234567u);
  EXPECT_EQ(r.sbt_offset_and_flags, 0u);
  // The reference has bits set at both ends, so truncation to 32 bits would be seen.
  EXPECT_EQ(r.blas_ref, 0xFFFF'0000'0000'0001ull);
}

}  // namespace
