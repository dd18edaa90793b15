/*
 * Supplies stateless helpers for light matching, noise masks, image probing and point geometry.
 * Light matching runs through `matching_distance`, which both searches share; noise flows from
 * `cell_hash` through `lattice_hash` and `value_noise` into the fountain mask's edge. Running
 * values such as `claimed`, `best`, `mask` and `start` belong to the caller, who passes them in
 * and carries the result on to the next call. In particular, the light searches only read
 * `claimed`, so a caller must mark a match itself before searching again.
 */
#include "app/world/scene_routines/scene_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace skarvendel_host::app::scene_routines {

namespace {

constexpr float kMatchReachSquared = 2.25f;

// Colour must match exactly in all three channels. The negated comparison also turns away a NaN
// distance, so a light with a broken position never matches.
std::optional<float> matching_distance(LightColour colour, float tx, float tz, const HostLight& candidate) {
  if (!(LightColour::of(candidate) == colour)) return std::nullopt;
  const float dx = candidate.x - tx, dz = candidate.z - tz;
  const float d = dx * dx + dz * dz;
  if (!(d < kMatchReachSquared)) return std::nullopt;
  return d;
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }
float smooth(float t) { return (3.0f - 2.0f * t) * t * t; }

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

engine::Quat rotation_arc(engine::Vec3 from, engine::Vec3 to) {
  const float d = from.dot(to);
  // Both near-parallel cases are taken out first: for opposite directions the cross product and 1
  // + d both go to zero, leaving nothing to normalize below.
  if (d > 1.0f - 1e-6f) return engine::Quat::identity();
  if (d < -1.0f + 1e-6f) {
    const engine::Vec3 a = from.abs();
    // The axis of `from`'s smallest component is the one least parallel to it, so the cross
    // product cannot vanish.
    const engine::Vec3 axis = a.x <= a.y && a.x <= a.z ? engine::Vec3{1, 0, 0}
                              : a.y <= a.z             ? engine::Vec3{0, 1, 0}
                                                       : engine::Vec3{0, 0, 1};
    return engine::Quat::from_axis_angle(from.cross(axis), 3.14159265358979f);
  }
  const engine::Vec3 c = from.cross(to);
  // (from x to, 1 + cos) points along the half-angle quaternion, so normalizing replaces any
  // trigonometry.
  return engine::Quat{c.x, c.y, c.z, 1.0f + d}.normalize();
}

std::uint32_t cell_hash(std::int32_t a, std::int32_t b, std::uint32_t sa, std::uint32_t sb) {
  std::uint32_t v =
      (static_cast<std::uint32_t>(a) * 0x8DA6B343u + sa) ^ (static_cast<std::uint32_t>(b) * 0xD8163841u + sb);
  v ^= v >> 13;
  v *= 0x85EBCA6Bu;
  return v ^ (v >> 16);
}

std::int32_t saturating_int(float v) {
  if (std::isnan(v)) return 0;
  // Done in double because 2147483647 has no exact float; the limits are tested before the cast,
  // which is undefined for values out of range.
  const double f = std::floor(static_cast<double>(v));
  if (f >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (f <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(f);
}

float lattice_hash(std::int32_t ix, std::int32_t iy) {
  // The low 16 bits divided by 65535 include both ends, 0 and 1.
  return static_cast<float>(cell_hash(ix, iy) & 0xFFFFu) / 65535.0f;
}

float value_noise(float x, float y) {
  const float flx = std::floor(x), fly = std::floor(y);
  const std::int32_t ix = saturating_int(flx), iy = saturating_int(fly);
  const float fx = x - flx, fy = y - fly;
  const float sx = smooth(fx), sy = smooth(fy);
  // Steps through unsigned so that a saturated coordinate wraps to the lowest integer instead of
  // overflowing.
  const auto next = [](std::int32_t i) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(i) + 1u); };
  const float a = lerp(lattice_hash(ix, iy), lattice_hash(next(ix), iy), sx);
  const float b = lerp(lattice_hash(ix, next(iy)), lattice_hash(next(ix), next(iy)), sx);
  return lerp(a, b, sy);
}

std::optional<LightMatch> nearest_matching_light(LightColour colour, float tx, float tz,
                                                 std::span<const HostLight> candidates,
                                                 const std::vector<bool>& claimed, std::optional<LightMatch> best) {
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // An index past the end of `claimed` counts as unclaimed.
    if (i < claimed.size() && claimed[i]) continue;
    const std::optional<float> d = matching_distance(colour, tx, tz, candidates[i]);
    // The strict comparison keeps the earlier candidate, or the caller's `best`, on a tie.
    if (d && (!best || *d < best->distance_squared)) best = LightMatch{i, *d};
  }
  return best;
}

