// The scene binder's light sources and instances, without a device: ids, slots, slab tables and the
// translation of light ids across frames; and the packed slab tables on the Null back-end.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "varnel_log_capture.hpp"
#include "varnel/scene/binder/assets.hpp"
#include "varnel/scene/binder/instances.hpp"
#include "varnel/scene/binder/lights.hpp"
#include "varnel/scene/binder/packed_slabs.hpp"
#include "gpu/null_backend.hpp"
#include "varnel_scene_world.hpp"

namespace {

using varnel_test::LogCapture;

using namespace varnel::scene::binder;
using namespace varnel::scene::binder::lights;
using namespace varnel::scene::binder::instances;
namespace blas = varnel::scene::blas;
using varnel_test::Slabs;
using varnel_test::World;

ecs::Entity entity(std::uint32_t i) { return ecs::Entity::from_parts(i, 1); }
LightKey emissive(std::uint32_t i) { return {LightKind::EmissiveMesh, entity(i)}; }

TEST(SceneLights, RemovalMovesTheLastLightAndTranslatesOldIds) {
  SceneLights lights;
  // Light i is given instance slot i, so a light source's second value still tells which light it
  // is after a move.
  for (std::uint32_t i = 0; i < 4; ++i) lights.set_light_source(emissive(i), emissive_mesh_kind(1), i);
  lights.update_lights({});
  // Advancing makes the current ids the previous ones; the following update then fills in what has
  // become of them.
  lights.advance_light_frame(false);  // ids 0..3 become the previous frame's

  lights.remove_light_source(emissive(3));  // the highest: nothing moves
  lights.update_lights({});
  // This is a reference, so the checks further down read the table as later frames leave it.
  auto& t = lights.previous_frame_light_id_translations();
  EXPECT_EQ(lights.light_count(), 3u);
  EXPECT_EQ(t[3], LIGHT_NOT_PRESENT_THIS_FRAME);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(t[i], i);

  lights.advance_light_frame(false);
  EXPECT_EQ(t[3], 3u);                      // restored at the frame start
  // Ids 0, 1 and 2 are in use. The last light fills the hole to keep the ids dense, so old id 2
  // now translates to 0 while 1 stays.
  lights.remove_light_source(emissive(0));  // light 2 moves into the hole
  lights.update_lights({});
  EXPECT_EQ(lights.light_id(emissive(2)), 0u);
  EXPECT_EQ(lights.light_sources()[0], (LightSource{2, 2}));
  EXPECT_EQ(t[0], LIGHT_NOT_PRESENT_THIS_FRAME);
  EXPECT_EQ(t[1], 1u);
  EXPECT_EQ(t[2], 0u);
}

TEST(SceneLights, PreviousIdsStayWhileTheLightingHasNotUsedThem) {
  SceneLights lights;
  lights.set_light_source(emissive(0), 2, 0);
  lights.set_light_source(emissive(1), 2, 1);
  lights.update_lights({});
  // The test stands in for the lighting here, reporting that it has used the previous frame's
  // data.
  lights.previous_frame_data_used() = true;
  lights.advance_light_frame(true);  // the used frame: ids 0, 1 become previous
  // Light 1 moves from id 1 to id 0, so the translation from the used frame is 0 to none and 1 to
  // 0.
  lights.remove_light_source(emissive(0));
  lights.update_lights({});
  // Two frames without the lighting running: translations still map from the used frame's ids.
  for (int frame = 0; frame < 2; ++frame) {
    // The flag is not set again, so advancing must keep the old base. Starting anew from the
    // current ids would make entry 0 translate to 0, as light 1 now has that id.
    lights.advance_light_frame(true);
    lights.update_lights({});
    EXPECT_EQ(lights.previous_frame_light_id_translations()[0], LIGHT_NOT_PRESENT_THIS_FRAME);
    EXPECT_EQ(lights.previous_frame_light_id_translations()[1], 0u);
  }
}

TEST(SceneLights, DirectionalLightsGetSlotsAndAreWrittenOnce) {
  SceneLights lights;
  lights.set_light_source(emissive(9), emissive_mesh_kind(7), 4);
  const DirectionalLightInput sun{entity(1), engine::Affine3::identity(), engine::Color::white(), 1000.0f, 0.01f};
  lights.update_lights(std::span(&sun, 1));
  EXPECT_EQ(lights.light_sources()[0].kind, 14u);  // emissive mesh of 7 triangles, added first
  // Kind 1 marks a directional light, and the second value is its slot in the directional table,
  // not an instance slot.
  EXPECT_EQ(lights.light_sources()[1], (LightSource{1, 0}));
  EXPECT_EQ(lights.directional_lights()[0].direction_to_light, (std::array<float, 3>{0, 0, 1}));
  lights.directional_lights().clear_marks();
  lights.light_sources().clear_marks();
  // The same sun is passed in again each frame. An equal record must not be marked, or every frame
  // would upload it once more.
  for (int i = 0; i < 3; ++i) {
    lights.advance_light_frame(false);
    lights.update_lights(std::span(&sun, 1));
  }
  EXPECT_TRUE(lights.directional_lights().marked().empty());
  EXPECT_TRUE(lights.light_sources().marked().empty());
  // Directional lights are handed over in full with each update: one that is absent from the span
  // is removed without a separate call, while the emissive light stays.
  lights.update_lights({});  // the sun is gone
  EXPECT_EQ(lights.light_count(), 1u);
  EXPECT_EQ(lights.directional_slot(entity(1)), std::nullopt);
}

TEST(SceneLights, AtMost65535Lights) {
  LogCapture log;
  SceneLights lights;
  // Fills the table to exactly its limit, which must still be accepted without an error in the
  // log.
  for (std::uint32_t i = 0; i < kMaxLightSources; ++i) lights.set_light_source(emissive(i + 1), 2, i);
  EXPECT_TRUE(lights.update_lights({}));
  EXPECT_EQ(log.text.str().find(std::string(kTooManyLightsError)), std::string::npos);
  lights.set_light_source(emissive(kMaxLightSources + 1), 2, kMaxLightSources);
  // One light above the limit makes the update fail and log the error.
  EXPECT_FALSE(lights.update_lights({}));
  EXPECT_NE(log.text.str().find(std::string(kTooManyLightsError)), std::string::npos);
}

TEST(SceneLights, NoLightsLeaveEveryArrayEmpty) {
  SceneLights lights;
  // An empty scene counts as success; false is kept for too many lights.
  EXPECT_TRUE(lights.update_lights({}));
  EXPECT_EQ(lights.light_count(), 0u);
  EXPECT_TRUE(lights.light_sources().empty());
  EXPECT_TRUE(lights.previous_frame_light_id_translations().empty());
}

class Instances : public ::testing::Test {
 protected:
  static MeshId mesh(std::uint32_t i) { return MeshId::from_index({i, 1}); }
  static MaterialId material(std::uint32_t i) { return MaterialId::from_index({i, 1}); }

