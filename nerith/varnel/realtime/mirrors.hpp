/*
 * Recomputes on the CPU the packing, hashing and blending of the lighting passes, as free
 * functions that keep no state between calls. A light sample goes through the octahedral, unorm
 * and shared-exponent encoders into 24 bytes and back, and a G-buffer texel is resolved with the
 * same decoders. A world cache lookup runs from prepare_world_cache_query() through the two
 * quantizers to world_cache_key() and world_cache_checksum(), with the cell size the query
 * returned. The random state is passed by reference, so the order of the draws is part of each
 * result.
 */
#pragma once
// CPU forms of the lighting shaders' pure functions (shaders/random.glsl with the scene's sampling.hpp,
// gbuffer_utils.glsl, presample_light_tiles.glsl, world_cache_query.glsl), bit for bit where the shaders
// work in integers, for tests and tools that check what the GPU wrote.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "varnel/scene/sampling.hpp"

namespace varnel::realtime::mirror {

struct Vec2 {
  float x = 0, y = 0;
};
struct Vec3 {
  float x = 0, y = 0, z = 0;
};
struct IVec2 {
  std::int32_t x = 0, y = 0;
  friend bool operator==(IVec2, IVec2) = default;
};
struct UVec3 {
  std::uint32_t x = 0, y = 0, z = 0;
  friend bool operator==(UVec3, UVec3) = default;
};

inline constexpr float RAY_T_MIN = 0.001f, RAY_T_MAX = 100000.0f;

// Relies on unsigned wrap-around. The inner shift count is 4 to 19, so it stays below the word's
// 32 bits.
constexpr std::uint32_t pcg_hash(std::uint32_t v) {
  const std::uint32_t state = v * 747796405u + 2891336453u;
  const std::uint32_t word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}
// The generator and the heuristics are the scene sampling library's.
using scene::sampling::balance_heuristic;
using scene::sampling::rand_f;
using scene::sampling::rand_range_u;
using scene::sampling::rand_u;

// The extent of a visibility ray from `origin` to a point (w = 1) or along a direction (w = 0); below
// RAY_T_MIN the ray counts as occluded.
inline float visibility_ray_t_max(Vec3 origin, Vec3 p, float w) {
  if (w == 0.0f) return RAY_T_MAX;
  const float dx = p.x - origin.x, dy = p.y - origin.y, dz = p.z - origin.z;
  // Stops the ray short of the target, so the emitter's own surface does not block it. A point
  // 0.0015 away gives 0.0005, which visibility_ray_too_short() rejects.
  return std::sqrt(dx * dx + dy * dy + dz * dz) - RAY_T_MIN;
}
inline bool visibility_ray_too_short(float t_max) { return t_max < RAY_T_MIN; }

// `v` need not be of unit length but must not be zero, since it is divided by its L1 norm.
inline Vec2 octahedral_encode(Vec3 v) {
  const float l1 = std::abs(v.x) + std::abs(v.y) + std::abs(v.z);
  Vec3 n{v.x / l1, v.y / l1, v.z / l1};
  Vec2 o{n.x, n.y};
  if (n.z < 0.0f) {
    // Folds the lower half over the square's corners. A zero component counts as positive here:
    // (0, 0, -1) becomes (1, 1), where a sign of 0 would put it at the centre, on top of (0, 0,
    // 1).
    o = {(1.0f - std::abs(n.y)) * (n.x >= 0.0f ? 1.0f : -1.0f), (1.0f - std::abs(n.x)) * (n.y >= 0.0f ? 1.0f : -1.0f)};
  }
  return {o.x * 0.5f + 0.5f, o.y * 0.5f + 0.5f};
}

inline Vec3 octahedral_decode(Vec2 e) {
  const float fx = e.x * 2.0f - 1.0f, fy = e.y * 2.0f - 1.0f;
  Vec3 n{fx, fy, 1.0f - std::abs(fx) - std::abs(fy)};
  // Non-zero only for the folded lower half, which it unfolds: (1, 1) gives n.z = -1 and t = 1, so
  // x and y return to 0.
  const float t = std::clamp(-n.z, 0.0f, 1.0f);
  n.x += n.x >= 0.0f ? -t : t;
  n.y += n.y >= 0.0f ? -t : t;
  const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  return {n.x / len, n.y / len, n.z / len};
}

inline Vec3 rgb9e5_to_vec3(std::uint32_t v) {
  const float e = std::exp2(static_cast<float>(static_cast<int>(v >> 27u)) - 24.0f);
  return {static_cast<float>(v & 0x1FFu) * e, static_cast<float>((v >> 9u) & 0x1FFu) * e,
          static_cast<float>((v >> 18u) & 0x1FFu) * e};
}

inline std::uint32_t vec3_to_rgb9e5(Vec3 rgb) {
  // The largest value the format holds, 511 * 2^7; clamping to it keeps the exponent within its
  // five bits.
  constexpr float kMax = 65408.0f;
  const float r = std::clamp(rgb.x, 0.0f, kMax), g = std::clamp(rgb.y, 0.0f, kMax), b = std::clamp(rgb.z, 0.0f, kMax);
  const float m = std::max(r, std::max(g, b));
  // The exponent that puts the largest channel in 256..511: for 1.0, e = 16 and the scale is
  // 1/256, so it is stored as 256. The floor of 1e-30 keeps log2 finite for black, which packs to
  // 0.
  int e = std::max(-16, static_cast<int>(std::floor(std::log2(std::max(m, 1e-30f))))) + 1 + 15;
  float scale = std::exp2(static_cast<float>(e - 24));
  // Rounding can reach 512, which needs a tenth bit and would spill into the next field. 1.999 *
  // 256 rounds to 512, so the exponent goes up by one and 256 is stored instead.
  if (static_cast<int>(std::floor(m / scale + 0.5f)) == 512) {
    e += 1;
    scale *= 2.0f;
  }
  auto q = [&](float c) { return static_cast<std::uint32_t>(std::floor(c / scale + 0.5f)); };
  return (static_cast<std::uint32_t>(e) << 27u) | (q(b) << 18u) | (q(g) << 9u) | q(r);
}

inline std::uint32_t pack_unorm2x16(Vec2 v) {
  auto q = [](float c) { return static_cast<std::uint32_t>(std::round(std::clamp(c, 0.0f, 1.0f) * 65535.0f)); };
  return q(v.x) | (q(v.y) << 16u);
}
inline Vec2 unpack_unorm2x16(std::uint32_t p) {
  return {static_cast<float>(p & 0xFFFFu) / 65535.0f, static_cast<float>(p >> 16u) / 65535.0f};
}

// The position is three separate floats, so the struct has 4-byte alignment and no padding.
struct ResolvedLightSamplePacked {
  float world_position_x = 0, world_position_y = 0, world_position_z = 0;
  std::uint32_t world_normal = 0, radiance = 0;
  // The sign carries the unpacked sample's w: negative for a direction (w = 0), positive for a
  // point.
  float inverse_pdf = 0;
};
static_assert(sizeof(ResolvedLightSamplePacked) == 24);

struct ResolvedLightSample {
  Vec3 world_position;
  float w = 1;  // 1: a point on an emitter, 0: a direction towards a directional light
  Vec3 world_normal;
  Vec3 radiance;
  float inverse_pdf = 0;
};

// Radiance is stored as log2(c * exposure + 1), which spreads the nine-bit mantissas over a wide
// range. Unpacking needs the same non-zero exposure: at exposure 1, a radiance of 3 is stored as 2
// and comes back as 2^2 - 1 = 3.
inline ResolvedLightSamplePacked pack_resolved_light_sample(const ResolvedLightSample& s, float exposure) {
  auto enc = [&](float c) { return std::log2(c * exposure + 1.0f); };
  return {s.world_position.x,
          s.world_position.y,
          s.world_position.z,
          pack_unorm2x16(octahedral_encode(s.world_normal)),
          vec3_to_rgb9e5({enc(s.radiance.x), enc(s.radiance.y), enc(s.radiance.z)}),
          s.w == 0.0f ? -s.inverse_pdf : s.inverse_pdf};
}

inline ResolvedLightSample unpack_resolved_light_sample(const ResolvedLightSamplePacked& p, float exposure) {
  ResolvedLightSample s;
  s.world_position = {p.world_position_x, p.world_position_y, p.world_position_z};
  s.w = p.inverse_pdf < 0.0f ? 0.0f : 1.0f;
  s.world_normal = octahedral_decode(unpack_unorm2x16(p.world_normal));
  const Vec3 l = rgb9e5_to_vec3(p.radiance);
  s.radiance = {(std::exp2(l.x) - 1.0f) / exposure, (std::exp2(l.y) - 1.0f) / exposure,
                (std::exp2(l.z) - 1.0f) / exposure};
  s.inverse_pdf = std::abs(p.inverse_pdf);
  return s;
}

// Mirrors the pixel within a 4 x 4 block whose grid shifts with the low four bits of the frame
// index. The swap is its own inverse within a frame, so pixels trade places in pairs: in frame 0,
// (5, 2) goes to (6, 1) and back. A pixel whose partner falls outside the view keeps its own
// place.
constexpr IVec2 permute_pixel(IVec2 pixel, std::uint32_t frame_index, IVec2 view_size) {
  const IVec2 offset{static_cast<std::int32_t>(frame_index & 3u), static_cast<std::int32_t>((frame_index >> 2u) & 3u)};
  const IVec2 q{((pixel.x + offset.x) ^ 3) - offset.x, ((pixel.y + offset.y) ^ 3) - offset.y};
  if (q.x < 0 || q.y < 0 || q.x >= view_size.x || q.y >= view_size.y) return pixel;
  return q;
}

// Returns the bits of the floored float, not an integer, so negative cells need no conversion; use
// the result only for hashing and equality. The small bias keeps a surface lying on a cell
// boundary from flickering between cells: 2.99995 lands in cell 3.
inline UVec3 quantize_position(Vec3 p, float cell_size) {
  auto q = [&](float c) { return std::bit_cast<std::uint32_t>(std::floor(c / cell_size + 0.0001f)); };
  return {q(p.x), q(p.y), q(p.z)};
}
// For a unit normal this is close to a sign test per axis: 0.7 gives 0, -0.3 gives -1, and only
// about 1.0 gives 1.
inline UVec3 quantize_normal(Vec3 n) {
  auto q = [](float c) { return std::bit_cast<std::uint32_t>(std::floor(c + 0.0001f)); };
  return {q(n.x), q(n.y), q(n.z)};
}

constexpr std::uint32_t world_cache_integer_hash(std::uint32_t v) {
  const std::uint32_t m = (v << 13u) ^ v;
  return m * (m * m * 15731u + 789221u) + 1376312589u;
}

template <std::uint32_t (*H)(std::uint32_t)>
std::uint32_t fold(UVec3 qp, UVec3 qn, float cell_size) {
  // The cell size is hashed too, so equal grid coordinates at different levels of detail are
  // different cells. The order of the words changes the result.
  const std::array<std::uint32_t, 6> rest{qp.y, qp.z, qn.x, qn.y, qn.z, std::bit_cast<std::uint32_t>(cell_size)};
  std::uint32_t k = H(qp.x);
  for (auto w : rest) k = H(k + w);
  return k;
}

// The mask works as a modulo only when world_cache_size is a power of two.
inline std::uint32_t world_cache_key(UVec3 qp, UVec3 qn, float cell_size, std::uint32_t world_cache_size) {
  return fold<pcg_hash>(qp, qn, cell_size) & (world_cache_size - 1u);
}
// Hashes the same words with a second function, so cells that collide on a key can still be told
// apart. The result is never 0.
inline std::uint32_t world_cache_checksum(UVec3 qp, UVec3 qn, float cell_size) {
  const std::uint32_t k = fold<world_cache_integer_hash>(qp, qn, cell_size);
  return k == 0 ? 1u : k;
}

// The size doubles each time 1 + distance / lod_scale doubles, and one number is drawn whatever
// the outcome. With base 0.25, scale 10 and distance 50, log2(6) = 2.585, so the size is 1.0, or
// 2.0 with probability 0.585^3, about 0.2. The cube keeps most of this dithering near the far end
// of a level.
inline float world_cache_cell_size(Vec3 p, Vec3 view_position, float base_cell_size, float lod_scale,
                                   std::uint32_t& rng) {
  const float dx = p.x - view_position.x, dy = p.y - view_position.y, dz = p.z - view_position.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz) / lod_scale;
  const float lod_f = std::log2(1.0f + d);
  const float f = lod_f - std::floor(lod_f);
  float lod = std::floor(lod_f);
  if (rand_f(rng) < f * f * f) lod += 1.0f;
  return base_cell_size * std::exp2(lod);
}

