// The environment details' shared asset set: the box mesh builder, the column, arch, chip, debris and masonry
// box lists, the glass pane, the materials, and two builds yielding the same assets.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/look/v2a_env_art/detail_assets.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

using engine::Vec3;

// Compares each component to within 1e-5, since the builders' sines, cosines and sums round in the
// last digits. The label in `what` tells which of several calls failed.
void expect_near(Vec3 a, Vec3 b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST(DetailBoxMesh, BoxesAreTurnedAboutZAboutTheirCentres) {
  // A 2 x 1 x 0.5 box at (1, 2, 3) turned a quarter about Z: its long side now runs along y.
  const BoxEntry boxes[] = {{{1, 2, 3}, {2, 1, 0.5f}, std::numbers::pi_v<float> / 2}, {{0, 0, 0}, {1, 1, 1}, 0}};
  const engine::Mesh mesh = build_box_mesh(boxes);
  const auto positions = *mesh.attribute_values<Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  const auto normals = *mesh.attribute_values<Vec3>(engine::Mesh::ATTRIBUTE_NORMAL);
  const auto uvs = *mesh.attribute_values<engine::Vec2>(engine::Mesh::ATTRIBUTE_UV_0);
  // Two boxes of 6 faces with 4 corners each give 48 vertices, and 2 x 6 x 2 triangles of 3
  // indices give 72. The corners of a box are not shared between faces, because each face needs
  // its own normal.
  ASSERT_EQ(positions.size(), 48u);
  ASSERT_EQ(mesh.indices()->len(), 72u);
  Vec3 lo = positions[0], hi = positions[0];
  // The first 24 vertices are the turned box. The unit box at the origin has to stay out of the
  // extent, as it would pull the low corner down to -0.5.
  for (std::size_t i = 0; i < 24; ++i) {
    lo = {std::min(lo.x, positions[i].x), std::min(lo.y, positions[i].y), std::min(lo.z, positions[i].z)};
    hi = {std::max(hi.x, positions[i].x), std::max(hi.y, positions[i].y), std::max(hi.z, positions[i].z)};
  }
  // The half sizes (1, 0.5, 0.25) become (0.5, 1, 0.25) after the quarter turn. Round the centre
  // (1, 2, 3) that gives (0.5, 1, 2.75) to (1.5, 3, 3.25), so the turn leaves the centre in place.
  expect_near(lo, {0.5f, 1.0f, 2.75f}, "turned box low corner");
  expect_near(hi, {1.5f, 3.0f, 3.25f}, "turned box high corner");
  // The first face's normal +X is turned to +Y; every normal has unit length.
  expect_near(normals[0], {0, 1, 0}, "turned +X face");
  for (const Vec3 n : normals) EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
  // Each face is wound outward: its triangle's normal points along the vertex normal.
  const engine::Indices& ix = *mesh.indices();
  // The cross product of two edges gives the side the triangle faces. The strict comparison also
  // rejects a triangle without area, whose product would be 0.
  for (std::size_t t = 0; t < ix.len(); t += 3) {
    const Vec3 a = positions[ix.get(t)], b = positions[ix.get(t + 1)], c = positions[ix.get(t + 2)];
    const Vec3 u = b - a, v = c - a;
    const Vec3 cross = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const Vec3 n = normals[ix.get(t)];
    EXPECT_GT(cross.x * n.x + cross.y * n.y + cross.z * n.z, 0.0f) << "triangle " << t / 3;
  }
  // Texture coordinates follow the box's size: the 2 x 1 top face spans 1 x 0.5 (the unit box's 0.5 x 0.5).
  float top_u = 0, top_v = 0;
  // Vertices 8 to 11 are the first box's third face. The larger and the smaller extent are
  // compared below, so it does not matter whether u or v runs along the long side: 2 x 0.5 units
  // at half a repeat per unit give 1 and 0.25.
  for (std::size_t i = 8; i < 12; ++i) {
    top_u = std::max({top_u, uvs[i].x});
    top_v = std::max({top_v, uvs[i].y});
  }
  EXPECT_FLOAT_EQ(std::max(top_u, top_v), 1.0f);
  EXPECT_FLOAT_EQ(std::min(top_u, top_v), 0.25f) << "the 2 x 0.5 top face of the box";
  EXPECT_FLOAT_EQ(uvs[24 + 10].x + uvs[24 + 10].y, 1.0f) << "a unit face spans 0.5 x 0.5";
}

TEST(DetailBoxLists, ColumnsAndArches) {
  // Index 0 is the base, 1 to 7 are the courses from the bottom up and 8 is the cap. Course 5,
  // counted from 0, is therefore at index 6.
  const auto plain = build_pier_boxes(false), broken = build_pier_boxes(true);
  ASSERT_EQ(plain.size(), 9u) << "base, seven courses and a cap";
  ASSERT_EQ(broken.size(), 8u) << "no cap when broken";
  EXPECT_FLOAT_EQ(plain[8].centre.y, 1.82f);
  for (std::size_t j = 1; j <= 7; ++j) {
    EXPECT_FLOAT_EQ(plain[j].size.x, 0.39f);
    EXPECT_EQ(plain[j].yaw, 0.0f);
  }
  EXPECT_FLOAT_EQ(broken[6].size.x, 0.28f) << "the upper courses are narrower";
  // The narrower course has lost 0.39 - 0.28 = 0.11 of its width, and its centre moves sideways by
  // 0.35 of that, 0.0385.
  EXPECT_FLOAT_EQ(broken[6].centre.x, 0.11f * 0.35f);
  EXPECT_FLOAT_EQ(broken[6].yaw, 0.035f) << "course 5 is turned";
  EXPECT_EQ(broken[7].yaw, 0.0f);
  EXPECT_EQ(broken[5], plain[5]) << "the lower courses stay whole";

  // Per side a jamb and five segments along the curve from the springing (x = -a, y = b) to the crown (0, b + c).
  const float a = 0.8f, b = 1.6f, c = 0.6f, t = 0.36f;
  const auto arch = build_arch_boxes(a, b, c, t);
  // Two sides of one jamb and five segments make 12 boxes. The left side fills indices 0 to 5 and
  // the right side 6 to 11, so index 5 is the left segment that ends at the crown.
  ASSERT_EQ(arch.size(), 12u);
  expect_near(arch[0].centre, {-(a + 0.085f), b / 2, -0.3f * t}, "left jamb");
  expect_near(arch[6].centre, {a + 0.085f, b / 2, -0.3f * t}, "right jamb");
  // The crown segment of the left side joins (-0.16, 1.6 + 0.96 * 0.6) and (0, 2.2).
  const float y4 = b + (2 * 0.8f - 0.64f) * c, y5 = b + c;
  expect_near(arch[5].centre, {-0.08f, (y4 + y5) / 2 + 0.075f, -0.3f * t}, "left crown segment");
  // The box covers 98 % of the chord between its two curve points: hypot(0.16, 0.024) is about
  // 0.162, so it is about 0.159 long.
  EXPECT_NEAR(arch[5].size.x, 0.98f * std::hypot(0.16f, y5 - y4), 1e-5f);
  EXPECT_NEAR(arch[5].yaw, std::atan2(y5 - y4, 0.16f), 1e-5f);
  for (const BoxEntry& s : arch) EXPECT_FLOAT_EQ(s.size.z, t);
}

TEST(DetailBoxLists, ScatteredChipsDebrisAndMasonry) {
  const auto chips = chip_scatter_boxes();
  EXPECT_GT(chips.size(), 10u);
  EXPECT_LT(chips.size(), 49u) << "cells whose hash is a multiple of 5 and the outer corners get none";
  for (const BoxEntry& chip : chips) {
    // Both bounds describe nearly the same circle, as the root of 0.22 is about 0.46904; the
    // second is a hair tighter.
    EXPECT_LE(chip.centre.x * chip.centre.x + chip.centre.z * chip.centre.z, 0.22f);
    EXPECT_LE(std::hypot(chip.centre.x, chip.centre.z), 0.469f);
    EXPECT_FLOAT_EQ(chip.size.y, 0.035f);
  }
  for (std::uint32_t v = 0; v < 3; ++v) {
    const auto heap = debris_boxes(v);
    ASSERT_EQ(heap.size(), 7u);
    // The comparison is exact, so a piece's centre height has to be precisely half its height for
    // its underside to come out at 0.
    for (const BoxEntry& piece : heap) EXPECT_EQ(piece.centre.y - piece.size.y / 2, 0.0f) << "variant " << v;
  }
  EXPECT_NE(debris_boxes(0), debris_boxes(1));

  // Two side walls, then 3 bricks in each even course and 4 in each odd one: the odd courses start and end
  // with half bricks.
  const auto masonry = masonry_course_boxes();
  ASSERT_EQ(masonry.size(), 23u);
  expect_near(masonry[0].centre, {-0.525f, 0.5f, -0.52f}, "left side wall");
  expect_near(masonry[1].centre, {0.525f, 0.5f, -0.52f}, "right side wall");
  std::array<int, 6> per_course{};
  for (std::size_t i = 2; i < masonry.size(); ++i) {
    const BoxEntry& brick = masonry[i];
    // A course's centre lies at (r + 0.5) / 6, in the middle of its band, so rounding cannot carry
    // it into a neighbour: 0.25 * 6 = 1.5 gives course 1.
    const int r = static_cast<int>(std::floor(brick.centre.y * 6));
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 6);
    ++per_course[static_cast<std::size_t>(r)];
    EXPECT_NEAR(brick.centre.y, (static_cast<float>(r) + 0.5f) / 6, 1e-6f);
    EXPECT_LE(brick.centre.x + brick.size.x / 2, 0.5f);
    EXPECT_GE(brick.centre.x - brick.size.x / 2, -0.5f);
    // An odd course is 1/6 + 1/3 + 1/3 + 1/6 wide, which puts its half bricks at +-0.417 and its
    // whole ones at +-0.167. The outer bricks of an even course lie at +-0.333, so 0.4 separates
    // the two kinds.
    const bool half = std::abs(brick.centre.x) > 0.4f;
    // The count already includes this brick, so 1 is a course's first brick and 4 its last. This
    // needs the list to run across a course from one end to the other.
    EXPECT_EQ(half, r % 2 == 1 &&
                        (per_course[static_cast<std::size_t>(r)] == 1 || per_course[static_cast<std::size_t>(r)] == 4));
    EXPECT_NEAR(brick.size.x, (half ? 1.0f / 6 : 1.0f / 3) - 0.012f, 1e-5f);
    EXPECT_GE(brick.centre.z, -1.025f);
    EXPECT_LE(brick.centre.z, -1.025f + 6 * 0.004f + 1e-6f);
  }
  EXPECT_EQ(per_course, (std::array<int, 6>{3, 4, 3, 4, 3, 4}));
}

