// The ray-tracing proxy form and its conversion: what is refused, how attributes and indices are
// defaulted, widened and cut, the layout the ray-traced scene's structures take, and the alpha cut.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "nerith_rt/static_meshes.hpp"
#include "varnel/scene/blas.hpp"

namespace {

using engine::Indices;
using engine::Mesh;
using engine::PrimitiveTopology;
using engine::Vec3;
using nerith_rt::build_rt_mesh;
using UV = std::array<float, 2>;
using Tangent = std::array<float, 4>;

std::vector<Vec3> positions(std::size_t n) {
  std::vector<Vec3> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({float(i), float(i % 2), -float(i)});
  return out;
}

Mesh positions_only(std::size_t n, PrimitiveTopology topology = PrimitiveTopology::TriangleList) {
  Mesh m(topology);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions(n));
  return m;
}

// The attribute's values as a list (empty when the slot is empty or of another format).
template <class T>
std::vector<T> values(const Mesh& m, const engine::MeshVertexAttribute& attribute) {
  const auto span = m.attribute_values<T>(attribute);
  return span ? std::vector<T>(span->begin(), span->end()) : std::vector<T>{};
}

std::vector<std::uint32_t> indices_of(const Mesh& m) {
  return std::get<std::vector<std::uint32_t>>(m.indices()->values);
}

TEST(BuildRtMesh, RefusesWhatCannotBecomeAProxyWithATriangle) {
  struct Case {
    const char* what;
    Mesh mesh;
  };
  std::vector<Case> cases;
  for (auto topology : {PrimitiveTopology::TriangleStrip, PrimitiveTopology::LineList, PrimitiveTopology::LineStrip,
                        PrimitiveTopology::PointList})
    cases.push_back({"another topology", positions_only(6, topology)});
  cases.push_back({"no positions", Mesh{}});
  {
    Mesh m;
    m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>{});
    cases.push_back({"zero vertices", std::move(m)});
  }
  {
    Mesh m;  // positions as four floats each
    m.insert_attribute_bytes({"Vertex_Position", 0, engine::VertexFormat::Float32x4}, std::vector<std::uint8_t>(48));
    cases.push_back({"positions not 3 x f32", std::move(m)});
  }
  cases.push_back({"two indices", positions_only(3).with_inserted_indices(Indices::u32({0, 1}))});
  cases.push_back(
      {"an index equal to the vertex count", positions_only(3).with_inserted_indices(Indices::u16({0, 1, 3}))});
  cases.push_back({"a bad index among the first six of eight",
                   positions_only(4).with_inserted_indices(Indices::u32({0, 1, 2, 2, 4, 3, 0, 1}))});
  for (const auto& c : cases) EXPECT_FALSE(build_rt_mesh(c.mesh, nullptr, 0.5f)) << c.what;
}

