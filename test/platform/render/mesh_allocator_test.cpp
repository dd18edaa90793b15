// The mesh allocator on the Null back-end: meshes of one vertex layout share a slab, interleaved as
// records; other layouts and index widths get slabs of their own; freed slices are reused and an empty
// slab goes; and, through the render app, each frame's record of placed, modified and removed meshes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/render/mesh_allocator.hpp"
#include "gpu/null_backend.hpp"
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"

namespace {

using engine::AssetId;
using engine::Mesh;
using engine::MeshAllocator;
using engine::MeshAllocatorSettings;
using engine::MeshBufferSlice;

// A triangle list of `n` vertices with positions (i, 0, 0) and normals (0, i, 0), and `indices`.
Mesh line_mesh(std::uint32_t n, engine::Indices indices) {
  std::vector<engine::Vec3> positions, normals;
  for (std::uint32_t i = 0; i < n; ++i) {
    positions.push_back({float(i), 0, 0});
    normals.push_back({0, float(i), 0});
  }
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, normals);
  m.insert_indices(std::move(indices));
  return m;
}

AssetId<Mesh> id(std::uint32_t i) { return AssetId<Mesh>::from_index({i, 1}); }

TEST(MeshAllocator, PlacesMeshesInSharedSlabsByLayoutAndIndexWidthAndReusesWhatWasFreed) {
  auto device = gpu::create_null_renderer();
  auto& null = dynamic_cast<gpu::NullRenderer&>(*device);
  MeshAllocator allocator;
  const MeshAllocatorSettings settings{.extra_buffer_usages = gpu::BufferUsage::Storage, .slab_bytes = 24 * 100};

  // Two meshes of one layout, one after the other in one vertex slab; u16 indices start where their byte
  // offset is a multiple of four.
  ASSERT_EQ(allocator.allocate(*device, id(1), line_mesh(3, engine::Indices::u16({0, 1, 2})), settings), true);
  ASSERT_EQ(allocator.allocate(*device, id(2), line_mesh(5, engine::Indices::u16({4, 3, 2})), settings), true);
  const auto v1 = *allocator.mesh_vertex_slice(id(1)), v2 = *allocator.mesh_vertex_slice(id(2));
  EXPECT_EQ(v1.buffer, v2.buffer);
  EXPECT_EQ((std::pair{v1.first, v1.end}), (std::pair{0u, 3u}));
  EXPECT_EQ((std::pair{v2.first, v2.end}), (std::pair{3u, 8u}));
  const auto i1 = *allocator.mesh_index_slice(id(1)), i2 = *allocator.mesh_index_slice(id(2));
  EXPECT_EQ(i1.buffer, i2.buffer);
  EXPECT_EQ((std::pair{i2.first, i2.end}), (std::pair{4u, 7u}));
  EXPECT_EQ(allocator.slab_usage(v1.buffer),
            gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst | gpu::BufferUsage::Storage);
  EXPECT_EQ(allocator.slab_usage(i1.buffer),
            gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst | gpu::BufferUsage::Storage);

  // The slab holds the second mesh's vertices as 24-byte records: position, then normal.
  const auto* bytes = null.buffer_bytes(v1.buffer);
  ASSERT_TRUE(bytes);
  float record[6];
  std::memcpy(record, bytes->data() + 4 * 24, sizeof record);  // the second mesh's vertex 1
  EXPECT_EQ((std::vector<float>(record, record + 6)), (std::vector<float>{1, 0, 0, 0, 1, 0}));

  // Another layout, and 32-bit indices, go to slabs of their own; a mesh larger than a slab gets one its size.
  Mesh uv_mesh = line_mesh(3, engine::Indices::u32({0, 1, 2}));
  uv_mesh.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<float>(6, 0.5f));
  ASSERT_EQ(allocator.allocate(*device, id(3), uv_mesh, settings), true);
  EXPECT_NE(allocator.mesh_vertex_slice(id(3))->buffer, v1.buffer);
  EXPECT_NE(allocator.mesh_index_slice(id(3))->buffer, i1.buffer);
  ASSERT_EQ(allocator.allocate(*device, id(4), line_mesh(150, engine::Indices::u16({0, 1, 2})), settings), true);
  const auto big = *allocator.mesh_vertex_slice(id(4));
  EXPECT_NE(big.buffer, v1.buffer);
  EXPECT_EQ(big.end - big.first, 150u);
  EXPECT_EQ(allocator.slab_count(), 5u);

  // A freed slice is reused by the next mesh that fits; a slab whose last mesh went is destroyed.
  allocator.free(*device, id(1));
  EXPECT_FALSE(allocator.mesh_vertex_slice(id(1)));
  ASSERT_EQ(allocator.allocate(*device, id(5), line_mesh(2, engine::Indices::u16({0, 1, 1})), settings), true);
  EXPECT_EQ(*allocator.mesh_vertex_slice(id(5)), (MeshBufferSlice{v1.buffer, 0, 2}));
  allocator.free(*device, id(4));
  EXPECT_FALSE(null.has_buffer(big.buffer));
  EXPECT_EQ(allocator.slab_count(), 4u);
  EXPECT_TRUE(allocator.relocated_allocations().empty());

  // Meshes that cannot be drawn are not placed.
  EXPECT_EQ(allocator.allocate(*device, id(6), Mesh{}, settings), false);
  Mesh past_end = line_mesh(3, engine::Indices::u32({0, 1, 7}));
  EXPECT_EQ(allocator.allocate(*device, id(7), past_end, settings), false);
  EXPECT_FALSE(allocator.contains(id(7)));
}

TEST(MeshAllocator, PlacesNothingUntilAModuleAsksForTheSlabs) {
  RenderTestApp t(gpu::Backends::null());
  auto handle = t.meshes().add(quad_mesh());
  t.app.update();
  auto& render = t.app.render_app()->world();
  EXPECT_TRUE(render.resource<engine::ExtractedMeshes>().extracted.empty());
  EXPECT_FALSE(render.resource<engine::MeshAllocator>().contains(handle.id()));
  EXPECT_EQ(render.resource<engine::MeshAllocator>().slab_count(), 0u);
  t.expect_no_errors();
}

TEST(MeshAllocator, EachFrameRecordsThePlacedModifiedAndRemovedMeshes) {
  RenderTestApp t(gpu::Backends::null());
  auto& render = t.app.render_app()->world();
  render.resource_mut<engine::MeshAllocatorSettings>().place_meshes = true;
  auto handle = t.meshes().add(quad_mesh());
  t.app.update();
  auto record = [&] { return &render.resource<engine::ExtractedMeshes>(); };
  ASSERT_EQ(record()->extracted.size(), 1u);
  EXPECT_EQ(record()->extracted[0].first, handle.id());
  EXPECT_EQ(record()->extracted[0].second.count_vertices(), 4u);
  EXPECT_TRUE(record()->modified.empty());
  EXPECT_TRUE(render.resource<engine::MeshAllocator>().contains(handle.id()));

  t.app.update();
  EXPECT_TRUE(record()->extracted.empty());

  t.meshes().insert(handle.id(), quad_mesh(2.0f));
  t.app.update();
  ASSERT_EQ(record()->extracted.size(), 1u);
  EXPECT_EQ(record()->modified, std::vector{handle.id()});

  t.meshes().remove(handle.id());
  t.app.update();
  EXPECT_TRUE(record()->extracted.empty());
  EXPECT_EQ(record()->removed, std::vector{handle.id()});
  EXPECT_FALSE(render.resource<engine::MeshAllocator>().contains(handle.id()));
  t.expect_no_errors();
}

}  // namespace
