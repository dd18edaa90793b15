// The light path of one pixel from its G-buffer surface, without resampling (the RESTIR variant comes
// with the ReSTIR passes): next-event estimation towards presampled lights, emitters hit by BRDF rays
// (weighted by the power heuristic against light sampling), the environment on a miss, and the world
// cache as the path's far end.
//   DiSample sample_light_ris(origin, normal, wo, material, dfg, n, workgroup, bounce, inout rng)
//   InitialSamplingResult generate_initial_path(position, normal, material, workgroup, pixel, inout rng)
//   vec2 F_AB(perceptual roughness, NdotV)        the split-sum table's scale and bias
//   vec3 sample_environment_map_light(direction)  black while the environment light's intensity is 0
// The including shader includes the scene bind group, the realtime bindings and the view record, and
// declares `light_tile_samples`, `light_tile_resolved_samples`, `constants` (VarnelLightingSettings) and
// the world cache (WORLD_CACHE_BINDING) before this file.

#ifndef VARNEL_REALTIME_INITIAL_PATH_GLSL
#define VARNEL_REALTIME_INITIAL_PATH_GLSL

#include "embedded://varnel/scene/brdf.glsl"

const uint LIGHT_TILE_COUNT = 128u;
const uint LIGHT_TILE_SIZE = 1024u;
const float CACHE_TERMINATION_MIN_SOLID_ANGLE = 3.14159265358979;
const float PATH_MIN_COSINE = 0.0001;

vec2 F_AB(float perceptual_roughness, float NdotV) {
  return textureLod(brdf_dfg_lut, vec2(NdotV, perceptual_roughness), 0.0).rg;
}

// The environment map itself is not bound on packed devices (no cube-map views): any intensity gives
// black there as well.
vec3 sample_environment_map_light(vec3 direction) {
  if (environment_map_light.intensity == 0.0) return vec3(0.0);
  return vec3(0.0);
}

struct DiSample {
  float unbiased_contribution_weight;
  LightSample light_sample;
  vec3 wi;
  vec3 brdf_rays_radiance;  // BRDF x cosine x incoming radiance
  float inverse_solid_angle_pdf;
  bool brdf_rays_can_hit;
};

struct InitialSamplingResult {
  vec3 radiance;
};

ResolvedMaterial resolved_material_of(GPixelMaterial m) {
  ResolvedMaterial r;
  r.base_color = m.base_color;
  r.emissive = m.emissive;
  r.reflectance = m.reflectance;
  r.perceptual_roughness = m.perceptual_roughness;
  r.roughness = m.roughness;
  r.metallic = m.metallic;
  return r;
}

DiSample sample_light_ris(vec3 origin, vec3 normal, vec3 wo, ResolvedMaterial material, vec2 dfg, uint n,
                          uvec2 workgroup, uint bounce, inout uint rng) {
  uint tile_state = workgroup.x * 5782582u + workgroup.y + bounce;
  uint tile_start = rand_range_u(LIGHT_TILE_COUNT, tile_state) * LIGHT_TILE_SIZE;
  float weight_sum = 0.0, selected_target = 0.0;
  uint selected = 0u;
  bool any = false;
  DiSample s = DiSample(0.0, LightSample(NULL_LIGHT_ID, 0u), vec3(0.0), vec3(0.0), 0.0, false);
  vec4 selected_position = vec4(0.0);
  for (uint k = 0u; k < n; ++k) {
    uint index = tile_start + rand_range_u(LIGHT_TILE_SIZE, rng);
    ResolvedLightSample light = unpack_resolved_light_sample(light_tile_resolved_samples[index], view.exposure);
    LightContribution c = calculate_resolved_light_contribution(light, origin, normal);
    vec3 weighted = evaluate_brdf(wo, c.wi, normal, material, dfg) * c.radiance;
    float target = scene_luminance(weighted);
    float w = (1.0 / float(n)) * target * c.inverse_pdf;
    weight_sum += w;
    if (rand_f(rng) * weight_sum < w) {
      selected = index;
      any = true;
      selected_target = target;
      selected_position = light.world_position;
      s.wi = c.wi;
      s.inverse_solid_angle_pdf = c.inverse_solid_angle_pdf;
      s.brdf_rays_can_hit = c.brdf_rays_can_hit;
      s.brdf_rays_radiance = weighted;
    }
  }
  if (selected_target > 0.0)
    s.unbiased_contribution_weight = weight_sum / selected_target * trace_visibility(origin, selected_position);
  s.light_sample = light_tile_samples[any ? selected : 0u];
  return s;
}

