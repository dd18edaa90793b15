#pragma once
// The CPU form of the scene's BRDF library (shaders/brdf.glsl), function for function: a Lambertian
// diffuse lobe and a GGX specular lobe with multiple-scattering compensation, mixed between dielectric
// and metal by metalness, evaluated, sampled and weighted in the same order of operations and random
// draws as the shaders. Directions are world-space unit vectors pointing away from the surface; `dfg`
// is the split-sum table's (A, B) at (NdotV, perceptual roughness). Results include the cosine of the
// incoming direction, except a mirror's, which is its Fresnel term alone.
//   auto r = brdf::evaluate_and_sample_brdf(wo, normal, material, dfg, state);

#include <cstdint>
#include <vector>

#include "engine/math/math.hpp"

namespace varnel::scene::brdf {

// A material at a surface point, its textures applied (the shaders' ResolvedMaterial).
struct ResolvedMaterial {
  engine::Vec3 base_color;
  engine::Vec3 emissive;
  float reflectance = 0.5f;
  float perceptual_roughness = 0;
  float roughness = 0;  // perceptual roughness squared
  float metallic = 0;
};

struct EvaluateAndSampleBrdfResult {
  engine::Vec3 wi;
  engine::Vec3 throughput;  // BRDF x cosine / pdf of the chosen direction
  float pdf = 0;
  bool diffuse_selected = false;
};

struct LobeReflectances {
  engine::Vec3 specular;
  engine::Vec3 diffuse;
};

float luminance(engine::Vec3 c);
engine::Vec3 dielectric_f0(float reflectance);
engine::Vec3 fresnel(engine::Vec3 f0, float LdotH);
engine::Vec3 specular_multiscatter(float D, float V, engine::Vec3 F, engine::Vec3 f0, engine::Vec2 dfg);
LobeReflectances lobe_reflectances(engine::Vec3 f0_metal, engine::Vec3 f0_dielectric, const ResolvedMaterial& material,
                                   engine::Vec2 dfg);
float specular_lobe_sampling_probability(const LobeReflectances& lobes, float perceptual_roughness);
engine::Vec3 evaluate_diffuse_brdf(engine::Vec3 wo, engine::Vec3 wi, engine::Vec3 N, const ResolvedMaterial& material,
                                   engine::Vec2 dfg);
engine::Vec3 evaluate_specular_brdf(engine::Vec3 wo, engine::Vec3 wi, engine::Vec3 N, const ResolvedMaterial& material,
                                    engine::Vec2 dfg);
engine::Vec3 evaluate_brdf(engine::Vec3 wo, engine::Vec3 wi, engine::Vec3 N, const ResolvedMaterial& material,
                           engine::Vec2 dfg);
// The pdf with which evaluate_and_sample_brdf picks wi (NdotV floored at 0.0001, no early exits).
float brdf_pdf(engine::Vec3 wo, engine::Vec3 wi, engine::Vec3 N, const ResolvedMaterial& material, engine::Vec2 dfg);
// The zero result at or below the horizon and for an invalid visible-normal sample; a mirror's pdf is
// infinite.
EvaluateAndSampleBrdfResult evaluate_and_sample_brdf(engine::Vec3 wo, engine::Vec3 N, const ResolvedMaterial& material,
                                                     engine::Vec2 dfg, std::uint32_t& state);

// The split-sum table the shaders read as `dfg`: texel (i, j) of a size x size table holds, at NdotV
// (i + 0.5) / size and perceptual roughness (j + 0.5) / size, the scale A and bias B of the GGX lobe's
// directional albedo f0 A + B (Smith height-correlated visibility, Schlick Fresnel), integrated over
// `samples` GGX-distributed half vectors. Row j is roughness, so the table samples at (NdotV, roughness).
std::vector<engine::Vec2> dfg_table(std::uint32_t size, std::uint32_t samples = 1024);
// The table read as the scene's sampler reads it: bilinear between texel centres, clamped to the edge.
engine::Vec2 sample_dfg_table(const std::vector<engine::Vec2>& table, std::uint32_t size, float NdotV,
                              float perceptual_roughness);

}  // namespace varnel::scene::brdf
