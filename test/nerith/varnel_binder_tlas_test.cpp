// The scene's top-level structures and the scene bind group on the Null back-end: capacities, slot
// swapping, the CPU-built top level traced against its instances, and when a bind group is made again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "gpu/null_backend.hpp"
#include "varnel/scene/binder/bind_group.hpp"
#include "varnel/scene/binder/tlas.hpp"
#include "varnel_log_capture.hpp"
#include "varnel_scene_world.hpp"

namespace {

using namespace varnel::scene::binder;
using namespace varnel::scene::binder::tlas;
using varnel::scene::ExtractedEnvironmentMapLight;
using varnel::scene::binder::instances::MeshId;
using varnel::scene::binder::lights::DirectionalLightInput;
namespace blas = varnel::scene::blas;
using varnel_test::Slabs;
using varnel_test::World;

ecs::Entity entity(std::uint32_t i) { return ecs::Entity::from_parts(i, 1); }

TEST(TlasCapacity, GrowsByHalfFrom128AndSaturates) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 128},   {1, 128},     {128, 128},     {129, 192},     {192, 192},
      {193, 288}, {1000, 1458}, {24920, 24920}, {24921, 37380}, {4294967295u, 4294967295u}};
  for (auto [n, cap] : cases) EXPECT_EQ(tlas_capacity(n), cap) << n;
}

TEST(AdvanceTlas, SizesGrowsAndDoubleBuffers) {
  TlasState state;
  bool dirty = false;
  advance_tlas(state, false, 0, dirty);  // no slot yet: nothing allocated
  EXPECT_FALSE(state.structures[0] || state.structures[1]);
  EXPECT_FALSE(dirty);

  advance_tlas(state, false, 1, dirty);
  ASSERT_TRUE(state.structures[0]);
  EXPECT_EQ(state.structure_capacities[0], 128u);
  EXPECT_EQ(state.structures[0]->max_instances(), 128u);
  EXPECT_EQ(state.structures[0]->label(), "tlas");
  EXPECT_TRUE(std::exchange(dirty, false));
  const auto first = state.structures[0];
  advance_tlas(state, false, 128, dirty);
  EXPECT_EQ(state.structures[0], first);  // rebuilt in place
  EXPECT_FALSE(dirty);

  advance_tlas(state, false, 129, dirty);
  EXPECT_EQ(state.structure_capacities[0], 192u);
  EXPECT_NE(state.structures[0], first);
  EXPECT_FALSE(state.built[0]);
  EXPECT_TRUE(std::exchange(dirty, false));
  const auto grown = state.structures[0];
  advance_tlas(state, false, 3, dirty);  // a falling count shrinks nothing
  EXPECT_EQ(state.structures[0], grown);
  EXPECT_EQ(state.structure_capacities[0], 192u);
  EXPECT_FALSE(dirty);

  // Previous frame wanted: the slots alternate; each is created once.
  std::vector<std::uint32_t> currents;
  for (int frame = 0; frame < 4; ++frame) {
    advance_tlas(state, true, 3, dirty);
    currents.push_back(state.current);
  }
  EXPECT_EQ(currents, (std::vector<std::uint32_t>{1, 0, 1, 0}));
  EXPECT_EQ(state.structures[0], grown);
  ASSERT_TRUE(state.structures[1]);
  EXPECT_EQ(state.structure_capacities[1], 128u);
  EXPECT_TRUE(state.keep_previous);

  // No longer wanted: the other slot is dropped and the current one stays.
  dirty = false;
  advance_tlas(state, false, 3, dirty);
  EXPECT_TRUE(dirty);
  EXPECT_EQ(state.current, 0u);
  EXPECT_FALSE(state.structures[1]);
  EXPECT_EQ(state.structure_capacities[1], 0u);
  advance_tlas(state, false, 3, dirty);
  EXPECT_EQ(state.current, 0u);
}

// A binder fed by a stand-in render world: one flat square mesh (z = 0, -1..1) with a CPU hierarchy.
// SceneBinderBackend gives it a backend-level builder on the Null back-end standing in for a Vulkan
// device with acceleration structures, and builds the top level by the backend path.
class SceneBinder : public ::testing::Test {
 protected:
  static MeshId mesh(std::uint32_t i) { return MeshId::from_index({i, 1}); }
  static MaterialId material(std::uint32_t i) { return MaterialId::from_index({i, 1}); }