TEST(DetailAssetSet, TwoBuildsAreTheSameAndTheGlassPaneIsHandMade) {
  engine::Assets<engine::Mesh> meshes_a, meshes_b;
  engine::Assets<engine::StandardMaterial> materials_a, materials_b;
  const EnvironmentDetailAssets a = build_environment_detail_assets(meshes_a, materials_a);
  const EnvironmentDetailAssets b = build_environment_detail_assets(meshes_b, materials_b);
  EXPECT_EQ(meshes_a.len(), 28u);
  EXPECT_EQ(materials_a.len(), 11u);
  ASSERT_EQ(a.debris_variants.size(), 3u);
  // The handles of the two builds belong to different stores, so the assets behind them are
  // compared. The list has 22 single meshes and the 3 debris variants, 25 entries against the 28
  // meshes counted above.
  const auto mesh_list = [](const EnvironmentDetailAssets& s) {
    std::vector<engine::Handle<engine::Mesh>> out = {
        s.hooked_stand,        s.upright_block,        s.bracket_basket,  s.flat_block,
        s.chip_scatter,        s.lancet_frame,         s.lancet_glass,    s.block_column,
        s.broken_block_column, s.opening_lintel,       s.arch_wide,       s.arch_medium,
        s.arch_small,          s.fallen_timbers,       s.masonry_courses, s.bay_floor,
        s.bay_shell,           s.ember_heap,           s.lancet_reveal,   s.chamber_returns,
        s.votive_core_cottage, s.votive_core_cathedral};
    out.insert(out.end(), s.debris_variants.begin(), s.debris_variants.end());
    return out;
  };
  const auto ma = mesh_list(a), mb = mesh_list(b);
  for (std::size_t i = 0; i < ma.size(); ++i) {
    ASSERT_NE(meshes_a.get(ma[i]), nullptr) << i;
    EXPECT_EQ(*meshes_a.get(ma[i]), *meshes_b.get(mb[i])) << "mesh " << i;
  }
  const auto material_list = [](const EnvironmentDetailAssets& s) {
    return std::vector{s.iron,  s.flame_warm, s.flame_hot, s.crimson_glass, s.moonlight_glass,
                       s.stone, s.timber,     s.soot,      s.ember,         s.ember_deep};
  };
  const auto la = material_list(a), lb = material_list(b);
  for (std::size_t i = 0; i < la.size(); ++i) EXPECT_EQ(*materials_a.get(la[i]), *materials_b.get(lb[i])) << i;

  const engine::StandardMaterial& iron = *materials_a.get(a.iron);
  EXPECT_FLOAT_EQ(iron.metallic, 0.72f);
  EXPECT_FLOAT_EQ(iron.perceptual_roughness, 0.55f);
  EXPECT_EQ(iron.emissive, engine::Color::black());
  const engine::StandardMaterial& glass = *materials_a.get(a.moonlight_glass);
  EXPECT_TRUE(glass.double_sided);
  // An empty cull mode draws both faces, which lets the thin pane be seen from either side; the
  // stone below keeps its culling.
  EXPECT_FALSE(glass.cull_mode.has_value());
  EXPECT_EQ(glass.emissive, engine::Color::linear_rgba(2.4f, 4.1f, 7.0f));
  EXPECT_EQ(glass.base_color, engine::Color::srgb(0.43f, 0.58f, 0.78f));
  EXPECT_TRUE(materials_a.get(a.stone)->cull_mode.has_value());

  const engine::Mesh& pane = *meshes_a.get(a.lancet_glass);
  // Five corners make 5 - 2 = 3 triangles, hence 9 indices. Unlike the box meshes the pane has no
  // texture coordinates.
  EXPECT_EQ(pane.count_vertices(), 5u);
  EXPECT_FALSE(pane.contains_attribute(engine::Mesh::ATTRIBUTE_UV_0));
  EXPECT_EQ(pane.indices()->len(), 9u);
  EXPECT_FALSE(pane.indices()->is_u16());
  // Every box adds 24 vertices, so these counts fix the number of boxes: 6 in the basket, 10 in
  // the frame and 8 in the stand.
  EXPECT_EQ(meshes_a.get(a.bracket_basket)->count_vertices(), 6u * 24u);
  EXPECT_EQ(meshes_a.get(a.lancet_frame)->count_vertices(), 10u * 24u);
  EXPECT_EQ(meshes_a.get(a.hooked_stand)->count_vertices(), 8u * 24u);
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
