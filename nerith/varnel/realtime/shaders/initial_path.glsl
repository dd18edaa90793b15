// The light path of one pixel from its G-buffer surface: next-event estimation towards presampled
// lights, emitters hit by BRDF rays (weighted by the power heuristic against light sampling), the
// environment on a miss, and the world cache as the path's far end. Without RESTIR every event adds its
// estimate to the returned radiance. Under RESTIR the part that neighbours can reuse is resampled into
// one reservoir (confidence 1), one candidate per event: a light reference for the direct light at the
// surface x1, else radiance arriving at x1 through the first hit x2 when the reconnection test lets x2
// be shared; the rest is returned as radiance shaded at this pixel only. The camera's constant ambient
// light (view.ambient) is the shading entries' to add at the pixel's surface; it lights no bounce.
//   DiSample sample_light_ris(origin, normal, wo, material, dfg, n, workgroup, bounce, inout rng)
//   InitialSamplingResult generate_initial_path(position, normal, material, workgroup, pixel, inout rng)
//   vec2 F_AB(perceptual roughness, NdotV)        the split-sum table's scale and bias
//   vec3 sample_environment_map_light(direction)  black while the environment light's intensity is 0
//   vec3 ambient_fill(g)                          view.ambient reflected by a G-buffer surface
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

// The unfiltered radiance (level 0) of the environment map in the map's frame, whose z the cube's faces
// store mirrored.
vec3 sample_environment_map_light(vec3 direction) {
  if (environment_map_light.intensity == 0.0) return vec3(0.0);
  vec3 d = environment_map_light.light_from_world * direction;
  d.z = -d.z;
  return textureLod(environment_map, d, 0.0).rgb * environment_map_light.intensity;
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
#ifdef RESTIR
  Reservoir reservoir;
#endif
};

#ifdef RESTIR
const float RECONNECTION_FOOTPRINT_KAPPA = 0.02;
const float RECONNECTION_ROUGHNESS_MIN = 0.6;
const float RECONNECTION_RELAX_DISTANCE = 1.0;

// The reservoir being built along the path, and its resampling state.
struct PathReservoir {
  Reservoir reservoir;
  float weight_sum;
  float selected_target;
};

// Adds a candidate of weight w; true when it replaces the current one (one draw).
bool select_path_candidate(float w, inout PathReservoir pr, inout uint rng) {
  pr.weight_sum += w;
  return rand_f(rng) * pr.weight_sum < w;
}

void select_stored_radiance(float t, float w, uint seed, vec3 point, vec3 normal, vec3 radiance, inout PathReservoir pr,
                            inout uint rng) {
  if (!select_path_candidate(w, pr, rng)) return;
  pr.reservoir.light_sample = LightSample(NULL_LIGHT_ID, seed);
  pr.reservoir.sample_point_world_position = point;
  pr.reservoir.sample_point_world_normal = octahedral_encode(normal);
  pr.reservoir.radiance = radiance;
  pr.selected_target = t;
}

// Radiance L arriving at x1 through x2, without x1's BRDF: shaded here when x2 cannot be shared, else a
// stored-radiance candidate at x2. It reads and writes the path's state.
#define RECONNECTION_CANDIDATE(L)                                                                     \
  if (!x2_reusable) {                                                                                 \
    radiance += x1_brdf * (L);                                                                        \
  } else {                                                                                            \
    float reconnection_t = scene_luminance(x1_brdf * (L));                                            \
    select_stored_radiance(reconnection_t, reconnection_t, 0u, x2_position, x2_normal, (L), pr, rng); \
  }
#endif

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

