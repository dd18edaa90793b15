// The ray-traced scene's store of bottom-level structures on the Null back-end: eligibility, the
// per-frame recording, compaction under its vertex budget, retired batches and the dynamic pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ecs/world.hpp"
#include "gpu/null_backend.hpp"
#include "varnel/scene/blas.hpp"
#include "varnel/scene/types.hpp"

namespace {

using engine::Mesh;
using namespace varnel::scene::blas;

// The second component is the constant 1, so equal arguments give equal ids and a test can name a
// mesh by a small number alone.
MeshId mesh_id(std::uint32_t i) { return MeshId::from_index({i, 1}); }

// A triangle-list mesh with the four ray-traced attributes and 32-bit indices; `change` alters it.
Mesh packed_mesh(std::uint32_t vertices = 3, const std::function<void(Mesh&)>& change = {},
                 engine::PrimitiveTopology topology = engine::PrimitiveTopology::TriangleList) {
  // The indices stay 0, 1, 2 whatever `vertices` is; the sizes the store records come from the
  // slab ranges, not from here. `change` runs last, so it can overwrite one attribute or replace
  // the whole mesh, as the strip and line cases do.
  Mesh m(topology);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<float>(vertices * 3, 0.0f));
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<float>(vertices * 3, 0.0f));
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<float>(vertices * 2, 0.0f));
  m.insert_attribute(Mesh::ATTRIBUTE_TANGENT, std::vector<float>(vertices * 4, 0.0f));
  m.insert_indices(engine::Indices::u32({0, 1, 2}));
  if (change) change(m);
  return m;
}

// An in-memory MeshSlabs that holds one vertex and one index range per mesh. Both lookups answer
// nullopt for an id that was never put or has been dropped.
class Slabs : public MeshSlabs {
 public:
  void put(const MeshId& id, std::uint32_t first_vertex, std::uint32_t vertices, std::uint32_t indices) {
    // A range is a buffer, a start and an end past the last element. Vertices lie in buffer 7 and
    // indices in buffer 8 from twice the vertex start, so swapped offsets show up: put(id, 50, 20,
    // 24) gives vertices 50 to 70 and indices 100 to 124.
    ranges_[id] = {{7, first_vertex, first_vertex + vertices}, {8, first_vertex * 2, first_vertex * 2 + indices}};
  }
  void drop(const MeshId& id) { ranges_.erase(id); }
  std::optional<MeshRange> vertex_range(const MeshId& id) const override {
    auto it = ranges_.find(id);
    return it == ranges_.end() ? std::nullopt : std::optional(it->second.first);
  }
  std::optional<MeshRange> index_range(const MeshId& id) const override {
    auto it = ranges_.find(id);
    return it == ranges_.end() ? std::nullopt : std::optional(it->second.second);
  }

 private:
  std::unordered_map<MeshId, std::pair<MeshRange, MeshRange>> ranges_;
};

// Each test gets its own device and store, so the counters start at zero. The device is declared
// first and so destroyed last, after the store and the structures it still holds.
struct StoreTest : ::testing::Test {
  gpu::NullRenderer device;
  BlasStore store;
  Slabs slabs;
  // This is a reference to live counters; a test that compares before and after has to copy the
  // value out with load() first.
  const gpu::AccelerationStructureStats& stats() const { return device.acceleration_structure_stats(); }
};