// A column-major 4 x 4 matrix, as the shaders' mat4.
using Mat4 = std::array<std::array<float, 4>, 4>;

inline Vec3 reconstruct_world_position(IVec2 pixel, float depth, Vec2 view_size, const Mat4& world_from_clip) {
  const float u = (static_cast<float>(pixel.x) + 0.5f) / view_size.x,
              v = (static_cast<float>(pixel.y) + 0.5f) / view_size.y;
  // Pixel rows run downwards and clip y upwards, hence the negative factor. Pixel (0, 0) of a 2 x
  // 2 view maps to (-0.5, 0.5).
  const std::array<float, 4> clip{(u - 0.5f) * 2.0f, (v - 0.5f) * -2.0f, depth, 1.0f};
  std::array<float, 4> p{};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) p[row] += world_from_clip[col][row] * clip[col];
  return {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
}

struct GPixelMaterial {
  Vec3 base_color, emissive;
  float reflectance = 0, perceptual_roughness = 0, roughness = 0, metallic = 0, diffuse_occlusion = 0;
};
struct ResolvedGPixel {
  Vec3 world_position, world_normal;
  GPixelMaterial material;
};

// Word 0 holds the base colour and perceptual roughness, word 1 the emissive colour, word 2
// reflectance, metallic and occlusion, and word 3 the normal as two 12-bit values; the top bytes
// of words 2 and 3 are not read.
inline ResolvedGPixel gpixel_resolve(const std::array<std::uint32_t, 4>& texel, float depth, IVec2 pixel,
                                     Vec2 view_size, const Mat4& world_from_clip) {
  auto byte = [](std::uint32_t w, int i) { return static_cast<float>((w >> (8 * i)) & 0xFFu) / 255.0f; };
  ResolvedGPixel g;
  g.world_position = reconstruct_world_position(pixel, depth, view_size, world_from_clip);
  g.world_normal = octahedral_decode(
      {static_cast<float>(texel[3] & 0xFFFu) / 4095.0f, static_cast<float>((texel[3] >> 12u) & 0xFFFu) / 4095.0f});
  // The colour bytes are gamma encoded: 128 becomes about 0.22 in linear light.
  g.material.base_color = {std::pow(byte(texel[0], 0), 2.2f), std::pow(byte(texel[0], 1), 2.2f),
                           std::pow(byte(texel[0], 2), 2.2f)};
  g.material.perceptual_roughness = byte(texel[0], 3);
  g.material.roughness = g.material.perceptual_roughness * g.material.perceptual_roughness;
  g.material.reflectance = byte(texel[2], 0);
  g.material.metallic = byte(texel[2], 1);
  g.material.diffuse_occlusion = byte(texel[2], 2);
  g.material.emissive = rgb9e5_to_vec3(texel[1]);
  return g;
}