  SceneBinder() : SceneBinder(gpu::NullRenderer::Options{}) {}
  explicit SceneBinder(gpu::NullRenderer::Options options) : device(std::move(options)) {
    binder = create_scene_binder(device);
    const std::vector<std::array<float, 9>> square{{-1, -1, 0, 1, -1, 0, 1, 1, 0}, {-1, -1, 0, 1, 1, 0, -1, 1, 0}};
    hierarchy = std::make_shared<const gpu::bvh::Blas>(gpu::bvh::build_blas_from_triangles(square));
    slabs.ranges[1] = {{10, 0, 6}, {11, 0, 6}};
    store.blases[mesh(1)] = std::make_shared<gpu::Blas>(gpu::BlasDesc{}, stats);
    extracted.copies[material(1)] = engine::StandardMaterial{};
    extracted.changed.push_back(material(1));
    scene_images.fallback_2d = {900, {}};
    scene_images.fallback_cube = 901;
  }
  void spawn(std::uint32_t e, engine::Affine3 world_transform = engine::Affine3::identity()) {
    world.views[entity(e)] = {mesh(1), material(1), world_transform, world_transform};
    changed.push_back(entity(e));
  }
  void add_sun() {
    sun = DirectionalLightInput{entity(1000), engine::Affine3::identity(), engine::Color::white(), 1000, 0.01f};
  }
  // One frame of the scene preparation, the bind group and the top-level build.
  void frame() {
    auto& b = *binder;
    b.lights.advance_light_frame(previous_wanted);
    b.assets.update_materials(extracted, b.instances, images);
    b.assets.update_textures(extracted, b.instances, images, {});
    b.instances.remove_instances(removed, b.lights);
    b.instances.refresh_instances({world, changed, store, slabs, relocated, b.assets}, b.lights);
    b.lights.update_lights(sun ? std::span(&*sun, 1) : std::span<const DirectionalLightInput>{});
    ASSERT_TRUE(write_buffers(b, device));
    if (b.tlas.backend_builder) {
      advance_tlas(b.tlas, device, setup_pipeline.has_value(), previous_wanted, b.instances.next_slot(),
                   b.bind_group_dirty);
      ASSERT_TRUE(prepare_scene_bind_group(b, device, scene_images, environment));
      setup_pass = build_tlas_backend(b.tlas, b.instances, store, device, setup_pipeline);
    } else {
      advance_tlas(b.tlas, previous_wanted, b.instances.next_slot(), b.bind_group_dirty);
      ASSERT_TRUE(prepare_scene_bind_group(b, device, scene_images, environment));
      built =
          build_tlas(b.tlas, b.instances, store, [this](const gpu::Blas& s) -> std::shared_ptr<const gpu::bvh::Blas> {
            return s.desc().label == "no hierarchy" ? nullptr : hierarchy;
          });
    }
    extracted.changed.clear();
    changed.clear();
    removed.clear();
  }
  std::uint32_t slot(std::uint32_t e) { return binder->instances.record(entity(e))->slot; }
  const TopLevelStructure& current() { return *binder->tlas.structures[binder->tlas.current]; }

  gpu::NullRenderer device;
  std::unique_ptr<RaytracingSceneBinder> binder;
  std::shared_ptr<gpu::AccelerationStructureStats> stats = std::make_shared<gpu::AccelerationStructureStats>();
  std::shared_ptr<const gpu::bvh::Blas> hierarchy;
  World world;
  Slabs slabs;
  blas::BlasStore store;
  ExtractedMaterials extracted;
  engine::GpuImages images;
  std::vector<ecs::Entity> changed, removed;
  std::vector<instances::RelocatedAllocation> relocated;
  std::optional<DirectionalLightInput> sun;
  SceneImages scene_images;
  ExtractedEnvironmentMapLight environment;
  bool previous_wanted = false;
  bool built = false;
  // The backend path: the set-up pipeline (none while it compiles) and the frame's set-up pass.
  std::optional<gpu::PipelineId> setup_pipeline;
  std::optional<gpu::RenderPass> setup_pass;
};