// The camera's ambient light as a G-buffer surface reflects it towards the camera: its radiance times the
// directional albedo of both lobes (the split-sum table's) and the surface's diffuse occlusion, as the
// raster shading applies its ambient light. Nothing, and no table read, without ambient light.
vec3 ambient_fill(ResolvedGPixel g) {
  if (!any(greaterThan(view.ambient, vec3(0.0)))) return vec3(0.0);
  ResolvedMaterial m = resolved_material_of(g.material);
  vec3 wo = gpixel_view_direction(view.world_position.xyz, g.world_position, g.world_normal);
  vec2 dfg = F_AB(m.perceptual_roughness, max(dot(g.world_normal, wo), PATH_MIN_COSINE));
  LobeReflectances lobes = lobe_reflectances(m.base_color, dielectric_f0(m.reflectance), m, dfg);
  return view.ambient * (lobes.diffuse + lobes.specular) * g.material.diffuse_occlusion;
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
  vec3 wo = gpixel_view_direction(view.world_position.xyz, position, normal);
  vec3 origin = position + normal * RAY_T_MIN;
  uint light_count = scene_light_source_count();
#ifdef RESTIR
  // x1 as the reusable candidates see it, and x2, the reconnection vertex.
  vec3 primary_wo = wo, primary_normal = normal;
  ResolvedMaterial primary_material = material;
  float primary_NdotV = max(dot(normal, wo), PATH_MIN_COSINE);
  vec2 primary_dfg = F_AB(material.perceptual_roughness, primary_NdotV);
  vec3 x2_position = vec3(0.0), x2_normal = vec3(0.0, 0.0, 1.0), x1_brdf = vec3(0.0);
  bool x2_reusable = false;
  PathReservoir pr = PathReservoir(empty_reservoir(), 0.0, 0.0);
  pr.reservoir.confidence_weight = 1.0;
#endif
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
#ifdef RESTIR
        if (bounce == 0u) {
          // The light reference itself, re-resolved by every pixel that evaluates it later.
          float t = scene_luminance(di.brdf_rays_radiance) * mis;
          if (select_path_candidate(t * di.unbiased_contribution_weight / p_nee, pr, rng)) {
            pr.reservoir.light_sample = di.light_sample;
            pr.selected_target = t;
          }
        } else {
          vec3 L = throughput * di.brdf_rays_radiance * di.unbiased_contribution_weight * mis / p_nee;
          RECONNECTION_CANDIDATE(L);
        }
#else
        radiance += throughput * di.brdf_rays_radiance * di.unbiased_contribution_weight * mis / p_nee;
#endif
      }
    }

    EvaluateAndSampleBrdfResult b = evaluate_and_sample_brdf(wo, normal, material, dfg, rng);
    if (b.pdf == 0.0) break;
    TraceHit hit;
    if (!trace_ray(origin, b.wi, RAY_T_MIN, RAY_T_MAX, RAY_NO_CULL, hit)) {
      vec3 environment = sample_environment_map_light(b.wi);
#ifdef RESTIR
      if (any(greaterThan(environment, vec3(0.0)))) {
        if (bounce == 0u) {
          bool lobe_reusable = !isinf_bits(b.pdf) &&
                               (b.diffuse_selected || primary_material.perceptual_roughness >= RECONNECTION_ROUGHNESS_MIN);
          if (!lobe_reusable) {
            radiance += b.throughput * environment;
          } else {
            // A point so far away that every neighbour sees it in nearly the same direction.
            float t = scene_luminance(evaluate_brdf(primary_wo, b.wi, primary_normal, primary_material, primary_dfg) *
                                      environment);
            select_stored_radiance(t, scene_luminance(b.throughput * environment), 0u, origin + b.wi * RAY_T_MAX,
                                   -b.wi, environment, pr, rng);
          }
        } else {
          vec3 L = throughput * b.throughput * environment;
          RECONNECTION_CANDIDATE(L);
        }
      }
#else
      radiance += throughput * b.throughput * environment;
#endif
      break;
    }
    ResolvedRayHitFull h = resolve_ray_hit_full(hit);
    float p_brdf = b.pdf;
