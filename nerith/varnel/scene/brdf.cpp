/*
 * Evaluates and importance-samples a surface made of a diffuse lobe and a GGX specular lobe,
 * blended between dielectric and metal. The dfg pair, integrated by dfg_table and read back by
 * sample_dfg_table, gives the specular energy that sets both the multiple-scattering gain and what
 * is left for diffuse. Lobe reflectances also decide how often each lobe is sampled, and brdf_pdf
 * and evaluate_and_sample_brdf derive that chance the same way so that their densities agree.
 * Outside the mirror case, the evaluated values already include the cosine N.wi, so callers must
 * not multiply by it again.
 */
#include "varnel/scene/brdf.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "varnel/scene/binder/records.hpp"
#include "varnel/scene/sampling.hpp"

namespace varnel::scene::brdf {
namespace {

using engine::Vec2;
using engine::Vec3;
using sampling::kEpsilon;
using sampling::kPi;

Vec3 mix(Vec3 a, Vec3 b, float t) { return a * (1.0f - t) + b * t; }
float mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }
// A zero vector divides by zero. In evaluate_specular_brdf that happens for wi = -wo, but N.wi and
// N.wo then have opposite signs and its guard returns black.
Vec3 normalize(Vec3 v) { return v * (1.0f / v.length()); }

LobeReflectances material_lobes(const ResolvedMaterial& m, Vec2 dfg) {
  return lobe_reflectances(m.base_color, dielectric_f0(m.reflectance), m, dfg);
}

// Solid-angle density of picking a lobe and then a direction: cosine / pi for diffuse,
// visible-normal GGX for specular. The two weights must sum to 1.
float mixture_pdf(Vec3 wo_t, Vec3 wi_t, float w_diffuse, float w_specular, float roughness) {
  return w_diffuse * (wi_t.z / kPi) + w_specular * sampling::ggx_vndf_pdf(wo_t, wi_t, roughness);
}

// z is passed in rather than computed, so that a caller can clamp the cosine to the normal.
Vec3 tangent_of(const sampling::Frame& f, Vec3 w, float z) { return {w.dot(f[0]), w.dot(f[1]), z}; }

}  // namespace

float luminance(Vec3 c) { return c.dot({0.2126f, 0.7152f, 0.0722f}); }

// A reflectance of 0.5 gives 0.16 * 0.25 = 0.04, the usual 4% of a dielectric at normal incidence.
Vec3 dielectric_f0(float reflectance) { return Vec3::splat(0.16f * reflectance * reflectance); }

Vec3 fresnel(Vec3 f0, float LdotH) {
  // Schlick's approximation. The clamp absorbs rounding that puts LdotH slightly above 1; at LdotH
  // = 1 the result is f0, at 0 it is white.
  const float f = std::pow(std::clamp(1.0f - LdotH, 0.0f, 1.0f), 5.0f);
  return f0 + (Vec3::one() - f0) * f;
}

Vec3 specular_multiscatter(float D, float V, Vec3 F, Vec3 f0, Vec2 dfg) {
  // dfg.x + dfg.y is the energy a single bounce returns for f0 = 1. If it is 0.8, the gain is 1 +
  // 0.25 * f0, so a white surface gets back the missing fifth. The sum must not be zero.
  return F * (D * V) * (Vec3::one() + f0 * (1.0f / (dfg.x + dfg.y) - 1.0f));
}

LobeReflectances lobe_reflectances(Vec3 f0_metal, Vec3 f0_dielectric, const ResolvedMaterial& material, Vec2 dfg) {
  const float m = 1.0f / (dfg.x + dfg.y) - 1.0f;
  // Single-scatter energy f0 * x + y, times the same gain as in specular_multiscatter. For f0 = 1
  // the product is exactly 1, so nothing is lost.
  const Vec3 rho_metal = (f0_metal * dfg.x + Vec3::splat(dfg.y)) * (Vec3::one() + f0_metal * m);
  const Vec3 rho_dielectric = (f0_dielectric * dfg.x + Vec3::splat(dfg.y)) * (Vec3::one() + f0_dielectric * m);
  // Diffuse receives only what the dielectric specular lobe does not reflect, and fades to zero at
  // metallic = 1.
  return {mix(rho_dielectric, rho_metal, material.metallic),
          (Vec3::one() - rho_dielectric) * (1.0f - material.metallic) * material.base_color};
}

float specular_lobe_sampling_probability(const LobeReflectances& lobes, float perceptual_roughness) {
  const float ls = luminance(lobes.specular);
  const float p = ls / std::max(ls + luminance(lobes.diffuse), kEpsilon);
  // On smooth surfaces the chance is pulled up towards one half, so weak but sharp highlights
  // still get samples: p = 0.1 at roughness 0.2 gives 0.5 * 0.8 + 0.1 * 0.2 = 0.42. At roughness 1
  // it stays p. A pure metal has p = 1 as long as its luminance is at least kEpsilon.
  return std::max(p, mix(0.5f, p, perceptual_roughness));
}

