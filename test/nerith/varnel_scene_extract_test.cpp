// What the ray-traced scene takes from the main world: the material copies and their lists, moved
// instances' transforms, the one environment light of the scene, and the extraction systems' mirror of
// the ray-traced entities.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "varnel_log_capture.hpp"
#include "engine/render/render.hpp"
#include "gpu/renderer.hpp"
#include "varnel/scene/binder/bind_group.hpp"
#include "varnel/scene/extract.hpp"
#include "varnel/scene/types.hpp"
#include "varnel_scene_world.hpp"

namespace {

using varnel_test::LogCapture;

using namespace varnel::scene;
using namespace varnel::scene::extract;
using Material = engine::StandardMaterial;

class MaterialExtraction : public ::testing::Test {
 protected:
  // Moves the store's queued events into the channel, as the app does at the end of a frame, and runs
  // the extraction.
  void run() {
    for (auto& e : store.take_events()) events.write(e);
    extract_material_assets(cursor, events, store, out);
    events.update();
  }
  engine::Assets<Material> store;
  ecs::Messages<engine::AssetEvent<Material>> events;
  ecs::MessageCursor<engine::AssetEvent<Material>> cursor;
  binder::ExtractedMaterials out;
};

TEST_F(MaterialExtraction, ListsFollowTheEventsAndTheCopiesTheStore) {
  Material first;
  first.perceptual_roughness = 0.1f;
  auto a = store.add(first);
  run();
  EXPECT_EQ(out.changed, (std::vector{a.id()}));
  store.get_mut(a)->perceptual_roughness = 0.2f;
  store.get_mut(a)->perceptual_roughness = 0.3f;  // modified twice: listed twice, the latest copied
  auto b = store.add(Material{});
  store.remove(b.id());  // added then removed: in `removed` only
  const auto never = engine::AssetId<Material>::from_index({77, 1});
  events.write(engine::AssetEvent<Material>::removed(never));
  events.write(engine::AssetEvent<Material>::unused(a.id()));
  run();
  EXPECT_EQ(out.changed, (std::vector{a.id(), a.id()}));
  EXPECT_EQ(out.removed, (std::vector{never, b.id()}));  // event order: the store's events come last
  ASSERT_TRUE(out.copies.contains(a.id()));
  EXPECT_FLOAT_EQ(out.copies.at(a.id()).perceptual_roughness, 0.3f);
  EXPECT_FALSE(out.copies.contains(b.id()));
  run();  // nothing new: both lists empty, the copies stay
  EXPECT_TRUE(out.changed.empty());
  EXPECT_TRUE(out.removed.empty());
  EXPECT_EQ(out.copies.size(), 1u);
}

TEST(InstanceTransforms, KnownInstancesGetBothTransformsAndUnknownOnesNothing) {
  binder::instances::SceneInstances table;
  binder::lights::SceneLights lights;
  varnel_test::World world;
  varnel_test::Slabs slabs;
  blas::BlasStore store;
  binder::AssetBinder assets;
  const auto e = ecs::Entity::from_parts(1, 1);
  world.views[e] = {binder::instances::MeshId::from_index({1, 1}), binder::MaterialId::from_index({1, 1}),
                    engine::Affine3::identity(), engine::Affine3::identity()};
  const std::vector<ecs::Entity> changed{e};
  table.refresh_instances({world, changed, store, slabs, {}, assets}, lights);  // waiting, but holds a slot
  const std::uint32_t slot = table.record(e)->slot;
  table.transforms().clear_marks();
  table.previous_frame_transforms().clear_marks();

  engine::Affine3 moved = engine::Affine3::identity();
  moved.translation = {1, 2, 3};
  const std::vector<MovedInstance> batch{{e, moved, std::nullopt}, {ecs::Entity::from_parts(9, 1), moved, {}}};
  update_raytracing_instance_transforms(batch, table);
  EXPECT_EQ(table.transforms()[slot], binder::instance_transform(moved));
  EXPECT_EQ(table.previous_frame_transforms()[slot], binder::instance_transform(moved));  // none: the world one
  EXPECT_EQ(table.transforms().size(), 1u);
  table.transforms().clear_marks();
  update_raytracing_instance_transforms(batch, table);  // unmoved: nothing to upload
  EXPECT_TRUE(table.transforms().marked().empty());
}

TEST(EnvironmentLight, FirstActiveCameraWinsAndADifferenceWarnsOnce) {
  LogCapture log;
  const auto sky = engine::AssetId<engine::Image>::from_index({3, 1});
  const EnvironmentLightValue light{sky, 2.0f, engine::Quat::identity()};
  EnvironmentLightValue brighter = light;
  brighter.intensity = 4.0f;
  ExtractedEnvironmentMapLight out;
  const std::string warning(kMultipleEnvironmentLightsWarning);

  // The same light through a generated light and through a prepared one's specular map: no warning;
  // an inactive camera's different light is ignored.
  const std::vector<CameraEnvironment> same{
      {true, light, std::nullopt}, {true, std::nullopt, light}, {false, brighter, std::nullopt}};
  extract_environment_map_light(same, out);
  ASSERT_TRUE(out.light);
  EXPECT_EQ(out.light->intensity, 2.0f);
  EXPECT_EQ(log.count(warning), 0u);

  const std::vector<CameraEnvironment> differing{{true, std::nullopt, light}, {true, brighter, light}};
  for (int frame = 0; frame < 3; ++frame) {
    extract_environment_map_light(differing, out);
    EXPECT_EQ(out.light->intensity, 2.0f);
  }
  EXPECT_EQ(log.count(warning), 1u);

  const std::vector<CameraEnvironment> none{{false, light, std::nullopt}, {true, std::nullopt, std::nullopt}};
  extract_environment_map_light(none, out);
  EXPECT_FALSE(out.light);  // emptied although it held a light
}

}  // namespace

