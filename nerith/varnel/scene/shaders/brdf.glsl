// The surface response of the ray-traced scene's materials (C++ mirror: varnel/scene/brdf.hpp): a
// Lambertian diffuse lobe and a GGX specular lobe with multiple-scattering compensation, each mixed
// between dielectric and metal by metalness. Directions are world-space unit vectors pointing away from
// the surface; `dfg` is the split-sum table's (A, B) at (NdotV, perceptual roughness), which the caller
// samples from the scene's table. Results include the cosine of the incoming direction, except a
// mirror's, which is its Fresnel term alone.
//   vec3 fresnel(F0, LdotH)
//   LobeReflectances lobe_reflectances(F0 metal, F0 dielectric, material, dfg)
//   float specular_lobe_sampling_probability(lobes, perceptual roughness)
//   vec3 evaluate_diffuse_brdf(wo, wi, N, material, dfg), evaluate_specular_brdf(...), evaluate_brdf(...)
//   float brdf_pdf(wo, wi, N, material, dfg)
//   EvaluateAndSampleBrdfResult evaluate_and_sample_brdf(wo, N, material, dfg, inout state)

#ifndef VARNEL_SCENE_BRDF_GLSL
#define VARNEL_SCENE_BRDF_GLSL

#include "embedded://varnel/scene/sampling.glsl"

struct EvaluateAndSampleBrdfResult {
  vec3 wi;
  vec3 throughput;  // BRDF x cosine / pdf of the chosen direction
  float pdf;
  bool diffuse_selected;
};

struct LobeReflectances {
  vec3 specular;
  vec3 diffuse;
};

float scene_luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// The dielectric F0 of a reflectance parameter.
vec3 dielectric_f0(float reflectance) { return vec3(0.16 * reflectance * reflectance); }

vec3 fresnel(vec3 f0, float LdotH) {
  float f = pow(clamp(1.0 - LdotH, 0.0, 1.0), 5.0);
  return f0 + (1.0 - f0) * f;
}

// The single-scattering specular lobe scaled up by the energy the table says it loses.
vec3 specular_multiscatter(float D, float V, vec3 F, vec3 f0, vec2 dfg) {
  return D * V * F * (1.0 + f0 * (1.0 / (dfg.x + dfg.y) - 1.0));
}

LobeReflectances lobe_reflectances(vec3 f0_metal, vec3 f0_dielectric, ResolvedMaterial material, vec2 dfg) {
  float m = 1.0 / (dfg.x + dfg.y) - 1.0;
  vec3 rho_metal = (f0_metal * dfg.x + dfg.y) * (1.0 + f0_metal * m);
  vec3 rho_dielectric = (f0_dielectric * dfg.x + dfg.y) * (1.0 + f0_dielectric * m);
  LobeReflectances r;
  r.specular = mix(rho_dielectric, rho_metal, material.metallic);
  r.diffuse = (1.0 - material.metallic) * (1.0 - rho_dielectric) * material.base_color;
  return r;
}

// Smooth surfaces sample their specular lobe with a probability of at least one half.
float specular_lobe_sampling_probability(LobeReflectances lobes, float perceptual_roughness) {
  float ls = scene_luminance(lobes.specular);
  float p = ls / max(ls + scene_luminance(lobes.diffuse), SCENE_EPSILON);
  return max(p, mix(0.5, p, perceptual_roughness));
}

vec3 evaluate_diffuse_brdf(vec3 wo, vec3 wi, vec3 N, ResolvedMaterial material, vec2 dfg) {
  float NdotL = dot(N, wi), NdotV = dot(N, wo);
  if (NdotL < SCENE_EPSILON || NdotV < SCENE_EPSILON) return vec3(0.0);
  LobeReflectances lobes = lobe_reflectances(material.base_color, dielectric_f0(material.reflectance), material, dfg);
  return lobes.diffuse * (1.0 / SCENE_PI) * NdotL;
}

