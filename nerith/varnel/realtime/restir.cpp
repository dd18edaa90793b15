/*
 * Carries out the reservoir arithmetic of ReSTIR on the CPU: it evaluates a stored sample at a
 * surface, merges two reservoirs, and chooses and prepares the neighbours to merge. A neighbour
 * comes from the history or from a nearby pixel, and merge_reservoirs evaluates both samples at
 * both surfaces before it draws one of them. Lights, visibility and the BRDF table are reached
 * through callbacks in MergeScene. Random state passed by reference advances with each draw, so
 * the order of draws affects later results.
 */
#include "varnel/realtime/restir.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace varnel::realtime::restir {

using engine::Vec2;
using engine::Vec3;
using engine::Vec4;
using scene::brdf::ResolvedMaterial;
using scene::sampling::LightSample;
using scene::sampling::ResolvedLightSample;
namespace brdf = scene::brdf;
namespace sampling = scene::sampling;

namespace {

// Lower bound for the cosine in the dfg lookups, which keeps grazing or back-facing views above
// zero.
constexpr float kMinCosine = 0.0001f;

Vec3 point_of(const Reservoir& r) {
  return {r.sample_point_world_position[0], r.sample_point_world_position[1], r.sample_point_world_position[2]};
}
Vec3 radiance_of(const Reservoir& r) { return {r.radiance[0], r.radiance[1], r.radiance[2]}; }
Vec3 normal_of(const Reservoir& r) {
  const auto n = mirror::octahedral_decode({r.sample_point_world_normal[0], r.sample_point_world_normal[1]});
  return {n.x, n.y, n.z};
}
Vec3 view_direction(Vec3 camera, Vec3 p, Vec3 n) {
  const auto wo = mirror::gpixel_view_direction({camera.x, camera.y, camera.z}, {p.x, p.y, p.z}, {n.x, n.y, n.z});
  return {wo.x, wo.y, wo.z};
}
// Separates the two kinds of reservoir: one names a light and is resolved anew, the other stores a
// point, its normal and its radiance.
bool is_light_reference(const Reservoir& r) { return r.light_sample.light_id != NULL_LIGHT_ID; }
float p_nee_of(const ResolvedMaterial& m) { return 1.0f + (m.perceptual_roughness - 1.0f) * m.metallic; }

// A stored-point reservoir gets a default value, which reservoir_contribution does not read for
// that kind.
ResolvedLightSample resolve_if_reference(const MergeScene& scene, const Reservoir& r) {
  if (!is_light_reference(r)) return {};
  return scene.resolve_light({r.light_sample.light_id, r.light_sample.seed});
}

}  // namespace

Reservoir empty_reservoir() { return Reservoir{}; }

// Leaves the reservoir as constructed, with confidence 0, so merge_reservoirs returns before it
// evaluates the zeroed material.
NeighborInfo empty_neighbor(Vec3 position, Vec3 normal) {
  NeighborInfo n;
  n.world_position = position;
  n.world_normal = normal;
  n.material = {Vec3{}, Vec3{}, 0, 0, 0, 0};
  return n;
}