// Takes the first match in list order, not the nearest; passing the last index + 1 as `from`
// resumes the search, and a `from` past the end finds nothing.
std::optional<LightMatch> first_matching_light(LightColour colour, float tx, float tz,
                                               std::span<const HostLight> candidates, const std::vector<bool>& claimed,
                                               std::size_t from) {
  for (std::size_t i = from; i < candidates.size(); ++i) {
    if (i < claimed.size() && claimed[i]) continue;
    if (const std::optional<float> d = matching_distance(colour, tx, tz, candidates[i])) return LightMatch{i, *d};
  }
  return std::nullopt;
}

std::uint64_t light_identity_key(const HostLight& light) {
  if (light.owner != 0) return light.owner;
  // Narrowing keeps the low 16 bits, so x = -0.5 floors to -1 and is stored as 0xFFFF. A light at
  // (12.7, 5.2) gets 12 << 16 | 5 plus the tile bit.
  const auto x = static_cast<std::uint16_t>(saturating_int(light.x));
  const auto z = static_cast<std::uint16_t>(saturating_int(light.z));
  return std::uint64_t{z} | (std::uint64_t{x} << 16) | kTileKey;
}

std::vector<LightIdentity> light_identity_keys(std::span<const HostLight> lights) {
  std::vector<LightIdentity> out;
  out.reserve(lights.size());
  std::unordered_map<std::uint64_t, std::uint32_t> seen;
  for (const HostLight& light : lights) {
    const std::uint64_t key = light_identity_key(light);
    // A new key starts at 0, so two lights sharing a key become occurrences 0 and 1. The numbering
    // follows list order, so reordering the lights swaps their identities.
    out.push_back({key, seen[key]++});
  }
  return out;
}

// Overlapping fountains combine by maximum, so the incoming mask never falls. With no noise, a
// point 3.25 tiles away gives t = 0.5 and a clearance of 0.5. The noise is returned even when
// there is no fountain.
Clearance fountain_clearance(float x, float z, std::span<const v2a_env::Place> places, float mask) {
  const float n = (value_noise(0.8f * x + 17.1f, 0.8f * z + 17.1f) - 0.5f) * 0.22f;
  for (const v2a_env::Place& place : places) {
    if (place.model != "fountain") continue;
    const float r = std::hypot(x - place.at[0], z - place.at[1]);
    const float t = std::clamp((r + n - 2.8f) / 0.9000001f, 0.0f, 1.0f);
    const float c = 1.0f - (3.0f - 2.0f * t) * t * t;
    if (!std::isnan(c)) mask = std::max(mask, c);
  }
  return {mask, n};
}

