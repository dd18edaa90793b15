// The ReSTIR passes' reservoir reuse (CPU form: varnel/realtime/restir.hpp, function for function):
//   ReservoirContribution reservoir_contribution(r, light, p, n, wo, material, dfg)
//   float jacobian(new_p, source_p, sample_p, sample_n), float limited_jacobian(j)
//   ReservoirMergeResult merge_reservoirs_form(canonical, other, other_camera, spatial, inout rng)
//   ReservoirMergeResult merge_reservoirs(canonical, other, other_camera, inout rng)  the form of
//       SPATIAL_MERGE
//   Reservoir history_reservoir(r, cap)     last frame's reservoir as the temporal merge takes it
//   ivec2 temporal_history_pixel(pixel, motion_vector, view_size, frame_rng)
//   ivec2 spatial_candidate_pixel(pixel, view_size, inout rng), vec2 concentric_disk(u)
// The including shader includes the scene's BRDF library, the realtime bindings and gbuffer_utils, and
// defines before this file what the merge reads from the frame:
//   ResolvedLightSample restir_resolve_light(LightSample s)  against the current scene (a zero sample
//       for an id past the lights)
//   with RESTIR_PREVIOUS_FRAME_LIGHTS defined, ResolvedLightSample restir_resolve_light_previous_frame(s):
//       the same at the emitter's previous-frame place, for the temporal cross term (without it the
//       current place serves)
//   uint restir_light_source_count()
//   float restir_visibility(vec3 origin, vec4 p, bool previous_frame)
//   vec2 F_AB(float perceptual_roughness, float NdotV)
//   uint restir_primary_di_samples()
//   vec3 restir_camera_position()            the current view's
//   uint restir_translate_light_index(uint previous_index)  LIGHT_NOT_PRESENT_THIS_FRAME when gone or
//       past the translation table

#ifndef VARNEL_REALTIME_RESERVOIR_MERGE_GLSL
#define VARNEL_REALTIME_RESERVOIR_MERGE_GLSL

const float SPATIAL_REUSE_RADIUS_PIXELS = 30.0;
const uint SPATIAL_REUSE_TRIES = 5u;
// Shifts whose Jacobian leaves this range explode the variance and are not taken.
const float JACOBIAN_MIN = 0.125;
const float JACOBIAN_MAX = 8.0;
const uint SPATIAL_RNG_OFFSET = 0x6A09E667u;
const float MERGE_MIN_COSINE = 0.0001;

struct NeighborInfo {
  Reservoir reservoir;
  vec3 world_position;
  vec3 world_normal;
  ResolvedMaterial material;
};

struct ReservoirMergeResult {
  Reservoir merged_reservoir;
  vec3 radiance;  // the merged sample's contribution at the canonical surface
  vec4 sample_position;
};

struct ReservoirContribution {
  vec3 radiance;
  float target_function;
  vec4 sample_position;
};

ResolvedMaterial empty_material() {
  ResolvedMaterial m;
  m.base_color = vec3(0.0);
  m.emissive = vec3(0.0);
  m.reflectance = 0.0;
  m.perceptual_roughness = 0.0;
  m.roughness = 0.0;
  m.metallic = 0.0;
  return m;
}

NeighborInfo empty_neighbor(vec3 position, vec3 normal) {
  return NeighborInfo(empty_reservoir(), position, normal, empty_material());
}

bool reservoir_is_light_reference(Reservoir r) { return r.light_sample.light_id != NULL_LIGHT_ID; }

float merge_p_nee(ResolvedMaterial m) { return mix(1.0, m.perceptual_roughness, m.metallic); }

ResolvedLightSample merge_resolve_if_reference(Reservoir r) {
  if (!reservoir_is_light_reference(r)) return ResolvedLightSample(vec4(0.0), vec3(0.0), vec3(0.0), 0.0);
  return restir_resolve_light(r.light_sample);
}