TEST(BuildRtMesh, SixteenBitIndicesWithoutOtherAttributesWidenAndGetTheDefaults) {
  const Mesh source = positions_only(4).with_inserted_indices(Indices::u16({0, 1, 2, 2, 1, 3}));
  const auto proxy = build_rt_mesh(source, nullptr, 0.5f);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(indices_of(*proxy), (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(values<Vec3>(*proxy, Mesh::ATTRIBUTE_POSITION), positions(4));
  EXPECT_EQ(values<Vec3>(*proxy, Mesh::ATTRIBUTE_NORMAL), std::vector<Vec3>(4, Vec3{0, 1, 0}));
  EXPECT_EQ(values<UV>(*proxy, Mesh::ATTRIBUTE_UV_0), std::vector<UV>(4, UV{0, 0}));
  EXPECT_EQ(values<Tangent>(*proxy, Mesh::ATTRIBUTE_TANGENT), std::vector<Tangent>(4, Tangent{1, 0, 0, 1}));
  // The layout the scene's structures take: the four attributes, 32-bit indices, a triangle list, render
  // world only.
  EXPECT_EQ(proxy->attributes().size(), 4u);
  EXPECT_TRUE(varnel::scene::blas::is_blas_eligible(*proxy));
  EXPECT_EQ(proxy->asset_usage, engine::RenderAssetUsages{engine::RenderAssetUsages::RENDER_WORLD});
  std::size_t stride = 0;
  for (const auto& a : proxy->attributes()) stride += engine::vertex_format_size(a.attribute.format);
  EXPECT_EQ(stride, nerith_rt::kProxyVertexFloats * sizeof(float));
}

TEST(BuildRtMesh, CopiesFitAttributesReplacesUnfitOnesWholeAndDropsTheRest) {
  Mesh source = positions_only(3);
  const std::vector<Vec3> normals{{0, 0, 1}, {0, 0.5f, 0.5f}, {2, 0, 0}};  // not renormalised
  const std::vector<UV> uvs{{0.1f, 0.2f}, {0.3f, 0.4f}, {1.5f, -2}};
  source.insert_attribute(Mesh::ATTRIBUTE_NORMAL, normals);
  source.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  source.insert_attribute(Mesh::ATTRIBUTE_TANGENT, std::vector<Tangent>{{0, 1, 0, -1}, {0, 1, 0, -1}});  // one short
  source.insert_attribute(Mesh::ATTRIBUTE_UV_1, std::vector<UV>(3));
  source.insert_attribute(Mesh::ATTRIBUTE_COLOR, std::vector<std::array<float, 4>>(3));
  source.insert_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT, std::vector<std::array<float, 4>>(3));
  source.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX, std::vector<std::array<std::uint16_t, 4>>(3));
  const Mesh before = source;
  const auto proxy = build_rt_mesh(source, nullptr, 0.5f);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(source, before) << "the source is not changed";
  EXPECT_EQ(values<Vec3>(*proxy, Mesh::ATTRIBUTE_NORMAL), normals);
  EXPECT_EQ(values<UV>(*proxy, Mesh::ATTRIBUTE_UV_0), uvs);
  EXPECT_EQ(values<Tangent>(*proxy, Mesh::ATTRIBUTE_TANGENT), std::vector<Tangent>(3, Tangent{1, 0, 0, 1}));
  for (const auto& a :
       {Mesh::ATTRIBUTE_UV_1, Mesh::ATTRIBUTE_COLOR, Mesh::ATTRIBUTE_JOINT_WEIGHT, Mesh::ATTRIBUTE_JOINT_INDEX})
    EXPECT_FALSE(proxy->contains_attribute(a)) << a.name;

  // A normal array one short is replaced for every vertex, not just the last.
  Mesh short_normals = positions_only(3);
  short_normals.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}});
  const auto defaulted = build_rt_mesh(short_normals, nullptr, 0.5f);
  ASSERT_TRUE(defaulted);
  EXPECT_EQ(values<Vec3>(*defaulted, Mesh::ATTRIBUTE_NORMAL), std::vector<Vec3>(3, Vec3{0, 1, 0}));
}

