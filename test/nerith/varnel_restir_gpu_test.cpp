// The ReSTIR passes' reservoir reuse library (embedded://varnel/realtime/reservoir_merge.glsl) against
// its CPU form (varnel/realtime/restir.hpp) on lavapipe with the validation layers on: one invocation
// per case merges a canonical reservoir with another under the same frame (two lights, a visibility
// that differs between this and the last frame's scene, a split-sum stand-in) and writes the merged
// reservoir, its radiance and position and the random state after it; further rows hold the history
// rules, the neighbour picks and the Jacobian. Selections, lights and confidences must match exactly,
// weights and radiance closely.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/shader.hpp"
#include "gpu_fixture.hpp"
#include "varnel/realtime/plugin.hpp"
#include "varnel/realtime/restir.hpp"
#include "varnel/scene/shaders.hpp"

namespace {

using namespace varnel::realtime;
using engine::Vec2;
using engine::Vec3;
using engine::Vec4;
namespace sampling = varnel::scene::sampling;

// This text does not compile as it stands: CASES is undefined until the test inserts it in front
// of the layout(local_size_x line. The restir_ functions and F_AB supply the scene to
// reservoir_merge.glsl, so they are defined before that include. Their constants are repeated in
// scene() and kTranslations; change one side only and the two forms no longer agree.
constexpr const char* kShader = R"(#version 460
#extension GL_GOOGLE_include_directive : require
#include "embedded://varnel/scene/brdf.glsl"
#include "embedded://varnel/realtime/bindings.glsl"
#include "embedded://varnel/realtime/gbuffer_utils.glsl"
layout(local_size_x = 1) in;

ResolvedLightSample restir_resolve_light(LightSample s) {
  uint index = s.light_id >> 16u;
  if (index == 0u) return ResolvedLightSample(vec4(2.0, 1.0, 0.0, 1.0), normalize(vec3(-1.0, -1.0, 0.0)), vec3(4.0), 1.0);
  if (index == 1u) {
    vec3 d = normalize(vec3(0.3, 1.0, 0.2));
    return ResolvedLightSample(vec4(d, 0.0), -d, vec3(2.0, 1.5, 1.0), 0.5);
  }
  return ResolvedLightSample(vec4(0.0, 0.0, 0.0, 1.0), vec3(0.0), vec3(0.0), 0.0);
}
uint restir_light_source_count() { return 2u; }
float restir_visibility(vec3 origin, vec4 p, bool previous_frame) {
  if (previous_frame) return p.x > 1.0 ? 0.0 : 1.0;
  return p.z > 0.5 ? 0.0 : 1.0;
}
vec2 F_AB(float perceptual_roughness, float NdotV) {
  return vec2(1.0 - 0.3 * perceptual_roughness, 0.05 + 0.1 * NdotV);
}
uint restir_primary_di_samples() { return 2u; }
vec3 restir_camera_position() { return vec3(0.3, 2.0, 0.4); }
uint restir_translate_light_index(uint previous_index) {
  const uint table[3] = uint[3](LIGHT_NOT_PRESENT_THIS_FRAME, 1u, 0u);
  return previous_index < 3u ? table[previous_index] : LIGHT_NOT_PRESENT_THIS_FRAME;
}

#include "embedded://varnel/realtime/reservoir_merge.glsl"

struct MergeCase {
  Reservoir c;
  Reservoir o;
  vec4 c_p;  // w: 1 for the spatial form
  vec4 c_n;  // w: the random state's bits
  vec4 o_p;
  vec4 o_n;
  vec4 other_camera;
};
struct MergeOut {
  Reservoir merged;
  vec4 radiance;
  vec4 sample_position;
  uvec4 rng;
};
layout(std430, set = 0, binding = 0) readonly buffer Cases { MergeCase cases[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Results { MergeOut results[]; };

ResolvedMaterial grey() {
  ResolvedMaterial m = empty_material();
  m.base_color = vec3(0.5);
  m.perceptual_roughness = 0.8;
  m.roughness = 0.64;
  m.reflectance = 0.5;
  return m;
}
ResolvedMaterial brushed() {
  ResolvedMaterial m = empty_material();
  m.base_color = vec3(0.8, 0.6, 0.4);
  m.perceptual_roughness = 0.5;
  m.roughness = 0.25;
  m.reflectance = 0.5;
  m.metallic = 0.3;
  return m;
}

void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i < CASES) {
    MergeCase k = cases[i];
    uint rng = floatBitsToUint(k.c_n.w);
    ReservoirMergeResult m = merge_reservoirs_form(NeighborInfo(k.c, k.c_p.xyz, k.c_n.xyz, grey()),
                                                   NeighborInfo(k.o, k.o_p.xyz, k.o_n.xyz, brushed()),
                                                   k.other_camera.xyz, k.c_p.w == 1.0, rng);
    results[i] = MergeOut(m.merged_reservoir, vec4(m.radiance, 0.0), m.sample_position, uvec4(rng, 0u, 0u, 0u));
    return;
  }
  // The rules beside the merge, one row each.
  MergeOut row = MergeOut(empty_reservoir(), vec4(0.0), vec4(0.0), uvec4(0u));
  uint r = i - CASES;
  if (r < 3u) {
    Reservoir h = cases[r].c;
    h.confidence_weight = 40.0;
    row.merged = history_reservoir(h, 8.0);
  } else if (r == 3u) {
    row.rng.xy = uvec2(temporal_history_pixel(ivec2(5, 5), vec2(0.5, 0.0), ivec2(64, 32), 1234u));
    row.rng.zw = uvec2(temporal_history_pixel(ivec2(5, 5), vec2(-2.0 / 64.0, 1.0 / 32.0), ivec2(64, 32), 1234u));
  } else if (r == 4u) {
    uint state = 99u;
    row.rng.xy = uvec2(spatial_candidate_pixel(ivec2(2, 30), ivec2(64, 32), state));
    row.rng.zw = uvec2(spatial_candidate_pixel(ivec2(40, 10), ivec2(64, 32), state));
  } else {
    row.radiance = vec4(jacobian(vec3(0.0, -3.1622777, 0.0), vec3(0.0, -1.0, 0.0), vec3(0.0), vec3(0.0, -1.0, 0.0)),
                        jacobian(vec3(0.3, -1.0, 0.2), vec3(-0.4, -1.5, 0.1), vec3(0.1, 0.5, 0.0),
                                 normalize(vec3(0.1, -1.0, 0.2))),
                        limited_jacobian(0.1), limited_jacobian(9.0));
  }
  results[i] = row;
}
)";