TEST_F(SceneBinder, TopLevelHoldsTheReadyInstancesTracedAtTheirSlots) {
  engine::Affine3 left = engine::Affine3::identity(), mirrored = engine::Affine3::identity();
  left.translation = {-3, 0, 0};
  mirrored.x_axis = {-1, 0, 0};  // a mirroring transform
  mirrored.translation = {3, 0, 0};
  spawn(1, left);
  spawn(2, mirrored);
  frame();
  ASSERT_TRUE(built);
  EXPECT_TRUE(binder->tlas.built[0]);
  const auto& list = current().instances();
  ASSERT_EQ(list.size(), 128u);
  ASSERT_TRUE(list[slot(1)] && list[slot(2)]);
  EXPECT_EQ(list[slot(2)]->custom, slot(2));
  EXPECT_EQ(list[slot(2)]->mask, 0xFFu);
  EXPECT_EQ(list[slot(2)]->transform, binder->instances.transforms()[slot(2)]);
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](auto& e) { return e.has_value(); }), 2);

  const auto& packed = *current().packed();
  for (auto [e, x] : {std::pair{1u, -3.0f}, std::pair{2u, 3.0f}}) {
    const auto hit = gpu::bvh::trace_nearest(packed, {x + 0.5f, 0.2f, 5}, {0, 0, -1}, 0, 100);
    ASSERT_TRUE(hit) << e;
    EXPECT_EQ(hit->custom, slot(e));
    EXPECT_FLOAT_EQ(hit->t, 5.0f);
  }
  EXPECT_FALSE(gpu::bvh::trace_nearest(packed, {0, 0, 5}, {0, 0, -1}, 0, 100));

  // A bottom level that has no CPU hierarchy yet takes no part in the top level.
  store.blases[mesh(1)] = std::make_shared<gpu::Blas>(
      gpu::BlasDesc{.label = "no hierarchy", .flags = 0, .size = {}, .prefer_update = false}, stats);
  store.changed_meshes.push_back(mesh(1));
  frame();
  EXPECT_EQ(current().packed()->instance_count, 0u);
}