ReservoirContribution reservoir_contribution(const MergeScene& scene, const Reservoir& r,
                                             const ResolvedLightSample& light, Vec3 p, Vec3 n, Vec3 wo,
                                             const ResolvedMaterial& m, Vec2 dfg) {
  ReservoirContribution c{Vec3{}, 0.0f, Vec4{point_of(r).x, point_of(r).y, point_of(r).z, 1.0f}};
  if (is_light_reference(r)) {
    const auto lc = sampling::calculate_resolved_light_contribution(light, p, n);
    float mis = 1.0f;
    // The sample is weighted down only where a BRDF ray could have found the same light; otherwise
    // mis stays 1.
    if (lc.brdf_rays_can_hit && lc.inverse_solid_angle_pdf > 0.0f) {
      // The light count brings the uniform choice of a light into the pdf. With an inverse pdf of
      // 2, 4 lights and 8 samples on a non-metal, the strategy's density is 8 * (1 / 8) * 1 = 1.
      const float inverse_pdf = lc.inverse_solid_angle_pdf * float(scene.light_source_count);
      const float p_nee_strategy = float(scene.primary_di_samples) * (1.0f / inverse_pdf) * p_nee_of(m);
      mis = sampling::power_heuristic(p_nee_strategy, brdf::brdf_pdf(wo, lc.wi, n, m, dfg));
    }
    c.radiance = lc.radiance * brdf::evaluate_brdf(wo, lc.wi, n, m, dfg) * mis;
    c.target_function = brdf::luminance(c.radiance);
    c.sample_position = light.world_position;
    return c;
  }
  const Vec3 stored = radiance_of(r);
  // Black samples leave with zero radiance and target, before the division by len. Written as a
  // negation, the test also catches a radiance that is all NaN.
  if (!(stored.x > 0.0f || stored.y > 0.0f || stored.z > 0.0f)) return c;
  // Measured from the same offset point at which merge_reservoirs starts its visibility rays.
  const Vec3 d = point_of(r) - (p + n * mirror::RAY_T_MIN);
  const float len = d.length();
  const Vec3 wi = d * (1.0f / len);
  Vec3 radiance = stored * brdf::evaluate_brdf(wo, wi, n, m, dfg);
  // Without a light id the seed field has another use: a nonzero value is the bit pattern of a
  // float, the pdf per unit area of the emitter point.
  if (r.light_sample.seed != 0) {
    // A directly seen emitter: weighted against having drawn the same point as a light.
    const float area_pdf = std::bit_cast<float>(r.light_sample.seed);
    const float light_cos = (-wi).dot(normal_of(r));
    if (light_cos <= 0.0f) {
      radiance = Vec3{};
    } else {
      // Converts the pdf from area to solid angle: 0.5 at distance 2 with cosine 0.5 gives 0.5 * 4
      // / 0.5 = 4. The branch above has ruled out a zero cosine.
      const float p_light = area_pdf * len * len / light_cos;
      const float p_brdf = brdf::brdf_pdf(wo, wi, n, m, dfg);
      radiance = radiance * sampling::power_heuristic(p_brdf, p_light * p_nee_of(m) * float(scene.primary_di_samples));
    }
  }
  c.radiance = radiance;
  c.target_function = brdf::luminance(radiance);
  return c;
}

// Rescales a sample's density from source_p to new_p by the ratio of cosines and squared
// distances. With both cosines 1, a new distance of 2 against an old one of 1 gives 0.25. A zero
// distance or a zero source cosine makes the quotient non-finite, and the result is then 0.
float jacobian(Vec3 new_p, Vec3 source_p, Vec3 sample_p, Vec3 sample_n) {
  const Vec3 r = new_p - sample_p, q = source_p - sample_p;
  const float rl = r.length(), ql = q.length();
  const float phi_r = std::clamp((r * (1.0f / rl)).dot(sample_n), 0.0f, 1.0f);
  const float phi_q = std::clamp((q * (1.0f / ql)).dot(sample_n), 0.0f, 1.0f);
  const float j = (phi_r * ql * ql) / (phi_q * rl * rl);
  return std::isfinite(j) ? j : 0.0f;
}

// Rejects rather than clamps: a factor outside the bounds becomes 0, which removes the shifted
// sample, while the bounds themselves pass.
float limited_jacobian(float j) { return j < JACOBIAN_MIN || j > JACOBIAN_MAX ? 0.0f : j; }