#ifdef RESTIR
    if (bounce == 0u) {
      x2_position = h.world_position;
      x2_normal = h.world_normal;
      x1_brdf = evaluate_brdf(primary_wo, b.wi, primary_normal, primary_material, primary_dfg);
      // The reconnection test: the ray's footprint at x2 against the pixel's, a broad lobe at x1, and a
      // rough enough x2 (the floor relaxes with distance) or an emitter there.
      float cos_x2 = max(dot(x2_normal, -b.wi), PATH_MIN_COSINE);
      float ray_footprint = isinf_bits(p_brdf) ? 0.0 : hit.t * hit.t / (p_brdf * cos_x2);
      float primary_distance = length(view.world_position.xyz - position);
      float primary_footprint = 4.0 * SCENE_PI * primary_distance * primary_distance / primary_NdotV;
      bool footprint = ray_footprint >= RECONNECTION_FOOTPRINT_KAPPA / 100.0 * primary_footprint;
      bool lobe = !isinf_bits(p_brdf) &&
                  (b.diffuse_selected || primary_material.perceptual_roughness >= RECONNECTION_ROUGHNESS_MIN);
      float x2_roughness = mix(1.0, h.material.perceptual_roughness, h.material.metallic);
      bool ends = any(greaterThan(h.material.emissive, vec3(0.0))) ||
                  x2_roughness >= RECONNECTION_ROUGHNESS_MIN * clamp(RECONNECTION_RELAX_DISTANCE / hit.t, 0.0, 1.0);
      x2_reusable = footprint && lobe && ends;
      throughput *= b.throughput / max(x1_brdf, vec3(0.0001));
    } else {
      throughput *= b.throughput;
    }
#else
    throughput *= b.throughput;
#endif

    // An emitter reached by the BRDF ray, weighted against having drawn it as a light.
    if (any(greaterThan(h.material.emissive, vec3(0.0))) && dot(h.world_normal, -b.wi) > 0.0) {
      float c = max(dot(h.world_normal, -b.wi), PATH_MIN_COSINE);
      float p_light = random_emissive_light_pdf(light_count, h.triangle_count, h.triangle_area, hit.t, c);
      float mis = isinf_bits(p_brdf) ? 1.0 : power_heuristic(p_brdf, p_light * p_nee * float(n));
#ifdef RESTIR
      if (!x2_reusable) {
        radiance += x1_brdf * throughput * h.material.emissive * mis;
      } else if (bounce == 0u) {
        // An emitter reached directly from x1: its area pdf rides in the seed for the MIS at reuse.
        float area_pdf = 1.0 / (float(light_count) * float(h.triangle_count) * h.triangle_area);
        select_stored_radiance(scene_luminance(x1_brdf * h.material.emissive) * mis,
                               scene_luminance(x1_brdf * throughput * h.material.emissive) * mis,
                               floatBitsToUint(area_pdf), x2_position, x2_normal, h.material.emissive, pr, rng);
      } else {
        vec3 L = throughput * h.material.emissive * mis;
        RECONNECTION_CANDIDATE(L);
      }
#else
      radiance += throughput * h.material.emissive * mis;
#endif
    }

    // The path ends in the world cache after a broad lobe or on its last bounce.
    if (1.0 / p_brdf >= CACHE_TERMINATION_MIN_SOLID_ANGLE || bounce + 1u == constants.max_bounces) {
      PreparedWorldCacheQuery q =
          prepare_world_cache_query(h.world_position, h.geometric_world_normal, view.world_position.xyz, hit.t, rng);
      if (hit.t > sqrt(3.0) * q.cell_size) {
        vec3 cached = query_prepared_world_cache(q, h.geometric_world_normal, WORLD_CACHE_CELL_LIFETIME);
#ifdef RESTIR
        vec3 L = throughput * (h.material.base_color / SCENE_PI) * cached;
        RECONNECTION_CANDIDATE(L);
#else
        radiance += throughput * (h.material.base_color / SCENE_PI) * cached;
#endif
        break;
      }
    }

    origin = h.world_position + h.geometric_world_normal * RAY_T_MIN;
    normal = h.world_normal;
    wo = -b.wi;
    material = h.material;

    if (bounce > 0u) {
#ifdef RESTIR
      float r = clamp(scene_luminance(throughput * max(x1_brdf, vec3(0.0001))), 0.0, 1.0);
#else
      float r = clamp(scene_luminance(throughput), 0.0, 1.0);
#endif
      if (rand_f(rng) >= r) break;
      throughput /= r;
    }
  }
#ifdef RESTIR
  if (pr.selected_target > 0.0) pr.reservoir.unbiased_contribution_weight = pr.weight_sum / pr.selected_target;
  return InitialSamplingResult(radiance, pr.reservoir);
#else
  return InitialSamplingResult(radiance);
#endif
}

#endif