  // Mesh i of `triangles` triangles in vertex slab `buffer` and index slab `buffer` + 1, with a BLAS.
  void add_mesh(std::uint32_t i, gpu::BufferId buffer, std::uint32_t triangles, std::uint32_t first = 0) {
    // A range is slab, start and end, with three vertices and three indices for each triangle. Two
    // triangles from 6 on give 6 to 12 in both slabs, from which the table later gets (12 - 6) / 3
    // = 2.
    slabs.ranges[i] = {{buffer, first, first + 3 * triangles}, {buffer + 1, first, first + 3 * triangles}};
    store.blases[mesh(i)] = std::make_shared<gpu::Blas>(gpu::BlasDesc{}, stats);
  }
  // The default emissive is black, so a material is no light unless asked for. Calling this again
  // with the same index replaces the material and lists it as changed.
  void add_material(std::uint32_t i, engine::Color emissive = engine::Color::black()) {
    engine::StandardMaterial m;
    m.emissive = emissive;
    extracted.copies[material(i)] = m;
    extracted.changed.push_back(material(i));
  }
  // Also serves to give an existing entity another mesh or material, since the view is overwritten
  // and the entity listed as changed.
  void spawn(std::uint32_t e, std::uint32_t mesh_index, std::uint32_t material_index) {
    world.views[entity(e)] = {mesh(mesh_index), material(material_index), engine::Affine3::identity(),
                              engine::Affine3::identity()};
    changed.push_back(entity(e));
  }
  // The order matters. Materials come before instances, which need their ids; removals come before
  // refreshes, so that a waiting instance can take a freed entry in the same frame; and the lights
  // are updated last, after the instances have added or removed theirs.
  void frame() {
    lights.advance_light_frame(false);
    assets.update_materials(extracted, table, images);
    assets.update_textures(extracted, table, images, {});
    table.remove_instances(removed, lights);
    table.refresh_instances({world, changed, store, slabs, relocated, assets}, lights);
    lights.update_lights({});
    extracted.changed.clear();
    changed.clear();
    removed.clear();
    relocated.clear();
    store.changed_meshes.clear();
  }
  void despawn(std::uint32_t e) {
    world.views.erase(entity(e));
    removed.push_back(entity(e));
  }
  // The entity must have a record, as the pointer is not checked. An instance that is still
  // waiting has one too.
  std::uint32_t slot(std::uint32_t e) { return table.record(entity(e))->slot; }