ReservoirMergeResult merge_reservoirs(const MergeScene& scene, const NeighborInfo& canonical, const NeighborInfo& other,
                                      Vec3 other_camera_position, bool spatial, std::uint32_t& rng) {
  const Reservoir& c = canonical.reservoir;
  const Reservoir& o = other.reservoir;
  const Vec3 c_p = canonical.world_position, c_n = canonical.world_normal;
  const Vec3 wo_c = view_direction(scene.camera_position, c_p, c_n);
  const Vec2 c_dfg = scene.dfg(canonical.material.perceptual_roughness, std::max(c_n.dot(wo_c), kMinCosine));
  const ResolvedLightSample c_light = resolve_if_reference(scene, c);
  const auto c_at_c = reservoir_contribution(scene, c, c_light, c_p, c_n, wo_c, canonical.material, c_dfg);
  // An empty neighbour ends the merge before a random number is drawn, and the canonical reservoir
  // keeps its weights unchanged.
  if (o.confidence_weight == 0.0f) return {c, c_at_c.radiance, c_at_c.sample_position};

  const ResolvedLightSample o_light = resolve_if_reference(scene, o);
  const Vec3 o_p = other.world_position, o_n = other.world_normal;
  const Vec3 wo_o = view_direction(other_camera_position, o_p, o_n);
  const Vec2 o_dfg = scene.dfg(other.material.perceptual_roughness, std::max(o_n.dot(wo_o), kMinCosine));
  auto o_at_c = reservoir_contribution(scene, o, o_light, c_p, c_n, wo_c, canonical.material, c_dfg);
  // The temporal cross term is last frame's: the light point where its emitter stood then.
  const ResolvedLightSample c_light_at_o =
      !spatial && scene.resolve_light_previous_frame && is_light_reference(c)
          ? scene.resolve_light_previous_frame({c.light_sample.light_id, c.light_sample.seed})
          : c_light;
  auto c_at_o = reservoir_contribution(scene, c, c_light_at_o, o_p, o_n, wo_o, other.material, o_dfg);
  const auto o_at_o = reservoir_contribution(scene, o, o_light, o_p, o_n, wo_o, other.material, o_dfg);

  // A light reference resolves to the same light point from either surface, so it needs no change
  // of measure.
  const float j_oc = is_light_reference(o) ? 1.0f : limited_jacobian(jacobian(c_p, o_p, point_of(o), normal_of(o)));
  const float j_co = is_light_reference(c) ? 1.0f : limited_jacobian(jacobian(o_p, c_p, point_of(c), normal_of(c)));
  // A ray is cast only if the product with the Jacobian could be nonzero. Only these two cross
  // terms are tested for visibility; c_at_c and o_at_o are used as evaluated.
  if (o_at_c.target_function > 0.0f && j_oc > 0.0f)
    o_at_c.target_function *= scene.visibility(c_p + c_n * mirror::RAY_T_MIN, o_at_c.sample_position, false);
  if (c_at_o.target_function > 0.0f && j_co > 0.0f)
    c_at_o.target_function *= scene.visibility(o_p + o_n * mirror::RAY_T_MIN, c_at_o.sample_position, !spatial);

  float t = 0.0f;
  if (spatial) {
    const float sum = c.confidence_weight + o.confidence_weight;
    // In a spatial merge the canonical sample is guaranteed its share of the confidence. With
    // confidences 1 and 3, t is 0.25, and a heuristic of 0.4 becomes 0.4 * 0.75 + 0.25 = 0.55. In
    // a temporal merge t is 0 and the heuristics stand.
    t = sum == 0.0f ? 1.0f : c.confidence_weight / sum;
  }
  // Compares how strongly each surface favours the canonical sample; j_co brings the value at the
  // other surface into the same measure.
  float m_c = sampling::balance_heuristic(c.confidence_weight * c_at_c.target_function,
                                          o.confidence_weight * c_at_o.target_function * j_co);
  m_c = m_c * (1.0f - t) + t;
  const float w_c = m_c * c_at_c.target_function * c.unbiased_contribution_weight;
  float m_o = sampling::balance_heuristic(o.confidence_weight * o_at_o.target_function,
                                          c.confidence_weight * o_at_c.target_function * j_oc);
  m_o = m_o * (1.0f - t);
  const float w_o = m_o * o_at_c.target_function * o.unbiased_contribution_weight * j_oc;

  const float weight_sum = w_c + w_o;
  const float confidence = c.confidence_weight + o.confidence_weight;
  // Picks the other sample with probability w_o / weight_sum: weights 1 and 3 select it three
  // times in four. The strict comparison keeps the canonical sample when both weights are 0, so an
  // occluded neighbour is not chosen.
  if (sampling::rand_f(rng) * weight_sum < w_o) {
    Reservoir merged = o;
    merged.confidence_weight = confidence;
    // Divides by the target at the canonical surface, because the merged reservoir belongs there
    // from now on. A sum of 4 over a target of 2 gives 2, and a zero target gives 0 instead of a
    // division by zero.
    merged.unbiased_contribution_weight = o_at_c.target_function > 0.0f ? weight_sum / o_at_c.target_function : 0.0f;
    return {merged, o_at_c.radiance, o_at_c.sample_position};
  }
  Reservoir merged = c;
  merged.confidence_weight = confidence;
  merged.unbiased_contribution_weight = c_at_c.target_function > 0.0f ? weight_sum / c_at_c.target_function : 0.0f;
  return {merged, c_at_c.radiance, c_at_c.sample_position};
}