ReservoirContribution reservoir_contribution(Reservoir r, ResolvedLightSample light, vec3 p, vec3 n, vec3 wo,
                                             ResolvedMaterial m, vec2 dfg) {
  ReservoirContribution c = ReservoirContribution(vec3(0.0), 0.0, vec4(r.sample_point_world_position, 1.0));
  if (reservoir_is_light_reference(r)) {
    LightContribution lc = calculate_resolved_light_contribution(light, p, n);
    float mis = 1.0;
    if (lc.brdf_rays_can_hit && lc.inverse_solid_angle_pdf > 0.0) {
      float inverse_pdf = lc.inverse_solid_angle_pdf * float(restir_light_source_count());
      float p_nee_strategy = float(restir_primary_di_samples()) * (1.0 / inverse_pdf) * merge_p_nee(m);
      mis = power_heuristic(p_nee_strategy, brdf_pdf(wo, lc.wi, n, m, dfg));
    }
    c.radiance = lc.radiance * evaluate_brdf(wo, lc.wi, n, m, dfg) * mis;
    c.target_function = scene_luminance(c.radiance);
    c.sample_position = light.world_position;
    return c;
  }
  if (!any(greaterThan(r.radiance, vec3(0.0)))) return c;
  vec3 d = r.sample_point_world_position - (p + n * RAY_T_MIN);
  float len = length(d);
  vec3 wi = d * (1.0 / len);
  vec3 radiance = r.radiance * evaluate_brdf(wo, wi, n, m, dfg);
  if (r.light_sample.seed != 0u) {
    // A directly seen emitter: weighted against having drawn the same point as a light.
    float area_pdf = uintBitsToFloat(r.light_sample.seed);
    float light_cos = dot(-wi, octahedral_decode(r.sample_point_world_normal));
    if (light_cos <= 0.0) {
      radiance = vec3(0.0);
    } else {
      float p_light = area_pdf * len * len / light_cos;
      float p_brdf = brdf_pdf(wo, wi, n, m, dfg);
      radiance = radiance * power_heuristic(p_brdf, p_light * merge_p_nee(m) * float(restir_primary_di_samples()));
    }
  }
  c.radiance = radiance;
  c.target_function = scene_luminance(radiance);
  return c;
}

float jacobian(vec3 new_p, vec3 source_p, vec3 sample_p, vec3 sample_n) {
  vec3 r = new_p - sample_p, q = source_p - sample_p;
  float rl = length(r), ql = length(q);
  float phi_r = clamp(dot(r * (1.0 / rl), sample_n), 0.0, 1.0);
  float phi_q = clamp(dot(q * (1.0 / ql), sample_n), 0.0, 1.0);
  float j = (phi_r * ql * ql) / (phi_q * rl * rl);
  return (isinf_bits(j) || isnan_bits(j)) ? 0.0 : j;
}

float limited_jacobian(float j) { return (j < JACOBIAN_MIN || j > JACOBIAN_MAX) ? 0.0 : j; }

ReservoirMergeResult merge_reservoirs_form(NeighborInfo canonical, NeighborInfo other, vec3 other_camera_position,
                                           bool spatial, inout uint rng) {
  Reservoir c = canonical.reservoir;
  Reservoir o = other.reservoir;
  vec3 c_p = canonical.world_position, c_n = canonical.world_normal;
  vec3 wo_c = gpixel_view_direction(restir_camera_position(), c_p, c_n);
  vec2 c_dfg = F_AB(canonical.material.perceptual_roughness, max(dot(c_n, wo_c), MERGE_MIN_COSINE));
  ResolvedLightSample c_light = merge_resolve_if_reference(c);
  ReservoirContribution c_at_c = reservoir_contribution(c, c_light, c_p, c_n, wo_c, canonical.material, c_dfg);
  if (o.confidence_weight == 0.0) return ReservoirMergeResult(c, c_at_c.radiance, c_at_c.sample_position);

  ResolvedLightSample o_light = merge_resolve_if_reference(o);
  vec3 o_p = other.world_position, o_n = other.world_normal;
  vec3 wo_o = gpixel_view_direction(other_camera_position, o_p, o_n);
  vec2 o_dfg = F_AB(other.material.perceptual_roughness, max(dot(o_n, wo_o), MERGE_MIN_COSINE));
  ReservoirContribution o_at_c = reservoir_contribution(o, o_light, c_p, c_n, wo_c, canonical.material, c_dfg);
  // The temporal cross term is last frame's: the light point where its emitter stood then, so that a
  // moving emitter is not shadowed by its own last place in last frame's scene.
  ResolvedLightSample c_light_at_o = c_light;
#ifdef RESTIR_PREVIOUS_FRAME_LIGHTS
  if (!spatial && reservoir_is_light_reference(c)) c_light_at_o = restir_resolve_light_previous_frame(c.light_sample);
#endif
  ReservoirContribution c_at_o = reservoir_contribution(c, c_light_at_o, o_p, o_n, wo_o, other.material, o_dfg);
  ReservoirContribution o_at_o = reservoir_contribution(o, o_light, o_p, o_n, wo_o, other.material, o_dfg);

  float j_oc = reservoir_is_light_reference(o)
                   ? 1.0
                   : limited_jacobian(jacobian(c_p, o_p, o.sample_point_world_position,
                                               octahedral_decode(o.sample_point_world_normal)));
  float j_co = reservoir_is_light_reference(c)
                   ? 1.0
                   : limited_jacobian(jacobian(o_p, c_p, c.sample_point_world_position,
                                               octahedral_decode(c.sample_point_world_normal)));
  if (o_at_c.target_function > 0.0 && j_oc > 0.0)
    o_at_c.target_function *= restir_visibility(c_p + c_n * RAY_T_MIN, o_at_c.sample_position, false);
  // The other surface is last frame's in the temporal form.
  if (c_at_o.target_function > 0.0 && j_co > 0.0)
    c_at_o.target_function *= restir_visibility(o_p + o_n * RAY_T_MIN, c_at_o.sample_position, !spatial);

  float t = 0.0;
  if (spatial) {
    float sum = c.confidence_weight + o.confidence_weight;
    t = sum == 0.0 ? 1.0 : c.confidence_weight / sum;
  }
  float m_c = balance_heuristic(c.confidence_weight * c_at_c.target_function,
                                o.confidence_weight * c_at_o.target_function * j_co);
  m_c = m_c * (1.0 - t) + t;
  float w_c = m_c * c_at_c.target_function * c.unbiased_contribution_weight;
  float m_o = balance_heuristic(o.confidence_weight * o_at_o.target_function,
                                c.confidence_weight * o_at_c.target_function * j_oc);
  m_o = m_o * (1.0 - t);
  float w_o = m_o * o_at_c.target_function * o.unbiased_contribution_weight * j_oc;

  float weight_sum = w_c + w_o;
  float confidence = c.confidence_weight + o.confidence_weight;
  if (rand_f(rng) * weight_sum < w_o) {
    Reservoir merged = o;
    merged.confidence_weight = confidence;
    merged.unbiased_contribution_weight = o_at_c.target_function > 0.0 ? weight_sum / o_at_c.target_function : 0.0;
    return ReservoirMergeResult(merged, o_at_c.radiance, o_at_c.sample_position);
  }
  Reservoir merged = c;
  merged.confidence_weight = confidence;
  merged.unbiased_contribution_weight = c_at_c.target_function > 0.0 ? weight_sum / c_at_c.target_function : 0.0;
  return ReservoirMergeResult(merged, c_at_c.radiance, c_at_c.sample_position);
}