// The device buffers follow the packing with the least written: nothing for a still scene, the top
// level and the instance records when the instances change, a refitted hierarchy's own blocks where they lie,
// and everything again for a hierarchy of another shape; each time they hold what the packing holds.
TEST_F(SceneBinder, UploadsSendOnlyWhatChangedInThePacking) {
  engine::Affine3 left = engine::Affine3::identity();
  left.translation = {-3, 0, 0};
  spawn(1, left);
  spawn(2);
  frame();
  ASSERT_TRUE(built);
  auto& structure = *binder->tlas.structures[binder->tlas.current];
  ASSERT_TRUE(structure.upload_packed(device));
  const auto buffers = structure.gpu_buffers().buffers;
  const auto writes_to = [&](std::size_t since, gpu::BufferId b) {
    std::vector<gpu::NullRenderer::BufferWrite> out;
    const auto& all = device.buffer_writes();
    for (std::size_t i = since; i < all.size(); ++i)
      if (all[i].buffer == b) out.push_back(all[i]);
    return out;
  };
  const auto device_holds_packing = [&] {
    const auto& packed = *structure.packed();
    const std::span<const std::byte> images[3] = {packed.node_bytes(), packed.triangle_bytes(),
                                                  packed.instance_bytes()};
    for (int k = 0; k < 3; ++k) {
      const auto* bytes = device.buffer_bytes(structure.gpu_buffers().buffers[k]);
      ASSERT_NE(bytes, nullptr);
      ASSERT_GE(bytes->size(), images[k].size());
      EXPECT_EQ(std::memcmp(bytes->data(), images[k].data(), images[k].size()), 0) << "image " << k;
    }
  };
  device_holds_packing();
  const std::uint64_t uploads = structure.gpu_buffers().uploads;

  // A still frame sends nothing.
  std::size_t mark = device.buffer_writes().size();
  frame();
  ASSERT_TRUE(structure.upload_packed(device));
  EXPECT_EQ(device.buffer_writes().size(), mark);
  EXPECT_EQ(structure.gpu_buffers().uploads, uploads);

  // An instance gone and another come elsewhere: the top level's nodes and the records, no triangle
  // block.
  removed.push_back(entity(1));
  world.views.erase(entity(1));
  left.translation = {-5, 1, 0};
  spawn(3, left);
  mark = device.buffer_writes().size();
  frame();
  ASSERT_TRUE(structure.upload_packed(device));
  EXPECT_TRUE(writes_to(mark, buffers[1]).empty());
  const auto node_writes = writes_to(mark, buffers[0]);
  ASSERT_FALSE(node_writes.empty());
  EXPECT_EQ(node_writes.front().offset, 0u);
  EXPECT_EQ(node_writes.front().size, gpu::bvh::kNodeBytes);
  EXPECT_EQ(writes_to(mark, buffers[2]).size(), 1u);
  EXPECT_EQ(structure.gpu_buffers().buffers, buffers);
  device_holds_packing();
  const auto hit = gpu::bvh::trace_nearest(*structure.packed(), {-4.5f, 1.2f, 5}, {0, 0, -1}, 0, 100);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->custom, slot(3));

  // The square refitted one unit up: its own blocks and nodes, then a hierarchy of another shape: all.
  const std::vector<std::array<float, 9>> raised{{-1, 0, 0, 1, 0, 0, 1, 2, 0}, {-1, 0, 0, 1, 2, 0, -1, 2, 0}};
  hierarchy = std::make_shared<const gpu::bvh::Blas>(*gpu::bvh::refit_blas(*hierarchy, raised));
  mark = device.buffer_writes().size();
  frame();
  ASSERT_TRUE(structure.upload_packed(device));
  const auto block_writes = writes_to(mark, buffers[1]);
  ASSERT_EQ(block_writes.size(), 1u);
  EXPECT_EQ(block_writes[0].size, hierarchy->blocks.size() * gpu::bvh::kTriangleBlockBytes);
  device_holds_packing();
  EXPECT_TRUE(gpu::bvh::trace_nearest(*structure.packed(), {0.5f, 1.8f, 5}, {0, 0, -1}, 0, 100));

  // Twelve triangles in a box: more nodes and blocks than the square's, so all is packed and sent again.
  std::vector<std::array<float, 9>> box;
  for (int face = 0; face < 6; ++face)
    for (int half = 0; half < 2; ++half) {
      const float z = float(face) * 0.5f, x = float(half) * 2 - 1;
      box.push_back({x, -1, z, x + 1, -1, z, x + 1, 1, z});
    }
  hierarchy = std::make_shared<const gpu::bvh::Blas>(gpu::bvh::build_blas_from_triangles(box));
  ASSERT_GT(hierarchy->blocks.size(), 1u);
  mark = device.buffer_writes().size();
  frame();
  ASSERT_TRUE(structure.upload_packed(device));
  const auto now = structure.gpu_buffers().buffers;
  EXPECT_EQ(writes_to(mark, now[0]).front().size, structure.packed()->node_bytes().size());
  EXPECT_EQ(writes_to(mark, now[1]).front().size, structure.packed()->triangle_bytes().size());
  device_holds_packing();
}

TEST_F(SceneBinder, BuildOpensARetiredBatchOnlyWhenOneIsQueued) {
  spawn(1);
  frame();
  EXPECT_TRUE(store.retired_batches.empty());
  blas::retire_blas(store, std::make_shared<gpu::Blas>(gpu::BlasDesc{}, stats));
  frame();
  EXPECT_EQ(store.retired_batches.size(), 2u);
  EXPECT_TRUE(store.retired_batches.back().empty());
}

TEST_F(SceneBinder, NoSlotsBuildsNothing) {
  frame();
  EXPECT_FALSE(built);
  EXPECT_FALSE(binder->tlas.structures[0]);
  EXPECT_FALSE(binder->bind_group);
}

