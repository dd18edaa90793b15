// The lighting shader library against its CPU forms on lavapipe with the validation layers on: one
// invocation evaluates a table of cases and writes each result as four words, which must match the CPU
// form bit for bit where the shaders work in integers and closely where they work in floats; and the
// reservoir record as the shaders write it has the host's 48-byte layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/renderer.hpp"
#include "gpu_fixture.hpp"
#include "varnel/scene/shaders.hpp"
#include "varnel/realtime/mirrors.hpp"
#include "varnel/realtime/plugin.hpp"
#include "varnel/realtime/resources.hpp"

namespace {

using namespace varnel::realtime::mirror;

// Each results[i] written here is compared with cpu[i] in the test below, so a row changed in one
// place must change in the other with the same inputs. GPIXEL_TEXEL is defined nowhere in this
// string: the test inserts its #define before compiling. Bindings 0 and 1 of set 0 must agree with
// the layout and the bind group built there.
constexpr const char* kShader = R"(#version 460
#extension GL_GOOGLE_include_directive : require
#include "embedded://varnel/realtime/bindings.glsl"
#include "embedded://varnel/realtime/world_cache_query.glsl"
layout(local_size_x = 1) in;
layout(std430, set = 0, binding = 0) writeonly buffer Results { uvec4 results[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Reservoirs { Reservoir reservoirs[]; };
uvec4 f4(vec3 v, float w) { return floatBitsToUint(vec4(v, w)); }
void main() {
  results[0] = f4(octahedral_decode(vec2(0.0)), 0.0);
  results[1] = uvec4(uvec2(permute_pixel(ivec2(0, 0), 0u, ivec2(16, 16))),
                     uvec2(permute_pixel(ivec2(13, 13), 0u, ivec2(14, 14))));
  results[2] = uvec4(uvec2(permute_pixel(ivec2(5, 9), 7u, ivec2(16, 16))), uvec2(permute_pixel(ivec2(2, 1), 13u, ivec2(4, 4))));
  results[3] = uvec4(quantize_normal(vec3(0.7, 0.0, -0.7)), 0u);
  ResolvedLightSample zero = ResolvedLightSample(vec4(1.0, 2.0, 3.0, 1.0), vec3(0.0, 1.0, 0.0), vec3(0.0), 2.0);
  ResolvedLightSamplePacked zp = pack_resolved_light_sample(zero, 0.5);
  results[4] = uvec4(zp.radiance, zp.world_normal, floatBitsToUint(zp.inverse_pdf), 0u);
  results[5] = f4(unpack_resolved_light_sample(zp, 0.5).radiance, 0.0);
  ResolvedLightSamplePacked no_pdf = zp;
  no_pdf.inverse_pdf = 0.0;
  ResolvedLightSample u = unpack_resolved_light_sample(no_pdf, 0.5);
  results[6] = f4(vec3(u.world_position.w, u.inverse_pdf, 0.0), 0.0);
  ResolvedLightSample sun = ResolvedLightSample(vec4(0.0, 1.0, 0.0, 0.0), vec3(0.0, -1.0, 0.0), vec3(20.0, 10.0, 5.0), 3.0);
  ResolvedLightSamplePacked sp = pack_resolved_light_sample(sun, 0.25);
  results[7] = uvec4(sp.radiance, sp.world_normal, floatBitsToUint(sp.inverse_pdf), 0u);
  ResolvedLightSample su = unpack_resolved_light_sample(sp, 0.25);
  results[8] = f4(su.radiance, su.world_position.w);
  results[9] = floatBitsToUint(vec4(balance_heuristic(0.0, 3.0), balance_heuristic(1.0, 3.0),
                                    balance_heuristic(3.0, 1.0), balance_heuristic(2.0, 0.0)));
  float short_ray = visibility_ray_t_max(vec3(0.0), vec4(0.0015, 0.0, 0.0, 1.0));
  float long_ray = visibility_ray_t_max(vec3(0.0), vec4(0.0, 0.0, 2.0, 1.0));
  results[10] = uvec4(visibility_ray_too_short(short_ray) ? 1u : 0u, visibility_ray_too_short(long_ray) ? 1u : 0u,
                      floatBitsToUint(visibility_ray_t_max(vec3(0.0), vec4(0.0, 1.0, 0.0, 0.0))), 0u);
  uint rng = 12345u;
  uint a = rand_u(rng);
  uint b = rand_u(rng);
  float c = rand_f(rng);
  results[11] = uvec4(a, b, floatBitsToUint(c), rand_range_u(7u, rng));
  uvec3 qp = quantize_position(vec3(1.234, -0.5, 7.9), 0.15);
  uvec3 qn = quantize_normal(vec3(0.0, 1.0, 0.0));
  results[12] = uvec4(world_cache_key(qp, qn, 0.15), world_cache_checksum(qp, qn, 0.15), qp.x, qp.y);
  results[13] = uvec4(vec3_to_rgb9e5(vec3(1.5, 0.25, 100.0)), vec3_to_rgb9e5(vec3(0.0)), packUnorm2x16(octahedral_encode(normalize(vec3(0.3, -0.8, -0.5)))), 0u);
  uint r2 = 99u;
  results[14] = floatBitsToUint(vec4(world_cache_cell_size(vec3(0.0, 0.0, 15.0), vec3(0.0), 0.15, 15.0, r2),
                                     world_cache_cell_size(vec3(45.0, 0.0, 0.0), vec3(0.0), 0.15, 15.0, r2),
                                     world_cache_cell_size(vec3(0.0), vec3(0.0), 0.15, 15.0, r2), 0.0));
  // Screen-space similarity at 10 units (near 0.1, depth 0.01) on the plane y = 0 facing up.
  mat4 clip_from_view = mat4(1.0);
  clip_from_view[3][2] = 0.1;
  vec3 up = vec3(0.0, 1.0, 0.0);
  results[15] = uvec4(pixel_dissimilar(0.01, vec3(0.0), vec3(50.0, 0.0, 3.0), up, up, clip_from_view) ? 1u : 0u,
                      pixel_dissimilar(0.01, vec3(0.0), vec3(1.0, 0.04, 0.0), up, up, clip_from_view) ? 1u : 0u,
                      pixel_dissimilar(0.01, vec3(0.0), vec3(1.0, 0.02, 0.0), up, up, clip_from_view) ? 1u : 0u,
                      pixel_dissimilar(0.01, vec3(0.0), vec3(0.0), up, -up, clip_from_view) ? 1u : 0u);
  // A G-buffer texel of zeros and a full one, under a plain world-from-clip matrix.
  ResolvedGPixel z = gpixel_resolve(uvec4(0u), 0.5, ivec2(1, 2), vec2(4.0), mat4(1.0));
  ResolvedGPixel g = gpixel_resolve(GPIXEL_TEXEL, 0.5, ivec2(1, 2), vec2(4.0), mat4(1.0));
  results[16] = f4(z.world_normal, 0.0);
  results[17] = f4(z.world_position, g.material.diffuse_occlusion);
  results[18] = f4(g.material.base_color, g.material.roughness);
  results[19] = f4(g.material.emissive, g.material.metallic);
  results[20] = f4(g.world_normal, g.material.reflectance);
  reservoirs[0] = empty_reservoir();
  reservoirs[1] = Reservoir(vec3(1.0, 2.0, 3.0), 4.0, vec3(5.0, 6.0, 7.0), 8.0, vec2(0.25, 0.75), LightSample(0x00020007u, 99u));
}
)";
// One more than the highest index the shader writes, results[20]. It sizes the result buffer (21 x
// 16 = 336 bytes) and both tables, so a new row needs this count, a cpu entry and, if its words
// are floats, an entry in float_rows.
constexpr std::uint32_t kRows = 21;
// Base colour (255, 128, 0) with perceptual roughness 128; emissive (1.5, 0.25, 100) in RGB9E5;
// reflectance 64, metallic 255 and diffuse occlusion 192; the normal's 12-bit octahedral pair (1000, 3000).
const std::array<std::uint32_t, 4> kTexel{0x800080FFu, vec3_to_rgb9e5({1.5f, 0.25f, 100.0f}), 0x00C0FF40u,
                                          1000u | (3000u << 12u)};

// Reinterprets the 32 bits and converts no value: as_f(0x3F800000) is 1.0, while as_f(1) is a
// denormal near 1.4e-45.
float as_f(std::uint32_t u) { return std::bit_cast<float>(u); }
std::uint32_t as_u(float f) { return std::bit_cast<std::uint32_t>(f); }

using LightingShadersGpu = VulkanTest;

// The GPU fills its rows first, the CPU forms then fill a table of the same shape, and the two are
// compared word by word. After that, chosen values are held against known results, because a
// mistake made alike on both sides would pass the comparison. The reservoirs go through a buffer
// of their own and are checked last.
TEST_F(LightingShadersGpu, ThePureFunctionsMatchTheirCpuForms) {
  varnel::scene::register_scene_shaders(gpu::ShaderRegistry::global());
  varnel::realtime::register_lighting_shaders(gpu::ShaderRegistry::global());
  std::string source = kShader;
  // The texel is spelled out from kTexel so that both sides decode the same four words. The u
  // suffix matters: the first word is 2147516671, which does not fit a signed int.
  const std::string texel = "uvec4(" + std::to_string(kTexel[0]) + "u, " + std::to_string(kTexel[1]) + "u, " +
                            std::to_string(kTexel[2]) + "u, " + std::to_string(kTexel[3]) + "u)";
  // The define has to stand after #version, which GLSL wants first, and before its use in main().
  // If the searched text left kShader, find would return npos and insert would throw.
  source.insert(source.find("layout(local_size_x"), "#define GPIXEL_TEXEL " + texel + "\n");
  gpu::ShaderRegistry::global().insert("embedded://test/varnel/lighting_mirrors.comp", source);
  auto& rd = *renderer_;
  // A uvec4 array in std430 has a stride of 16 bytes, the size of one std::array of four words, so
  // the bytes read back can be copied straight into the rows.
  const std::uint64_t bytes = kRows * 16;
  auto out = rd.create_buffer({bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  auto reservoirs = rd.create_buffer(
      {2 * sizeof(varnel::realtime::Reservoir), gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  ASSERT_TRUE(out && reservoirs);
  gpu::ComputePipelineDesc pd;
  pd.shader = "embedded://test/varnel/lighting_mirrors.comp";
  pd.defines = varnel::realtime::lighting_shader_defines(false);
  pd.bind_group_layouts = {{{0, gpu::BindingKind::StorageBuffer}, {1, gpu::BindingKind::StorageBuffer}}};
  auto pipeline = rd.create_compute_pipeline(pd);
  ASSERT_TRUE(pipeline);
  gpu::BindGroupDesc g;
  g.entries.push_back({0, gpu::BindingKind::StorageBuffer, *out, 0, 0, 0, {}});
  g.entries.push_back({1, gpu::BindingKind::StorageBuffer, *reservoirs, 0, 0, 0, {}});
  auto group = rd.create_bind_group(g);
  ASSERT_TRUE(group);
  // The first query is there to request the compile, so its answer is dropped. The wait follows,
  // and only the second answer is asserted before the pipeline is dispatched.
  rd.compute_pipeline_ready(*pipeline);
  rd.wait_for_pipelines();
  ASSERT_TRUE(rd.compute_pipeline_ready(*pipeline));
  gpu::ComputeDispatch d;
  d.pipeline = *pipeline;
  d.bind_groups[0] = *group;
  d.bind_group_count = 1;
  // One group with local_size_x = 1 is a single invocation, so each row is written once and no two
  // writes race.
  d.x = 1;
  d.accesses.push_back({*out, 0, gpu::Access::Write});
  d.accesses.push_back({*reservoirs, 0, gpu::Access::Write});
  // This readback is requested before dispatch_and_read runs the work, and collected by
  // take_readback at the end of the test. The result rows come back through dispatch_and_read
  // itself.
  auto reservoir_readback = rd.read_buffer_later(*reservoirs, 0, 2 * sizeof(varnel::realtime::Reservoir));
  ASSERT_TRUE(reservoir_readback);
  const auto got_bytes = dispatch_and_read(rd, "lighting_mirrors", std::move(d), *out, bytes);
  ASSERT_EQ(got_bytes.size(), bytes);
  std::vector<std::array<std::uint32_t, 4>> gpu_rows(kRows);
  std::memcpy(gpu_rows.data(), got_bytes.data(), bytes);

  // The CPU side of every row, as the shader computes it.
  std::vector<std::array<std::uint32_t, 4>> cpu(kRows);
  // Stores bit patterns like the shader's f4, so that float and integer rows share one table type.
  auto f4 = [](Vec3 v, float w) { return std::array{as_u(v.x), as_u(v.y), as_u(v.z), as_u(w)}; };
  auto px = [](IVec2 a, IVec2 b) {
    return std::array{static_cast<std::uint32_t>(a.x), static_cast<std::uint32_t>(a.y), static_cast<std::uint32_t>(b.x),
                      static_cast<std::uint32_t>(b.y)};
  };
  cpu[0] = f4(octahedral_decode({0, 0}), 0);
  // Valid pixels of the 14 x 14 view run from 0 to 13, which makes (13, 13) its last corner: the
  // case where a permuted position could leave the view.
  cpu[1] = px(permute_pixel({0, 0}, 0, {16, 16}), permute_pixel({13, 13}, 0, {14, 14}));
  cpu[2] = px(permute_pixel({5, 9}, 7, {16, 16}), permute_pixel({2, 1}, 13, {4, 4}));
  // The result holds the bits of floats rounded down: 0.7 gives 0 and -0.7 gives -1. The two signs
  // together tell this from truncation, which would turn -0.7 into 0, and from rounding to
  // nearest, which would turn 0.7 into 1.
  const UVec3 qn0 = quantize_normal({0.7f, 0, -0.7f});
  cpu[3] = {qn0.x, qn0.y, qn0.z, 0};
  // The host struct keeps w as a field of its own after the position, where the shader has one
  // vec4. Packing and unpacking take the same second argument, 0.5 here and 0.25 for the sun.
  const ResolvedLightSample zero{{1, 2, 3}, 1, {0, 1, 0}, {0, 0, 0}, 2};
  const auto zp = pack_resolved_light_sample(zero, 0.5f);
  cpu[4] = {zp.radiance, zp.world_normal, as_u(zp.inverse_pdf), 0};
  cpu[5] = f4(unpack_resolved_light_sample(zp, 0.5f).radiance, 0);
  auto no_pdf = zp;
  no_pdf.inverse_pdf = 0;
  const auto u = unpack_resolved_light_sample(no_pdf, 0.5f);
  cpu[6] = f4({u.w, u.inverse_pdf, 0}, 0);
  const ResolvedLightSample sun{{0, 1, 0}, 0, {0, -1, 0}, {20, 10, 5}, 3};
  const auto sp = pack_resolved_light_sample(sun, 0.25f);
  cpu[7] = {sp.radiance, sp.world_normal, as_u(sp.inverse_pdf), 0};
  const auto su = unpack_resolved_light_sample(sp, 0.25f);
  cpu[8] = f4(su.radiance, su.w);
  // The balance heuristic is a / (a + b), so the four words are 0, 1/4, 3/4 and 1.
  cpu[9] = {as_u(balance_heuristic(0, 3)), as_u(balance_heuristic(1, 3)), as_u(balance_heuristic(3, 1)),
            as_u(balance_heuristic(2, 0))};
  // The CPU form takes w as a third argument. The first two words are flags and the third is a
  // float, which is why the comparison below splits this row.
  cpu[10] = {visibility_ray_too_short(visibility_ray_t_max({}, {0.0015f, 0, 0}, 1)) ? 1u : 0u,
             visibility_ray_too_short(visibility_ray_t_max({}, {0, 0, 2}, 1)) ? 1u : 0u,
             as_u(visibility_ray_t_max({}, {0, 1, 0}, 0)), 0};
  std::uint32_t rng = 12345;
  // Every draw advances rng, so the draws must come in the shader's order. Separate declarators
  // are evaluated in sequence, which arguments of one function call would not be.
  const std::uint32_t a = rand_u(rng), b = rand_u(rng);
  const float c = rand_f(rng);
  cpu[11] = {a, b, as_u(c), rand_range_u(7, rng)};
  const UVec3 qp = quantize_position({1.234f, -0.5f, 7.9f}, 0.15f), qn = quantize_normal({0, 1, 0});
  // The CPU key is given the table size, while the shader's takes none, so equal keys also depend
  // on the shader working with the same size.
  cpu[12] = {world_cache_key(qp, qn, 0.15f, varnel::realtime::WORLD_CACHE_SIZE), world_cache_checksum(qp, qn, 0.15f),
             qp.x, qp.y};
  // The length of (0.3, -0.8, -0.5), about 0.98995, stands in for the shader's normalize. Packing
  // to 16 bits a component rounds off tiny float differences, so this row can be compared exactly.
  const float l = std::sqrt(0.09f + 0.64f + 0.25f);
  cpu[13] = {vec3_to_rgb9e5({1.5f, 0.25f, 100}), vec3_to_rgb9e5({0, 0, 0}),
             pack_unorm2x16(octahedral_encode({0.3f / l, -0.8f / l, -0.5f / l})), 0};
  std::uint32_t r2 = 99;
  // The calls share r2 as their random state, so they are made one by one in the order of the
  // shader's row.
  const float s15 = world_cache_cell_size({0, 0, 15}, {}, 0.15f, 15, r2);
  const float s45 = world_cache_cell_size({45, 0, 0}, {}, 0.15f, 15, r2);
  cpu[14] = {as_u(s15), as_u(s45), as_u(world_cache_cell_size({}, {}, 0.15f, 15, r2)), 0};

  // The CPU form takes the near distance 0.1 itself, which the shader reads from
  // clip_from_view[3][2]. Depth 0.01 then means 0.1 / 0.01 = 10 units, so heights of 0.04 and 0.02
  // are 0.4 % and 0.2 % of the distance, one on each side of the limit.
  cpu[15] = {pixel_dissimilar(0.01f, {}, {50, 0, 3}, {0, 1, 0}, {0, 1, 0}, 0.1f) ? 1u : 0u,
             pixel_dissimilar(0.01f, {}, {1, 0.04f, 0}, {0, 1, 0}, {0, 1, 0}, 0.1f) ? 1u : 0u,
             pixel_dissimilar(0.01f, {}, {1, 0.02f, 0}, {0, 1, 0}, {0, 1, 0}, 0.1f) ? 1u : 0u,
             pixel_dissimilar(0.01f, {}, {}, {0, 1, 0}, {0, -1, 0}, 0.1f) ? 1u : 0u};
  Mat4 identity{};
  for (int i = 0; i < 4; ++i) identity[i][i] = 1;
  const auto z = gpixel_resolve({0, 0, 0, 0}, 0.5f, {1, 2}, {4, 4}, identity);
  const auto gp = gpixel_resolve(kTexel, 0.5f, {1, 2}, {4, 4}, identity);
  cpu[16] = f4(z.world_normal, 0);
  cpu[17] = f4(z.world_position, gp.material.diffuse_occlusion);
  cpu[18] = f4(gp.material.base_color, gp.material.roughness);
  cpu[19] = f4(gp.material.emissive, gp.material.metallic);
  cpu[20] = f4(gp.world_normal, gp.material.reflectance);

  // Rows whose words are floats from transcendental or divided values compare closely; the rest exactly.
  const std::vector<std::uint32_t> float_rows{0, 5, 8, 9, 10, 14, 16, 17, 18, 19, 20};
  for (std::uint32_t row = 0; row < kRows; ++row) {
    const bool close = std::find(float_rows.begin(), float_rows.end(), row) != float_rows.end();
    for (int k = 0; k < 4; ++k) {
      // Words 0 and 1 of row 10 are the integers 0 or 1. Read as floats they differ by about
      // 1.4e-45, so a wrong flag would pass the close comparison.
      if (close && !(row == 10 && k < 2))
        EXPECT_NEAR(as_f(gpu_rows[row][k]), as_f(cpu[row][k]), 1e-5f) << "row " << row << " word " << k;
      else
        EXPECT_EQ(gpu_rows[row][k], cpu[row][k]) << "row " << row << " word " << k;
    }
  }

  // What the rows must say, whichever side computed them.
  const Vec3 n = octahedral_decode({0, 0});
  EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-6f);      // a unit vector, (0, 0, -1)
  EXPECT_EQ(cpu[1], (std::array<std::uint32_t, 4>{3, 3, 13, 13}));  // (0, 0) to (3, 3); a border pixel kept
  // The comparison is on bits, so a negative zero would fail here although it equals 0.0f as a
  // float.
  EXPECT_EQ(qn0, (UVec3{as_u(0.0f), as_u(0.0f), as_u(-1.0f)}));
  EXPECT_EQ(zp.radiance, 0u);
  EXPECT_EQ(cpu[5], (std::array<std::uint32_t, 4>{0, 0, 0, 0}));  // zero radiance back exactly
  EXPECT_EQ(u.w, 1.0f);                                           // inverse pdf 0: a point sample of weight 0
  EXPECT_EQ(u.inverse_pdf, 0.0f);
  EXPECT_EQ(su.w, 0.0f);  // directional: w 0, positive inverse pdf
  EXPECT_EQ(su.inverse_pdf, 3.0f);
  // The packed form holds all three channels in one 32-bit word and loses precision, hence the 1
  // %: 20 may come back as 19.8 to 20.2.
  EXPECT_NEAR(su.radiance.x, 20.0f, 20.0f * 0.01f);
  EXPECT_EQ(balance_heuristic(0, 3), 0.0f);
  EXPECT_EQ(balance_heuristic(1, 3), 0.25f);
  EXPECT_EQ(cpu[10][0], 1u);  // shorter than twice RAY_T_MIN: occluded
  EXPECT_EQ(cpu[10][1], 0u);
  EXPECT_NE(cpu[12][1], 0u);  // a checksum is never the empty cell
  EXPECT_LT(cpu[12][0], varnel::realtime::WORLD_CACHE_SIZE);
  // Each level doubles the base cell of 0.15: 0.15 x 2 = 0.30 and 0.15 x 4 = 0.60.
  EXPECT_FLOAT_EQ(s15, 0.30f);  // exactly one level up at 15 units, two at 45
  EXPECT_FLOAT_EQ(s45, 0.60f);
  // On the plane however far apart: similar; 0.4 % of the distance off it or facing away: dissimilar.
  EXPECT_EQ(cpu[15], (std::array<std::uint32_t, 4>{0, 1, 0, 1}));
  EXPECT_NEAR(z.world_normal.z, -1.0f, 1e-6f);  // a zero normal field still decodes to a unit vector
  // Pixel (1, 2) of 4 x 4 has its centre at (1.5 / 4, 2.5 / 4) = (0.375, 0.625). In clip space x
  // is 2 x 0.375 - 1 = -0.25 and y, which points up, is 1 - 2 x 0.625 = -0.25. The identity matrix
  // leaves both as they are.
  EXPECT_NEAR(z.world_position.x, -0.25f, 1e-6f);
  EXPECT_NEAR(z.world_position.y, -0.25f, 1e-6f);
  EXPECT_NEAR(gp.material.base_color.x, 1.0f, 1e-6f);
  // The power curve gives about 0.2195 where the piecewise sRGB curve gives about 0.2159, so the
  // tolerance tells them apart.
  EXPECT_NEAR(gp.material.base_color.y, std::pow(128.0f / 255.0f, 2.2f), 1e-6f);  // a plain power curve
  // With 100 as the largest channel, RGB9E5 steps by 128 / 512 = 0.25, and 1.5, 0.25 and 100 are
  // all multiples of that.
  EXPECT_NEAR(gp.material.emissive.z, 100.0f, 0.5f);
  EXPECT_EQ(gp.material.metallic, 1.0f);
  EXPECT_NEAR(gp.material.diffuse_occlusion, 192.0f / 255.0f, 1e-6f);

  // The reservoir records as the host lays them out: 48 bytes, the light sample at 40.
  auto rb = rd.take_readback(*reservoir_readback);
  ASSERT_EQ(rb.state, gpu::BufferReadback::State::Ready);
  // The size is asserted before the memcpy below, which reads that many bytes.
  ASSERT_EQ(rb.bytes.size(), 2 * sizeof(varnel::realtime::Reservoir));
  varnel::realtime::Reservoir got[2];
  std::memcpy(got, rb.bytes.data(), sizeof got);
  const varnel::realtime::Reservoir empty;
  // The fields fill the 48 bytes without padding (12 + 4 + 12 + 4 + 8 + 8), so a bytewise
  // comparison is meaningful. The host's default values must stay equal to the shader's
  // empty_reservoir().
  EXPECT_EQ(std::memcmp(&got[0], &empty, sizeof empty), 0);
  // The first word of an empty sample is all ones, so a buffer cleared to zero does not hold empty
  // reservoirs.
  EXPECT_EQ(got[0].light_sample, (varnel::realtime::LightSample{0xFFFFFFFFu, 0}));
  // The second record has a different value in every field, so a shifted member shows up as a
  // wrong number. These checks read bytes 8, 12, 16, 28, 36 and 40 onwards.
  EXPECT_EQ(got[1].sample_point_world_position[2], 3.0f);
  EXPECT_EQ(got[1].unbiased_contribution_weight, 4.0f);
  EXPECT_EQ(got[1].radiance[0], 5.0f);
  EXPECT_EQ(got[1].confidence_weight, 8.0f);
  EXPECT_EQ(got[1].sample_point_world_normal[1], 0.75f);
  EXPECT_EQ(got[1].light_sample, (varnel::realtime::LightSample{0x00020007u, 99u}));
}

}  // namespace
