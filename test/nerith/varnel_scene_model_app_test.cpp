// The converted house model in an app on lavapipe with the validation layers on: the engine's default
// plugins (offscreen, no window) and VarnelPlugins; the model read by the glTF reader and spawned twice,
// the second placement mirrored and turned with a tinted material, and a sun. After the frames that take
// them through extraction, the structure store, the scene preparation and the top-level node, a compute
// pass binds the scene bind group as group 0, traces each pixel through it and writes the hit's base
// colour. Against Embree over the same placements: at most 1 % of pixels off by more than two levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base_colour_trace.hpp"
#include "engine/default_plugins.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "engine/window/window.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "gltf_triangles.hpp"
#include "gpu/shader.hpp"
#include "pinhole_camera.hpp"
#include "scene_group_compute.hpp"
#include "varnel/plugins.hpp"
#include "varnel/scene/binder/bind_group.hpp"
#include "varnel/scene/blas.hpp"
#include "varnel/scene/shaders.hpp"
#include "varnel/scene/types.hpp"

namespace {

using namespace varnel::scene;
using ray_test::model_triangles;
using ray_test::PinholeCamera;
using ray_test::Triangle9;

constexpr std::uint32_t kWidth = 160, kHeight = 90;

TEST(RaytracingModelApp, TheConvertedModelSpawnedTwiceFromItsGltfTracesToItsBaseColoursAsEmbreeSeesIt) {
  engine::App app;
  engine::WindowPlugin window;
  window.headless = true;
  window.primary_window = std::nullopt;
  app.add_plugins(engine::default_plugins()
                      .set(std::move(window))
                      .set(engine::RenderPlugin{engine::GpuSettings{gpu::Backends::vulkan(),
                                                                    engine::PowerPreference::HighPerformance, true}}));
  auto errors = std::make_shared<std::vector<std::string>>();
  engine::set_render_error_handler(app, [errors](const engine::RenderError& e, ecs::World&) {
    errors->push_back(e.message);
    return engine::RenderErrorPolicy::Ignore;
  });
  auto* rd = engine::app_renderer(app);
  if (!rd || rd->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  app.add_plugins(varnel::VarnelPlugins::group());

  // The house with the vertex layout of a ray-traced mesh, as the glTF reader gives it.
  fixtures::gltf_scenes::HouseWall wall{
      .x0 = -5, .x1 = 5, .z = 4, .height = 4, .gaps = {{2.5f, 3.0f, 3.2f}}, .colour = std::nullopt};
  const auto gltf = engine::parse_gltf(
      fixtures::gltf_scenes::house_glb("body", {-4, 0, -2}, {4, 1, 3.5f}, wall, {0, 0, 0}, false, true));
  ASSERT_TRUE(gltf) << gltf.error();
  const auto local = model_triangles(*gltf);
  ASSERT_FALSE(local.empty());

  engine::StandardMaterial stone;
  engine::StandardMaterial tinted = stone;
  tinted.base_color = engine::Color::srgb(0.8f, 0.3f, 0.2f);
  auto& materials = app.world().resource_mut<engine::Assets<engine::StandardMaterial>>();
  const auto stone_handle = materials.add(stone), tinted_handle = materials.add(tinted);

  // Each mesh node's primitive becomes one mesh asset shared by both placements; the nodes sit at the
  // model's origin, so each node's entity takes its placement's transform.
  std::vector<engine::Handle<engine::Mesh>> meshes;
  for (const auto& node : gltf->nodes) {
    if (!node.mesh) continue;
    const engine::Affine3 at = node.transform.compute_affine();
    ASSERT_EQ(at.transform_point({1, 2, 3}), (engine::Vec3{1, 2, 3})) << "a node away from the model's origin";
    for (const auto& prim : gltf->meshes[*node.mesh].primitives) {
      ASSERT_TRUE(blas::is_blas_eligible(prim.mesh)) << "the glTF reader's mesh is not fit for a structure";
      meshes.push_back(app.world().resource_mut<engine::Assets<engine::Mesh>>().add(prim.mesh));
    }
  }
  ASSERT_EQ(meshes.size(), 2u) << "the body and its front wall";
  const engine::Transform plain_transform{{-1.7f, -0.6f, 0}, engine::Quat::identity(), {0.3f, 0.3f, 0.3f}};
  const engine::Transform mirror_transform{
      {1.7f, -0.6f, 0}, engine::Quat::from_axis_angle({0, 1, 0}, 0.3f), {-0.3f, 0.3f, 0.3f}};
  const engine::Affine3 plain = plain_transform.compute_affine(), mirror = mirror_transform.compute_affine();
  ASSERT_LT(mirror.determinant(), 0.0f);
  for (const auto& mesh : meshes) {
    app.world().spawn(RaytracingMesh3d(mesh), engine::MeshMaterial3d<engine::StandardMaterial>(stone_handle),
                      engine::Transform(plain_transform));
    app.world().spawn(RaytracingMesh3d(mesh), engine::MeshMaterial3d<engine::StandardMaterial>(tinted_handle),
                      engine::Transform(mirror_transform));
  }
  app.world().spawn(engine::DirectionalLight{}, engine::Transform::from_xyz(0, 4, 3));

  // Frames until the top-level node has sent a packed structure of all four instances.
  auto& render = app.render_app()->world();
  const auto ready = [&] {
    const auto& binder = render.resource<binder::RaytracingSceneBinder>();
    return binder.bind_group && binder.bind_group->tlas && binder.bind_group->tlas->packed() &&
           binder.bind_group->tlas->packed()->instance_count == 4 && binder.bind_group->tlas->gpu_buffers().uploads > 0;
  };
  app.update();
  for (int frame = 0; frame < 50 && !ready(); ++frame) {
    rd->wait_for_pipelines();
    app.update();
  }
  ASSERT_TRUE(ready()) << "the scene's bind group or its top level of four instances never came";
  const auto& store = render.resource<blas::BlasStore>();
  for (const auto& mesh : meshes) EXPECT_TRUE(store.blases.contains(mesh.id()));
  auto& binder = render.resource_mut<binder::RaytracingSceneBinder>();
  EXPECT_EQ(binder.instances.active_instance_count(), 4);
  if (!binder.packed_slabs) GTEST_SKIP() << "the device binds slab arrays; the trace below reads packed tables";
  const binder::RaytracingSceneBindings group = *binder.bind_group;

  // The traced frame: the scene bind group as group 0, the pixels as group 1.
  register_scene_shaders(gpu::ShaderRegistry::global());
  ray_test::insert_pinhole_camera_glsl();
  gpu::ShaderRegistry::global().insert("embedded://test/varnel/trace_model_base_colour.comp",
                                       ray_test::kBaseColourTraceShader);
  const std::uint64_t pixel_bytes = std::uint64_t{kWidth} * kHeight * 4;
  auto pixels = rd->create_buffer({pixel_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  ASSERT_TRUE(pixels);
  const std::array<float, 3> eye{0, 1, 6};
  const PinholeCamera cam = PinholeCamera::towards_origin(eye, 50.0f, kWidth, kHeight);
  const std::pair<std::uint32_t, gpu::BufferId> bound[] = {{0, *pixels}};
  const std::vector<std::uint8_t> got =
      run_scene_compute(*rd, "embedded://test/varnel/trace_model_base_colour.comp", "trace_model_base_colour", group,
                        bound, 0, std::as_bytes(std::span(&cam, 1)), (kWidth + 7) / 8, (kHeight + 7) / 8, pixel_bytes);
  ASSERT_EQ(got.size(), pixel_bytes);

  // Embree over both placements' world triangles, each hit coloured by its placement's material as the
  // material's own factor in linear light.
  ray_test::expect_placements_as_embree_sees_them(got, cam, eye, local, plain, mirror, stone.base_color,
                                                  tinted.base_color);

  rd->destroy_buffer(*pixels);
  // The validation layers' messages of the traced pass arrive with the next frame.
  app.update();
  for (const auto& e : *errors) ADD_FAILURE() << "render error: " << e;
}

}  // namespace