TEST_F(SceneBinder, NoBindGroupUntilALightExistsThenTheSameOneEveryFrame) {
  spawn(1);
  frame();
  frame();
  EXPECT_EQ(binder->instances.active_instance_count(), 1);
  EXPECT_FALSE(binder->bind_group);
  EXPECT_EQ(binder->bind_groups_created, 0u);
  add_sun();
  frame();
  ASSERT_TRUE(binder->bind_group);
  const auto first = binder->bind_group;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(binder->bind_group, first);
  EXPECT_EQ(binder->bind_groups_created, 1u);

  const RaytracingSceneBindings& g = *first;
  EXPECT_EQ(g.tlas, binder->tlas.structures[0]);
  EXPECT_EQ(g.previous_frame_tlas, g.tlas);  // no other structure
  EXPECT_EQ(g.vertex_buffers, (std::vector<gpu::BufferId>{10}));
  EXPECT_EQ(g.index_buffers, (std::vector<gpu::BufferId>{11}));
  EXPECT_EQ(g.textures, (std::vector<TextureBinding>{scene_images.fallback_2d}));  // empty table: one fallback
  EXPECT_EQ(g.light_source_bytes, 8u);
  EXPECT_EQ(g.environment_map, 901u);
  EXPECT_EQ(g.dfg_lut, scene_images.fallback_2d);
  EXPECT_EQ(g.environment_map_light_bytes, 64u);
  EXPECT_EQ(binder->environment_map_light, EnvironmentMapLight{});
  for (auto id : {g.materials, g.transforms, g.previous_frame_transforms, g.geometry_ids, g.material_ids,
                  g.light_sources, g.directional_lights, g.light_id_translations, g.environment_map_light})
    EXPECT_NE(id, 0u);

  sun.reset();  // the last light goes: no bind group
  frame();
  EXPECT_FALSE(binder->bind_group);
}

TEST_F(SceneBinder, DoubleBufferingAlternatesTwoBindGroups) {
  add_sun();
  spawn(1);
  previous_wanted = true;
  std::vector<SceneBindGroupHandle> groups;
  for (int i = 0; i < 6; ++i) {
    frame();
    groups.push_back(binder->bind_group);
  }
  // Frame 1 binds slot 1 with binding 6 falling back to it (slot 0 absent) and keeps no bind group;
  // from frame 2 on the two cached ones alternate, each binding the other's structure as previous.
  EXPECT_EQ(groups[0]->tlas, groups[0]->previous_frame_tlas);
  EXPECT_NE(groups[1]->tlas, groups[1]->previous_frame_tlas);
  EXPECT_EQ(groups[1]->previous_frame_tlas, groups[0]->tlas);
  EXPECT_NE(groups[0], groups[2]);
  EXPECT_EQ(groups[1], groups[3]);
  EXPECT_EQ(groups[3], groups[5]);
  EXPECT_EQ(groups[2], groups[4]);
  EXPECT_NE(groups[1], groups[2]);
  EXPECT_EQ(groups[2]->tlas, groups[1]->previous_frame_tlas);
  const auto created = binder->bind_groups_created;
  frame();
  frame();
  EXPECT_EQ(binder->bind_groups_created, created);
}

TEST_F(SceneBinder, ABindGroupMadeBeforeThePreviousStructureWasBuiltIsNotKept) {
  add_sun();
  engine::Affine3 flat = engine::Affine3::identity();
  flat.z_axis = {0, 0, 0};  // cannot be inverted: the top level cannot be packed
  spawn(1, flat);
  previous_wanted = true;
  frame();  // slot 1 created, its build fails
  frame();  // slot 0 created, its build fails
  EXPECT_FALSE(built);
  EXPECT_FALSE(binder->tlas.built[0] || binder->tlas.built[1]);
  binder->instances.transforms().set(slot(1), instance_transform(engine::Affine3::identity()));
  frame();  // slot 1: binding 6 falls back to slot 1 itself, since slot 0 was never built
  EXPECT_TRUE(built);
  EXPECT_EQ(binder->bind_group->previous_frame_tlas, binder->bind_group->tlas);
  frame();  // slot 0, slot 1 built
  frame();  // slot 1 again: a proper bind group, not the one of frame 3
  EXPECT_EQ(binder->tlas.current, 1u);
  EXPECT_EQ(binder->bind_group->tlas, binder->tlas.structures[1]);
  EXPECT_EQ(binder->bind_group->previous_frame_tlas, binder->tlas.structures[0]);
}

TEST_F(SceneBinder, GrowingPastTheCapacityMakesANewBindGroupThatFrame) {
  add_sun();
  for (std::uint32_t e = 1; e <= 128; ++e) spawn(e);
  frame();
  const auto before = binder->bind_group;
  ASSERT_TRUE(before);
  EXPECT_EQ(before->tlas->max_instances(), 128u);
  spawn(129);
  frame();
  ASSERT_TRUE(binder->bind_group);
  EXPECT_NE(binder->bind_group, before);
  EXPECT_EQ(binder->bind_group->tlas->max_instances(), 192u);
  EXPECT_EQ(binder->bind_group->tlas, binder->tlas.structures[0]);
  EXPECT_TRUE(built);
  EXPECT_EQ(current().packed()->instance_count, 129u);
}

