#pragma once
// The environment details' small layout rules.
//   box_pile_layout       the seeded pile of small boxes: one box per index of [first, end), the same for the
//                         same seed and index in every run; computed four at a time, equal to the
//                         one-at-a-time rule (`box_pile_entry`)
//   anchor_outward_axes   an anchor's outward axis: the sign of x along x when |x| > |z|, else the sign of z
//                         along z (+1 for +0, -1 for -0, NaN carried)
//   scatter_hash          the 32-bit bit mixer the scattered detail meshes draw their variation from
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/math/math.hpp"

namespace skarvendel_host::app::v2a_env_art {

// A box of the box mesh builder (detail_assets.hpp): centre, full extents and an angle in radians of a turn
// about the Z axis (in the XY plane, the wall plane of a detail) about the centre.
struct BoxEntry {
  engine::Vec3 centre, size;
  float yaw = 0;
  friend bool operator==(const BoxEntry&, const BoxEntry&) = default;
};
// x ^= x >> 13; x *= 0x85EBCA6B (wrapping); x ^= x >> 16.
constexpr std::uint32_t scatter_hash(std::uint32_t x) {
  x ^= x >> 13;
  x *= 0x85EBCA6Bu;
  return x ^ (x >> 16);
}

BoxEntry box_pile_entry(std::uint32_t seed, std::uint32_t index);
std::vector<BoxEntry> box_pile_layout(std::uint32_t seed, std::uint32_t first, std::uint32_t end);
// The boxes of the indices first, first + 1, ... into `out`, four at a time.
void box_pile_fill(std::uint32_t seed, std::uint32_t first, std::span<BoxEntry> out);

struct Anchor {
  float x = 0, y = 0, z = 0, w = 0;
};
struct AnchorWithAxis {
  Anchor anchor;
  engine::Vec3 axis;
};
std::vector<AnchorWithAxis> anchor_outward_axes(std::span<const Anchor> anchors);

}  // namespace skarvendel_host::app::v2a_env_art
