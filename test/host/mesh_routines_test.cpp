// The mesh routines of the level, stair and decal meshes and of the converted environment: the attribute
// lists, the triangle gathers, planar texture coordinates, winding, span merging and the placed triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>

#include "app/world/level/mesh_attributes.hpp"
#include "app/assets/v2a_env/env_mesh.hpp"

namespace skarvendel_host::app {
namespace {

using engine::Vec3;
using level::LevelVertex;

// Packs a vertex the way the gathers read it: eight floats in bytes 0 to 31 (position, texture
// coordinates, normal), then the flag byte at 32 and the shade byte at 33. The texture coordinates
// are derived from the position, so a test can predict them: {2, 0, -1} gives u = 2 * 0.5 = 1 and
// v = -1 * 0.25 = -0.25.
LevelVertex level_vertex(Vec3 p, Vec3 n = {0, 0, 1}, std::uint8_t flags = 0, std::uint8_t shade = 0) {
  LevelVertex v{};
  const float fields[8] = {p.x, p.y, p.z, p.x * 0.5f, p.z * 0.25f, n.x, n.y, n.z};
  std::memcpy(v.bytes.data(), fields, sizeof fields);
  v.bytes[32] = flags;
  v.bytes[33] = shade;
  v.bytes[39] = 0xAB;  // the bytes the gathers do not read still travel with a whole record
  return v;
}

// A vertex with the bend flag gets 0.5 n + up, normalised. For n = {1, 0, 0} the sum is {0.5, 1,
// 0} with length 1.118, which gives {0.4472, 0.8944, 0}. For n = {0, -2, 0} the sum is zero and
// cannot be normalised, so plain up is expected.
TEST(LevelMeshAttributes, FlaggedNormalsBendHalfwayUp) {
  struct Case {
    Vec3 normal;
    std::uint8_t flags;
    Vec3 expected;
  };
  const Case cases[] = {
      {{0, -2, 0}, level::kVertexBendUp, {0, 1, 0}},  // 0.5 n + up has no length
      {{0, 1, 0}, level::kVertexBendUp, {0, 1, 0}},
      {{1, 0, 0}, level::kVertexBendUp, {0.4472f, 0.8944f, 0}},
      {{3, 0, 4}, 0, {3, 0, 4}},                   // clear bit: as stored, not normalised
      {{0, 0, 1}, level::kVertexSkip, {0, 0, 1}},  // another flag does not bend
  };
  std::vector<LevelVertex> vertices;
  for (const Case& c : cases) vertices.push_back(level_vertex({1, 2, 3}, c.normal, c.flags));
  const auto normals = level::level_vertex_normals(vertices);
  ASSERT_EQ(normals.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The expected values are rounded to four decimals, so the tolerance has to cover that
    // rounding: 0.8944272 against 0.8944 is already off by 2.7e-5.
    EXPECT_NEAR(normals[i].x, cases[i].expected.x, 5e-5f) << i;
    EXPECT_NEAR(normals[i].y, cases[i].expected.y, 5e-5f) << i;
    EXPECT_NEAR(normals[i].z, cases[i].expected.z, 5e-5f) << i;
  }
  EXPECT_EQ(level::vertex_normals(vertices)[0], (Vec3{0, -2, 0})) << "the plain list keeps the stored normal";
}

// A shade byte scales the colour by shade / 128, so 64 gives 0.5 and 255 gives 1.9921875, above
// one. Zero is the exception: it gives 1.0, the same as 128, and not black. Alpha stays 1.
TEST(LevelMeshAttributes, ShadeColoursAndDecalLift) {
  const std::pair<std::uint8_t, float> shades[] = {
      {0, 1.0f}, {64, 0.5f}, {128, 1.0f}, {255, 1.9921875f}, {1, 0.0078125f}};
  std::vector<LevelVertex> vertices;
  for (const auto& [shade, _] : shades) vertices.push_back(level_vertex({2, 0, -1}, {0, 1, 0}, 0, shade));
  const auto colours = level::vertex_shade_colours(vertices);
  ASSERT_EQ(colours.size(), std::size(shades));
  for (std::size_t i = 0; i < std::size(shades); ++i) {
    const float v = shades[i].second;
    // Exact comparison works here because dividing a byte by 128 leaves no rounding error in a
    // float.
    EXPECT_EQ(colours[i], (std::array<float, 4>{v, v, v, 1.0f})) << "shade " << int{shades[i].first};
  }
  const auto decals = level::decal_vertex_positions(vertices);
  // The decal list raises the vertex by 0.004 and leaves x and z alone; the plain position list
  // from the same vertices must still show y = 0.
  EXPECT_EQ(decals[0], (Vec3{2, 0.004f, -1}));
  EXPECT_EQ(level::vertex_positions(vertices)[0], (Vec3{2, 0, -1}));
  EXPECT_EQ(level::vertex_uvs(vertices)[0], (std::array<float, 2>{1.0f, -0.25f}));

  EXPECT_TRUE(level::level_vertex_normals({}).empty());
  EXPECT_TRUE(level::vertex_shade_colours({}).empty());
  EXPECT_TRUE(level::decal_vertex_positions({}).empty());
  EXPECT_TRUE(level::vertex_uvs({}).empty());
}

// A gather returns the corners in index order, so {2, 0, 1} starts with the third vertex. It
// returns nothing when an index equals or exceeds the vertex count (3 is the first bad one here)
// or when the slice holds fewer than three indices.
TEST(LevelMeshAttributes, TriangleGathersRefuseIndicesPastTheVertices) {
  const std::vector<LevelVertex> vertices = {level_vertex({0, 0, 0}), level_vertex({1, 0, 0}), level_vertex({0, 1, 0})};
  const std::uint32_t good[] = {2, 0, 1}, past[] = {0, 1, 3}, short_slice[] = {0, 1};
  const auto positions = level::triangle_corner_positions(vertices, good);
  ASSERT_TRUE(positions);
  EXPECT_EQ(*positions, (std::array<Vec3, 3>{Vec3{0, 1, 0}, Vec3{0, 0, 0}, Vec3{1, 0, 0}}));
  const auto whole = level::triangle_corner_vertices(vertices, good);
  ASSERT_TRUE(whole);
  // Comparing all the bytes also covers the marker at byte 39, which the separate attribute lists
  // would not show.
  EXPECT_EQ((*whole)[0].bytes, vertices[2].bytes);
  EXPECT_FALSE(level::triangle_corner_positions(vertices, past));
  EXPECT_FALSE(level::triangle_corner_vertices(vertices, past));
  EXPECT_FALSE(level::triangle_corner_positions(vertices, short_slice));
}

// Texture coordinates are left at zero because the planar routine works them out from position and
// normal.
v2a_env::EnvMeshVertex env_vertex(Vec3 p, Vec3 n) { return {p.x, p.y, p.z, 0, 0, n.x, n.y, n.z}; }

// With |ny| above 0.5 the result is u = (x + origin_x) / along_x and v = (z + origin_z) / along_z:
// for {3, 5, 6} that is (3 + 1) / 4 = 1 and (6 + 2) / 8 = 1. The origin is added, not subtracted.
// Otherwise the surface is a wall: u uses the formula of x or z, and v = -y / vertical, so y = 4
// gives -2.
TEST(EnvironmentMesh, PlanarTextureCoordinatesByFacing) {
  const v2a_env::PlanarRepeat repeat{.origin_x = 1, .origin_z = 2, .along_x = 4, .along_z = 8, .vertical = 2};
  struct Case {
    Vec3 position, normal;
    std::array<float, 2> expected;
  };
  const Case cases[] = {
      {{3, 5, 6}, {0, 1, 0}, {1.0f, 1.0f}},           // floor: x and z
      {{3, 5, 6}, {0, -0.6f, 0.8f}, {1.0f, 1.0f}},    // ceiling facing down
      {{3, 4, 6}, {0, 0.49f, 0.87f}, {1.0f, -2.0f}},  // a wall: |nx| 0 is not above |nz|, u from x
      {{3, 4, 6}, {1, 0, 0}, {1.0f, -2.0f}},          // a wall along z: u from z
      {{7, 4, 14}, {-0.9f, 0.1f, 0.3f}, {2.0f, -2.0f}},
      {{7, 4, 14}, {0.5f, 0.5f, 0.5f}, {2.0f, -2.0f}},  // |ny| exactly 0.5 is a wall; |nx| = |nz| takes x
  };
  std::vector<v2a_env::EnvMeshVertex> vertices;
  for (const Case& c : cases) vertices.push_back(env_vertex(c.position, c.normal));
  const auto uvs = v2a_env::planar_texture_coordinates(vertices, repeat);
  ASSERT_EQ(uvs.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(uvs[i], cases[i].expected) << i;
}

// A triangle whose geometric normal opposes the normal of its first corner has its last two
// indices swapped. For 0, 1, 2 the edges +X and +Z have the cross product {0, -1, 0}, against up,
// so it becomes 0, 2, 1.
TEST(EnvironmentMesh, TrianglesTurnWithTheirFirstNormal) {
  const Vec3 up{0, 1, 0};
  const std::vector<v2a_env::EnvMeshVertex> vertices = {
      env_vertex({0, 0, 0}, up), env_vertex({1, 0, 0}, up), env_vertex({0, 0, 1}, up),  // x then z: faces down
      env_vertex({2, 0, 0}, up), env_vertex({3, 0, 0}, up), env_vertex({4, 0, 0}, up),  // on a line
  };
  // The four parts are a triangle to turn, one already right, one without area that passes
  // unchanged, and two left-over indices that are dropped because they make no whole triangle.
  const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 1, 3, 4, 5, 0, 1};
  EXPECT_EQ(v2a_env::wound_triangles(vertices, indices), (std::vector<std::uint32_t>{0, 2, 1, 0, 2, 1, 3, 4, 5}));
  // Index 6 equals the vertex count. The first triangle is valid, yet the result is empty: one bad
  // index discards the whole list, not just its own triangle.
  const std::vector<std::uint32_t> past = {0, 1, 2, 0, 1, 6};
  EXPECT_TRUE(v2a_env::wound_triangles(vertices, past).empty()) << "an index past the vertices refuses the list";
  EXPECT_TRUE(v2a_env::wound_triangles(vertices, {}).empty());
}

TEST(EnvironmentMesh, SpansMergeWithinTheTolerance) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::map<v2a_env::SpanKey, std::vector<v2a_env::Span>> groups;
  groups[{true, 1250}] = {{2.5f, 3}, {1.01f, 2}, {0, 1}};
  groups[{false, -40}] = {{0, 1}, {1.015f, 1.5f}, {0.5f, 0.8f}, {1.6f, nan}};
  // A group without spans still yields an entry, with its coordinate and no runs.
  groups[{false, 7}] = {};
  const auto merged = v2a_env::merge_spans(groups);
  ASSERT_EQ(merged.size(), 3u);
  // Key order: the axis flag, then the line.
  EXPECT_FLOAT_EQ(merged[0].coordinate, -0.4f);
  EXPECT_FALSE(merged[0].axis);
  ASSERT_EQ(merged[0].runs.size(), 2u);
  EXPECT_EQ(merged[0].runs[0], (v2a_env::Span{0, 1.5f})) << "1.015 starts within 0.02 of 1; 0.8 ends inside";
  EXPECT_EQ(merged[0].runs[1].first, 1.6f);
  // The end is tested with isnan because NaN never equals itself, so comparing the whole span
  // would fail. Its start, 1.6, lies past 1.5 + 0.02, so this span opens its own run and keeps its
  // NaN end.
  EXPECT_TRUE(std::isnan(merged[0].runs[1].second));
  EXPECT_FLOAT_EQ(merged[1].coordinate, 0.07f);
  EXPECT_TRUE(merged[1].runs.empty());
  EXPECT_EQ(merged[2].coordinate, 12.5f);
  EXPECT_TRUE(merged[2].axis);
  EXPECT_EQ(merged[2].runs, (std::vector<v2a_env::Span>{{0, 2}, {2.5f, 3}}));