InitialSamplingResult generate_initial_path(vec3 position, vec3 normal, ResolvedMaterial material, uvec2 workgroup,
                                            uvec2 pixel, inout uint rng) {
  vec3 radiance = vec3(0.0), throughput = vec3(1.0);
  vec3 wo = normalize(view.world_position.xyz - position);
  vec3 origin = position + normal * RAY_T_MIN;
  uint light_count = scene_light_source_count();
  for (uint bounce = 0u; bounce < constants.max_bounces; ++bounce) {
    float NdotV = max(dot(normal, wo), PATH_MIN_COSINE);
    vec2 dfg = F_AB(material.perceptual_roughness, NdotV);
    float p_nee = mix(1.0, material.perceptual_roughness, material.metallic);
    uint n = bounce == 0u ? constants.primary_di_samples : constants.secondary_di_samples;

    // Next-event estimation towards a light of this workgroup's tile.
    if (n > 0u && rand_f(rng) < p_nee) {
      DiSample di = sample_light_ris(origin, normal, wo, material, dfg, n, workgroup, bounce, rng);
      if (scene_luminance(di.brdf_rays_radiance) > 0.0) {
        float mis = 1.0;
        if (di.brdf_rays_can_hit && di.inverse_solid_angle_pdf > 0.0) {
          float p_nee_strategy = float(n) * (1.0 / di.inverse_solid_angle_pdf) * p_nee;
          mis = power_heuristic(p_nee_strategy, brdf_pdf(wo, di.wi, normal, material, dfg));
        }
        radiance += throughput * di.brdf_rays_radiance * di.unbiased_contribution_weight * mis / p_nee;
      }
    }

    EvaluateAndSampleBrdfResult b = evaluate_and_sample_brdf(wo, normal, material, dfg, rng);
    if (b.pdf == 0.0) break;
    TraceHit hit;
    if (!trace_ray(origin, b.wi, RAY_T_MIN, RAY_T_MAX, RAY_NO_CULL, hit)) {
      radiance += throughput * b.throughput * sample_environment_map_light(b.wi);
      break;
    }
    ResolvedRayHitFull h = resolve_ray_hit_full(hit);
    float p_brdf = b.pdf;
    throughput *= b.throughput;

    // An emitter reached by the BRDF ray, weighted against having drawn it as a light.
    if (any(greaterThan(h.material.emissive, vec3(0.0))) && dot(h.world_normal, -b.wi) > 0.0) {
      float c = max(dot(h.world_normal, -b.wi), PATH_MIN_COSINE);
      float p_light = emissive_light_pdf(light_count, h.triangle_count, h.triangle_area, hit.t, c);
      float mis = isinf_bits(p_brdf) ? 1.0 : power_heuristic(p_brdf, p_light * p_nee * float(n));
      radiance += throughput * h.material.emissive * mis;
    }

    // The path ends in the world cache after a broad lobe or on its last bounce.
    if (1.0 / p_brdf >= CACHE_TERMINATION_MIN_SOLID_ANGLE || bounce + 1u == constants.max_bounces) {
      PreparedWorldCacheQuery q =
          prepare_world_cache_query(h.world_position, h.geometric_world_normal, view.world_position.xyz, hit.t, rng);
      if (hit.t > sqrt(3.0) * q.cell_size) {
        vec3 cached = query_prepared_world_cache(q, h.geometric_world_normal, WORLD_CACHE_CELL_LIFETIME);
        radiance += throughput * (h.material.base_color / SCENE_PI) * cached;
        break;
      }
    }

    origin = h.world_position + h.geometric_world_normal * RAY_T_MIN;
    normal = h.world_normal;
    wo = -b.wi;
    material = h.material;

    if (bounce > 0u) {
      float r = clamp(scene_luminance(throughput), 0.0, 1.0);
      if (rand_f(rng) >= r) break;
      throughput /= r;
    }
  }
  return InitialSamplingResult(radiance);
}

#endif