// Last frame's light index is looked up in translations, while the triangle index in the low 16
// bits stays. With translations[3] = 5, id 0x00030007 becomes 0x00050007. An index beyond the
// table or a light that is gone empties the reservoir; stored-point samples skip the lookup.
Reservoir history_reservoir(Reservoir r, std::span<const std::uint32_t> translations, float cap) {
  if (is_light_reference(r)) {
    const std::uint32_t index = r.light_sample.light_id >> 16u;
    if (index >= translations.size()) return empty_reservoir();
    const std::uint32_t now = translations[index];
    if (now == LIGHT_NOT_PRESENT_THIS_FRAME) return empty_reservoir();
    r.light_sample.light_id = (now << 16u) | (r.light_sample.light_id & 0xFFFFu);
  }
  // Bounds the pull of old samples on the merge: with a cap of 20, a confidence of 30 enters as
  // 20.
  r.confidence_weight = std::min(r.confidence_weight, cap);
  return r;
}

NeighborInfo load_temporal_reservoir(bool reset, bool dissimilar, const Reservoir& history,
                                     const NeighborInfo& previous_surface, std::span<const std::uint32_t> translations,
                                     float cap) {
  if (reset || dissimilar) return empty_neighbor(previous_surface.world_position, previous_surface.world_normal);
  NeighborInfo n = previous_surface;
  n.reservoir = history_reservoir(history, translations, cap);
  return n;
}

mirror::IVec2 temporal_history_pixel(mirror::IVec2 pixel, Vec2 motion_vector, mirror::IVec2 view_size,
                                     std::uint32_t frame_rng) {
  // Motion is a fraction of the view: pixel 100 with motion 0.01 at width 1920 gives 80.8, rounded
  // to 81. A result outside the view falls back to the pixel itself.
  const float x = std::nearbyint(float(pixel.x) - motion_vector.x * float(view_size.x));
  const float y = std::nearbyint(float(pixel.y) - motion_vector.y * float(view_size.y));
  mirror::IVec2 q{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
  if (q.x < 0 || q.y < 0 || q.x >= view_size.x || q.y >= view_size.y) q = pixel;
  // A copy of the frame's value, so each pixel of a frame passes the same random number to
  // permute_pixel.
  std::uint32_t state = frame_rng;
  return mirror::permute_pixel(q, sampling::rand_u(state), view_size);
}

Vec2 concentric_disk(Vec2 u) {
  const Vec2 o{2.0f * u.x - 1.0f, 2.0f * u.y - 1.0f};
  // The centre would divide 0 by 0 below. Elsewhere the larger coordinate is the divisor, so it is
  // nonzero; r may be negative, as for u = (0, 0.5), which maps to (-1, 0).
  if (o.x == 0.0f && o.y == 0.0f) return {};
  constexpr float quarter_pi = sampling::kPi / 4.0f;
  float r, theta;
  if (std::abs(o.x) > std::abs(o.y)) {
    r = o.x;
    theta = quarter_pi * (o.y / o.x);
  } else {
    r = o.y;
    theta = 2.0f * quarter_pi - quarter_pi * (o.x / o.y);
  }
  return {r * std::cos(theta), r * std::sin(theta)};
}

mirror::IVec2 spatial_candidate_pixel(mirror::IVec2 pixel, mirror::IVec2 view_size, std::uint32_t& rng) {
  const Vec2 d = concentric_disk(sampling::rand_vec2f(rng)) * SPATIAL_REUSE_RADIUS_PIXELS;
  // Clamping comes before the conversion, so truncation rounds down: pixel 5 with offset -9.3
  // lands on 0. The view must be at least 1 pixel in each direction, and the result may be the
  // starting pixel.
  const float x = std::clamp(float(pixel.x) + d.x, 0.0f, float(view_size.x - 1));
  const float y = std::clamp(float(pixel.y) + d.y, 0.0f, float(view_size.y - 1));
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

}  // namespace varnel::realtime::restir