ReservoirMergeResult merge_reservoirs(NeighborInfo canonical, NeighborInfo other, vec3 other_camera_position,
                                      inout uint rng) {
#ifdef SPATIAL_MERGE
  return merge_reservoirs_form(canonical, other, other_camera_position, true, rng);
#else
  return merge_reservoirs_form(canonical, other, other_camera_position, false, rng);
#endif
}

Reservoir history_reservoir(Reservoir r, float cap) {
  if (reservoir_is_light_reference(r)) {
    uint now = restir_translate_light_index(r.light_sample.light_id >> 16u);
    if (now == LIGHT_NOT_PRESENT_THIS_FRAME) return empty_reservoir();
    r.light_sample.light_id = (now << 16u) | (r.light_sample.light_id & 0xFFFFu);
  }
  r.confidence_weight = min(r.confidence_weight, cap);
  return r;
}

ivec2 temporal_history_pixel(ivec2 pixel, vec2 motion_vector, ivec2 view_size, uint frame_rng) {
  ivec2 q = ivec2(roundEven(vec2(pixel) - motion_vector * vec2(view_size)));
  if (q.x < 0 || q.y < 0 || q.x >= view_size.x || q.y >= view_size.y) q = pixel;
  uint state = frame_rng;
  return permute_pixel(q, rand_u(state), view_size);
}

vec2 concentric_disk(vec2 u) {
  vec2 o = 2.0 * u - 1.0;
  if (o.x == 0.0 && o.y == 0.0) return vec2(0.0);
  const float quarter_pi = SCENE_PI / 4.0;
  float r, theta;
  if (abs(o.x) > abs(o.y)) {
    r = o.x;
    theta = quarter_pi * (o.y / o.x);
  } else {
    r = o.y;
    theta = 2.0 * quarter_pi - quarter_pi * (o.x / o.y);
  }
  return r * vec2(cos(theta), sin(theta));
}

ivec2 spatial_candidate_pixel(ivec2 pixel, ivec2 view_size, inout uint rng) {
  vec2 d = concentric_disk(rand_vec2f(rng)) * SPATIAL_REUSE_RADIUS_PIXELS;
  return ivec2(clamp(vec2(pixel) + d, vec2(0.0), vec2(view_size - 1)));
}

#endif