// Byte image of the shader's std430 MergeCase. Plain float[4] arrays stand for the vec4 members,
// and two of the spare w slots carry data: c_p[3] is 1 for the spatial form, c_n[3] holds the
// random state's bits.
struct MergeCase {
  Reservoir c, o;
  float c_p[4], c_n[4], o_p[4], o_n[4], other_camera[4];
};
struct MergeOut {
  Reservoir merged;
  float radiance[4], sample_position[4];
  std::uint32_t rng[4];
};
// With a Reservoir of 48 bytes, a case is 2 * 48 + 5 * 16 = 176 bytes and a result 48 + 3 * 16 =
// 96. Only the sizes are checked here, so a change in the order of fields has to be made in the
// GLSL structs by hand.
static_assert(sizeof(MergeCase) == 176 && sizeof(MergeOut) == 96);

// Filled by position, so the order of the values matters: reflectance 0.5, perceptual roughness
// 0.8, its square 0.64, metallic 0. Both materials must equal the shader's functions of the same
// name.
varnel::scene::brdf::ResolvedMaterial grey() { return {{0.5f, 0.5f, 0.5f}, {}, 0.5f, 0.8f, 0.64f, 0.0f}; }
varnel::scene::brdf::ResolvedMaterial brushed() { return {{0.8f, 0.6f, 0.4f}, {}, 0.5f, 0.5f, 0.25f, 0.3f}; }