TEST_F(SceneBinder, EmptyTextureSlotsBindTheFallbackImage) {
  add_sun();
  spawn(1);
  auto& textures = binder->assets.textures();
  for (std::uint32_t i = 0; i < 3; ++i)
    textures.acquire(ImageId::from_index({i, 1}), TEXTURE_TABLE_CAPACITY, TextureBinding{100 + i, {}});
  textures.release(ImageId::from_index({1, 1}));
  frame();
  ASSERT_TRUE(binder->bind_group);
  EXPECT_EQ(binder->bind_group->textures,
            (std::vector<TextureBinding>{{100, {}}, scene_images.fallback_2d, {102, {}}}));
}

TEST_F(SceneBinder, EnvironmentMapBindsWhenPreparedWithItsInverseRotation) {
  add_sun();
  spawn(1);
  const ImageId sky = ImageId::from_index({7, 1});
  environment.light = {sky, 2.5f, engine::Quat::from_rotation_y(std::numbers::pi_v<float> / 2)};
  frame();  // not prepared: fallback cube, identity, intensity 0
  const auto unprepared = binder->bind_group;
  EXPECT_EQ(unprepared->environment_map, 901u);
  EXPECT_EQ(binder->environment_map_light, EnvironmentMapLight{});

  scene_images.prepared_cube = [&](const ImageId& id) -> std::optional<gpu::TextureId> {
    if (id == sky) return gpu::TextureId{700};
    return std::nullopt;
  };
  frame();
  EXPECT_NE(binder->bind_group, unprepared);  // the new view made a new bind group
  EXPECT_EQ(binder->bind_group->environment_map, 700u);
  EXPECT_FLOAT_EQ(binder->environment_map_light.intensity, 2.5f);
  // +90 degrees about y maps x to -z; its inverse maps x to +z and z to -x.
  const auto& m = binder->environment_map_light.light_from_world;
  const std::array<std::array<float, 3>, 3> expected{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(m[c][r], expected[c][r], 1e-6f) << c << r;
}

}  // namespace

namespace {

class SceneBinderBackend : public SceneBinder {
 protected:
  static gpu::NullRenderer::Options stand_in() {
    gpu::NullRenderer::Options o;
    o.backend_access = gpu::Backend::Vulkan;
    return o;
  }
  SceneBinderBackend() : SceneBinder(stand_in()) {
    binder->tlas.backend_builder = std::make_shared<VulkanTlasBuilder>();
    store.blases[mesh(1)] = std::make_shared<gpu::Blas>(gpu::BlasDesc{}, stats, 0xB1A5u);
    add_sun();
  }
  std::uint64_t native(gpu::BufferId id) { return *device.backend_access()->native_buffer(id); }
};

// Every frame with slots and a compiled set-up pipeline, the set-up pass writes the records of all
// slots into the descriptor buffer, ceil(count / 64) groups, and the build of the current structure
// from them is recorded through the builder; the slots' BLAS references are uploaded for the pass.
// Growing past 128 slots makes a larger descriptor buffer and the pass's group anew in that frame.
TEST_F(SceneBinderBackend, TheSetUpPassRunsEveryFrameBeforeTheBuildFromItsRecords) {
  setup_pipeline = 4242;
  spawn(1);
  spawn(2);
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    frame();
    auto& t = binder->tlas;
    ASSERT_TRUE(setup_pass);
    EXPECT_EQ(setup_pass->label, kTlasSetupPassLabel);
    EXPECT_TRUE(setup_pass->compute);
    ASSERT_EQ(setup_pass->dispatches.size(), 1u);
    const auto& d = setup_pass->dispatches[0];
    EXPECT_EQ(d.pipeline, 4242u);
    EXPECT_EQ(d.x, 1u);
    ASSERT_TRUE(t.setup_bind_group && t.descriptors && t.scratch);
    EXPECT_EQ(d.bind_groups[0], *t.setup_bind_group);
    EXPECT_EQ(t.setup_bind_group_keys, (std::array<gpu::BufferId, 3>{binder->gpu.transforms.buffer,
                                                                     binder->gpu.blas_refs.buffer, *t.descriptors}));
    EXPECT_EQ(t.descriptor_capacity, 128u);
    const auto* refs = device.buffer_bytes(binder->gpu.blas_refs.buffer);
    ASSERT_TRUE(refs && refs->size() >= 16);
    std::uint64_t ref = 0;
    std::memcpy(&ref, refs->data() + 8 * slot(2), 8);
    EXPECT_EQ(ref, 0xB1A5u) << "the pass reads the slots' BLAS references from the GPU";
    ASSERT_TRUE(t.build_encoder);
    const auto& commands = t.build_encoder->commands();
    ASSERT_EQ(commands.size(), 3u);
    const auto* build = std::get_if<gpu::TlasBuildCommand>(&commands[1]);
    ASSERT_TRUE(build);
    EXPECT_EQ(build->instances, native(*t.descriptors));
    EXPECT_EQ(build->instance_count, 2u);
    EXPECT_EQ(build->scratch, native(*t.scratch));
    EXPECT_EQ(build->destination, *t.structures[t.current]->device_structure()->raw_handle());
    EXPECT_TRUE(t.built[t.current]);
  }
  const auto group = *binder->tlas.setup_bind_group;
  frame();
  EXPECT_EQ(*binder->tlas.setup_bind_group, group) << "made again with none of its buffers replaced";

