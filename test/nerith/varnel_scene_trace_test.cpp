// The ray-traced scene from the binder to a traced image on lavapipe with the validation layers on: the
// converter's house (a low body behind a wall with one gap off its centre), read by the glTF reader,
// placed twice (the second mirrored and turned, with a tinted copy of the model's material) through the
// binder's tables, GPU buffers, top-level build and scene bind group; a compute pass binds the scene
// bind group as group 0, traces each pixel through the bound structure and writes the hit's base colour
// from the bound material tables. Against an Embree image of the same instances:
// at most 1 % of pixels off by more than two levels in a channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base_colour_trace.hpp"
#include "engine/gltf/gltf.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "gpu/bvh.hpp"
#include "gpu/renderer.hpp"
#include "gpu/shader.hpp"
#include "gltf_triangles.hpp"
#include "gpu_fixture.hpp"
#include "pinhole_camera.hpp"
#include "scene_group_compute.hpp"
#include "varnel/scene/binder/bind_group.hpp"
#include "varnel/scene/binder/tlas.hpp"
#include "varnel/scene/extract.hpp"
#include "varnel/scene/shaders.hpp"
#include "varnel_scene_world.hpp"

namespace {

using namespace varnel::scene;
using namespace varnel::scene::binder;
using ray_test::model_triangles;
using ray_test::PinholeCamera;
using ray_test::Triangle9;
using varnel::scene::binder::instances::MeshId;
using varnel::scene::binder::lights::DirectionalLightInput;

constexpr std::uint32_t kWidth = 160, kHeight = 90;

using SceneTraceGpu = VulkanTest;

TEST_F(SceneTraceGpu, TwoPlacementsOfAConvertedModelTraceToTheirBaseColoursAsEmbreeSeesThem) {
  // The gap's right half shows the sky above the body; mirrored, it is on the other side.
  fixtures::gltf_scenes::HouseWall wall{
      .x0 = -5, .x1 = 5, .z = 4, .height = 4, .gaps = {{2.5f, 3.0f, 3.2f}}, .colour = std::nullopt};
  const auto gltf = engine::parse_gltf(fixtures::gltf_scenes::house_glb("body", {-4, 0, -2}, {4, 1, 3.5f}, wall));
  ASSERT_TRUE(gltf) << gltf.error();
  const auto local = model_triangles(*gltf);
  ASSERT_FALSE(local.empty());
  // The model's material: its primitives' own, the default where they name none.
  engine::StandardMaterial stone;
  for (const auto& mesh : gltf->meshes)
    for (const auto& prim : mesh.primitives)
      if (prim.material) stone = gltf->materials[*prim.material].material;
  engine::StandardMaterial tinted = stone;
  tinted.base_color = engine::Color::srgb(0.8f, 0.3f, 0.2f);

  // The render world's stand-ins: one mesh with its slabs, bottom level and CPU hierarchy; two materials.
  auto& rd = *renderer_;
  auto binder = create_scene_binder(rd);
  ASSERT_TRUE(binder);
  const MeshId mesh = MeshId::from_index({1, 1});
  const MaterialId plain_id = MaterialId::from_index({1, 1}), tinted_id = MaterialId::from_index({2, 1});
  varnel_test::World world;
  varnel_test::Slabs slabs;
  const auto triangles = static_cast<std::uint32_t>(local.size());
  slabs.ranges[1] = {{10, 0, triangles * 3}, {11, 0, triangles * 3}};
  blas::BlasStore store;
  auto stats = std::make_shared<gpu::AccelerationStructureStats>();
  store.blases[mesh] = std::make_shared<gpu::Blas>(gpu::BlasDesc{}, stats);
  const auto hierarchy = std::make_shared<const gpu::bvh::Blas>(gpu::bvh::build_blas_from_triangles(local));
  ExtractedMaterials extracted;
  extracted.copies[plain_id] = stone;
  extracted.copies[tinted_id] = tinted;
  extracted.changed = {plain_id, tinted_id};
  engine::GpuImages images;

  const engine::Affine3 plain =
      engine::Affine3::from_scale_rotation_translation({0.3f, 0.3f, 0.3f}, engine::Quat::identity(), {-1.7f, -0.6f, 0});
  const engine::Affine3 mirror = engine::Affine3::from_scale_rotation_translation(
      {-0.3f, 0.3f, 0.3f}, engine::Quat::from_axis_angle({0, 1, 0}, 0.3f), {1.7f, -0.6f, 0});
  ASSERT_LT(mirror.determinant(), 0.0f);
  const auto a = ecs::Entity::from_parts(1, 1), b = ecs::Entity::from_parts(2, 1);
  world.views[a] = {mesh, plain_id, plain, plain};
  world.views[b] = {mesh, tinted_id, mirror, mirror};
  const std::vector<ecs::Entity> changed{a, b};
  const DirectionalLightInput sun{ecs::Entity::from_parts(9, 1), engine::Affine3::identity(), engine::Color::white(),
                                  1000, 0.01f};
  // Texture 0 binds as plain white (a white cube for the environment map).
  SceneImages scene_images;
  scene_images.fallback_2d = {0, {}};
  scene_images.fallback_cube = 0;
  const ExtractedEnvironmentMapLight environment;

  // One frame of the scene preparation, the bind group and the top-level build.
  auto& s = *binder;
  s.lights.advance_light_frame(false);
  s.assets.update_materials(extracted, s.instances, images);
  s.assets.update_textures(extracted, s.instances, images, {});
  s.instances.remove_instances({}, s.lights);
  s.instances.refresh_instances({world, changed, store, slabs, {}, s.assets}, s.lights);
  s.lights.update_lights(std::span(&sun, 1));
  ASSERT_TRUE(write_buffers(s, rd));
  tlas::advance_tlas(s.tlas, false, s.instances.next_slot(), s.bind_group_dirty);
  ASSERT_TRUE(prepare_scene_bind_group(s, rd, scene_images, environment));
  ASSERT_TRUE(tlas::build_tlas(s.tlas, s.instances, store, [&](const gpu::Blas&) { return hierarchy; }));
  ASSERT_TRUE(s.bind_group);
  const RaytracingSceneBindings& group = *s.bind_group;
  ASSERT_TRUE(group.tlas && group.tlas->packed());
  const auto& packed = *group.tlas->packed();
  EXPECT_EQ(packed.instance_count, 2u);

  // The camera: from (0, 1, 6) towards (0, 0, 0), 50 degrees of vertical field.
  const std::array<float, 3> eye{0, 1, 6};
  const PinholeCamera cam = PinholeCamera::towards_origin(eye, 50.0f, kWidth, kHeight);

  // The traced frame: the scene bind group as group 0 (the structure's walk sent to its own buffers), the
  // pixels as group 1.
  register_scene_shaders(gpu::ShaderRegistry::global());
  ray_test::insert_pinhole_camera_glsl();
  gpu::ShaderRegistry::global().insert("embedded://test/varnel/trace_base_colour.comp",
                                       ray_test::kBaseColourTraceShader);
  // The packed group exists once the walk is on the device, and fits the layout pipelines are made with.
  EXPECT_FALSE(packed_scene_bind_group(group)) << "the walk is not sent yet";
  ASSERT_TRUE(group.tlas->upload_packed(rd));
  const auto packed_group = packed_scene_bind_group(group);
  ASSERT_TRUE(packed_group);
  EXPECT_EQ(gpu::layout_of(*packed_group), packed_scene_layout());
  const std::uint64_t pixel_bytes = std::uint64_t{kWidth} * kHeight * 4;
  auto pixels = rd.create_buffer({pixel_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  ASSERT_TRUE(pixels);
  const std::pair<std::uint32_t, gpu::BufferId> bound[] = {{0, *pixels}};
  const std::vector<std::uint8_t> got =
      run_scene_compute(rd, "embedded://test/varnel/trace_base_colour.comp", "trace_base_colour", group, bound, 0,
                        std::as_bytes(std::span(&cam, 1)), (kWidth + 7) / 8, (kHeight + 7) / 8, pixel_bytes);
  ASSERT_EQ(got.size(), pixel_bytes);

  // Embree over both placements' world triangles, each hit coloured by its placement's material as the
  // material's own factor in linear light.
  ray_test::expect_placements_as_embree_sees_them(got, cam, eye, local, plain, mirror, stone.base_color,
                                                  tinted.base_color);

  rd.destroy_buffer(*pixels);
  group.tlas->release(rd);
}

}  // namespace