// The CPU twin of the shader's restir_ functions. Every constant here feeds the expected values,
// so each must match the GLSL text above.
restir::MergeScene scene() {
  restir::MergeScene s;
  s.resolve_light = [](sampling::LightSample l) {
    sampling::ResolvedLightSample r;
    // The light's index sits in the upper 16 bits of the id: 0x10004 is light 1 with 4 in the
    // lower half.
    const std::uint32_t index = l.light_id >> 16u;
    if (index == 0) {
      r = {{2, 1, 0, 1}, Vec3{-1, -1, 0}.normalize_or_zero(), {4, 4, 4}, 1};
    } else if (index == 1) {
      const Vec3 d = Vec3{0.3f, 1, 0.2f}.normalize_or_zero();
      // A w of 0 makes the position a direction towards the light, where light 0 has w 1 and is a
      // point.
      r = {{d.x, d.y, d.z, 0}, -d, {2, 1.5f, 1}, 0.5f};
    } else {
      r.world_position = {0, 0, 0, 1};
    }
    return r;
  };
  s.light_source_count = 2;
  // The two frames disagree on purpose. Light 0 at x = 2, z = 0 is blocked in the last frame and
  // clear in this one, so asking about the wrong frame changes the weights. The directional light,
  // about (0.28, 0.94, 0.19), is clear in both.
  s.visibility = [](Vec3, Vec4 p, bool previous) {
    if (previous) return p.x > 1.0f ? 0.0f : 1.0f;
    return p.z > 0.5f ? 0.0f : 1.0f;
  };
  s.dfg = [](float pr, float nv) { return Vec2{1.0f - 0.3f * pr, 0.05f + 0.1f * nv}; };
  s.primary_di_samples = 2;
  s.camera_position = {0.3f, 2.0f, 0.4f};
  return s;
}
// Indexed by last frame's light index: light 0 is gone, 1 keeps its place and 2 is now 0. The
// shader's restir_translate_light_index holds the same table.
const std::vector<std::uint32_t> kTranslations{restir::LIGHT_NOT_PRESENT_THIS_FRAME, 1, 0};

// A reservoir that names a light instead of storing radiance. The lower half of the id is fixed at
// 4, so it can be seen to survive when the light in the upper half is renumbered.
Reservoir light_reference(std::uint32_t light, float confidence, float weight) {
  Reservoir r;
  r.light_sample = {(light << 16u) | 4u, 0x1234u};
  r.confidence_weight = confidence;
  r.unbiased_contribution_weight = weight;
  return r;
}
// A reservoir that carries its own point and radiance, marked by NULL_LIGHT_ID. The seed is then
// free for another use: 0 means plain stored radiance, other values are the bits of a directly
// seen emitter's area pdf.
Reservoir stored(Vec3 point, Vec3 normal, Vec3 radiance, float confidence, float weight, std::uint32_t seed = 0) {
  Reservoir r;
  r.sample_point_world_position[0] = point.x, r.sample_point_world_position[1] = point.y;
  r.sample_point_world_position[2] = point.z;
  const auto e = mirror::octahedral_encode({normal.x, normal.y, normal.z});
  r.sample_point_world_normal[0] = e.x, r.sample_point_world_normal[1] = e.y;
  r.radiance[0] = radiance.x, r.radiance[1] = radiance.y, r.radiance[2] = radiance.z;
  r.confidence_weight = confidence, r.unbiased_contribution_weight = weight;
  r.light_sample = {NULL_LIGHT_ID, seed};
  return r;
}

// The canonical surface's normal is fixed at straight up. The random state goes into a float slot
// by its bits, since a conversion by value would round it: 123456789 would become 123456792.
MergeCase merge_case(Reservoir c, Vec3 c_p, Reservoir o, Vec3 o_p, Vec3 other_camera, bool spatial, std::uint32_t rng,
                     Vec3 o_n = {0, 1, 0}) {
  MergeCase k{c,
              o,
              {c_p.x, c_p.y, c_p.z, spatial ? 1.0f : 0.0f},
              {0, 1, 0, std::bit_cast<float>(rng)},
              {o_p.x, o_p.y, o_p.z, 0},
              {o_n.x, o_n.y, o_n.z, 0},
              {other_camera.x, other_camera.y, other_camera.z, 0}};
  return k;
}