// Each case departs from the packed mesh in one respect, so a wrong answer points at the one rule
// that failed. The same mesh then goes through a whole build, which ties the predicate to what the
// store really does.
TEST(BlasEligibility, OnlyTheFourFloatAttributesWith32BitIndexedTriangleListsAndTheFlagGetAStructure) {
  using engine::MeshVertexAttribute;
  using gpu::VertexFormat;
  struct Case {
    const char* name;
    std::function<void(Mesh&)> change;
    bool eligible;
  };
  const std::vector<Case> cases{
      {"packed", {}, true},
      {"16-bit indices",
       [](Mesh& m) {
         m.insert_indices(engine::Indices::u16({0, 1, 2}));
       },
       false},
      {"no indices", [](Mesh& m) { m.remove_indices(); }, false},
      {"strip", [](Mesh& m) { m = packed_mesh(3, {}, engine::PrimitiveTopology::TriangleStrip); }, false},
      {"lines", [](Mesh& m) { m = packed_mesh(3, {}, engine::PrimitiveTopology::LineList); }, false},
      {"flag off", [](Mesh& m) { m.enable_raytracing = false; }, false},
      {"no tangents", [](Mesh& m) { m.remove_attribute(Mesh::ATTRIBUTE_TANGENT); }, false},
      {"extra colour", [](Mesh& m) { m.insert_attribute(Mesh::ATTRIBUTE_COLOR, std::vector<float>(12)); }, false},
      {"second uv set", [](Mesh& m) { m.insert_attribute(Mesh::ATTRIBUTE_UV_1, std::vector<float>(6)); }, false},
      {"compressed position",
       [](Mesh& m) {
         // 24 bytes are three vertices of four 16-bit values, so the vertex count still fits the
         // other attributes and only the format differs. The normal below does the same with 3 x 4
         // = 12 bytes.
         m.insert_attribute_bytes(MeshVertexAttribute{"Vertex_Position", 0, VertexFormat::Unorm16x4},
                                  std::vector<std::uint8_t>(24));
       },
       false},
      {"compressed normal",
       [](Mesh& m) {
         m.insert_attribute_bytes(MeshVertexAttribute{"Vertex_Normal", 1, VertexFormat::Unorm8x4},
                                  std::vector<std::uint8_t>(12));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Mesh mesh = packed_mesh(3, c.change);
    EXPECT_EQ(is_blas_eligible(mesh), c.eligible);

    // An ineligible mesh leaves the store untouched and builds nothing (the encoder is still made).
    gpu::NullRenderer device;
    BlasStore store;
    Slabs slabs;
    slabs.put(mesh_id(1), 0, 3, 3);
    // The braces hold the extracted meshes, the removed ids and the modified ids, in that order.
    // The null pointer means there is no dynamic set, so an eligible mesh gets a static,
    // compactable structure.
    build_mesh_blas(store, {{{mesh_id(1), &mesh}}, {}, {}}, slabs, nullptr, device);
    EXPECT_EQ(store.blases.size(), c.eligible ? 1u : 0u);
    EXPECT_EQ(store.changed_meshes.size(), c.eligible ? 1u : 0u);
    EXPECT_EQ(store.compaction_queue.size(), c.eligible ? 1u : 0u);
    EXPECT_TRUE(store.retired_batches.empty());
    EXPECT_EQ(device.acceleration_structure_stats().built_entries, c.eligible ? 1u : 0u);
    EXPECT_EQ(device.acceleration_structure_stats().builds, 1u);
  }
}

TEST_F(StoreTest, NewStaticAndDynamicMeshesGetTheirKindsOfStructureAndBuildEntries) {
  const Mesh a = packed_mesh(), b = packed_mesh();
  slabs.put(mesh_id(1), 10, 30, 36);
  slabs.put(mesh_id(2), 50, 20, 24);
  DynamicRaytracingMeshes dynamic{{mesh_id(2)}};
  const std::vector<ExtractedMesh> extracted{{mesh_id(1), &a}, {mesh_id(2), &b}};
  const auto sources = record_new_blases(extracted, slabs, &dynamic, device, store);
  ASSERT_EQ(sources.size(), 2u);
  // The mesh itself has 3 vertices; 30 is the length of its slab range, 10 to 40.
  EXPECT_EQ(sources[0].size.vertex_count, 30u);
  EXPECT_EQ(sources[0].size.index_count, 36u);
  const auto& s1 = store.blases.at(mesh_id(1))->desc();
  EXPECT_EQ(s1.flags,
            gpu::AccelerationStructureFlags::AllowCompaction | gpu::AccelerationStructureFlags::PreferFastTrace);
  EXPECT_EQ(s1.label, "Mesh " + mesh_id(1).debug_text());
  // A dynamic structure is rebuilt rather than compacted, so it lacks AllowCompaction and must
  // stay out of the compaction queue checked next.
  EXPECT_EQ(store.blases.at(mesh_id(2))->desc().flags, gpu::AccelerationStructureFlags::PreferFastBuild);
  ASSERT_EQ(store.compaction_queue.size(), 1u);  // the static one only
  EXPECT_EQ(store.compaction_queue.front().mesh_id, mesh_id(1));
  EXPECT_EQ(store.compaction_queue.front().vertex_count, 30u);
  // This recorded size is what later rebuilds are compared with; a mesh without one is never
  // rebuilt.
  EXPECT_EQ(store.dynamic_sizes.at(mesh_id(2)).vertex_count, 20u);
  EXPECT_EQ(store.changed_meshes, (std::vector{mesh_id(1), mesh_id(2)}));

  const auto entries = blas_build_entries(sources, store);
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_EQ(entries[1].geometries.size(), 1u);
  const auto& g = entries[1].geometries[0];
  EXPECT_EQ(entries[1].blas, store.blases.at(mesh_id(2)));
  EXPECT_EQ(g.vertex_buffer, 7u);
  EXPECT_EQ(g.first_vertex, 50u);
  // Position 3, normal 3, uv 2 and tangent 4 make 12 floats, 48 bytes a vertex.
  EXPECT_EQ(g.vertex_stride, 48u);
  EXPECT_EQ(g.index_buffer, 8u);
  EXPECT_EQ(g.first_index, 100u);
  EXPECT_EQ(g.size, sources[1].size);

  // A source whose mesh has no structure is an invariant violation.
  store.blases.erase(mesh_id(1));
  EXPECT_THROW(blas_build_entries(sources, store), std::out_of_range);
  // So is an eligible mesh outside the slabs.
  slabs.drop(mesh_id(1));
  // The mesh passes the eligibility check but has no range, and recording throws instead of
  // skipping it. Callers must have the slabs filled before they record.
  EXPECT_THROW(record_new_blases(extracted, slabs, &dynamic, device, store), std::logic_error);
}

TEST_F(StoreTest, AModifiedMeshIsRetiredListedTwiceAndQueuedForCompactionAgain) {
  const Mesh a = packed_mesh();
  slabs.put(mesh_id(1), 0, 3, 3);
  build_mesh_blas(store, {{{mesh_id(1), &a}}, {}, {}}, slabs, nullptr, device);
  const auto first = store.blases.at(mesh_id(1));
  // The mesh is both extracted and modified: the old structure is retired, which lists the id
  // once, and the new one lists it again. The first build's entry is gone, so the list is started
  // afresh by each build.
  build_mesh_blas(store, {{{mesh_id(1), &a}}, {}, {mesh_id(1)}}, slabs, nullptr, device);
  EXPECT_EQ(store.changed_meshes, (std::vector{mesh_id(1), mesh_id(1)}));
  EXPECT_NE(store.blases.at(mesh_id(1)), first);
  // The request from the first build is still queued beside the new one; requests go by mesh id
  // and are not merged.
  EXPECT_EQ(store.compaction_queue.size(), 2u);
  ASSERT_EQ(store.retired_batches.size(), 1u);
  EXPECT_EQ(store.retired_batches.back(), std::vector{first});

  // Modified into an ineligible mesh: retired, no new structure, listed once.
  const Mesh strip_like = packed_mesh(3, [](Mesh& m) { m.enable_raytracing = false; });
  const auto second = store.blases.at(mesh_id(1));
  build_mesh_blas(store, {{{mesh_id(1), &strip_like}}, {}, {mesh_id(1)}}, slabs, nullptr, device);
  EXPECT_EQ(store.changed_meshes, std::vector{mesh_id(1)});
  EXPECT_FALSE(store.blases.contains(mesh_id(1)));
  EXPECT_EQ(store.retired_batches.back().back(), second);

  // A frame with removals only creates no encoder.
  const auto builds = stats().builds.load();
  // Mesh 3 was never extracted, so its structure is planted by hand to give the removal something
  // to retire.
  store.blases[mesh_id(3)] = device.create_blas({});
  build_mesh_blas(store, {{}, {mesh_id(3)}, {}}, slabs, nullptr, device);
  EXPECT_EQ(stats().builds, builds);
  EXPECT_EQ(store.changed_meshes, std::vector{mesh_id(3)});
  EXPECT_FALSE(store.blases.contains(mesh_id(3)));
}

// The function works on whichever map it is given and returns the displaced structure, so the
// caller can retire it instead of losing it in the overwrite.
TEST_F(StoreTest, StoringAStructureHandsBackTheOneItReplaces) {
  const auto first = device.create_blas({}), second = device.create_blas({});
  EXPECT_EQ(store_blas(store.standby_blases, mesh_id(4), first), std::nullopt);
  EXPECT_EQ(store_blas(store.standby_blases, mesh_id(4), second), first);
  EXPECT_EQ(store.standby_blases.at(mesh_id(4)), second);
  EXPECT_TRUE(store.blases.empty());
}

TEST_F(StoreTest, CompactionSpendsAFourHundredThousandVertexBudgetAndAsksEachStructureOnce) {
  // All four meshes exist before their addresses are taken below; growing this vector later would
  // leave the extracted pointers dangling.
  std::vector<Mesh> meshes(4, packed_mesh());
  std::vector<ExtractedMesh> extracted;
  for (std::uint32_t i = 0; i < 4; ++i) {
    slabs.put(mesh_id(i), i * 300'000, 300'000, 3);
    extracted.push_back({mesh_id(i), &meshes[i]});
  }
  build_mesh_blas(store, {extracted, {}, {}}, slabs, nullptr, device);
  // Asked once each; nothing is ready before the submitted work finishes.
  compact_mesh_blas(store, device);
  EXPECT_EQ(stats().compaction_requests, 4u);
  EXPECT_EQ(stats().compactions, 0u);
  EXPECT_TRUE(std::all_of(store.compaction_queue.begin(), store.compaction_queue.end(),
                          [](const CompactionRequest& r) { return r.compaction_requested; }));
  compact_mesh_blas(store, device);
  EXPECT_EQ(stats().compaction_requests, 4u) << "a request not ready was asked again";

  ASSERT_TRUE(device.render_frame({}, {}));  // the work submitted so far finishes
  // The build left all four ids in the list; without this the check below could not tell which
  // ones compaction added.
  store.changed_meshes.clear();
  compact_mesh_blas(store, device);
  // The budget is checked before a mesh is taken, not after: the first brings the spending to
  // 300,000, still under 400,000, so the second is taken too and ends at 600,000. The third and
  // fourth wait for the next call.
  EXPECT_EQ(stats().compactions, 2u);
  EXPECT_EQ(store.compaction_queue.size(), 2u);
  EXPECT_EQ(store.changed_meshes, (std::vector{mesh_id(0), mesh_id(1)}));
  // A compacted copy takes the place of the original, which is retired like any other replaced
  // structure.
  EXPECT_EQ(store.retired_batches.back().size(), 2u);
  compact_mesh_blas(store, device);
  EXPECT_EQ(stats().compactions, 4u);
  EXPECT_TRUE(store.compaction_queue.empty());

  // A request whose mesh went is dropped.
  store.compaction_queue.push_back({mesh_id(9), 10, false});
  compact_mesh_blas(store, device);
  EXPECT_TRUE(store.compaction_queue.empty());
  EXPECT_EQ(stats().compaction_requests, 4u);
}

TEST_F(StoreTest, RetiredBatchesWaitForTwoNewerOnesAndThenForTheSubmittedWork) {
  // Retiring into an empty queue starts the first batch. The two opens below add a second and a
  // third, and only a queue of three lets its oldest go.
  retire_blas(store, device.create_blas({}));
  open_retired_batch(store);  // a top-level build
  release_retired_blas(store, device);
  open_retired_batch(store);
  EXPECT_EQ(store.retired_batches.size(), 3u);
  EXPECT_EQ(stats().destroyed, 0u);
  release_retired_blas(store, device);  // the third: the oldest leaves the queue ...
  EXPECT_EQ(store.retired_batches.size(), 2u);
  EXPECT_EQ(stats().destroyed, 0u);  // ... but waits for the work submitted so far
  ASSERT_TRUE(device.render_frame({}, {}));
  EXPECT_EQ(stats().destroyed, 1u);
  // Empty batches are discarded with nothing to release; none is opened while none is queued.
  open_retired_batch(store);
  release_retired_blas(store, device);
  EXPECT_EQ(store.retired_batches.size(), 2u);
  BlasStore empty;
  open_retired_batch(empty);
  EXPECT_TRUE(empty.retired_batches.empty());
}

TEST_F(StoreTest, TheDynamicPairSwapsAndOnlyMatchingMeshesAreRebuilt) {
  const Mesh a = packed_mesh(), b = packed_mesh();
  slabs.put(mesh_id(1), 0, 30, 36);
  slabs.put(mesh_id(2), 100, 30, 36);
  DynamicRaytracingMeshes dynamic{{mesh_id(1), mesh_id(2)}};
  build_mesh_blas(store, {{{mesh_id(1), &a}, {mesh_id(2), &b}}, {}, {}}, slabs, &dynamic, device);
  const auto before = store.blases.at(mesh_id(1));
  const std::vector ids{mesh_id(1)};
  // No standby exists yet, so the first swap creates one and makes it current, and the old
  // structure becomes the standby. From then on the two just trade places, which is why the next
  // swap must create nothing.
  swap_dynamic_blas(store, ids, slabs, device);
  EXPECT_NE(store.blases.at(mesh_id(1)), before);
  EXPECT_EQ(store.standby_blases.at(mesh_id(1)), before);
  const auto created = stats().created.load();
  swap_dynamic_blas(store, ids, slabs, device);
  EXPECT_EQ(store.blases.at(mesh_id(1)), before);
  EXPECT_EQ(stats().created, created) << "the steady state allocates";

  // Rebuild entries: the current structure with the recorded size; a changed vertex count, a static
  // mesh and an id without a structure are left out and create nothing.
  slabs.put(mesh_id(2), 100, 31, 36);
  const std::vector all{mesh_id(1), mesh_id(2), mesh_id(5)};
  const auto entries = dynamic_rebuild_entries(store, all, slabs);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].blas, store.blases.at(mesh_id(1)));
  EXPECT_EQ(entries[0].geometries[0].size.vertex_count, 30u);
  swap_dynamic_blas(store, all, slabs, device);
  EXPECT_EQ(stats().created, created);
  EXPECT_FALSE(store.standby_blases.contains(mesh_id(5)));
  EXPECT_FALSE(store.blases.contains(mesh_id(5)));
  // The mesh that could not get a standby has one structure only: the swap retires it.
  EXPECT_FALSE(store.blases.contains(mesh_id(2)));
  ASSERT_EQ(store.retired_batches.size(), 1u);
  EXPECT_EQ(store.retired_batches.back().size(), 1u);
  // The result is the number of structures rebuilt: mesh 1 alone, since the swap left mesh 2
  // without a structure.
  EXPECT_EQ(build_dynamic_blas(store, all, slabs, device, "skinning"), 1u);
  EXPECT_EQ(device.build_encoder_labels().back(), "skinning");

  // A mesh that joins the dynamic set only after its extraction keeps its static structure and has no
  // recorded size, so it is not rebuilt.
  const Mesh c = packed_mesh();
  slabs.put(mesh_id(3), 200, 30, 36);
  build_mesh_blas(store, {{{mesh_id(3), &c}}, {}, {}}, slabs, nullptr, device);
  // The kind of structure was settled when the build ran without a dynamic set. The rebuild is not
  // passed the set at all and goes by the recorded sizes, so this insertion changes nothing in the
  // store.
  dynamic.meshes.insert(mesh_id(3));
  EXPECT_EQ(store.blases.at(mesh_id(3))->desc().flags,
            gpu::AccelerationStructureFlags::AllowCompaction | gpu::AccelerationStructureFlags::PreferFastTrace);
  EXPECT_TRUE(dynamic_rebuild_entries(store, std::vector{mesh_id(3)}, slabs).empty());

  // Removing the mesh retires both structures and forgets its size.
  build_mesh_blas(store, {{}, {mesh_id(1)}, {}}, slabs, &dynamic, device);
  EXPECT_FALSE(store.dynamic_sizes.contains(mesh_id(1)));
  EXPECT_FALSE(store.standby_blases.contains(mesh_id(1)));
  // The batch already held mesh 2's structure from the swap; mesh 1 adds its current and its
  // standby one. Retiring appends to the newest batch, and none was opened in between.
  EXPECT_EQ(store.retired_batches.back().size(), 3u);
}

TEST(RaytracingMesh3d, InsertingItAddsAMaterialAndATransformAndKeepsExistingOnes) {
  // The world is bare, with no app or plugin, so the added components have to come with the
  // component type itself.
  ecs::World world;
  const auto e = world.spawn(varnel::scene::RaytracingMesh3d{});
  EXPECT_TRUE(world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(e));
  EXPECT_TRUE(world.get<engine::Transform>(e));
  EXPECT_EQ(varnel::scene::RaytracingMesh3d{}.handle.id(), MeshId{});  // the default mesh's id

  // A position away from the origin, so a default transform written over it would be noticed.
  const auto kept = engine::Transform::from_xyz(1, 2, 3);
  const auto f = world.spawn(engine::Transform(kept));
  world.insert(f, varnel::scene::RaytracingMesh3d{});
  EXPECT_EQ(*world.get<engine::Transform>(f), kept);
}

}  // namespace