// Towards the camera from p, mirrored through the surface's plane to the normal's side when it lies below
// (a single-sided surface seen from behind is shaded from its normal's side, as the raster pass lights it).
inline Vec3 gpixel_view_direction(Vec3 camera, Vec3 p, Vec3 n) {
  Vec3 wo{camera.x - p.x, camera.y - p.y, camera.z - p.z};
  auto unit = [](Vec3 v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? Vec3{v.x / l, v.y / l, v.z / l} : Vec3{};
  };
  wo = unit(wo);
  const float d = n.x * wo.x + n.y * wo.y + n.z * wo.z;
  // The reflection needs a unit normal: with n = (0, 0, 1), (0.6, 0, -0.8) becomes (0.6, 0, 0.8).
  return d < 0.0f ? unit({wo.x - 2.0f * d * n.x, wo.y - 2.0f * d * n.y, wo.z - 2.0f * d * n.z}) : wo;
}

// `near` is the near-plane distance of the infinite reversed-depth projection (its clip_from_view[3][2]).
inline bool pixel_dissimilar(float depth, Vec3 p, Vec3 other_p, Vec3 n, Vec3 other_n, float near) {
  const float d = std::abs(n.x * (other_p.x - p.x) + n.y * (other_p.y - p.y) + n.z * (other_p.z - p.z));
  // Dividing by view depth lets the plane tolerance grow with distance: near 0.1 and depth 0.01
  // give 10 units, so 0.03 units off the plane still passes.
  const float view_z = near / depth;
  return d / view_z > 0.003f || n.x * other_n.x + n.y * other_n.y + n.z * other_n.z < 0.0f;
}