// The extraction systems between two worlds: ray-traced entities get render-world entities of their own
// (noted as changed), a moved one has its copy and its instance's transform rows rewritten, a changed
// material handle replaces the copy, and a despawned or unmarked one takes its render entity away.
TEST(RaytracingEntityExtraction, RenderEntitiesFollowTheMainWorldsRayTracedEntities) {
  using Material3d = engine::MeshMaterial3d<Material>;
  ecs::World main, render;
  render.insert_resource(engine::MainWorld{&main});
  render.insert_resource(RaytracingRenderEntities{});
  auto device = gpu::create_null_renderer();
  auto binder = binder::create_scene_binder(*device);
  ASSERT_TRUE(binder);
  render.insert_resource(std::move(*binder));
  auto& mirror = render.resource_mut<RaytracingRenderEntities>();
  auto extract_all = [&] {
    extract_raytracing_meshes(render);
    extract_instance_transforms(render);
    extract_mesh_material_changes(render);
  };
  const auto mesh = engine::Handle<engine::Mesh>::weak_from(engine::AssetId<engine::Mesh>::from_index({1, 1}));
  const auto stone = engine::Handle<Material>::weak_from(engine::AssetId<Material>::from_index({1, 1}));
  const auto clay = engine::Handle<Material>::weak_from(engine::AssetId<Material>::from_index({2, 1}));
  const auto a =
      main.spawn(RaytracingMesh3d(mesh), Material3d(stone), engine::GlobalTransform::from_translation({1, 0, 0}));
  const auto b = main.spawn(RaytracingMesh3d(mesh), Material3d(stone), engine::GlobalTransform{});
  main.spawn(engine::GlobalTransform{});  // not ray-traced
  extract_all();
  ASSERT_EQ(mirror.to_render.size(), 2u);
  const ecs::Entity ra = mirror.to_render.at(a.bits), rb = mirror.to_render.at(b.bits);
  EXPECT_EQ(mirror.changed, (std::vector<ecs::Entity>{ra, rb}));
  ASSERT_TRUE(render.get<engine::GlobalTransform>(ra));
  EXPECT_EQ(render.get<engine::GlobalTransform>(ra)->translation(), (engine::Vec3{1, 0, 0}));
  EXPECT_EQ(render.get<Material3d>(rb)->handle, stone);

  // The instance table knows `a` once the scene preparation refreshed it; then a move reaches its rows.
  auto& scene = render.resource_mut<binder::RaytracingSceneBinder>();
  varnel_test::World world;
  world.views[ra] = {mesh.id(), stone.id(), engine::Affine3::identity(), engine::Affine3::identity()};
  blas::BlasStore store;
  varnel_test::Slabs slabs;
  const std::vector<ecs::Entity> refreshed{ra};
  scene.instances.refresh_instances({world, refreshed, store, slabs, {}, scene.assets}, scene.lights);
  mirror.changed.clear();
  main.insert(a, engine::GlobalTransform::from_translation({2, 0, 0}));
  main.insert(b, Material3d(clay));
  extract_all();
  EXPECT_EQ(render.get<engine::GlobalTransform>(ra)->translation(), (engine::Vec3{2, 0, 0}));
  const std::uint32_t slot = scene.instances.record(ra)->slot;
  EXPECT_EQ(scene.instances.transforms()[slot].rows[0][3], 2.0f);
  EXPECT_EQ(scene.instances.previous_frame_transforms()[slot].rows[0][3], 1.0f);  // where it stood
  EXPECT_EQ(render.get<Material3d>(rb)->handle, clay);
  EXPECT_EQ(mirror.changed, std::vector<ecs::Entity>{rb});

  // Nothing changed: nothing is noted, and the previous-frame rows catch up with the still instance.
  mirror.changed.clear();
  extract_all();
  EXPECT_TRUE(mirror.changed.empty());
  EXPECT_EQ(scene.instances.previous_frame_transforms()[slot].rows[0][3], 2.0f);

  main.despawn(a);
  main.remove<RaytracingMesh3d>(b);
  extract_all();
  EXPECT_TRUE(mirror.to_render.empty());
  EXPECT_EQ(mirror.removed.size(), 2u);
  EXPECT_FALSE(render.is_alive(ra));
  EXPECT_FALSE(render.is_alive(rb));
}