  std::shared_ptr<gpu::AccelerationStructureStats> stats = std::make_shared<gpu::AccelerationStructureStats>();
  World world;
  Slabs slabs;
  blas::BlasStore store;
  ExtractedMaterials extracted;
  engine::GpuImages images;
  AssetBinder assets;
  SceneInstances table;
  SceneLights lights;
  std::vector<ecs::Entity> changed, removed;
  std::vector<RelocatedAllocation> relocated;
};

TEST_F(Instances, WaitsForItsMaterialAndBlasWithoutAnotherChange) {
  add_mesh(1, 10, 2, 6);
  // Leaves the mesh with its slab ranges but without a BLAS.
  store.blases.erase(mesh(1));
  spawn(1, 1, 1);
  frame();
  ASSERT_NE(table.record(entity(1)), nullptr);
  EXPECT_TRUE(table.is_pending(entity(1)));
  // The slot is assigned while the instance waits, and a zero reference keeps it inactive.
  EXPECT_EQ(table.blas_refs()[slot(1)], 0u);
  EXPECT_EQ(table.active_instance_count(), 0);
  add_material(1, engine::Color::linear_rgba(1, 1, 1));
  // The entity itself is not listed as changed in this frame or the next, so the table has to
  // retry its waiting instances by itself.
  frame();
  EXPECT_TRUE(table.is_pending(entity(1)));  // the BLAS is still missing
  // The material emits, but an incomplete instance must not become a light, since its geometry
  // could not be sampled.
  EXPECT_EQ(lights.light_count(), 0u);
  add_mesh(1, 10, 2, 6);
  frame();
  EXPECT_FALSE(table.is_pending(entity(1)));
  EXPECT_NE(table.blas_refs()[slot(1)], 0u);
  EXPECT_EQ(table.active_instance_count(), 1);
  // Entry 0 and offset 6 in each slab table, then (12 - 6) / 3 = 2 triangles.
  EXPECT_EQ(table.geometry_ids()[slot(1)], (InstanceGeometryIds{0, 6, 0, 6, 2}));
  EXPECT_EQ(table.material_ids()[slot(1)], 0u);
  // Two triangles give kind 2 * 2 = 4.
  EXPECT_EQ(lights.light_sources()[0], (LightSource{4, slot(1)}));
}

TEST_F(Instances, FreedSlotsAreReusedLastFreedFirst) {
  add_mesh(1, 10, 1);
  add_material(1);
  for (std::uint32_t e = 1; e <= 3; ++e) spawn(e, 1, 1);
  frame();
  const std::uint32_t s1 = slot(1), s2 = slot(2);
  despawn(1);
  despawn(2);
  frame();
  spawn(4, 1, 1);
  frame();
  // Slot s2 was freed after s1, so it is the first to return.
  EXPECT_EQ(slot(4), s2);
  spawn(5, 1, 1);
  frame();
  EXPECT_EQ(slot(5), s1);
  spawn(6, 1, 1);
  frame();
  // The first three instances opened slots 0 to 2 and both freed ones are taken again, so a new
  // slot 3 is needed.
  EXPECT_EQ(slot(6), 3u);
  EXPECT_EQ(table.next_slot(), 4u);
  despawn(99);  // never had a record
  frame();
  // Entities 3 to 6 remain; removing an unknown entity changed nothing.
  EXPECT_EQ(table.instances().size(), 4u);
}

TEST_F(Instances, EmissiveMaterialMakesTheInstanceALightAndBlackRemovesIt) {
  add_mesh(1, 10, 7);
  add_material(1);
  spawn(1, 1, 1);
  frame();
  EXPECT_EQ(lights.light_count(), 0u);
  add_material(1, engine::Color::linear_rgba(0, 0, 0.1f));  // the asset table queues its instances
  frame();
  ASSERT_EQ(lights.light_count(), 1u);
  // The mesh has 7 triangles, hence kind 14, and the light points back at the instance's slot.
  EXPECT_EQ(lights.light_sources()[0], (LightSource{14, slot(1)}));
  add_material(1, engine::Color::linear_rgba(0, 0, 5.0f));  // still emissive: nothing to refresh
  frame();
  EXPECT_EQ(lights.light_count(), 1u);
  // Back to the default black, which has to take the light away while the instance stays.
  add_material(1);
  frame();
  EXPECT_EQ(lights.light_count(), 0u);
}

TEST_F(Instances, MeshInTheSameSlabsKeepsItsSlabEntries) {
  add_mesh(1, 10, 1, 0);
  add_mesh(2, 10, 4, 3);
  add_mesh(3, 20, 1, 0);
  add_material(1);
  spawn(1, 1, 1);
  spawn(2, 3, 1);
  frame();
  const auto before = table.geometry_ids()[slot(1)];
  // Clears the flag so that the check at the end sees only the change of mesh.
  table.vertex_slab_array().take_dirty();
  // Releasing the old slab before taking the new one would empty the entry for a moment and mark
  // the table dirty, even if the same entry came back.
  spawn(1, 2, 1);  // another mesh of slab 10
  frame();
  const auto after = table.geometry_ids()[slot(1)];
  EXPECT_EQ(after.vertex_buffer_id, before.vertex_buffer_id);
  EXPECT_EQ(after.index_buffer_id, before.index_buffer_id);
  EXPECT_EQ(after.vertex_buffer_offset, 3u);
  EXPECT_EQ(after.triangle_count, 4u);
  // The count is still 1: the old mesh's hold was neither left behind nor lost.
  EXPECT_EQ(table.vertex_slab_array().slots()[before.vertex_buffer_id].ref_count, 1u);
  EXPECT_FALSE(table.vertex_slab_array().dirty());
}

TEST_F(Instances, EmptyIndexRangeHasNoTriangles) {
  add_mesh(1, 10, 1);
  // Start and end are both 9, while the vertex range still covers three vertices. The triangle
  // count has to come from the indices.
  slabs.ranges[1].second = {11, 9, 9};
  add_material(1);
  spawn(1, 1, 1);
  frame();
  EXPECT_EQ(table.geometry_ids()[slot(1)].triangle_count, 0u);
}

TEST_F(Instances, The501stSlabWaitsWarnsOnceAndTakesAFreedEntry) {
  LogCapture log;
  add_material(1);
  for (std::uint32_t i = 1; i <= SLAB_TABLE_CAPACITY + 1; ++i) {
    // Steps of two keep the pairs apart: mesh 1 uses slabs 1002 and 1003, mesh 2 uses 1004 and
    // 1005. Each mesh thus needs an entry of its own in both tables.
    add_mesh(i, 1000 + 2 * i, 1);
    spawn(i, i, 1);
  }
  frame();
  // The instance left over is tried again here, and the warning must not come a second time.
  frame();
  std::uint32_t waiting = 0;
  for (std::uint32_t i = 1; i <= SLAB_TABLE_CAPACITY + 1; ++i) waiting += table.is_pending(entity(i)) ? 1 : 0;
  EXPECT_EQ(waiting, 1u);
  EXPECT_EQ(table.active_instance_count(), static_cast<std::int32_t>(SLAB_TABLE_CAPACITY));
  EXPECT_EQ(log.count(std::string(kSlabLimitWarning)), 1u);
  // Which instance missed out depends on the order of the refresh, so the test looks for one that
  // did get its entries.
  std::uint32_t gone = 1;
  while (table.is_pending(entity(gone))) ++gone;
  despawn(gone);
  frame();
  // One active instance left and the waiting one took its place within the same frame, so the
  // number is unchanged.
  EXPECT_EQ(table.active_instance_count(), static_cast<std::int32_t>(SLAB_TABLE_CAPACITY));
  for (std::uint32_t i = 1; i <= SLAB_TABLE_CAPACITY + 1; ++i) EXPECT_FALSE(table.is_pending(entity(i))) << i;
  EXPECT_EQ(log.count(std::string(kSlabLimitWarning)), 1u);
}

TEST_F(Instances, RemovingTheLastInstanceLeavesNothingActive) {
  add_mesh(1, 10, 1);
  add_material(1, engine::Color::white());
  spawn(1, 1, 1);
  spawn(2, 1, 1);
  frame();
  EXPECT_EQ(table.active_instance_count(), 2);
  EXPECT_EQ(lights.light_count(), 2u);
  despawn(1);
  // The entity is not put in the removed list, so the table can learn of it only by visiting the
  // instance. The changed mesh below brings that visit about.
  world.views.erase(entity(2));  // no longer matching: removed when next visited
  store.changed_meshes.push_back(mesh(1));
  frame();
  EXPECT_EQ(table.active_instance_count(), 0);
  EXPECT_EQ(lights.light_count(), 0u);
  EXPECT_TRUE(table.instances().empty());
  // The array may keep its length after the removals, but each entry must be zero, so that no slot
  // still refers to a BLAS.
  for (std::size_t i = 0; i < table.blas_refs().size(); ++i) EXPECT_EQ(table.blas_refs()[i], 0u);
  EXPECT_TRUE(table.vertex_slab_array().slots()[0].empty());
}

}  // namespace