struct PreparedWorldCacheQuery {
  Vec3 world_position;
  float cell_size = 0;
};

// Four draws: the cell size, the jitter (u, then v), the cell size at the moved point.
inline PreparedWorldCacheQuery prepare_world_cache_query(Vec3 p, Vec3 n, Vec3 view_position, float base_cell_size,
                                                         float lod_scale, std::uint32_t& rng) {
  const float s = world_cache_cell_size(p, view_position, base_cell_size, lod_scale, rng);
  const auto frame = scene::sampling::orthonormalize({n.x, n.y, n.z});
  const Vec3 t{frame[0].x, frame[0].y, frame[0].z}, b{frame[1].x, frame[1].y, frame[1].z};
  // Separate declarators fix the order, u before v; as arguments of one call the draws could come
  // in either order.
  const float u = rand_f(rng), v = rand_f(rng);
  const float ju = (2.0f * u - 1.0f) * s * 0.5f, jv = (2.0f * v - 1.0f) * s * 0.5f;
  const Vec3 moved{p.x + ju * t.x + jv * b.x, p.y + ju * t.y + jv * b.y, p.z + ju * t.z + jv * b.z};
  // The first size only set the jitter's width, up to half a cell each way along the surface. The
  // moved point may belong to another level, so its size is drawn afresh.
  return {moved, world_cache_cell_size(moved, view_position, base_cell_size, lod_scale, rng)};
}

