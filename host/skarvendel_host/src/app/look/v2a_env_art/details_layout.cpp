/*
 * Derives small box layouts and outward axes from plain numbers, with no stored state, so equal
 * inputs give equal results. A seed and an index are hashed to 32 bits, and slices of that hash
 * become a box's size, centre and yaw. The bulk fill spells the same arithmetic out again in its
 * four-lane loop, so a change to a constant or a modulus has to be made in both places to keep the
 * two equal.
 */
#include "app/look/v2a_env_art/details_layout.hpp"

#include <cmath>

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::uint32_t kSeedFactor = 657437981u, kIndexFactor = 371831777u;

std::uint32_t box_hash(std::uint32_t seed, std::uint32_t index) {
  return scatter_hash((seed * kSeedFactor + index * kIndexFactor) ^ 0xB4D809FDu);
}

BoxEntry box_of_hash(std::uint32_t f) {
  const std::uint32_t a = (f >> 16) % 9, b = (f >> 24) % 13;
  BoxEntry box;
  // The extents run from 0.12 to 0.248 in x, 0.07 to 0.142 in y and 0.11 to 0.194 in z.
  box.size = {0.12f + 0.008f * static_cast<float>(f % 17), 0.07f + 0.009f * static_cast<float>(a),
              0.11f + 0.007f * static_cast<float>(b)};
  // Half the height as centre y rests the unturned box on y = 0; x stays within 0.45 of the origin
  // and z within 0.27.
  box.centre = {0.009f * static_cast<float>(f % 101) - 0.45f, box.size.y * 0.5f,
                0.009f * static_cast<float>((f >> 8) % 61) - 0.27f};
  box.yaw = 0.035f * static_cast<float>(f % 11) - 0.17f;
  return box;
}

float outward_sign(float v) {
  // Without this test a NaN would come out as plus or minus one, since signbit also answers for
  // NaN.
  if (std::isnan(v)) return v;
  return std::signbit(v) ? -1.0f : 1.0f;
}

}  // namespace

BoxEntry box_pile_entry(std::uint32_t seed, std::uint32_t index) { return box_of_hash(box_hash(seed, index)); }

void box_pile_fill(std::uint32_t seed, std::uint32_t first, std::span<BoxEntry> out) {
  const std::size_t n = out.size();
  // i never passes n, so the unsigned n - i below cannot wrap.
  std::size_t i = 0;
  // Four boxes at a time: every step runs over four independent lanes, which the compiler keeps in vector
  // registers; the arithmetic is the one-at-a-time rule's, lane by lane.
  for (; n - i >= 4; i += 4) {
    std::array<std::uint32_t, 4> h, f, a, b;
    std::array<float, 4> sx, sy, sz, cx, cz, yaw;
    for (std::size_t k = 0; k < 4; ++k) {
      h[k] = seed * kSeedFactor + (first + static_cast<std::uint32_t>(i + k)) * kIndexFactor;
      h[k] ^= 0xB4D809FDu;
      h[k] ^= h[k] >> 13;
      h[k] *= 0x85EBCA6Bu;
      f[k] = h[k] ^ (h[k] >> 16);
      // Taken from h rather than f: folding h >> 16 into h leaves the upper 16 bits unchanged, so
      // both give the same value.
      a[k] = (h[k] >> 16) % 9;
      b[k] = (h[k] >> 24) % 13;
    }
    for (std::size_t k = 0; k < 4; ++k) {
      sx[k] = 0.12f + 0.008f * static_cast<float>(f[k] % 17);
      sy[k] = 0.07f + 0.009f * static_cast<float>(a[k]);
      sz[k] = 0.11f + 0.007f * static_cast<float>(b[k]);
      cx[k] = 0.009f * static_cast<float>(f[k] % 101) - 0.45f;
      cz[k] = 0.009f * static_cast<float>((f[k] >> 8) % 61) - 0.27f;
      yaw[k] = 0.035f * static_cast<float>(f[k] % 11) - 0.17f;
    }
    for (std::size_t k = 0; k < 4; ++k) out[i + k] = {{cx[k], sy[k] * 0.5f, cz[k]}, {sx[k], sy[k], sz[k]}, yaw[k]};
  }
  // Handles the last zero to three boxes: with n = 10 the blocks cover 0 to 7 and this loop 8 and
  // 9.
  for (; i < n; ++i) out[i] = box_pile_entry(seed, first + static_cast<std::uint32_t>(i));
}

std::vector<BoxEntry> box_pile_layout(std::uint32_t seed, std::uint32_t first, std::uint32_t end) {
  // An end at or below first gives an empty pile; the bare subtraction would wrap to a huge count.
  std::vector<BoxEntry> out(end > first ? end - first : 0);
  box_pile_fill(seed, first, out);
  return out;
}

std::vector<AnchorWithAxis> anchor_outward_axes(std::span<const Anchor> anchors) {
  std::vector<AnchorWithAxis> out;
  out.reserve(anchors.size());
  for (const Anchor& a : anchors) {
    // A tie, or a NaN in either coordinate, makes the comparison false and selects the z axis.
    const engine::Vec3 axis =
        std::abs(a.x) > std::abs(a.z) ? engine::Vec3{outward_sign(a.x), 0, 0} : engine::Vec3{0, 0, outward_sign(a.z)};
    out.push_back({a, axis});
  }
  return out;
}

}  // namespace skarvendel_host::app::v2a_env_art