// The packed slab tables on the Null back-end: each slot's slab copied after the ones before it, its
// first element in the base table; an unchanged frame sends nothing; an emptied slot packs as nothing.
TEST(PackedSlabs, SlotsPackInOrderAndOnlyChangesAreSent) {
  auto device = gpu::create_null_renderer();
  // The concrete type is needed to read back buffer contents and the list of writes.
  auto& null = dynamic_cast<gpu::NullRenderer&>(*device);
  BindingArrayAllocator<gpu::BufferId, gpu::BufferId> vertex_table, index_table;
  SlabMirrors mirrors;
  // The x value makes each vertex recognisable after packing.
  auto vertex = [](float x) { return PackedVertex{{x, 0, 0, 0}, {}, {}}; };
  mirrors.vertices[10] = {vertex(1), vertex(2)};
  mirrors.vertices[11] = {vertex(3), vertex(4), vertex(5)};
  mirrors.indices[20] = {0, 1, 2};
  // Slab 11 is acquired first and gets slot 0, so packing follows the slots and not the slab
  // numbers.
  ASSERT_TRUE(vertex_table.acquire(11, 500, 11) && vertex_table.acquire(10, 500, 10));
  ASSERT_TRUE(index_table.acquire(20, 500, 20));
  PackedSlabs packed;
  ASSERT_TRUE(pack_slabs(vertex_table, index_table, mirrors, *device, packed));
  // Slab 11 has three vertices and starts at 0; slab 10 follows at 3.
  EXPECT_EQ(packed.vertex_bases.elements(), (std::vector<std::uint32_t>{0, 3}));
  ASSERT_EQ(packed.vertices.size(), 5u);
  EXPECT_EQ(packed.vertices[0], vertex(3));
  EXPECT_EQ(packed.vertices[3], vertex(1));
  EXPECT_EQ(packed.indices.elements(), (std::vector<std::uint32_t>{0, 1, 2}));
  const auto* bytes = null.buffer_bytes(packed.gpu_vertices.buffer);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::memcmp(bytes->data(), packed.vertices.elements().data(), 5 * sizeof(PackedVertex)), 0);

  const auto writes = null.buffer_writes().size();
  ASSERT_TRUE(pack_slabs(vertex_table, index_table, mirrors, *device, packed));
  // Still the count from the first call, so the second one found nothing to pack.
  EXPECT_EQ(packed.packings, 1u);
  EXPECT_EQ(null.buffer_writes().size(), writes);

  // Slot 0 lets go: slot 1's slab moves to the front and the base table says so.
  vertex_table.release(11);
  ASSERT_TRUE(pack_slabs(vertex_table, index_table, mirrors, *device, packed));
  // The emptied slot 0 adds no vertices, so slot 1 starts at 0 as well. Its slot number stays the
  // same, and only the base moves.
  EXPECT_EQ(packed.vertex_bases.elements(), (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(packed.vertices[0], vertex(1));
}