TEST(BuildRtMesh, IndicesAreCutToWholeTriangles) {
  // Unindexed, 7 vertices: two triangles, the seventh vertex stays in the list.
  const auto unindexed = build_rt_mesh(positions_only(7), nullptr, 0.5f);
  ASSERT_TRUE(unindexed);
  EXPECT_EQ(indices_of(*unindexed), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(unindexed->count_vertices(), 7u);
  // Eight indices are cut to six before the range check: a bad index at position 7 or 8 is dropped.
  for (const auto& list : {std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3, 4, 0}, {0, 1, 2, 2, 1, 3, 0, 4}}) {
    const auto proxy = build_rt_mesh(positions_only(4).with_inserted_indices(Indices::u32(list)), nullptr, 0.5f);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(indices_of(*proxy), (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
  }
}

// An image of w x h texels of one format whose alpha bytes are `alpha` row by row.
engine::Image alpha_image(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& alpha,
                          engine::TextureFormat format = engine::TextureFormat::Rgba8UnormSrgb) {
  engine::Image image = engine::Image::new_fill(std::max(w, 1u), std::max(h, 1u), {255, 255, 255, 255}, format);
  image.size = {w, h, 1};
  image.data = std::vector<std::uint8_t>();
  for (auto a : alpha) image.data->insert(image.data->end(), {200, 100, 50, a});
  return image;
}

// One triangle per entry, each with its own three vertices and texture coordinates.
Mesh uv_triangles(const std::vector<std::array<UV, 3>>& triangles) {
  Mesh m = positions_only(triangles.size() * 3);
  std::vector<UV> uvs;
  for (const auto& t : triangles) uvs.insert(uvs.end(), t.begin(), t.end());
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  return m;
}

TEST(BuildRtMesh, TheAlphaCutKeepsTrianglesWithTwoOpaqueSamplesOfFour) {
  // A 4 x 1 strip of texels, alpha 0, 255, 255, 0; samples at the centroid m and halfway from each corner.
  const engine::Image strip = alpha_image(4, 1, {0, 255, 255, 0});
  const engine::Image last_only = alpha_image(4, 1, {0, 0, 0, 255});
  struct Case {
    const char* what;
    const engine::Image* image;
    std::array<float, 3> u;
    bool stays;
  };
  const Case cases[] = {
      // m 0.458 (texel 1), halfway points 0.29 (1), 0.54 (2), 0.54 (2).
      {"four opaque samples", &strip, {0.125f, 0.625f, 0.625f}, true},
      // m 0.708 (2), halfway points 0.79 (3), 0.54 (2), 0.79 (3).
      {"the centroid and one halfway point opaque", &strip, {0.875f, 0.375f, 0.875f}, true},
      // m 0.4 (1), halfway points 0.2 (0), 0.2 (0), 0.8 (3).
      {"only the centroid opaque", &strip, {0.0f, 0.0f, 1.2f}, false},
      {"no opaque sample", &strip, {0.0f, 0.1f, 0.2f}, false},
      // Repeat addressing: -0.25 and 1.75 both address texel 3, at 75 % of the width.
      {"-0.25 wraps to texel 3", &last_only, {-0.25f, -0.25f, -0.25f}, true},
      {"1.75 wraps to texel 3", &last_only, {1.75f, 1.75f, 1.75f}, true},
      {"0.25 is texel 1", &last_only, {0.25f, 0.25f, 0.25f}, false},
  };
  for (const auto& c : cases) {
    const auto mesh = uv_triangles({{{{c.u[0], 0.5f}, {c.u[1], 0.5f}, {c.u[2], 0.5f}}}});
    EXPECT_EQ(build_rt_mesh(mesh, c.image, 0.5f).has_value(), c.stays) << c.what;
  }
  // In two dimensions: a 4 x 4 image opaque in texel (1, 1) alone. Corners (0.375, 0), (0, 0.75) and
  // (0.75, 0.375) put the centroid in (1, 1) and the halfway points in (1, 0), (0, 2) and (2, 1).
  std::vector<std::uint8_t> one_opaque(16, 0);
  one_opaque[1 * 4 + 1] = 255;
  const engine::Image centre = alpha_image(4, 4, one_opaque);
  EXPECT_FALSE(build_rt_mesh(uv_triangles({{{{0.375f, 0.0f}, {0.0f, 0.75f}, {0.75f, 0.375f}}}}), &centre, 0.5f));
  // With the (2, 1) texel opaque too, two of four samples are opaque and it stays; rows are not flipped.
  one_opaque[1 * 4 + 2] = 255;
  const engine::Image two = alpha_image(4, 4, one_opaque);
  EXPECT_TRUE(build_rt_mesh(uv_triangles({{{{0.375f, 0.0f}, {0.0f, 0.75f}, {0.75f, 0.375f}}}}), &two, 0.5f));
  std::vector<std::uint8_t> flipped(16, 0);
  flipped[2 * 4 + 1] = flipped[2 * 4 + 2] = 255;  // the same texels in row 2 instead of row 1
  const engine::Image upside = alpha_image(4, 4, flipped);
  EXPECT_FALSE(build_rt_mesh(uv_triangles({{{{0.375f, 0.0f}, {0.0f, 0.75f}, {0.75f, 0.375f}}}}), &upside, 0.5f));
}

TEST(BuildRtMesh, AlphaCutEdgeCases) {
  const Mesh quad = uv_triangles({{{{0, 0}, {1, 0}, {0, 1}}}, {{{1, 0}, {1, 1}, {0, 1}}}});
  const engine::Image clear = alpha_image(2, 2, {0, 0, 0, 0});
  EXPECT_FALSE(build_rt_mesh(quad, &clear, 0.5f)) << "everything cut";
  const auto kept = build_rt_mesh(quad, &clear, 0.0f);
  ASSERT_TRUE(kept) << "cutoff 0: every sample opaque";
  EXPECT_EQ(kept->indices()->len(), 6u);
  // Surviving triangles keep their order; vertices of dropped ones stay.
  const engine::Image left = alpha_image(2, 1, {255, 0});
  const Mesh two =
      uv_triangles({{{{0.9f, 0.5f}, {0.9f, 0.5f}, {0.9f, 0.5f}}}, {{{0.1f, 0.5f}, {0.2f, 0.5f}, {0.1f, 0.5f}}}});
  const auto cut = build_rt_mesh(two, &left, 0.5f);
  ASSERT_TRUE(cut);
  EXPECT_EQ(indices_of(*cut), (std::vector<std::uint32_t>{3, 4, 5}));
  EXPECT_EQ(cut->count_vertices(), 6u);

  // Images the cut ignores: every triangle stays.
  struct Ignored {
    const char* what;
    engine::Image image;
  };
  std::vector<Ignored> ignored;
  ignored.push_back({"width 0", alpha_image(0, 2, {})});
  {
    auto image = alpha_image(2, 2, {0, 0, 0, 0});
    image.format = engine::TextureFormat::Rgba16Float;
    ignored.push_back({"16-bit float", std::move(image)});
  }
  {
    auto image = alpha_image(2, 2, {0, 0, 0, 0});
    image.format = engine::TextureFormat::Bc3RgbaUnormSrgb;
    ignored.push_back({"block-compressed", std::move(image)});
  }
  {
    auto image = alpha_image(2, 2, {0, 0, 0, 0});
    image.data.reset();
    ignored.push_back({"no texels in main memory", std::move(image)});
  }
  for (const auto& c : ignored) {
    const auto proxy = build_rt_mesh(quad, &c.image, 0.5f);
    ASSERT_TRUE(proxy) << c.what;
    EXPECT_EQ(proxy->indices()->len(), 6u) << c.what;
  }
  // BGRA reads alpha from byte 3 as well.
  auto bgra = alpha_image(2, 2, {0, 0, 0, 0}, engine::TextureFormat::Bgra8Unorm);
  EXPECT_FALSE(build_rt_mesh(quad, &bgra, 0.5f));
  // Texels past the end of short pixel data count as opaque: a 2 x 2 image with one texel of data.
  auto short_data = alpha_image(2, 2, {0});
  const auto beyond =
      build_rt_mesh(uv_triangles({{{{0.75f, 0.75f}, {0.75f, 0.75f}, {0.75f, 0.75f}}}}), &short_data, 0.5f);
  EXPECT_TRUE(beyond);
  EXPECT_FALSE(build_rt_mesh(uv_triangles({{{{0.25f, 0.25f}, {0.25f, 0.25f}, {0.25f, 0.25f}}}}), &short_data, 0.5f));
  // The image is not changed.
  const engine::Image before = left;
  (void)build_rt_mesh(two, &left, 0.5f);
  EXPECT_EQ(left, before);
}

TEST(BuildRtMesh, ASourceWhoseDataWentToTheRenderWorldGivesNothing) {
  Mesh source = positions_only(3);
  source.asset_usage = engine::RenderAssetUsages{engine::RenderAssetUsages::RENDER_WORLD};
  source.release_data();
  ASSERT_TRUE(source.data_released());
  EXPECT_FALSE(build_rt_mesh(source, nullptr, 0.5f));
}

}  // namespace
