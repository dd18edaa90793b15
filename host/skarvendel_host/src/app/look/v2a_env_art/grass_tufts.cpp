/*
 * Generates the tuft meshes blade by blade from a hash of blade and variant number, so a variant
 * has the same shape on every build. build_grass_tuft places the blades and append_grass_blade
 * adds their geometry to shared buffers, which build_grass_tuft_mesh then moves into an engine
 * mesh. The sparse form takes the first five blades of the same sequence, so it matches part of
 * the full tuft.
 */
#include "app/look/v2a_env_art/grass_tufts.hpp"

#include <algorithm>
#include <cmath>

#include "engine/render/color.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

// The look of one variant. lean is the sideways offset of the tip, width the blade's width at its
// base, and sway the weight written to the tip's second UV coordinate.
struct TuftVariant {
  std::uint32_t full_blades;
  std::array<float, 3> srgb;
  float height_factor;  // times the blade's own height
  float fixed_height;   // used when height_factor is 0
  float lean, width, sway;
};

constexpr std::array<TuftVariant, kGrassVariants> kVariants{{
    {24, {0.32f, 0.27f, 0.17f}, 1.0f, 0, 0.10f, 0.009f, 1.0f},
    {24, {0.32f, 0.27f, 0.17f}, 1.3f, 0, 0.04f, 0.005f, 0.7f},  // with a seed head
    {24, {0.19f, 0.22f, 0.12f}, 0.45f, 0, 0.19f, 0.038f, 0.45f},
    {24, {0.24f, 0.23f, 0.14f}, 0.7f, 0, 0.13f, 0.019f, 0.5f},  // with a side leaf
    {9, {0.25f, 0.19f, 0.12f}, 0.4f, 0, 0.27f, 0.007f, 0.0f},
    {9, {0.29f, 0.27f, 0.22f}, 0.0f, 0.025f, 0.055f, 0.04f, 0.0f},
}};
constexpr std::uint32_t kSparseBlades = 5;

std::array<float, 3> scaled(std::array<float, 3> c, float k) { return {c[0] * k, c[1] * k, c[2] * k}; }

}  // namespace

// Adds one blade as three rows of two vertices joined by four triangles. side should have unit
// length, since it scales the width directly.
void append_grass_blade(TuftBuffers& b, engine::Vec3 base, engine::Vec3 tip, engine::Vec3 side, float width,
                        std::array<float, 3> srgb, float sway_weight) {
  // Read before the pushes, so the indices point at this blade's own six vertices.
  const auto first = static_cast<std::uint32_t>(b.positions.size());
  engine::Vec3 normal = side.cross(tip - base).normalize_or_zero();
  // A blade of no length, or one parallel to side, has a zero cross product and gets an upward
  // normal instead.
  if (normal == engine::Vec3{}) normal = {0, 1, 0};
  const engine::Color linear = engine::Color::srgb(srgb[0], srgb[1], srgb[2]);
  struct Row {
    engine::Vec3 centre;
    float t, half;
  };
  // The half widths make the blade widest just above its middle: a width of 0.038 gives 0.038 at
  // the base, 0.076 at 55% and about 0.001 at the tip.
  const Row rows[] = {{base, 0.0f, 0.5f}, {base * 0.45f + tip * 0.55f, 0.55f, 1.0f}, {tip, 1.0f, 0.015f}};
  for (const Row& r : rows) {
    const engine::Vec3 offset = side * (width * r.half);
    const float shade = 0.62f + 0.38f * r.t;
    const engine::Vec4 colour{linear.r * shade, linear.g * shade, linear.b * shade, 1.0f};
    b.positions.push_back(r.centre - offset);
    b.positions.push_back(r.centre + offset);
    // V carries the sway: zero at the root and the full weight at the tip.
    b.uvs.push_back({0.0f, r.t * sway_weight});
    b.uvs.push_back({1.0f, r.t * sway_weight});
    for (int k = 0; k < 2; ++k) {
      b.normals.push_back(normal);
      b.colours.push_back(colour);
    }
  }
  // Row k owns vertices 2k and 2k + 1; the four triangles share one winding.
  for (const std::uint32_t i : {0u, 1u, 2u, 1u, 3u, 2u, 2u, 3u, 4u, 3u, 5u, 4u}) b.indices.push_back(first + i);
}

TuftBuffers build_grass_tuft(std::uint64_t variant, bool sparse) {
  const auto v = static_cast<std::uint32_t>(std::min<std::uint64_t>(variant, kGrassVariants - 1));
  const TuftVariant& kind = kVariants[v];
  const std::uint32_t blades = sparse ? kSparseBlades : kind.full_blades;
  TuftBuffers out;
  for (std::uint32_t b = 0; b < blades; ++b) {
    std::uint32_t e = (b * 0x31771A67u + 0xDF8EE6D5u) ^ (v * 0x4BBB72EBu + 0xD8163841u);
    e ^= e >> 13;
    e *= 0x85EBCA6Bu;
    e ^= e >> 16;
    // The slices give an angle of 0 to 6.27 radians, a root radius up to 0.2574, a height of 0.13
    // to 0.263 and a tint up to 0.036.
    const float theta = static_cast<float>(e % 628) * 0.01f;
    const float r = static_cast<float>((e >> 9) % 100) * 0.0026f;
    const float h = static_cast<float>((e >> 20) % 20) * 0.007f + 0.13f;
    const float tint = static_cast<float>(e % 13) * 0.003f;
    const float cs = std::cos(theta), sn = std::sin(theta);
    // face points outward from the tuft's centre and lean runs at a right angle to it, so the
    // blades tilt around the centre.
    const engine::Vec3 base{r * cs, 0.0f, r * sn}, face{cs, 0.0f, sn}, lean{-sn, 0.0f, cs};
    const float height = kind.height_factor > 0 ? kind.height_factor * h : kind.fixed_height;
    const engine::Vec3 tip = base + lean * kind.lean + engine::Vec3{0.0f, height, 0.0f};
    const std::array<float, 3> colour{kind.srgb[0] + tint, kind.srgb[1] + tint, kind.srgb[2] + tint};
    append_grass_blade(out, base, tip, face, kind.width, colour, kind.sway);
    // Sparse tufts get no seed heads or side leaves and stay at 20 triangles; a full variant 1 has
    // 24 blades with heads, or 192.
    if (sparse) continue;
    if (v == 1)  // the seed head
      append_grass_blade(out, {tip.x, height - 0.055f, tip.z}, {tip.x, height + 0.035f, tip.z}, face, 0.02f,
                         scaled(colour, 0.8f), 0.7f);
    else if (v == 3)  // the side leaf
      append_grass_blade(out, base * 0.55f + tip * 0.45f, tip + face * 0.08f, lean, 0.013f, scaled(colour, 0.84f),
                         0.5f);
  }
  return out;
}

engine::Mesh build_grass_tuft_mesh(std::uint64_t variant, bool sparse) {
  TuftBuffers b = build_grass_tuft(variant, sparse);
  engine::Mesh m(engine::PrimitiveTopology::TriangleList);
  m.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, std::move(b.positions));
  m.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::move(b.normals));
  m.insert_attribute(engine::Mesh::ATTRIBUTE_COLOR, std::move(b.colours));
  m.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, std::move(b.uvs));
  m.insert_indices(engine::Indices::u32(std::move(b.indices)));
  return m;
}

}  // namespace skarvendel_host::app::v2a_env_art