// The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-4 for an expected
// 0.3, 5e-3 for an expected 50. A NaN on either side compares false and fails the check.
bool near(float gpu, float cpu) { return std::abs(gpu - cpu) <= 1e-4f * std::max(1.0f, std::abs(cpu)); }

using RestirMergeGpu = VulkanTest;

TEST_F(RestirMergeGpu, TheMergeLibraryMatchesItsCpuForm) {
  varnel::scene::register_scene_shaders(gpu::ShaderRegistry::global());
  register_lighting_shaders(gpu::ShaderRegistry::global());
  const Vec3 camera{0.3f, 2, 0.4f}, last_camera{-0.2f, 2.2f, 0.1f}, s{0, 0, 0}, down{0, -1, 0};
  const float emitter_pdf = 0.25f;
  std::vector<MergeCase> cases;
  // Which sample wins depends on the random state, so each pair runs from four states and in both
  // forms: 4 * 2 * 5 = 40 cases, with one more added after the loop.
  for (std::uint32_t rng : {1u, 77u, 4096u, 123456789u}) {
    for (bool spatial : {false, true}) {
      // A light reference against stored radiance through a shift of Jacobian 2.
      cases.push_back(merge_case(light_reference(0, 1, 0.5f), {0, -1, 0}, stored(s, down, {3, 3, 3}, 4, 1),
                                 {0, -std::sqrt(2.0f), 0}, last_camera, spatial, rng));
      // Two light references, the other's towards the directional light.
      cases.push_back(merge_case(light_reference(0, 2, 0.7f), {0, -1, 0}, light_reference(1, 3, 0.9f), {0.4f, -1, 0.1f},
                                 last_camera, spatial, rng));
      // Stored radiance both, the other a directly seen emitter (its area pdf in the seed), one
      // point behind the last frame's occluder (x > 1).
      cases.push_back(
          merge_case(stored({1.5f, 0.5f, 0.2f}, down, {1, 2, 0.5f}, 2, 0.8f), {0, -1, 0},
                     stored({0.2f, 0.8f, 0.1f}, down, {5, 4, 3}, 6, 0.6f, std::bit_cast<std::uint32_t>(emitter_pdf)),
                     {0.3f, -1, -0.2f}, camera, spatial, rng));
      // A shift of Jacobian 9, never taken.
      cases.push_back(merge_case(light_reference(0, 1, 0.5f), {0, -1, 0}, stored(s, down, {3, 3, 3}, 4, 1), {0, -3, 0},
                                 last_camera, spatial, rng));
      // A far environment point, and an other of confidence 0 (no draw).
      cases.push_back(merge_case(
          stored({3e4f, 9e4f, -2e4f}, Vec3{-0.3f, -0.9f, 0.2f}.normalize_or_zero(), {0.2f, 0.3f, 0.4f}, 1, 1.1f),
          {0, -1, 0}, light_reference(0, 0, 0.9f), {0.4f, -1, 0.1f}, camera, spatial, rng));
    }
  }
  // A surface seen from behind (the camera below its plane), lit by the directional light on its normal's
  // side: shaded from that side, as the raster pass lights it, not left black.
  const auto from_behind = static_cast<std::uint32_t>(cases.size());
  // The surface is at y = 3 with its normal up and the camera at y = 2, so the view direction is
  // below the plane. The other reservoir has confidence 0, which leaves the canonical light alone
  // to provide the radiance checked later.
  cases.push_back(merge_case(light_reference(1, 1, 0.8f), {0, 3, 0}, light_reference(0, 0, 0.9f), {0.4f, -1, 0.1f},
                             camera, true, 5u));
  const auto n_cases = static_cast<std::uint32_t>(cases.size());
  // Three history rows, then one each for the temporal pick, the spatial pick and the Jacobians.
  // The shader tells them apart by i - CASES, so a new row needs a branch there and a larger count
  // here.
  constexpr std::uint32_t kRuleRows = 6;
  // Rows 0 to 2 of the history rule read the first three cases' canonical reservoirs: despawned
  // light 0, and so on; make them light references to lights 0, 1 and 2.
  cases[0].c = light_reference(0, 1, 0.5f);
  // These changes have to come before the upload, because the shader and the CPU loop must read
  // the same cases. The merge rows stay valid: case 2 now merges a canonical light that resolves
  // to no radiance.
  cases[1].c = light_reference(1, 1, 0.5f);
  cases[2].c = light_reference(2, 1, 0.5f);

  std::string source = kShader;
  // The define cannot simply be put in front of the text, since #version has to come first in
  // GLSL.
  source.insert(source.find("layout(local_size_x"), "#define CASES " + std::to_string(n_cases) + "u\n");
  gpu::ShaderRegistry::global().insert("embedded://test/varnel/restir_merge.comp", source);
  auto& rd = *renderer_;
  const gpu::BufferId in = upload_storage(rd, std::as_bytes(std::span(cases)));
  const std::uint64_t bytes = std::uint64_t{n_cases + kRuleRows} * sizeof(MergeOut);
  auto out = rd.create_buffer({bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  ASSERT_TRUE(out);
  const std::pair<std::uint32_t, gpu::BufferId> bound[] = {{0, in}, {1, *out}};
  // The local size is 1, so the group count equals the number of rows: 41 cases and 6 rules give
  // 47.
  const auto got = run_storage_compute(rd, "embedded://test/varnel/restir_merge.comp", "restir_merge", bound, 1, {},
                                       n_cases + kRuleRows, 1, bytes);
  // Fatal rather than an expectation, because the memcpy below would read past the end of a
  // shorter result.
  ASSERT_EQ(got.size(), bytes);
  std::vector<MergeOut> rows(n_cases + kRuleRows);
  std::memcpy(rows.data(), got.data(), bytes);

  const auto frame = scene();
  int others_taken = 0;
  for (std::uint32_t i = 0; i < n_cases; ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const MergeCase& k = cases[i];
    restir::NeighborInfo c{k.c, {k.c_p[0], k.c_p[1], k.c_p[2]}, {k.c_n[0], k.c_n[1], k.c_n[2]}, grey()};
    restir::NeighborInfo o{k.o, {k.o_p[0], k.o_p[1], k.o_p[2]}, {k.o_n[0], k.o_n[1], k.o_n[2]}, brushed()};
    // The merge advances this state in place; its final value is compared with the shader's below.
    std::uint32_t rng = std::bit_cast<std::uint32_t>(k.c_n[3]);
    const auto want = restir::merge_reservoirs(frame, c, o, {k.other_camera[0], k.other_camera[1], k.other_camera[2]},
                                               k.c_p[3] == 1.0f, rng);
    const Reservoir& g = rows[i].merged;
    // The choice of sample is discrete, so a difference here is a different decision and not
    // rounding.
    EXPECT_EQ(g.light_sample, want.merged.light_sample);
    EXPECT_EQ(g.confidence_weight, want.merged.confidence_weight);
    // Equal states show that both forms drew equally often. One draw more or less would shift
    // every later random decision in a pass.
    EXPECT_EQ(rows[i].rng[0], rng);
    EXPECT_TRUE(near(g.unbiased_contribution_weight, want.merged.unbiased_contribution_weight))
        << g.unbiased_contribution_weight << " vs " << want.merged.unbiased_contribution_weight;
    const float want_radiance[3] = {want.radiance.x, want.radiance.y, want.radiance.z};
    const float want_position[4] = {want.sample_position.x, want.sample_position.y, want.sample_position.z,
                                    want.sample_position.w};
    for (int a = 0; a < 3; ++a) {
      EXPECT_TRUE(near(rows[i].radiance[a], want_radiance[a])) << rows[i].radiance[a] << " vs " << want_radiance[a];
      // The point is carried over from an input reservoir and not computed, so it must match
      // exactly.
      EXPECT_EQ(g.sample_point_world_position[a], want.merged.sample_point_world_position[a]);
    }
    for (int a = 0; a < 4; ++a) EXPECT_TRUE(near(rows[i].sample_position[a], want_position[a]));
    // Stored samples share NULL_LIGHT_ID, so the id alone cannot tell whose sample won; the seed
    // and the point's x are compared too.
    if (std::memcmp(&want.merged.light_sample, &k.o.light_sample, 8) == 0 &&
        want.merged.sample_point_world_position[0] == k.o.sample_point_world_position[0])
      ++others_taken;
  }
  EXPECT_GT(others_taken, 0) << "no case took the other sample: the table checks only one branch";
  EXPECT_GT(rows[from_behind].radiance[1], 0.0f) << "the surface seen from behind is black";

  for (std::uint32_t r = 0; r < 3; ++r) {
    Reservoir h = cases[r].c;
    h.confidence_weight = 40;
    // The confidence of 40 is above the cap, so a light that is kept comes out with 8.
    const Reservoir want = restir::history_reservoir(h, kTranslations, 8.0f);
    EXPECT_EQ(rows[n_cases + r].merged.light_sample, want.light_sample) << "history " << r;
    EXPECT_EQ(rows[n_cases + r].merged.confidence_weight, want.confidence_weight) << "history " << r;
  }
  // Fixed answers, so that two forms wrong in the same way still fail: light 0 is dropped, and
  // light 2 becomes light 0, turning 0x20004 into 4.
  EXPECT_EQ(restir::history_reservoir(cases[0].c, kTranslations, 8).light_sample.light_id, NULL_LIGHT_ID);
  EXPECT_EQ(restir::history_reservoir(cases[2].c, kTranslations, 8).light_sample.light_id, 4u);
  const auto pixels = [](mirror::IVec2 a, mirror::IVec2 b) {
    return std::array{std::uint32_t(a.x), std::uint32_t(a.y), std::uint32_t(b.x), std::uint32_t(b.y)};
  };
  const auto as_array = [](const std::uint32_t(&v)[4]) { return std::array{v[0], v[1], v[2], v[3]}; };
  // A motion of 0.5 is 32 pixels and leads from x = 5 off the screen, so the pick starts from (5,
  // 5) itself. The second motion leads to (5 + 2, 5 - 1) = (7, 4).
  EXPECT_EQ(as_array(rows[n_cases + 3].rng),
            pixels(restir::temporal_history_pixel({5, 5}, {0.5f, 0}, {64, 32}, 1234u),
                   restir::temporal_history_pixel({5, 5}, {-2.0f / 64.0f, 1.0f / 32.0f}, {64, 32}, 1234u)));
  std::uint32_t state = 99;
  // Taken in its own statement because both picks advance the same state and C++ does not fix the
  // order in which function arguments are evaluated. The shader makes this pick first.
  const auto first = restir::spatial_candidate_pixel({2, 30}, {64, 32}, state);
  EXPECT_EQ(as_array(rows[n_cases + 4].rng), pixels(first, restir::spatial_candidate_pixel({40, 10}, {64, 32}, state)));
  const float* j = rows[n_cases + 5].radiance;
  // The squared distances are 1 for the other surface and 10 for the canonical one, so the value
  // is 0.1. It is compared before any limit is applied.
  EXPECT_TRUE(near(j[0], restir::jacobian({0, -3.1622777f, 0}, {0, -1, 0}, {}, {0, -1, 0})));
  EXPECT_TRUE(near(j[1], restir::jacobian({0.3f, -1, 0.2f}, {-0.4f, -1.5f, 0.1f}, {0.1f, 0.5f, 0},
                                          Vec3{0.1f, -1, 0.2f}.normalize_or_zero())));
  // Both 0.1 and 9 lie outside the limits and become exactly 0, not the nearest limit.
  EXPECT_EQ(j[2], 0.0f);
  EXPECT_EQ(j[3], 0.0f);
}

}  // namespace