Vec3 evaluate_diffuse_brdf(Vec3 wo, Vec3 wi, Vec3 N, const ResolvedMaterial& material, Vec2 dfg) {
  const float NdotL = N.dot(wi), NdotV = N.dot(wo);
  if (NdotL < kEpsilon || NdotV < kEpsilon) return {};
  return material_lobes(material, dfg).diffuse * ((1.0f / kPi) * NdotL);
}

Vec3 evaluate_specular_brdf(Vec3 wo, Vec3 wi, Vec3 N, const ResolvedMaterial& material, Vec2 dfg) {
  const Vec3 H = normalize(wi + wo);
  const float NdotL = N.dot(wi), NdotV = N.dot(wo), NdotH = std::min(N.dot(H), 1.0f), LdotH = wi.dot(H);
  if (NdotL < kEpsilon || NdotH < kEpsilon || LdotH < kEpsilon || NdotV < kEpsilon) return {};
  const Vec3 f0_metal = material.base_color, f0_dielectric = dielectric_f0(material.reflectance);
  // A mirror reflects into a single direction, so wi must match wo reflected about N to within
  // kEpsilon. The result is plain Fresnel, without D, V or the cosine, and is meant to pair with
  // the infinite pdf of the sampler.
  if (material.roughness <= binder::MIRROR_ROUGHNESS_THRESHOLD) {
    if ((N * (2.0f * NdotV) - wo - wi).length() >= kEpsilon) return {};
    return mix(fresnel(f0_dielectric, LdotH), fresnel(f0_metal, LdotH), material.metallic);
  }
  const float D = sampling::D_GGX(material.roughness, NdotH);
  const float V = sampling::V_SmithGGXCorrelated(material.roughness, NdotV, NdotL);
  const Vec3 dielectric = specular_multiscatter(D, V, fresnel(f0_dielectric, LdotH), f0_dielectric, dfg);
  const Vec3 metal = specular_multiscatter(D, V, fresnel(f0_metal, LdotH), f0_metal, dfg);
  // Each side is compensated with its own f0 before blending, because the gain is not the same for
  // metal and dielectric.
  return mix(dielectric, metal, material.metallic) * NdotL;
}

Vec3 evaluate_brdf(Vec3 wo, Vec3 wi, Vec3 N, const ResolvedMaterial& material, Vec2 dfg) {
  return evaluate_diffuse_brdf(wo, wi, N, material, dfg) + evaluate_specular_brdf(wo, wi, N, material, dfg);
}

float brdf_pdf(Vec3 wo, Vec3 wi, Vec3 N, const ResolvedMaterial& material, Vec2 dfg) {
  const float w_s = specular_lobe_sampling_probability(material_lobes(material, dfg), material.perceptual_roughness);
  const sampling::Frame f = sampling::orthonormalize(N);
  // Unlike the sampler, this function does not return early for a grazing wo, so its cosine is
  // raised to kEpsilon before it reaches the GGX density.
  return mixture_pdf(tangent_of(f, wo, std::max(wo.dot(N), kEpsilon)), tangent_of(f, wi, wi.dot(N)), 1.0f - w_s, w_s,
                     material.roughness);
}

// Draws one random number for the lobe, then lets the chosen lobe's sampler advance state further.
// A grazing or back-facing wo returns a default result before any draw, leaving state untouched.
EvaluateAndSampleBrdfResult evaluate_and_sample_brdf(Vec3 wo, Vec3 N, const ResolvedMaterial& material, Vec2 dfg,
                                                     std::uint32_t& state) {
  const float NdotV = N.dot(wo);
  if (NdotV < kEpsilon) return {};
  const float w_s = specular_lobe_sampling_probability(material_lobes(material, dfg), material.perceptual_roughness);
  const float w_d = 1.0f - w_s;
  const sampling::Frame f = sampling::orthonormalize(N);
  const Vec3 wo_t = tangent_of(f, wo, NdotV);
  const bool diffuse = sampling::rand_f(state) < w_d;
  Vec3 wi, wi_t;
  if (diffuse) {
    wi = sampling::sample_cosine_hemisphere(N, state);
    wi_t = tangent_of(f, wi, wi.dot(N));
  } else {
    // The GGX sample is drawn in the tangent frame and must be rotated to world space; the diffuse
    // branch goes the other way.
    wi_t = sampling::sample_ggx_vndf(wo_t, material.roughness, state);
    if (sampling::ggx_vndf_sample_invalid(wi_t)) return {};
    wi = f[0] * wi_t.x + f[1] * wi_t.y + N * wi_t.z;
    // The mirror lobe's own density cancels, leaving only the chance of having picked the lobe,
    // hence 1 / w_s. The infinite pdf marks the direction as having no finite density.
    if (material.roughness <= binder::MIRROR_ROUGHNESS_THRESHOLD)
      return {wi, evaluate_specular_brdf(wo, wi, N, material, dfg) * (1.0f / w_s),
              std::numeric_limits<float>::infinity(), false};
  }
  // The whole BRDF is divided by the density of both lobes together, whichever one was picked,
  // because either could have produced this direction.
  const float pdf = mixture_pdf(wo_t, wi_t, w_d, w_s, material.roughness);
  return {wi, evaluate_brdf(wo, wi, N, material, dfg) * (1.0f / pdf), pdf, diffuse};
}

