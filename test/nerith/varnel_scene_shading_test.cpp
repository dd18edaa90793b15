// The scene's sampling and BRDF libraries on lavapipe with the validation layers on, against their CPU
// forms (varnel/scene/sampling.hpp, brdf.hpp): one table of cases, each one call of one function with
// its arguments, run by one compute invocation and by the CPU form; results within 2e-4 (absolute, or
// relative where larger), infinities and NaNs of the same kind, random states equal. The table holds
// the edge cases that matter: weights of a zero or NaN technique, mirrors at exactly the threshold,
// views below the horizon, the sun's narrow cone and a wide one, both orientations of the basis.
// A CPU table then checks the values those edge cases must take.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gpu/renderer.hpp"
#include "gpu_fixture.hpp"
#include "varnel/scene/binder/records.hpp"
#include "varnel/scene/brdf.hpp"
#include "varnel/scene/systems.hpp"
#include "varnel/scene/sampling.hpp"
#include "varnel/scene/shaders.hpp"

namespace {

using engine::Vec2;
using engine::Vec3;
using engine::Vec4;
using namespace varnel::scene;

// The order fixes the values 0 to 11, and the shader's switch in kShader spells them as plain
// literals. A new function therefore goes at the end with the next number, together with a case in
// the shader and one in cpu_result; inserting one in the middle would pair a case with the wrong
// shader branch.
enum Fn : std::uint32_t {
  kHeuristics,      // a.x f, a.y g, a.z a bit-tested value
  kVndfSample,      // a.xyz view (tangent space)
  kVndfPdf,         // a.xyz view, b.xyz light (tangent space)
  kBarycentrics,    // seed
  kDirectional,     // a direction and cos_theta_max, b luminance and inverse pdf, c.xyz receiver
  kContribution,    // a world position, b.xyz normal, c radiance and inverse pdf, d.xyz origin
  kLobes,           // the material
  kEvaluate,        // a.xyz wo, b.xyz wi, c.xyz normal, the material
  kEvaluateSample,  // a.xyz wo, c.xyz normal, the material, seed
  kFrame,           // a.xyz unit vector; b.x roughness, b.y NdotH, b.z NdotV, b.w NdotL
  kHemisphere,      // a.xyz normal, seed, n
  kVisibility,      // a origin, b point or direction; c.x light count, c.y triangles, c.z area, c.w distance, d.x cos
};

// Byte for byte the shader's Case: fn, seed, n and pad form its uvec4 head (head.x, head.y,
// head.z), followed by seven vec4s. The table uses designated initialisers, which must follow the
// declaration order, so moving a field breaks both the table and the shader's reading of it.
struct alignas(16) Case {
  std::uint32_t fn = 0, seed = 0, n = 1, pad = 0;
  Vec4 a{}, b{}, c{}, d{};
  Vec4 base_color{};  // xyz
  Vec4 material{};    // perceptual roughness, roughness, metallic, reflectance
  Vec4 dfg{};         // A, B
};
// 16 bytes of head plus 7 times 16 bytes of vectors. This is also the std430 array stride, so
// cases[i] in the shader lands on the same element as in the uploaded vector.
static_assert(sizeof(Case) == 128);

// Mirrors the shader's Result. What each row and word means depends on the function, and
// cpu_result has to place its values exactly where the shader's branch does, since the comparison
// goes by position.
struct alignas(16) Result {
  Vec4 r[4];
  // Words that a case does not set stay zero. The shader clears its own as well, because the test
  // compares four words for every case, used or not.
  std::uint32_t u[4] = {};
  friend bool operator==(const Result&, const Result&) = default;
};
// Four rows of 16 bytes plus 16 bytes of words. The readback steps through the output in units of
// this size.
static_assert(sizeof(Result) == 80);

// The include resolves through the shader registry, so the scene's shaders must be registered
// before this text is compiled. The branches reuse a, b, c and d for different things, as listed
// beside Fn. GLSL evaluates constructor arguments from left to right, so nested calls that share
// the random state draw in the written order.
constexpr const char* kShader = R"(#version 460
#extension GL_GOOGLE_include_directive : require
#include "embedded://varnel/scene/brdf.glsl"
layout(local_size_x = 1) in;
struct Case { uvec4 head; vec4 a, b, c, d; vec4 base_color, material, dfg; };
struct Result { vec4 r[4]; uvec4 u; };
layout(std430, set = 0, binding = 0) readonly buffer Cases { Case cases[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Results { Result results[]; };
void main() {
  uint i = gl_GlobalInvocationID.x;
  Case c = cases[i];
  uint state = c.head.y;
  ResolvedMaterial m = ResolvedMaterial(c.base_color.xyz, vec3(0.0), c.material.w, c.material.x, c.material.y,
                                        c.material.z);
  vec2 dfg = c.dfg.xy;
  Result r;
  r.r[0] = r.r[1] = r.r[2] = r.r[3] = vec4(0.0);
  r.u = uvec4(0u);
  switch (c.head.x) {
    case 0u:
      r.r[0] = vec4(balance_heuristic(c.a.x, c.a.y), power_heuristic(c.a.x, c.a.y), 0.0, 0.0);
      r.u = uvec4(isinf_bits(c.a.z) ? 1u : 0u, isnan_bits(c.a.z) ? 1u : 0u, 0u, 0u);
      break;
    case 1u: {
      vec3 w = sample_ggx_vndf(c.a.xyz, m.roughness, state);
      r.r[0] = vec4(w, 0.0);
      r.u = uvec4(ggx_vndf_sample_invalid(w) ? 1u : 0u, state, 0u, 0u);
      break;
    }
    case 2u: r.r[0] = vec4(ggx_vndf_pdf(c.a.xyz, c.b.xyz, m.roughness)); break;
    case 3u: r.r[0] = vec4(triangle_barycentrics(c.head.y), 0.0); break;
    case 4u: {
      DirectionalLight d = DirectionalLight(c.a.xyz, c.a.w, c.b.xyz, c.b.w);
      ResolvedLightSample s = resolve_directional_light_sample(d, c.head.y);
      LightContribution l = calculate_resolved_light_contribution(s, c.c.xyz, vec3(0.0, 1.0, 0.0));
      r.r[0] = s.world_position;
      r.r[1] = vec4(s.world_normal, s.inverse_pdf);
      r.r[2] = vec4(l.radiance, l.inverse_solid_angle_pdf);
      r.r[3] = vec4(l.wi, l.inverse_pdf);
      r.u.x = l.brdf_rays_can_hit ? 1u : 0u;
      break;
    }
    case 5u: {
      ResolvedLightSample s = ResolvedLightSample(c.a, c.b.xyz, c.c.xyz, c.c.w);
      LightContribution l = calculate_resolved_light_contribution(s, c.d.xyz, vec3(0.0, 1.0, 0.0));
      r.r[0] = vec4(l.radiance, l.inverse_pdf);
      r.r[1] = vec4(l.wi, l.inverse_solid_angle_pdf);
      r.u.x = l.brdf_rays_can_hit ? 1u : 0u;
      break;
    }
    case 6u: {
      LobeReflectances lobes = lobe_reflectances(m.base_color, dielectric_f0(m.reflectance), m, dfg);
      r.r[0] = vec4(lobes.specular, specular_lobe_sampling_probability(lobes, m.perceptual_roughness));
      r.r[1] = vec4(lobes.diffuse, scene_luminance(lobes.diffuse));
      r.r[2] = vec4(fresnel(m.base_color, c.a.x), 0.0);
      break;
    }
    case 7u:
      r.r[0] = vec4(evaluate_diffuse_brdf(c.a.xyz, c.b.xyz, c.c.xyz, m, dfg), 0.0);
      r.r[1] = vec4(evaluate_specular_brdf(c.a.xyz, c.b.xyz, c.c.xyz, m, dfg), 0.0);
      r.r[2] = vec4(evaluate_brdf(c.a.xyz, c.b.xyz, c.c.xyz, m, dfg), brdf_pdf(c.a.xyz, c.b.xyz, c.c.xyz, m, dfg));
      break;
    case 8u: {
      EvaluateAndSampleBrdfResult e = evaluate_and_sample_brdf(c.a.xyz, c.c.xyz, m, dfg, state);
      r.r[0] = vec4(e.wi, e.pdf);
      r.r[1] = vec4(e.throughput, 0.0);
      r.u = uvec4(e.diffuse_selected ? 1u : 0u, state, 0u, 0u);
      break;
    }
    case 9u: {
      mat3 f = orthonormalize(c.a.xyz);
      r.r[0] = vec4(f[0], D_GGX(c.b.x, c.b.y));
      r.r[1] = vec4(f[1], V_SmithGGXCorrelated(c.b.x, c.b.z, c.b.w));
      r.r[2] = vec4(f[2], 0.0);
      break;
    }
    case 10u: {
      r.r[0] = vec4(sample_cosine_hemisphere(c.a.xyz, state), rand_f(state));
      uint k = rand_range_u(c.head.z, state);
      r.u = uvec4(k, rand_u(state), state, 0u);
      break;
    }
    case 11u:
      r.r[0] = visibility_ray(c.a.xyz, c.b);
      r.r[1] = vec4(random_emissive_light_pdf(uint(c.c.x), uint(c.c.y), c.c.z, c.c.w, c.d.x));
      break;
  }
  results[i] = r;
}
)";

// The material vector is not in the struct's order: reflectance sits in w but comes first here,
// before perceptual roughness, roughness and metallic. The empty second member stands where the
// shader passes vec3(0.0).
brdf::ResolvedMaterial material_of(const Case& c) {
  return {c.base_color.truncate(), {}, c.material.w, c.material.x, c.material.y, c.material.z};
}

Vec4 v4(Vec3 v, float w) { return {v.x, v.y, v.z, w}; }

// The CPU form of one case, as the shader computes it.
Result cpu_result(const Case& c) {
  Result r;
  // The sampling functions take this by reference and advance it. Returning it in u lets the test
  // detect a side that made a different number of draws, even where the sampled values agree.
  std::uint32_t state = c.seed;
  const brdf::ResolvedMaterial m = material_of(c);
  const Vec2 dfg{c.dfg.x, c.dfg.y};
  // The names fit the BRDF cases only. In kDirectional n carries the receiver's position, and in
  // kContribution it carries the sample's radiance.
  const Vec3 a = c.a.truncate(), b = c.b.truncate(), n = c.c.truncate();
  switch (c.fn) {
    case kHeuristics:
      r.r[0] = {sampling::balance_heuristic(c.a.x, c.a.y), sampling::power_heuristic(c.a.x, c.a.y), 0, 0};
      // The bools become 0 or 1, the same encoding the shader writes with its conditional
      // expressions.
      r.u[0] = sampling::isinf_bits(c.a.z), r.u[1] = sampling::isnan_bits(c.a.z);
      break;
    case kVndfSample: {
      const Vec3 w = sampling::sample_ggx_vndf(a, m.roughness, state);
      r.r[0] = v4(w, 0);
      r.u[0] = sampling::ggx_vndf_sample_invalid(w), r.u[1] = state;
      break;
    }
    case kVndfPdf: {
      const float p = sampling::ggx_vndf_pdf(a, b, m.roughness);
      // The scalar fills all four components because GLSL's vec4(x) does so on the other side.
      r.r[0] = {p, p, p, p};
      break;
    }
    case kBarycentrics: r.r[0] = v4(sampling::triangle_barycentrics(c.seed), 0); break;
    case kDirectional: {
      binder::DirectionalLight d{{c.a.x, c.a.y, c.a.z}, c.a.w, {c.b.x, c.b.y, c.b.z}, c.b.w};
      const auto s = sampling::resolve_directional_light_sample(d, c.seed);
      const auto l = sampling::calculate_resolved_light_contribution(s, n, {0, 1, 0});
      r.r[0] = s.world_position;
      r.r[1] = v4(s.world_normal, s.inverse_pdf);
      r.r[2] = v4(l.radiance, l.inverse_solid_angle_pdf);
      r.r[3] = v4(l.wi, l.inverse_pdf);
      r.u[0] = l.brdf_rays_can_hit;
      break;
    }
    case kContribution: {
      // The members are position, normal, radiance and inverse pdf, so n is the radiance here. The
      // position's w tells a point (1) from a direction (0).
      const sampling::ResolvedLightSample s{c.a, b, n, c.c.w};
      const auto l = sampling::calculate_resolved_light_contribution(s, c.d.truncate(), {0, 1, 0});
      r.r[0] = v4(l.radiance, l.inverse_pdf);
      r.r[1] = v4(l.wi, l.inverse_solid_angle_pdf);
      r.u[0] = l.brdf_rays_can_hit;
      break;
    }
    case kLobes: {
      const auto lobes = brdf::lobe_reflectances(m.base_color, brdf::dielectric_f0(m.reflectance), m, dfg);
      r.r[0] = v4(lobes.specular, brdf::specular_lobe_sampling_probability(lobes, m.perceptual_roughness));
      r.r[1] = v4(lobes.diffuse, brdf::luminance(lobes.diffuse));
      r.r[2] = v4(brdf::fresnel(m.base_color, c.a.x), 0);
      break;
    }
    case kEvaluate:
      r.r[0] = v4(brdf::evaluate_diffuse_brdf(a, b, n, m, dfg), 0);
      r.r[1] = v4(brdf::evaluate_specular_brdf(a, b, n, m, dfg), 0);
      r.r[2] = v4(brdf::evaluate_brdf(a, b, n, m, dfg), brdf::brdf_pdf(a, b, n, m, dfg));
      break;
    case kEvaluateSample: {
      const auto e = brdf::evaluate_and_sample_brdf(a, n, m, dfg, state);
      r.r[0] = v4(e.wi, e.pdf);
      r.r[1] = v4(e.throughput, 0);
      r.u[0] = e.diffuse_selected, r.u[1] = state;
      break;
    }
    case kFrame: {
      const auto f = sampling::orthonormalize(a);
      r.r[0] = v4(f[0], sampling::D_GGX(c.b.x, c.b.y));
      r.r[1] = v4(f[1], sampling::V_SmithGGXCorrelated(c.b.x, c.b.z, c.b.w));
      r.r[2] = v4(f[2], 0);
      break;
    }
    case kHemisphere: {
      // Each draw has its own statement because they share state and C++ leaves the evaluation
      // order of function arguments unspecified. The order is hemisphere, float, range, then word,
      // matching the shader; swapping two of them would change the values that follow.
      const Vec3 w = sampling::sample_cosine_hemisphere(a, state);
      r.r[0] = v4(w, sampling::rand_f(state));
      r.u[0] = sampling::rand_range_u(c.n, state);
      r.u[1] = sampling::rand_u(state);
      r.u[2] = state;
      break;
    }
    case kVisibility: {
      r.r[0] = sampling::visibility_ray(a, c.b);
      // The counts travel as floats inside a Vec4 and are converted back here and in the shader.
      // Small whole numbers such as 3 and 12 survive that exactly.
      const float p =
          sampling::random_emissive_light_pdf(std::uint32_t(c.c.x), std::uint32_t(c.c.y), c.c.z, c.c.w, c.d.x);
      r.r[1] = {p, p, p, p};
      break;
    }
  }
  return r;
}

// Normalises x, y and z but passes w through untouched. The default w of 0 makes the result a
// direction where a case reads it as a light position.
Vec4 unit(float x, float y, float z, float w = 0) {
  const Vec3 v = Vec3{x, y, z}.normalize_or_zero();
  return {v.x, v.y, v.z, w};
}

struct Named {
  const char* name;
  Case c;
};

// Takes perceptual roughness and stores its square beside it, so 0.6 gives a roughness of 0.36.
// The case comes in by value and is returned changed, which lets the table build on a designated
// initialiser.
Case with_material(Case c, Vec3 base, float perceptual_roughness, float metallic, float reflectance = 0.5f,
                   Vec2 dfg = {0.8f, 0.05f}) {
  c.base_color = v4(base, 0);
  c.material = {perceptual_roughness, perceptual_roughness * perceptual_roughness, metallic, reflectance};
  c.dfg = {dfg.x, dfg.y, 0, 0};
  return c;
}

std::vector<Named> cases() {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // A mirror's roughness is exactly the threshold (the square of its square root is not).
  const float mirror = std::sqrt(binder::MIRROR_ROUGHNESS_THRESHOLD);
  // Has to wrap the outside of with_material, which would otherwise overwrite the roughness with
  // the square. Perceptual roughness keeps the square root.
  auto at_threshold = [](Case c) {
    c.material.y = binder::MIRROR_ROUGHNESS_THRESHOLD;
    return c;
  };
  // After normalising, the z components are about 0.95, 0.05 and -0.59: well above the horizon,
  // barely above it, and under it.
  const Vec4 view = unit(0.3f, 0.2f, 0.93f), grazing = unit(0.9f, -0.3f, 0.05f), below = unit(0.4f, 0.1f, -0.3f);
  // The tilted vector has z of about -0.4, which exercises the basis construction on the negative
  // side; up covers the positive side.
  const Vec4 up{0, 0, 1, 0}, tilted = unit(0.2f, 0.9f, -0.4f);
  std::vector<Named> out;
  auto add = [&](const char* name, Case c) { out.push_back({name, c}); };
  add("weights f=2 g=1, 1.0 tested", {.fn = kHeuristics, .a = {2, 1, 1, 0}});
  // With f = 0 the ratio g/f is infinite, and the weight must still come out as 0, as the CPU test
  // below demands.
  add("weights f=0 g=5, +inf tested", {.fn = kHeuristics, .a = {0, 5, inf, 0}});
  // Infinity over infinity is NaN, the case in which two techniques both have an infinite pdf. The
  // CPU test pins the balance weight to 0.5 here.
  add("weights g/f NaN, NaN tested", {.fn = kHeuristics, .a = {inf, inf, nan, 0}});
  add("weights f=1 g=0, -inf tested", {.fn = kHeuristics, .a = {1, 0, -inf, 0}});
  for (std::uint32_t seed : {1u, 77u, 0xDEADBEEFu})
    add("vndf sample, rough", with_material({.fn = kVndfSample, .seed = seed, .a = view}, {}, 0.6f, 0));
  add("vndf sample, grazing view", with_material({.fn = kVndfSample, .seed = 5, .a = grazing}, {}, 0.9f, 0));
  add("vndf sample, view below the horizon", with_material({.fn = kVndfSample, .seed = 9, .a = below}, {}, 0.5f, 0));
  add("vndf sample, mirror draws nothing",
      at_threshold(with_material({.fn = kVndfSample, .seed = 3, .a = view}, {}, mirror, 0)));
  add("vndf pdf, rough", with_material({.fn = kVndfPdf, .a = view, .b = unit(-0.2f, 0.1f, 0.9f)}, {}, 0.6f, 0));
  add("vndf pdf, view below the horizon",
      with_material({.fn = kVndfPdf, .a = below, .b = unit(-0.2f, 0.1f, 0.9f)}, {}, 0.5f, 0));
  // Negating x and y reflects the view about the tangent-space normal, so this light direction is
  // the one a perfect mirror would send back.
  add("vndf pdf, mirror reflection",
      at_threshold(with_material({.fn = kVndfPdf, .a = view, .b = {-view.x, -view.y, view.z, 0}}, {}, mirror, 0)));
  // Straight up is not the reflection of this tilted view, so it takes the other branch of the
  // mirror case.
  add("vndf pdf, mirror elsewhere", at_threshold(with_material({.fn = kVndfPdf, .a = view, .b = up}, {}, mirror, 0)));
  for (std::uint32_t seed : {0u, 12345u, 0xFFFFFFFFu}) add("barycentrics", {.fn = kBarycentrics, .seed = seed});
  // The cone is stored as the cosine of its half angle, hence the 0.5. For about 0.00465 radians
  // the cosine is only some 1.1e-5 below 1, which leaves little float precision to sample in.
  const float sun_cos = std::cos(0.5f * 0.00930842f);
  // The inverse pdf is the cone's solid angle, 2 pi (1 - cos), roughly pi times 0.00465 squared,
  // or 6.8e-5. The receiver is left at the origin.
  add("sun, overhead", {.fn = kDirectional, .seed = 42, .a = v4(Vec3{0, 0, 1}, sun_cos), .b = {3, 2, 1, 6.8e-5f}});
  add("wide cone, basis flipped", {.fn = kDirectional,
                                   .seed = 43,
                                   .a = {tilted.x, tilted.y, tilted.z, 0.9f},
                                   .b = {1, 1, 1, 2 * sampling::kPi * 0.1f},
                                   .c = {1, 2, 3, 0}});
  // From the receiver at (0.5, 0, 0.25) the emitter lies at offset (-0.5, 3, -0.25), a squared
  // distance of 9.3125, and its normal points down towards the receiver with a cosine of about
  // 0.98.
  add("emitter point",
      {.fn = kContribution, .a = {0, 3, 0, 1}, .b = {0, -1, 0, 0}, .c = {4, 5, 6, 2.5f}, .d = {0.5f, 0, 0.25f, 0}});
  // The receiver is the origin because d is left zero. The emitter's normal points straight away
  // from it, so the cosine at the light is negative.
  add("emitter facing away", {.fn = kContribution, .a = {0, 3, 0, 1}, .b = {0, 1, 0, 0}, .c = {4, 5, 6, 2.5f}});
  // The position comes from unit(), so its w is 0 and it is treated as a direction instead of a
  // point.
  add("direction", {.fn = kContribution, .a = unit(0.3f, 0.9f, 0.1f), .b = {0, -1, 0, 0}, .c = {1, 1, 1, 0.01f}});
  add("lobes, rough dielectric", with_material({.fn = kLobes, .a = {0.3f, 0, 0, 0}}, {0.8f, 0.4f, 0.2f}, 0.7f, 0));
  add("lobes, half metal", with_material({.fn = kLobes, .a = {0.9f, 0, 0, 0}}, {0.9f, 0.7f, 0.3f}, 0.3f, 0.5f));
  // Reflectance 0 with A = 1 and B = 0 leaves the specular lobe nothing to reflect, so the choice
  // between lobes cannot rest on its energy. The CPU test gives the value expected.
  add("lobes, smooth dielectric without specular energy",
      with_material({.fn = kLobes}, {1, 1, 1}, 0, 0, 0, {1.0f, 0.0f}));
  const Vec4 wi = unit(-0.4f, 0.3f, 0.8f), n = up;
  add("evaluate, rough dielectric",
      with_material({.fn = kEvaluate, .a = view, .b = wi, .c = n}, {0.8f, 0.4f, 0.2f}, 0.7f, 0));
  add("evaluate, rough metal",
      with_material({.fn = kEvaluate, .a = view, .b = wi, .c = n}, {0.9f, 0.7f, 0.3f}, 0.4f, 1));
  add("evaluate, light below the horizon",
      with_material({.fn = kEvaluate, .a = view, .b = below, .c = n}, {0.8f, 0.4f, 0.2f}, 0.7f, 0));
  add("evaluate, mirror reflection",
      at_threshold(with_material({.fn = kEvaluate, .a = view, .b = {-view.x, -view.y, view.z, 0}, .c = n},
                                 {0.9f, 0.9f, 0.9f}, mirror, 0.5f)));
  // Both directions lie above the tilted normal's horizon, with cosines of about 0.79 and 0.93,
  // although the light's own z is negative. Code that assumed a normal along z would fail here.
  add("evaluate, tilted normal",
      with_material({.fn = kEvaluate, .a = unit(0.1f, 0.8f, 0.2f), .b = unit(0.5f, 0.7f, -0.3f), .c = tilted},
                    {0.5f, 0.5f, 0.5f}, 0.5f, 0.2f));
  for (std::uint32_t seed : {2u, 3u, 4u, 5u, 6u, 7u})
    add("sample, rough half metal",
        with_material({.fn = kEvaluateSample, .seed = seed, .a = view, .c = n}, {0.9f, 0.5f, 0.3f}, 0.5f, 0.5f));
  // The view's cosine with the tilted normal is about 0.47, so it is above the horizon despite a z
  // near -1.
  for (std::uint32_t seed : {8u, 9u, 10u})
    add("sample, tilted normal, grazing view",
        with_material({.fn = kEvaluateSample, .seed = seed, .a = unit(0.2f, 0.05f, -0.98f), .c = tilted},
                      {0.5f, 0.5f, 0.5f}, 0.9f, 0));
  add("sample, mirror", at_threshold(with_material({.fn = kEvaluateSample, .seed = 11, .a = view, .c = n},
                                                   {0.9f, 0.9f, 0.9f}, mirror, 1)));
  add("sample, mirror, diffuse lobe", at_threshold(with_material({.fn = kEvaluateSample, .seed = 13, .a = view, .c = n},
                                                                 {0.5f, 0.5f, 0.5f}, mirror, 0)));
  add("sample, view below the horizon",
      with_material({.fn = kEvaluateSample, .seed = 12, .a = below, .c = n}, {0.5f, 0.5f, 0.5f}, 0.5f, 0));
  add("frame, up", {.fn = kFrame, .a = up, .b = {0.25f, 0.9f, 0.7f, 0.6f}});
  add("frame, negative z", {.fn = kFrame, .a = tilted, .b = {0.01f, 1.0f, 0.2f, 0.3f}});
  add("hemisphere and draws", {.fn = kHemisphere, .seed = 99, .n = 7, .a = tilted});
  add("hemisphere and draws, one choice", {.fn = kHemisphere, .seed = 100, .n = 1, .a = up});
  // The offset is (3, 4, 0), so the distance is 5 and the direction (0.6, 0.8, 0). The emitter pdf
  // takes its own separate inputs from c and d.
  add("visibility to a point, emitter pdf",
      {.fn = kVisibility, .a = {1, 2, 3, 0}, .b = {4, 6, 3, 1}, .c = {3, 12, 0.5f, 2}, .d = {0.5f, 0, 0, 0}});
  add("visibility to a point closer than twice the minimum",
      {.fn = kVisibility, .a = {1, 2, 3, 0}, .b = {1.0015f, 2, 3, 1}, .c = {1, 1, 1, 1}, .d = {1, 0, 0, 0}});
  // A w of 0 in b selects the direction form. With d left zero the pdf call receives a cosine of
  // 0, and both sides must agree on the kind of value that gives.
  add("visibility along a direction", {.fn = kVisibility, .a = {1, 2, 3, 0}, .b = {0, 1, 0, 0}, .c = {1, 1, 1, 1}});
  return out;
}

// A NaN or infinity from the GPU against a finite want fails, since the last comparison is then
// false. The tolerance is absolute up to magnitude 1 and relative beyond it: 2e-4 for a want of
// 0.01, but 0.1 for 500.
bool close(float got, float want) {
  if (std::isnan(want)) return std::isnan(got);
  if (std::isinf(want)) return got == want;
  return std::fabs(got - want) <= 2e-4f * std::max(1.0f, std::fabs(want));
}

using SceneShadingGpu = VulkanTest;

TEST_F(SceneShadingGpu, SamplingAndBrdfFunctionsMatchTheirCpuForms) {
  // Comes before the test shader is compiled, because that shader includes the scene's brdf.glsl
  // from the same registry.
  register_scene_shaders(gpu::ShaderRegistry::global());
  gpu::ShaderRegistry::global().insert("embedded://test/varnel/shading_cases.comp", kShader);
  const std::vector<Named> table = cases();
  std::vector<Case> in;
  for (const auto& c : table) in.push_back(c.c);
  auto& rd = *renderer_;
  const std::uint64_t out_bytes = in.size() * sizeof(Result);
  const gpu::BufferId cases_buffer = upload_storage(rd, std::as_bytes(std::span(in)));
  // CopySrc is what permits copying the results back out after the dispatch.
  auto results = rd.create_buffer({out_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  ASSERT_TRUE(results);
  // The numbers are the shader's binding indices: 0 for the cases, 1 for the results.
  const std::pair<std::uint32_t, gpu::BufferId> bound[] = {{0, cases_buffer}, {1, *results}};
  // One workgroup is dispatched per case. With a local size of 1, gl_GlobalInvocationID.x is then
  // the case's index, and result i belongs to table entry i.
  const std::vector<std::uint8_t> got =
      run_storage_compute(rd, "embedded://test/varnel/shading_cases.comp", "shading_cases", bound, 1, {},
                          static_cast<std::uint32_t>(in.size()), 1, out_bytes);
  // Stops before the loop if the readback is short, since the copies below would run past its end.
  ASSERT_EQ(got.size(), out_bytes);
  for (std::size_t i = 0; i < table.size(); ++i) {
    Result gpu_result;
    // Copied out because a byte vector does not promise the 16-byte alignment that Result
    // requires.
    std::memcpy(&gpu_result, got.data() + i * sizeof(Result), sizeof(Result));
    const Result want = cpu_result(table[i].c);
    for (int row = 0; row < 4; ++row) {
      const float g[4] = {gpu_result.r[row].x, gpu_result.r[row].y, gpu_result.r[row].z, gpu_result.r[row].w};
      const float w[4] = {want.r[row].x, want.r[row].y, want.r[row].z, want.r[row].w};
      for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(close(g[k], w[k])) << "case " << i << " (" << table[i].name << "), value " << row << "." << k
                                       << ": GPU " << g[k] << ", CPU " << w[k];
    }
    // Compared exactly, without tolerance: these are flags, drawn integers and random states,
    // where a difference of one bit means the two sides diverged.
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(gpu_result.u[k], want.u[k]) << "case " << i << " (" << table[i].name << "), word " << k;
  }
  rd.destroy_buffer(cases_buffer);
  rd.destroy_buffer(*results);
}

// What the edge cases must give, on the CPU form the table above ties to the shaders.
TEST(SceneShadingCpu, EdgeCasesTakeTheirDefinedValues) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(sampling::balance_heuristic(0, 5), 0.0f);
  EXPECT_EQ(sampling::balance_heuristic(inf, inf), 0.5f);
  // 2 squared over 2 squared plus 1 squared is 4/5.
  EXPECT_NEAR(sampling::power_heuristic(2, 1), 0.8f, 1e-6f);

  // Uniform barycentrics: never negative, the same point for the same seed.
  for (std::uint32_t seed = 0; seed < 2000; ++seed) {
    const Vec3 b = sampling::triangle_barycentrics(seed);
    ASSERT_TRUE(b.x >= 0 && b.y >= 0 && b.z >= 0) << seed;
    ASSERT_NEAR(b.x + b.y + b.z, 1.0f, 1e-6f);
    ASSERT_EQ(b, sampling::triangle_barycentrics(seed));
  }

  // A directional sample: within the cone, factor 1, not hit by BRDF rays, its cone's solid angle.
  const float cos_max = 0.9f;
  // The inverse pdf is the cone's solid angle, 2 pi times 0.1, about 0.628.
  const binder::DirectionalLight sun{{0, 0.6f, 0.8f}, cos_max, {2, 2, 2}, 2 * sampling::kPi * (1 - cos_max)};
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    const auto s = sampling::resolve_directional_light_sample(sun, seed);
    // For a directional light the world position holds the direction towards it, so its dot
    // product with the axis is the cosine to compare with the cone's edge.
    ASSERT_GE(s.world_position.truncate().dot({0, 0.6f, 0.8f}), cos_max - 1e-5f);
    ASSERT_NEAR(s.world_position.truncate().length(), 1.0f, 1e-5f);
    const auto l = sampling::calculate_resolved_light_contribution(s, {5, 5, 5}, {0, 1, 0});
    ASSERT_FALSE(l.brdf_rays_can_hit);
    // The receiver at (5, 5, 5) must make no difference: a direction has no distance falloff, so
    // the radiance arrives as given.
    ASSERT_NEAR(l.radiance.x, 2.0f, 1e-5f);
    ASSERT_FLOAT_EQ(l.inverse_solid_angle_pdf, sun.inverse_pdf);
  }

  // A visibility ray to a point closer than twice the minimum distance counts as occluded.
  EXPECT_LT(sampling::visibility_ray({0, 0, 0}, {0.0019f, 0, 0, 1}).w, binder::RAY_T_MIN);
  // 0.0019 and 0.0021 straddle the cutoff, so the ray's w falls below the minimum for the first
  // distance and not for the second.
  EXPECT_GE(sampling::visibility_ray({0, 0, 0}, {0.0021f, 0, 0, 1}).w, binder::RAY_T_MIN);

  // A mirror at exactly the threshold: the exact reflection, an infinite pdf, Fresnel over the
  // specular probability.
  brdf::ResolvedMaterial mirror{{0.9f, 0.9f, 0.9f}, {}, 0.5f, std::sqrt(0.001f), 0.001f, 1.0f};
  const Vec2 dfg{0.8f, 0.05f};
  const Vec3 n{0, 0, 1}, wo = Vec3{0.3f, 0.2f, 0.93f}.normalize_or_zero();
  bool specular_seen = false;
  // Which lobe is drawn depends on the seed, so the loop goes on until one draw picks the specular
  // lobe, then checks that single sample.
  for (std::uint32_t seed = 0; seed < 16 && !specular_seen; ++seed) {
    std::uint32_t state = seed;
    const auto e = brdf::evaluate_and_sample_brdf(wo, n, mirror, dfg, state);
    if (e.diffuse_selected) continue;
    specular_seen = true;
    EXPECT_NEAR((e.wi - Vec3{-wo.x, -wo.y, wo.z}).length(), 0.0f, 1e-6f);
    EXPECT_TRUE(std::isinf(e.pdf));
    const auto lobes = brdf::lobe_reflectances(mirror.base_color, brdf::dielectric_f0(0.5f), mirror, dfg);
    const float w_s = brdf::specular_lobe_sampling_probability(lobes, mirror.perceptual_roughness);
    // The Fresnel cosine is taken against the half vector between wi and wo. For an exact
    // reflection that vector is the normal.
    const Vec3 f = brdf::fresnel(mirror.base_color, e.wi.dot((e.wi + wo).normalize_or_zero()));
    // Dividing by the probability of having chosen this lobe keeps the estimate unbiased. The
    // infinite pdf does not appear in the throughput.
    EXPECT_NEAR(e.throughput.x, f.x / w_s, 1e-5f);
  }
  // Without this the test would pass silently if no seed chose the specular lobe, as the checks
  // above would not have run.
  EXPECT_TRUE(specular_seen);

  // At or below the horizon: the zero result.
  std::uint32_t state = 1;
  // The view is a unit vector whose cosine with the normal is -0.8.
  const auto none = brdf::evaluate_and_sample_brdf({0.6f, 0, -0.8f}, n, mirror, dfg, state);
  EXPECT_EQ(none.pdf, 0.0f);
  EXPECT_EQ(none.throughput, Vec3{});

  // A perfectly smooth dielectric without specular energy still samples its specular lobe half the time.
  const brdf::ResolvedMaterial smooth{{1, 1, 1}, {}, 0.0f, 0.0f, 0.0f, 0.0f};
  const auto lobes = brdf::lobe_reflectances({1, 1, 1}, brdf::dielectric_f0(0.0f), smooth, {1.0f, 0.0f});
  EXPECT_EQ(brdf::specular_lobe_sampling_probability(lobes, 0.0f), 0.5f);
}

// The split-sum table the scene binds: the smoothest row keeps nearly all energy, the roughest loses
// what an independent integration says, nothing exceeds 1, the bias vanishes towards normal incidence on smooth surfaces, and
// with it a dielectric's diffuse lobe is never negative (the plain white stand-in, (1, 1), made it so).
TEST(SceneDfgTable, HoldsTheGgxLobesScaleAndBiasAndKeepsTheDiffuseLobePositive) {
  constexpr std::uint32_t n = binder::kDfgLutSize;
  const auto table = brdf::dfg_table(n);
  ASSERT_EQ(table.size(), std::size_t{n} * n);
  for (std::uint32_t j = 0; j < n; ++j)
    for (std::uint32_t i = 0; i < n; ++i) {
      // Rows run over perceptual roughness and columns over NdotV, so the index is j * n + i.
      const Vec2 t = table[std::size_t{j} * n + i];
      EXPECT_GE(t.x, 0.0f);
      EXPECT_GE(t.y, 0.0f);
      // A is the scale on F0 and B the bias, so their sum is the energy returned when F0 is 1. The
      // 0.001 leaves room for integration error.
      EXPECT_LE(t.x + t.y, 1.001f) << i << ", " << j;
      // The texel's centre gives its perceptual roughness; in a table of 32 rows, row 0 stands for
      // 1/64. The roughness slot is filled on the next line, and metallic is 0 so that a diffuse
      // lobe exists.
      brdf::ResolvedMaterial m{{0.8f, 0.6f, 0.4f}, {}, 0.5f, (j + 0.5f) / n, 0, 0};
      m.roughness = m.perceptual_roughness * m.perceptual_roughness;
      const auto lobes = brdf::lobe_reflectances(m.base_color, brdf::dielectric_f0(m.reflectance), m, t);
      EXPECT_GT(lobes.diffuse.x, 0.0f) << i << ", " << j;
    }
  const Vec2 smooth = table[n - 1];  // the smoothest row, NdotV near 1
  EXPECT_NEAR(smooth.x + smooth.y, 1.0f, 0.02f);
  EXPECT_LT(smooth.y, 0.01f);
  // The roughest row at NdotV 63/64: 0.326, as a uniform-hemisphere integration of D V NdotL gives it.
  const Vec2 rough_facing = table[std::size_t{n - 1} * n + n - 1];
  EXPECT_NEAR(rough_facing.x + rough_facing.y, 0.326f, 0.01f);
  // Read between texel centres as the sampler reads it; clamped at the edges.
  const Vec2 mid = brdf::sample_dfg_table(table, n, 1.0f / n, 0.5f / n);
  EXPECT_NEAR(mid.x, (table[0].x + table[1].x) / 2, 1e-6f);
  // Coordinate 0 lies half a texel before the first centre and 1 half a texel past the last.
  // Clamping must return the corner texel unchanged, without blending in the opposite edge.
  EXPECT_EQ(brdf::sample_dfg_table(table, n, 0.0f, 0.0f), table[0]);
  EXPECT_EQ(brdf::sample_dfg_table(table, n, 1.0f, 1.0f), table.back());
}

}  // namespace
