/*
 * Derives small boxes and facing directions from plain numbers, keeping no state between calls. A
 * box depends on its seed and index alone: the pair is hashed and remainders of the hash become
 * size, centre and yaw, so a range gives the same boxes however it is split.
 */
#include "app/v2a_env_art/details_layout.hpp"

#include <cmath>

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::uint32_t kSeedFactor = 657437981u, kIndexFactor = 371831777u;

std::uint32_t box_hash(std::uint32_t seed, std::uint32_t index) {
  std::uint32_t h = seed * kSeedFactor + index * kIndexFactor;
  h ^= 0xB4D809FDu;
  h ^= h >> 13;
  return h * 0x85EBCA6Bu;
}

// Sizes run from 0.12 x 0.07 x 0.11 to 0.248 x 0.142 x 0.194. The centre sits at half the height,
// so the base rests on y = 0.
BoxEntry box_of_hash(std::uint32_t h) {
  const std::uint32_t f = h ^ (h >> 16);
  const std::uint32_t a = (h >> 16) % 9, b = (h >> 24) % 13;
  BoxEntry box;
  box.size = {0.12f + 0.008f * static_cast<float>(f % 17), 0.07f + 0.009f * static_cast<float>(a),
              0.11f + 0.007f * static_cast<float>(b)};
  box.centre = {0.009f * static_cast<float>(f % 101) - 0.45f, box.size.y * 0.5f,
                0.009f * static_cast<float>((f >> 8) % 61) - 0.27f};
  box.yaw = 0.035f * static_cast<float>(f % 11) - 0.17f;
  return box;
}

// Negative zero counts as negative; NaN passes through.
float outward_sign(float v) {
  if (std::isnan(v)) return v;
  return std::signbit(v) ? -1.0f : 1.0f;
}

}  // namespace

BoxEntry box_pile_entry(std::uint32_t seed, std::uint32_t index) { return box_of_hash(box_hash(seed, index)); }

std::vector<BoxEntry> box_pile_layout(std::uint32_t seed, std::uint32_t first, std::uint32_t end) {
  std::vector<BoxEntry> out;
  if (end <= first) return out;
  out.resize(end - first);
  std::uint32_t i = first;
  // Four hashes at a time: the lanes are independent, so the compiler keeps them in one vector register.
  for (; end - i >= 4; i += 4) {
    // These steps must match box_hash, or batched boxes would differ from box_pile_entry's. With
    // first 3 and end 9, indices 3 to 6 go here, 7 and 8 below.
    std::array<std::uint32_t, 4> h;
    for (std::uint32_t k = 0; k < 4; ++k) h[k] = seed * kSeedFactor + (i + k) * kIndexFactor;
    for (auto& v : h) v ^= 0xB4D809FDu;
    for (auto& v : h) v ^= v >> 13;
    for (auto& v : h) v *= 0x85EBCA6Bu;
    for (std::uint32_t k = 0; k < 4; ++k) out[i - first + k] = box_of_hash(h[k]);
  }
  for (; i < end; ++i) out[i - first] = box_pile_entry(seed, i);
  return out;
}

std::vector<AnchorWithAxis> anchor_outward_axes(std::span<const Anchor> anchors) {
  std::vector<AnchorWithAxis> out;
  out.reserve(anchors.size());
  for (const Anchor& a : anchors) {
    // A tie or a NaN falls to the Z axis: (-2, 1) gives -X, (1, 1) gives +Z.
    const engine::Vec3 axis =
        std::abs(a.x) > std::abs(a.z) ? engine::Vec3{outward_sign(a.x), 0, 0} : engine::Vec3{0, 0, outward_sign(a.z)};
    out.push_back({a, axis});
  }
  return out;
}

}  // namespace skarvendel_host::app::v2a_env_art
