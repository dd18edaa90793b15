#pragma once
// Small matching, mask and image routines shared by the light, scenery, water, occlusion and entity modules;
// each module decides when to call them. Positions are in tiles, (x, z) the ground plane, y up.
//   nearest_matching_light   the unclaimed candidate of the same colour nearest a ground position, within 1.5
//                            tiles (squared distance under 2.25); ties keep the earlier candidate
//   first_matching_light     the first such candidate from a position in the list on
//   light_identity_keys      each light's key (its entity, else its tile) and how many earlier lights of the
//                            frame had that key
//   fountain_clearance       the running mask around the places named exactly "fountain": 1 within about
//                            2.8 tiles, falling smoothly to 0 some 0.9 tiles further out, the edge moved by a
//                            value noise of +-0.11
//   flat_strips              per 16-pixel strip of an RGBA image: whether enough probes find a run of 11
//                            alike pixels (red + green + blue within 4)
//   well_water_centroid      the triangle centroid nearest (17.5, 0.03, 23.5)
//   occluder_bounds          a box grown by an occluder's sample points under a transform
//   benchmark_sample_points  the terrain benchmark's points along a turned line, 0.035 above the ground
//   scabbard_node_names      the node names beginning with "Town_Scabbard" or "Scabbard_"
//   rotation_arc             the shortest rotation turning one unit direction onto another
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "engine/math/math.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::scene_routines {

// The position hash of two integers: v = (a * 0x8DA6B343 + sa) ^ (b * 0xD8163841 + sb), v ^= v >> 13,
// v *= 0x85EBCA6B, v ^= v >> 16 (wrapping).
std::uint32_t cell_hash(std::int32_t a, std::int32_t b, std::uint32_t sa = 0, std::uint32_t sb = 0);
// The shortest rotation turning unit vector `from` onto unit vector `to`: the identity for equal directions,
// a half turn about an axis at right angles to `from` for opposite ones.
engine::Quat rotation_arc(engine::Vec3 from, engine::Vec3 to);
// floor(v) as a 32-bit integer with saturation, NaN giving 0.
std::int32_t saturating_int(float v);

// A value in 0-1 per lattice point, and its smooth interpolation between lattice points (the value noise
// the fountain mask's edge and the ground layers' patches draw from).
float lattice_hash(std::int32_t ix, std::int32_t iy);
float value_noise(float x, float y);

struct LightColour {
  std::uint8_t red = 0, green = 0, blue = 0;
  static LightColour of(const HostLight& light) { return {light.red, light.green, light.blue}; }
  friend bool operator==(const LightColour&, const LightColour&) = default;
};

struct LightMatch {
  std::size_t index = 0;
  float distance_squared = 0.0f;
  friend bool operator==(const LightMatch&, const LightMatch&) = default;
};

// `claimed` covers every candidate. `best` is the caller's starting best, kept when no candidate is nearer.
std::optional<LightMatch> nearest_matching_light(LightColour colour, float tx, float tz,
                                                 std::span<const HostLight> candidates,
                                                 const std::vector<bool>& claimed,
                                                 std::optional<LightMatch> best = std::nullopt);
std::optional<LightMatch> first_matching_light(LightColour colour, float tx, float tz,
                                               std::span<const HostLight> candidates, const std::vector<bool>& claimed,
                                               std::size_t from = 0);

struct LightIdentity {
  std::uint64_t key = 0;  // the entity id, or the tile with kTileKey set
  std::uint32_t occurrence = 0;
  friend bool operator==(const LightIdentity&, const LightIdentity&) = default;
};
// Marks a tile key (z in bits 0-15, x in bits 16-31: the floored coordinates' low 16 bits), so that it never
// equals an entity id.
inline constexpr std::uint64_t kTileKey = std::uint64_t{1} << 40;
std::uint64_t light_identity_key(const HostLight& light);
std::vector<LightIdentity> light_identity_keys(std::span<const HostLight> lights);

struct Clearance {
  float mask = 0.0f;
  float noise = 0.0f;
};
Clearance fountain_clearance(float x, float z, std::span<const v2a_env::Place> places, float mask);

// One flag per strip of [first, end); needs width >= 12 and height >= 11 (none otherwise).
std::vector<bool> flat_strips(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                              std::uint32_t first, std::uint32_t end);

// Three corners per triangle, consecutive.
engine::Vec3 well_water_centroid(std::span<const engine::Vec3> corners, engine::Vec3 start);

struct Bounds {
  engine::Vec3 min, max;
};
// Grows `start` by the points (x0 + t * sx, y0 +- hy, z0 +- hz) under `transform`, for each t.
Bounds occluder_bounds(const engine::Affine3& transform, engine::Vec3 base, float hy, float hz, float sx,
                       std::span<const float> along, Bounds start);

// For each t: (t * a + b, 0, d) turned by `rotation`, placed at (px, 0.035, pz).
std::vector<engine::Vec3> benchmark_sample_points(float px, float pz, engine::Quat rotation,
                                                  std::span<const float> along, float a, float b, float d);

std::set<std::string> scabbard_node_names(std::span<const std::string> names);

}  // namespace skarvendel_host::app::scene_routines