  // An end that is not a number leaves the run it would extend as it was.
  groups.clear();
  groups[{true, 0}] = {{0, 1}, {1.01f, nan}};
  EXPECT_EQ(v2a_env::merge_spans(groups)[0].runs, (std::vector<v2a_env::Span>{{0, 1}}));
}

// A vertex type of the test's own, to instantiate the template with; the tag tells which record
// came back.
struct Corner {
  float x, y, z;
  int tag;
};

// The braced triple gives the order in which a triangle's three indices are read, and the last
// argument is the triangle number. Triangle 1 covers indices 3 to 5, which hold 3, 2, 1, hence
// tags 13 and 11 at the ends; the order {0, 2, 1} puts vertex 2 second.
TEST(MeshTriangles, VerticesOfAnIndexedTriangle) {
  const std::vector<Corner> vertices = {{0, 0, 0, 10}, {1, 0, 0, 11}, {0, 1, 0, 12}, {1, 1, 0, 13}};
  const std::vector<std::uint32_t> indices = {0, 1, 2, 3, 2, 1};
  const auto first = v2a_env::triangle_vertices<Corner>(vertices, indices, {0, 1, 2}, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[0]->tag, 13);
  EXPECT_EQ((*first)[2]->tag, 11);
  const auto turned = v2a_env::triangle_vertices<Corner>(vertices, indices, {0, 2, 1}, 0);
  ASSERT_TRUE(turned);
  EXPECT_EQ((*turned)[1], &vertices[2]) << "records are referenced, not copied";
  EXPECT_FALSE((v2a_env::triangle_vertices<Corner>(vertices, indices, {0, 1, 2}, 2))) << "past the index list";
  const std::vector<std::uint32_t> bad = {0, 1, 4};
  EXPECT_FALSE((v2a_env::triangle_vertices<Corner>(vertices, bad, {0, 1, 2}, 0))) << "past the vertices";
  // SIZE_MAX * 3 wraps to SIZE_MAX - 2, and adding three more wraps to 0, so a range check on the
  // plain sum would accept this triangle number.
  EXPECT_FALSE((v2a_env::triangle_vertices<Corner>(vertices, indices, {0, 1, 2}, SIZE_MAX)));
}

// Each corner is looked up by index, then scaled, rotated and translated. A default transform
// leaves positions exactly as they were.
TEST(MeshTriangles, InstancePlacesTheCorners) {
  const std::vector<Vec3> positions = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {-1, 5, 2}};
  const auto same = v2a_env::transformed_triangle({0, 1, 3}, positions, {});
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, (std::array<Vec3, 3>{positions[0], positions[1], positions[3]}));

  const float a = std::numbers::pi_v<float>;
  // A half turn about Y, written as a quaternion with the half angle, negates x and z: {1, 0, 0}
  // goes to {-1, 0, 0} and {0, 0, 3} to {0, 0, -3}. The results are compared with a tolerance
  // because the float sine and cosine are not exact.
  const v2a_env::InstanceTransform yaw{{}, {1, 1, 1}, {0, std::sin(a / 2), 0, std::cos(a / 2)}};
  const auto turned = v2a_env::transformed_triangle({0, 2, 1}, positions, yaw);
  ASSERT_TRUE(turned);
  EXPECT_NEAR((*turned)[0].x, -1, 1e-6f);
  EXPECT_NEAR((*turned)[0].y, 0, 1e-6f);
  EXPECT_NEAR((*turned)[0].z, 0, 1e-6f);
  EXPECT_NEAR((*turned)[1].z, -3, 1e-6f);

  const v2a_env::InstanceTransform placed{{10, 20, 30}, {2, 3, 4}, engine::Quat::identity()};
  // Scale comes before translation: y = 2 becomes 2 * 3 + 20 = 26, where the other order would
  // give 66.
  EXPECT_EQ(*v2a_env::transformed_triangle({0, 1, 2}, positions, placed),
            (std::array<Vec3, 3>{Vec3{12, 20, 30}, Vec3{10, 26, 30}, Vec3{10, 20, 42}}));
  EXPECT_FALSE(v2a_env::transformed_triangle({0, 1, 4}, positions, {})) << "a corner past the positions";
}

}  // namespace
}  // namespace skarvendel_host::app