inline float luminance(Vec3 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

// One selected cell's temporal blend: radiance (rgb, sample count) and luminance delta after it.
struct BlendedCell {
  Vec3 rgb;
  float samples = 0, luminance_delta = 0;
};
inline BlendedCell blend_world_cache_cell(Vec3 rgb, float samples, Vec3 estimate, float delta, float max_samples,
                                          bool reset) {
  const float n = std::min(samples + 1.0f, max_samples);
  const float alpha = std::abs(delta) / std::max(luminance(rgb), 0.001f);
  const float t = std::pow(std::clamp(alpha, 0.0f, 1.0f), 1.0f / 8.0f);
  // The more the luminance has been changing, the shorter the history: with max_samples 32, a
  // relative change of 0.01 gives t = 0.56 and a cap of about 14.6 samples, and a change of 1 or
  // more gives a cap of 1, so the estimate replaces the old value.
  const float n_max = max_samples + (1.0f - max_samples) * t;
  const float w = reset ? 1.0f : 1.0f / std::min(n, n_max);
  auto mix = [](float a, float b, float k) { return a + (b - a) * k; };
  const Vec3 out{mix(rgb.x, estimate.x, w), mix(rgb.y, estimate.y, w), mix(rgb.z, estimate.z, w)};
  // The change is averaged with its sign, so noise around a steady value tends to cancel while a
  // real shift in lighting builds up.
  const float new_delta = reset ? 0.0f : mix(delta, luminance(out) - luminance(rgb), 1.0f / 8.0f);
  return {out, n, new_delta};
}

}  // namespace varnel::realtime::mirror