std::vector<bool> flat_strips(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                              std::uint32_t first, std::uint32_t end) {
  std::vector<bool> out;
  // The size limits keep the unsigned subtractions below from wrapping and each 11-pixel run
  // inside the image.
  if (width < 12 || height < 11 || rgba.size() < std::size_t{width} * height * 4 || end <= first) return out;
  const auto sum = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return int{rgba[i]} + int{rgba[i + 1]} + int{rgba[i + 2]};
  };
  const auto alike = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    // Only neighbours are compared, so a slow gradient still passes: a run may drift by up to 40
    // in total.
    return std::abs(sum(x0, y0) - sum(x1, y1)) <= 4;
  };
  const auto hit = [&](std::uint32_t x, std::uint32_t y) {
    bool across = true;
    for (std::uint32_t k = 0; k < 10 && across; ++k) across = alike(x + k, y, x + k + 1, y);
    if (across) return true;
    for (std::uint32_t k = 0; k < 10; ++k)
      if (!alike(x, y + k, x, y + k + 1)) return false;
    return true;
  };
  // Probe rows lie 8 pixels apart: a height of 64 gives 7, the last starting at 48 and ending at
  // 58. A height of 11 gives none, so every strip is then false.
  const std::uint32_t rows = (height - 11 + 7) / 8;
  out.reserve(end - first);
  for (std::uint32_t s = first; s < end; ++s) {
    // Held in 64 bits so a large strip number cannot wrap; strips beyond the right edge are
    // clamped to the last probe column.
    const std::uint64_t left = std::uint64_t{16} * s;
    const auto xa = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, width - 12));
    const auto xb = static_cast<std::uint32_t>(std::min<std::uint64_t>(left + 8, width - 12));
    std::uint32_t hits = 0;
    for (std::uint32_t r = 0; r < rows; ++r) hits += static_cast<std::uint32_t>(hit(xa, 8 * r)) + hit(xb, 8 * r);
    // The limit is 1.5% of two probes per row: with 7 rows it is 0.21 and one hit is enough, with
    // 34 it is 1.02 and two are needed.
    out.push_back(static_cast<float>(hits) > 0.015f * 2.0f * static_cast<float>(rows));
  }
  return out;
}

engine::Vec3 well_water_centroid(std::span<const engine::Vec3> corners, engine::Vec3 start) {
  constexpr engine::Vec3 kReference{17.5f, 0.03f, 23.5f};
  engine::Vec3 best = start;
  float nearest = (start - kReference).length_squared();
  // A trailing incomplete triangle is ignored, and `start` stands unless a centroid is strictly
  // nearer.
  for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
    const engine::Vec3 centroid = (corners[t] + corners[t + 1] + corners[t + 2]) * (1.0f / 3.0f);
    const float d = (centroid - kReference).length_squared();
    if (d < nearest) {
      nearest = d;
      best = centroid;
    }
  }
  return best;
}

Bounds occluder_bounds(const engine::Affine3& transform, engine::Vec3 base, float hy, float hz, float sx,
                       std::span<const float> along, Bounds start) {
  // The box only grows, so whatever `start` already covers stays in the result; an empty `along`
  // returns it unchanged.
  Bounds b = start;
  for (const float t : along)
    for (const float dy : {-hy, hy})
      for (const float dz : {-hz, hz}) {
        const engine::Vec3 p = transform.transform_point({base.x + t * sx, base.y + dy, base.z + dz});
        b.min = engine::Vec3::min(b.min, p);
        b.max = engine::Vec3::max(b.max, p);
      }
  return b;
}

std::vector<engine::Vec3> benchmark_sample_points(float px, float pz, engine::Quat rotation,
                                                  std::span<const float> along, float a, float b, float d) {
  std::vector<engine::Vec3> out;
  out.reserve(along.size());
  for (const float t : along) {
    const engine::Vec3 r = rotation.rotate({t * a + b, 0.0f, d});
    out.push_back({px + r.x, 0.035f + r.y, pz + r.z});
  }
  return out;
}

std::set<std::string> scabbard_node_names(std::span<const std::string> names) {
  // The set drops repeated names and sorts the rest; the prefixes are case-sensitive.
  std::set<std::string> out;
  for (const std::string& n : names)
    if (starts_with(n, "Town_Scabbard") || starts_with(n, "Scabbard_")) out.insert(n);
  return out;
}

}  // namespace skarvendel_host::app::scene_routines