vec3 evaluate_specular_brdf(vec3 wo, vec3 wi, vec3 N, ResolvedMaterial material, vec2 dfg) {
  vec3 H = normalize(wi + wo);
  float NdotL = dot(N, wi), NdotV = dot(N, wo), NdotH = min(dot(N, H), 1.0), LdotH = dot(wi, H);
  if (NdotL < SCENE_EPSILON || NdotH < SCENE_EPSILON || LdotH < SCENE_EPSILON || NdotV < SCENE_EPSILON)
    return vec3(0.0);
  vec3 f0_metal = material.base_color;
  vec3 f0_dielectric = dielectric_f0(material.reflectance);
  if (material.roughness <= MIRROR_ROUGHNESS_THRESHOLD) {
    if (distance(2.0 * NdotV * N - wo, wi) >= SCENE_EPSILON) return vec3(0.0);
    return mix(fresnel(f0_dielectric, LdotH), fresnel(f0_metal, LdotH), material.metallic);
  }
  float D = D_GGX(material.roughness, NdotH);
  float V = V_SmithGGXCorrelated(material.roughness, NdotV, NdotL);
  vec3 dielectric = specular_multiscatter(D, V, fresnel(f0_dielectric, LdotH), f0_dielectric, dfg);
  vec3 metal = specular_multiscatter(D, V, fresnel(f0_metal, LdotH), f0_metal, dfg);
  return mix(dielectric, metal, material.metallic) * NdotL;
}

vec3 evaluate_brdf(vec3 wo, vec3 wi, vec3 N, ResolvedMaterial material, vec2 dfg) {
  return evaluate_diffuse_brdf(wo, wi, N, material, dfg) + evaluate_specular_brdf(wo, wi, N, material, dfg);
}

// The pdf of the two lobes' mixture at tangent-space directions.
float brdf_mixture_pdf(vec3 wo_t, vec3 wi_t, float w_diffuse, float w_specular, float roughness) {
  return w_diffuse * (wi_t.z / SCENE_PI) + w_specular * ggx_vndf_pdf(wo_t, wi_t, roughness);
}

float brdf_pdf(vec3 wo, vec3 wi, vec3 N, ResolvedMaterial material, vec2 dfg) {
  LobeReflectances lobes = lobe_reflectances(material.base_color, dielectric_f0(material.reflectance), material, dfg);
  float w_s = specular_lobe_sampling_probability(lobes, material.perceptual_roughness);
  mat3 tbn = orthonormalize(N);
  vec3 wo_t = vec3(dot(wo, tbn[0]), dot(wo, tbn[1]), max(dot(wo, N), SCENE_EPSILON));
  vec3 wi_t = vec3(dot(wi, tbn[0]), dot(wi, tbn[1]), dot(wi, N));
  return brdf_mixture_pdf(wo_t, wi_t, 1.0 - w_s, w_s, material.roughness);
}

EvaluateAndSampleBrdfResult evaluate_and_sample_brdf(vec3 wo, vec3 N, ResolvedMaterial material, vec2 dfg,
                                                     inout uint state) {
  EvaluateAndSampleBrdfResult none = EvaluateAndSampleBrdfResult(vec3(0.0), vec3(0.0), 0.0, false);
  float NdotV = dot(N, wo);
  if (NdotV < SCENE_EPSILON) return none;
  LobeReflectances lobes = lobe_reflectances(material.base_color, dielectric_f0(material.reflectance), material, dfg);
  float w_s = specular_lobe_sampling_probability(lobes, material.perceptual_roughness);
  float w_d = 1.0 - w_s;
  mat3 tbn = orthonormalize(N);
  vec3 wo_t = vec3(dot(wo, tbn[0]), dot(wo, tbn[1]), NdotV);
  bool diffuse = rand_f(state) < w_d;
  vec3 wi, wi_t;
  if (diffuse) {
    wi = sample_cosine_hemisphere(N, state);
    wi_t = vec3(dot(wi, tbn[0]), dot(wi, tbn[1]), dot(wi, N));
  } else {
    wi_t = sample_ggx_vndf(wo_t, material.roughness, state);
    if (ggx_vndf_sample_invalid(wi_t)) return none;
    wi = wi_t.x * tbn[0] + wi_t.y * tbn[1] + wi_t.z * N;
    if (material.roughness <= MIRROR_ROUGHNESS_THRESHOLD)
      return EvaluateAndSampleBrdfResult(wi, evaluate_specular_brdf(wo, wi, N, material, dfg) / w_s,
                                         uintBitsToFloat(0x7F800000u), false);
  }
  float pdf = brdf_mixture_pdf(wo_t, wi_t, w_d, w_s, material.roughness);
  return EvaluateAndSampleBrdfResult(wi, evaluate_brdf(wo, wi, N, material, dfg) / pdf, pdf, diffuse);
}

#endif