// Rows run over perceptual roughness and columns over NdotV, the layout sample_dfg_table expects.
// Entries sit at cell centres: size 4 gives 0.125, 0.375, 0.625 and 0.875, so neither axis reaches
// 0. samples must not be zero, since the sums are divided by it.
std::vector<Vec2> dfg_table(std::uint32_t size, std::uint32_t samples) {
  std::vector<Vec2> table(std::size_t{size} * size);
  for (std::uint32_t j = 0; j < size; ++j) {
    const float perceptual_roughness = (float(j) + 0.5f) / float(size);
    const float roughness = perceptual_roughness * perceptual_roughness;
    for (std::uint32_t i = 0; i < size; ++i) {
      const float NdotV = (float(i) + 0.5f) / float(size);
      const Vec3 V{std::sqrt(1.0f - NdotV * NdotV), 0.0f, NdotV};
      double a = 0, b = 0;
      for (std::uint32_t k = 0; k < samples; ++k) {
        // Hammersley point k: the radical inverse of k in base 2 and the stratum.
        std::uint32_t bits = k;
        // These steps reverse the 32 bits, and the later factor is 2^-32: k = 1 becomes 0x80000000
        // and u2 = 0.5, k = 2 gives 0.25, k = 3 gives 0.75.
        bits = (bits << 16u) | (bits >> 16u);
        bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
        bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
        bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
        bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
        const float u1 = (float(k) + 0.5f) / float(samples), u2 = float(bits) * 2.3283064365386963e-10f;
        const float phi = 2.0f * sampling::kPi * u2;
        const float a2 = roughness * roughness;
        // Inverts the GGX distribution: a small u1 gives a half vector near the normal, and small
        // roughness keeps the others near it too.
        const float cos_h = std::sqrt((1.0f - u1) / (1.0f + (a2 - 1.0f) * u1));
        const float sin_h = std::sqrt(std::max(0.0f, 1.0f - cos_h * cos_h));
        const Vec3 H{sin_h * std::cos(phi), sin_h * std::sin(phi), cos_h};
        const float VdotH = V.dot(H);
        const Vec3 L = H * (2.0f * VdotH) - V;
        const float NdotL = L.z;
        // Skipped samples still count in the division by samples, so light reflected below the
        // surface registers as lost energy.
        if (NdotL <= 0.0f || VdotH <= 0.0f) continue;
        // D-distributed half vectors: the lobe's weight is 4 V NdotL VdotH / NdotH.
        const float weight =
            4.0f * sampling::V_SmithGGXCorrelated(roughness, NdotV, NdotL) * NdotL * VdotH / std::max(cos_h, 1e-6f);
        // Schlick's Fresnel is f0 * (1 - fc) + fc. Summing the two parts separately keeps f0 out
        // of the table: reflectance is later f0 * x + y.
        const float fc = std::pow(1.0f - VdotH, 5.0f);
        a += (1.0f - fc) * weight;
        b += fc * weight;
      }
      table[std::size_t{j} * size + i] = {float(a / samples), float(b / samples)};
    }
  }
  return table;
}

Vec2 sample_dfg_table(const std::vector<Vec2>& table, std::uint32_t size, float NdotV, float perceptual_roughness) {
  auto axis = [size](float coordinate, std::uint32_t& low, std::uint32_t& high, float& f) {
    // Undoes the half-cell offset of dfg_table. With size 4, a coordinate of 0.5 gives x = 1.5,
    // halfway between cells 1 and 2. Beyond the outer cell centres the edge value is held. size
    // must be at least 1 and the one the table was made with.
    const float x = std::clamp(coordinate * float(size) - 0.5f, 0.0f, float(size - 1));
    low = static_cast<std::uint32_t>(x);
    high = std::min(low + 1, size - 1);
    f = x - float(low);
  };
  std::uint32_t i0, i1, j0, j1;
  float fx, fy;
  axis(NdotV, i0, i1, fx);
  axis(perceptual_roughness, j0, j1, fy);
  auto at = [&](std::uint32_t i, std::uint32_t j) { return table[std::size_t{j} * size + i]; };
  auto lerp = [](Vec2 p, Vec2 q, float t) { return Vec2{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t}; };
  return lerp(lerp(at(i0, j0), at(i1, j0), fx), lerp(at(i0, j1), at(i1, j1), fx), fy);
}

}  // namespace varnel::scene::brdf
