#pragma once
// The lit-house scene of the lighting's end-to-end test and bench: the converter's house fixture (its
// front wall with a doorway in front of its body), an emissive panel on the ground before the wall, one
// directional light and an HDR camera of 160 x 90 looking at the wall. The panel reflects much of the sun
// onto the wall, so part of the wall's light comes through the world cache. spawn() places it in an app;
// lit_house_reference.hpp traces it on the CPU.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/engine.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/render.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "pinhole_camera.hpp"
#include "varnel/realtime/frame.hpp"
#include "varnel/realtime/mirrors.hpp"
#include "varnel/realtime/settings.hpp"
#include "varnel/scene/binder/records.hpp"
#include "varnel/scene/brdf.hpp"
#include "varnel/scene/sampling.hpp"
#include "varnel/scene/systems.hpp"
#include "varnel/scene/types.hpp"
#include "mesh_shapes.hpp"

namespace lit_house {

using engine::Vec3;
using Triangle9 = std::array<float, 9>;
namespace brdf = varnel::scene::brdf;
namespace sampling = varnel::scene::sampling;

inline constexpr std::uint32_t kWidth = 160, kHeight = 90;
inline constexpr float kEv100 = 0.0f;
inline const engine::Color kClear = engine::Color::linear_rgba(0.02f, 0.02f, 0.03f);

struct Material {
  engine::Color base_color;
  engine::Color emissive = engine::Color::black();
  float perceptual_roughness = 0.5f;
};

struct Scene {
  std::vector<engine::Mesh> meshes;     // the house's two meshes, then the panel
  engine::Transform house_transform;    // both house meshes
  std::vector<Triangle9> triangles;     // world space: the house's, then the panel's two
  std::vector<Vec3> normals;            // per triangle: its vertices' (shared) normal, in world space
  std::vector<std::uint32_t> material;  // per triangle: 0 house, 1 panel
  std::array<Material, 2> materials;
  std::array<float, 3> eye;
  ray_test::PinholeCamera camera;
  Vec3 direction_to_sun;
  float sun_illuminance = 2.5f;
};

inline Vec3 normalized(Vec3 v) { return v * (1.0f / v.length()); }

// The panel: 3 x 1 on the ground before the wall, facing up.
inline engine::Mesh panel_mesh() {
  return traced_quad(
      {Vec3{-1.5f, -0.8f, 1.8f}, Vec3{1.5f, -0.8f, 1.8f}, Vec3{1.5f, -0.8f, 0.8f}, Vec3{-1.5f, -0.8f, 0.8f}},
      {0, 1, 0});
}

// The triangles and normals of a mesh under a transform (uniform scale: normals turn as directions).
inline void append_mesh(Scene& s, const engine::Mesh& mesh, const engine::Affine3& at, std::uint32_t material) {
  const auto positions = mesh.attribute_values<Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  const auto normals = mesh.attribute_values<Vec3>(engine::Mesh::ATTRIBUTE_NORMAL);
  const auto* indices = mesh.indices();
  if (!positions || !normals || !indices) return;
  for (std::size_t i = 0; i + 2 < indices->len(); i += 3) {
    Triangle9 t;
    for (int k = 0; k < 3; ++k) {
      const Vec3 v = at.transform_point((*positions)[indices->get(i + k)]);
      t[k * 3] = v.x, t[k * 3 + 1] = v.y, t[k * 3 + 2] = v.z;
    }
    const Vec3 n = (*normals)[indices->get(i)];
    s.triangles.push_back(t);
    s.normals.push_back(normalized(at.transform_point(n) - at.transform_point({0, 0, 0})));
    s.material.push_back(material);
  }
}

// The house at 0.4 of its size: the wall (x -2 to 2, y -0.8 to 0.8) in the plane z 0.6 with a doorway at
// x 0.9 to 1.1 under a lintel at 0.48, the body's floor and roof behind it; the panel before it; the sun
// from the upper left front; the eye at (0, 0.3, 4.5) towards the origin with the engine's 45 degrees.
inline std::optional<Scene> build_scene() {
  Scene s;
  fixtures::gltf_scenes::HouseWall wall{
      .x0 = -5, .x1 = 5, .z = 4, .height = 4, .gaps = {{2.5f, 0.5f, 3.2f}}, .colour = std::nullopt};
  const auto gltf = engine::parse_gltf(
      fixtures::gltf_scenes::house_glb("body", {-4, 0, -2}, {4, 1, 3.5f}, wall, {0, 0, 0}, false, true));
  if (!gltf) return std::nullopt;
  s.house_transform = engine::Transform{{0, -0.8f, -1.0f}, engine::Quat::identity(), {0.4f, 0.4f, 0.4f}};
  const engine::Affine3 at = s.house_transform.compute_affine();
  for (const auto& node : gltf->nodes) {
    if (!node.mesh) continue;
    for (const auto& prim : gltf->meshes[*node.mesh].primitives) {
      s.meshes.push_back(prim.mesh);
      append_mesh(s, prim.mesh, at, 0);
    }
  }
  s.meshes.push_back(panel_mesh());
  append_mesh(s, s.meshes.back(), engine::Affine3{}, 1);
  s.materials[0] = {engine::Color::linear_rgba(0.7f, 0.6f, 0.5f)};
  s.materials[1] = {engine::Color::linear_rgba(0.6f, 0.6f, 0.6f), engine::Color::linear_rgba(0.5f, 0.42f, 0.34f)};
  s.eye = {0, 0.3f, 4.5f};
  s.camera = ray_test::PinholeCamera::towards_origin(s.eye, 45.0f, kWidth, kHeight);
  s.direction_to_sun = normalized({-0.5f, 0.7f, 0.5f});
  return s;
}

inline engine::StandardMaterial standard_material(const Material& m) {
  engine::StandardMaterial out;
  out.base_color = m.base_color;
  out.emissive = m.emissive;
  out.perceptual_roughness = m.perceptual_roughness;
  return out;
}

// Spawns the scene (raster meshes that are also traced) and its camera, with the lighting when asked;
// returns the camera's image target (of the reference's size unless another is given).
inline engine::Handle<engine::Image> spawn(engine::App& app, const Scene& s, bool lit,
                                           varnel::realtime::VarnelLighting lighting = {}, std::uint32_t width = kWidth,
                                           std::uint32_t height = kHeight) {
  auto& world = app.world();
  auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  const auto house = materials.add(standard_material(s.materials[0]));
  const auto panel = materials.add(standard_material(s.materials[1]));
  for (std::size_t i = 0; i < s.meshes.size(); ++i) {
    const auto mesh = meshes.add(s.meshes[i]);
    const bool is_panel = i + 1 == s.meshes.size();
    world.spawn(engine::Mesh3d(mesh), varnel::scene::RaytracingMesh3d(mesh),
                engine::MeshMaterial3d<engine::StandardMaterial>(is_panel ? panel : house),
                is_panel ? engine::Transform{} : engine::Transform(s.house_transform));
  }
  const Vec3 z = s.direction_to_sun, x = normalized(Vec3{0, 1, 0}.cross(z)), y = z.cross(x);
  engine::DirectionalLight sun;
  sun.illuminance = s.sun_illuminance;
  world.spawn(std::move(sun), engine::Transform{{0, 4, 3}, engine::Quat::from_mat3(x, y, z), {1, 1, 1}});
  auto target = world.resource_mut<engine::Assets<engine::Image>>().add(
      engine::Image::new_render_target(width, height, engine::TextureFormat::Rgba8UnormSrgb));
  engine::Camera cam;
  cam.target = engine::RenderTarget::image(target);
  cam.clear_color = engine::ClearColorConfig::custom(kClear);
  // Turned down towards the origin about x, as the reference's pinhole camera looks.
  const float pitch = -std::atan2(s.eye[1], s.eye[2]);
  const engine::Transform at{
      {s.eye[0], s.eye[1], s.eye[2]}, engine::Quat::from_axis_angle({1, 0, 0}, pitch), {1, 1, 1}};
  if (lit)
    world.spawn(engine::Camera3d{}, std::move(cam), engine::Hdr{}, engine::Tonemapping::None, engine::Exposure{kEv100},
                engine::Transform(at), std::move(lighting));
  else
    world.spawn(engine::Camera3d{}, std::move(cam), engine::Hdr{}, engine::Tonemapping::None, engine::Exposure{kEv100},
                engine::Transform(at));
  return target;
}

// The plugins a timed frame of the scene needs, on the Vulkan back-end with the pipelines made in the frame
// (so that no timed frame leaves work out); whether the app got a Vulkan device.
inline bool add_timed_frame_plugins(engine::App& app) {
  using namespace engine;
  app.add_plugins(
      TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{}, AssetPlugin{},
      ImagePlugin{}, MeshPlugin{},
      RenderPlugin{GpuSettings{gpu::Backends::vulkan(), PowerPreference::HighPerformance, false, std::nullopt, false}},
      CameraPlugin{}, PbrPlugin{});
  auto* r = app_renderer(app);
  return r && r->backend() == gpu::Backend::Vulkan;
}

// Frames until a lit view records (at most 100; three for the raster frame), then 16 more for the world
// cache and the reservoirs to warm up; whether the view is ready to be measured.
inline bool warm_up(engine::App& app, bool lit) {
  auto& render = app.render_app()->world();
  const auto lit_views = [&] {
    const auto* held = render.get_resource<varnel::realtime::VarnelLightingFrameObjects>();
    return held ? held->lit_views : 0u;
  };
  for (int frame = 0; frame < 100 && (lit ? lit_views() != 1 : frame < 3); ++frame) app.update();
  for (int frame = 0; frame < 16; ++frame) app.update();
  return lit ? lit_views() == 1 : true;
}

}  // namespace lit_house