  for (std::uint32_t e = 3; e <= 129; ++e) spawn(e);
  frame();
  EXPECT_EQ(binder->tlas.descriptor_capacity, 192u);
  EXPECT_NE(*binder->tlas.setup_bind_group, group);
  ASSERT_TRUE(setup_pass);
  EXPECT_EQ(setup_pass->dispatches[0].x, 3u);
  EXPECT_EQ(std::get<gpu::TlasBuildCommand>(binder->tlas.build_encoder->commands()[1]).instance_count, 129u);
}

// Before the set-up pipeline has compiled nothing is allocated or recorded. Once the structure exists,
// a frame whose pass cannot be recorded (the pipeline compiling again) warns once with the three
// inputs present, and a build that records nothing (the scratch gone from the back-end) warns once and
// leaves the structure unbuilt, the pass still running.
TEST_F(SceneBinderBackend, NothingIsRecordedWithoutThePassAndTheWarningsComeOnce) {
  varnel_test::LogCapture log;
  spawn(1);
  frame();
  EXPECT_FALSE(binder->tlas.descriptors);
  EXPECT_FALSE(binder->tlas.structures[0]);
  EXPECT_FALSE(setup_pass);
  EXPECT_EQ(log.text.str(), "");

  setup_pipeline = 7;
  frame();
  ASSERT_TRUE(setup_pass);
  setup_pipeline.reset();
  frame();
  frame();
  EXPECT_FALSE(setup_pass);
  EXPECT_EQ(log.count(fmt::format(fmt::runtime(std::string(kSetupNotRecordedWarning)), true, true, true)), 1u);

  setup_pipeline = 7;
  device.destroy_buffer(*binder->tlas.scratch);
  binder->tlas.built = {false, false};
  frame();
  frame();
  EXPECT_TRUE(setup_pass);
  EXPECT_EQ(log.count(std::string(kBuildNotRecordedWarning)), 1u);
  EXPECT_FALSE(binder->tlas.built[binder->tlas.current]);
}

TEST(GpuTables, EmptyTablesGetOneElementAndGrowthMakesANewBuffer) {
  gpu::NullRenderer device;
  varnel::scene::binder::SparseBuffer<std::uint32_t> table{"t"};
  varnel::scene::binder::GpuTable gpu_table;
  ASSERT_TRUE(varnel::scene::binder::write_table(device, table, gpu_table));
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(gpu_table.bytes, 4u);
  const auto first = gpu_table.buffer;
  EXPECT_NE(first, 0u);
  table.set(0, 7);
  ASSERT_TRUE(varnel::scene::binder::write_table(device, table, gpu_table));
  EXPECT_EQ(gpu_table.buffer, first);  // same size: only the marked element is sent
  EXPECT_TRUE(table.marked().empty());
  table.set(2, 9);
  ASSERT_TRUE(varnel::scene::binder::write_table(device, table, gpu_table));
  EXPECT_NE(gpu_table.buffer, first);
  EXPECT_EQ(gpu_table.bytes, 12u);
}

}  // namespace
