// The first-person meshes' routines: viewmodel and lower-body skinning matrices, welded vertex indices, the
// viewmodel's attribute lists and the projection onto two axes.
#include <gtest/gtest.h>

#include <limits>

#include "app/world/first_person/skinning.hpp"

namespace skarvendel_host::app::first_person {
namespace {

using engine::Mat4;
using engine::Vec3;

Mat4 moved(Vec3 t) { return Mat4::from_affine({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, t}); }
// A scale does not commute with a translation, so a product multiplied in the wrong order gives a
// different matrix.
Mat4 scaled(float s) { return Mat4::from_affine({{s, 0, 0}, {0, s, 0}, {0, 0, s}, {}}); }

TEST(ViewmodelSkinning, BaseOrOverrideByModeSideAndSlot) {
  // The base shifts along x and the overrides along y, so an expected value shows which of them
  // was used.
  const Mat4 base = moved({1, 0, 0});
  const std::array<Mat4, 3> overrides = {moved({0, 10, 0}), moved({0, 20, 0}), moved({0, 30, 0})};
  const Mat4 g = moved({0, 0, 5});
  // The last joint has no global transform, which covers a joint whose entity is gone.
  const std::vector<std::optional<Mat4>> globals = {g, g, g, std::nullopt};
  // Joint indices from 1: tags at 1 (1, 2), 2 (2, 0), 3 (0, 1), 4 (1, 2) with joint 4's entity gone.
  const std::vector<JointTag> tags = {{2, 0}, {1, 2}, {2, 0}, {0, 1}, {1, 2}};
  const std::vector<Mat4> inverse_binds = {Mat4::identity(), scaled(2), scaled(3), scaled(4)};  // none for index 4
  struct Case {
    std::uint8_t mode, active;
    std::array<Mat4, 4> expected;
  };
  // An override needs mode 2 and a tag whose side equals the active one. In the first row joint 1
  // has tag (1, 2), so it takes overrides[2]; joint 2 has side 2 and keeps the base. Joint 4 has
  // neither a global nor a bind matrix, so its result is the override alone.
  const Case cases[] = {
      {2, 1, {overrides[2] * g * scaled(2), base * g * scaled(3), base * g * scaled(4), overrides[2]}},
      {1, 1, {base * g * scaled(2), base * g * scaled(3), base * g * scaled(4), base}},
      {2, 0, {base * g * scaled(2), base * g * scaled(3), overrides[1] * g * scaled(4), base}},
      {2, 2, {base * g * scaled(2), base * g * scaled(3), base * g * scaled(4), base}},  // side 2 never overrides
  };
  for (const Case& c : cases) {
    std::vector<Mat4> out = {Mat4::identity()};  // appended after what is there
    viewmodel_joint_matrices({globals, 1, base, overrides, c.mode, c.active, tags, inverse_binds}, out);
    // One matrix that was already there plus four joints; the function may not clear the list.
    ASSERT_EQ(out.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(out[i + 1], c.expected[i]) << int{c.mode} << " " << int{c.active} << " " << i;
  }
  // A tag's slot past the three overrides keeps the base; a joint without a tag uses the base.
  const std::vector<JointTag> odd = {{1, 3}};
  std::vector<Mat4> out;
  // Starts at joint 0 with an empty bind list, so a missing bind matrix counts as the identity and
  // the result is base * g.
  viewmodel_joint_matrices({std::span(globals).first(2), 0, base, overrides, 2, 1, odd, {}}, out);
  EXPECT_EQ(out, (std::vector<Mat4>{base * g, base * g}));
}

TEST(BodySkinning, LegsByClassFootUnchanged) {
  const Mat4 p = moved({0.5f, 1, 0});
  const Mat4 l = moved({0, 2, 0});
  const Mat4 l_inverse = moved({0, -2, 0});
  BodyLegMatrices legs;
  // Four different scales, so a swap of left and right or of thigh and calf would show in the
  // result.
  legs.upper = {scaled(2), scaled(3)};
  legs.lower = {scaled(4), scaled(5)};
  // Used for joints without a leg class; the legs and the foot must not receive it.
  legs.body_offset = {0, 0, 7};
  const std::vector<LegJointClass> classes = {
      LegBone{BodySide::Left, LegSegment::Thigh}, LegBone{BodySide::Right, LegSegment::Thigh},
      LegBone{BodySide::Left, LegSegment::Calf},  LegBone{BodySide::Right, LegSegment::Calf},
      LegBone{BodySide::Right, LegSegment::Foot}, std::nullopt};
  // Its bottom row is not 0, 0, 0, 1, so rebuilding the foot's matrix as an affine one would
  // change it.
  const Mat4 odd_foot =
      Mat4::from_cols_array(std::array<float, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}.data());
  std::vector<Mat4> matrices = {p, p, p, p, odd_foot, p};
  const std::vector<Mat4> references(6, l);
  ASSERT_TRUE(body_joint_matrices(matrices, classes, references, legs));
  // The leg matrix acts in the reference's space. For the origin, p gives (0.5, 1, 0), l gives
  // (0.5, 3, 0), the scale gives (1, 6, 0) and the inverse brings it back to (1, 4, 0).
  EXPECT_EQ(matrices[0], l_inverse * scaled(2) * l * p);
  EXPECT_EQ(matrices[1], l_inverse * scaled(3) * l * p);
  EXPECT_EQ(matrices[2], l_inverse * scaled(4) * l * p);
  EXPECT_EQ(matrices[3], l_inverse * scaled(5) * l * p);
  EXPECT_EQ(matrices[4], odd_foot) << "a foot keeps its matrix exactly";
  // The offset is added to the translation: (0.5, 1, 0) becomes (0.5, 1, 7).
  EXPECT_EQ(matrices[5], moved({0.5f, 1, 7}));

  std::vector<Mat4> kept = {p, p};
  EXPECT_FALSE(body_joint_matrices(kept, classes, references, legs)) << "lists of other lengths";
  // On a length mismatch the matrices stay as they were, so a caller can go on using them.
  EXPECT_EQ(kept, (std::vector<Mat4>{p, p}));
}

TEST(VertexWelding, NearPositionsShareAnIndex) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // The grid step is 0.00001: 0.5 and 0.500001 both fall on 50000 and weld, while 0.50001 falls on
  // 50001 and stays apart.
  const std::vector<Vec3> positions = {{0.5f, 1, 2},    {0.500001f, 1, 2}, {0.50001f, 1, 2}, {0, 0, 0},
                                       {nan, 0, -0.0f}, {1e30f, -inf, 0},  {-1e30f, inf, 0}, {0.5f, 1, 2}};
  const VertexIndexMap map = build_vertex_index_map(positions);
  // Indices are given in order of first appearance. The NaN position welds with the origin, and
  // the two huge ones saturate at opposite ends, so they stay apart.
  EXPECT_EQ(vertex_index_lookup(positions, map), (std::vector<std::uint32_t>{0, 0, 1, 2, 2, 3, 4, 0}));
  // NaN becomes 0 and values out of range stop at the integer limits, as converting them directly
  // would be undefined.
  EXPECT_EQ(quantize_position({nan, 1e30f, -inf}),
            (QuantizedPosition{0, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}));
  EXPECT_EQ(quantize_position({-0.000004f, 0.00002f, 1.5f}), (QuantizedPosition{0, 2, 150000}));
  const std::vector<Vec3> stranger = {{0.5f, 1, 2}, {9, 9, 9}};
  // One unknown position empties the whole result, although the first one is in the map. An empty
  // input gives an empty list too, so the result alone does not tell the two apart.
  EXPECT_TRUE(vertex_index_lookup(stranger, map).empty()) << "a position the map does not hold";
  EXPECT_TRUE(vertex_index_lookup({}, map).empty());
}

TEST(ViewmodelAttributes, ListsAndProjection) {
  const std::vector<ViewmodelVertex> vertices = {{{1, 2, 3}, {0, 1, 0}, {0.25f, 0.5f}},
                                                 {{-1, 0, 4}, {1, 0, 0}, {1, 0}}};
  EXPECT_EQ(viewmodel_positions(vertices), (std::vector<Vec3>{{1, 2, 3}, {-1, 0, 4}}));
  EXPECT_EQ(viewmodel_normals(vertices), (std::vector<Vec3>{{0, 1, 0}, {1, 0, 0}}));
  EXPECT_EQ(viewmodel_uvs(vertices), (std::vector<engine::Vec2>{{0.25f, 0.5f}, {1, 0}}));
  EXPECT_TRUE(viewmodel_positions({}).empty());
  const std::vector<Vec3> points = {{1, 2, 3}, {-1, 0, 4}};
  // Plain dot products: (1, 2, 3) gives 2 * 1 = 2 and 2 + 3 = 5. An axis of length 2 therefore
  // doubles the coordinate.
  EXPECT_EQ(project_onto_axes(points, {2, 0, 0}, {0, 1, 1}), (std::vector<engine::Vec2>{{2, 5}, {-2, 4}}))
      << "the axes are not normalised";
}

}  // namespace
}  // namespace skarvendel_host::app::first_person
