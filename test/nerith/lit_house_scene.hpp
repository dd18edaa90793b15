#pragma once
// The scenes of the lighting's end-to-end tests and bench, each a few meshes with their materials, one
// directional light and an HDR camera of 160 x 90 looking at the origin. spawn() places one in an app;
// lit_house_reference.hpp traces it on the CPU.
//   build_scene(): the lit house: the converter's house fixture (its front wall with a doorway in front
//     of its body), an emissive panel on the ground before the wall and the sun. The panel reflects much
//     of the sun onto the wall, so part of the wall's light comes through the world cache.
//   build_box_scene(): the lit box: an open-fronted room lit by an emissive panel under its ceiling, with
//     a block on its floor; the sun is off.
//   build_bounce_scene(): a floor under a roof, lit by the sun only through a low gap under a wall that
//     hangs from the roof: the sunlit floor beyond the wall lights the room's back wall through the gap,
//     and that wall the floor under the roof, which the camera sees. That floor takes light only from a
//     path's third bounce (its own vertex, the back wall, the sunlit floor); bounce_floor_triangles()
//     lists its triangles.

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
  std::vector<engine::Mesh> meshes;  // each placed by its transform, with its material
  std::vector<engine::Transform> transforms;
  std::vector<std::uint32_t> mesh_material;  // index into `materials`
  std::vector<Triangle9> triangles;          // world space, mesh by mesh
  std::vector<Vec3> normals;                 // per triangle: its vertices' (shared) normal, in world space
  std::vector<std::uint32_t> material;       // per triangle
  std::vector<Material> materials;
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

// Adds a mesh with its transform and material.
inline void add_mesh(Scene& s, engine::Mesh mesh, std::uint32_t material, engine::Transform at = {}) {
  append_mesh(s, mesh, at.compute_affine(), material);
  s.meshes.push_back(std::move(mesh));
  s.transforms.push_back(at);
  s.mesh_material.push_back(material);
}

// A quad from its corners (counter-clockwise seen from the side it faces).
inline engine::Mesh quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
  const Vec3 n = normalized((b - a).cross(c - a));
  return traced_quad({a, b, c, d}, n);
}

// The camera from `eye` towards the origin (eye.x is 0: the app's camera turns about x only).
inline void look_from(Scene& s, std::array<float, 3> eye) {
  s.eye = eye;
  s.camera = ray_test::PinholeCamera::towards_origin(s.eye, 45.0f, kWidth, kHeight);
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
  s.materials = {{engine::Color::linear_rgba(0.7f, 0.6f, 0.5f)},
                 {engine::Color::linear_rgba(0.6f, 0.6f, 0.6f), engine::Color::linear_rgba(0.5f, 0.42f, 0.34f)}};
  const engine::Transform house{{0, -0.8f, -1.0f}, engine::Quat::identity(), {0.4f, 0.4f, 0.4f}};
  for (const auto& node : gltf->nodes) {
    if (!node.mesh) continue;
    for (const auto& prim : gltf->meshes[*node.mesh].primitives) add_mesh(s, prim.mesh, 0, house);
  }
  add_mesh(s, panel_mesh(), 1);
  look_from(s, {0, 0.3f, 4.5f});
  s.direction_to_sun = normalized({-0.5f, 0.7f, 0.5f});
  return s;
}

// The lit box: a room 3 wide (x -1.5 to 1.5), 2 high (y -1 to 1) and 3 deep (z -2.5 to 0.5), open at
// its front, its walls facing in: a pale floor, ceiling and back wall, a red left and a green right
// wall, a pale block on the floor, and an emissive panel 1 x 1 just under the ceiling facing down.
// The eye at (0, 0.2, 3.5); the sun is off.
inline Scene build_box_scene() {
  Scene s;
  s.materials = {{engine::Color::linear_rgba(0.7f, 0.7f, 0.65f)},
                 {engine::Color::linear_rgba(0, 0, 0), engine::Color::linear_rgba(6.0f, 5.5f, 4.5f)},
                 {engine::Color::linear_rgba(0.65f, 0.12f, 0.1f)},
                 {engine::Color::linear_rgba(0.15f, 0.6f, 0.15f)}};
  const float x0 = -1.5f, x1 = 1.5f, y0 = -1, y1 = 1, z0 = -2.5f, z1 = 0.5f;
  add_mesh(s, quad({x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, {x0, y0, z0}), 0);  // floor, up
  add_mesh(s, quad({x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}), 0);  // ceiling, down
  add_mesh(s, quad({x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}), 0);  // back wall, +z
  add_mesh(s, quad({x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}), 2);  // left wall, +x
  add_mesh(s, quad({x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}), 3);  // right wall, -x
  engine::Mesh block = box_mesh({0.35f, 0.45f, 0.35f});
  block.insert_attribute(engine::Mesh::ATTRIBUTE_TANGENT, std::vector<float>(24 * 4, 0.0f));
  add_mesh(s, std::move(block), 0, engine::Transform::from_xyz(0.5f, y0 + 0.45f, -1.4f));
  add_mesh(s,
           quad({-0.5f, y1 - 0.01f, -1.5f}, {0.5f, y1 - 0.01f, -1.5f}, {0.5f, y1 - 0.01f, -0.5f},
                {-0.5f, y1 - 0.01f, -0.5f}),
           1);  // the panel, facing down
  look_from(s, {0, 0.2f, 3.5f});
  s.direction_to_sun = normalized({0.2f, 1.0f, 0.3f});
  s.sun_illuminance = 0;
  return s;
}

// The bounce scene, along z from -12 to 12: a floor (y 0) from x -1.5 to 4.5, a back wall at x -1.5
// facing +x and a wall 0.05 thick (x 0.5 to 0.55) hanging from a roof (y 2 to 2.05) down to y 0.5;
// both walls reach through the roof and the roof past the back wall, so that no seam lets the sun in,
// and no two faces lie in one plane, so that a hit never takes the far side's face. The roof over x -2
// to 1.55 reaches 12 further at both ends, so that no ray of the sun's disc gets under it onto
// anything. The sun straight above; the eye at (0, 1, 6), under the roof.
inline Scene build_bounce_scene() {
  Scene s;
  s.materials = {{engine::Color::linear_rgba(0.9f, 0.9f, 0.9f)}};
  const float z0 = -12, z1 = 12, r0 = -24, r1 = 24;
  add_mesh(s, quad({-1.5f, 0, z1}, {4.5f, 0, z1}, {4.5f, 0, z0}, {-1.5f, 0, z0}), 0);                // floor, up
  add_mesh(s, quad({-2, 2, r0}, {1.55f, 2, r0}, {1.55f, 2, r1}, {-2, 2, r1}), 0);                    // roof, down
  add_mesh(s, quad({-2, 2.05f, r1}, {1.55f, 2.05f, r1}, {1.55f, 2.05f, r0}, {-2, 2.05f, r0}), 0);    // roof, up
  add_mesh(s, quad({-1.5f, 0, z1}, {-1.5f, 0, z0}, {-1.5f, 2.5f, z0}, {-1.5f, 2.5f, z1}), 0);        // back wall, +x
  add_mesh(s, quad({0.5f, 0.5f, z0}, {0.5f, 0.5f, z1}, {0.5f, 2.5f, z1}, {0.5f, 2.5f, z0}), 0);      // hanging wall, -x
  add_mesh(s, quad({0.55f, 0.5f, z1}, {0.55f, 0.5f, z0}, {0.55f, 2.5f, z0}, {0.55f, 2.5f, z1}), 0);  // and +x
  add_mesh(s, quad({0.5f, 0.5f, z1}, {0.55f, 0.5f, z1}, {0.55f, 0.5f, z0}, {0.5f, 0.5f, z0}), 0);    // its foot, down
  look_from(s, {0, 1, 6});
  s.direction_to_sun = {0, 1, 0};
  s.sun_illuminance = 400;
  return s;
}

// The bounce scene's floor triangles (the first mesh's); of these the camera's view of the floor under
// the roof, away from the gap, is lit by third bounces only.
inline std::vector<std::uint32_t> bounce_floor_triangles() { return {0, 1}; }

inline engine::StandardMaterial standard_material(const Material& m) {
  engine::StandardMaterial out;
  out.base_color = m.base_color;
  out.emissive = m.emissive;
  out.perceptual_roughness = m.perceptual_roughness;
  return out;
}

// Spawns the scene (raster meshes that are also traced) and its camera, with the lighting when asked;
// returns the camera's image target (of the reference's size and 8-bit sRGB unless told otherwise).
inline engine::Handle<engine::Image> spawn(engine::App& app, const Scene& s, bool lit,
                                           varnel::realtime::VarnelLighting lighting = {}, std::uint32_t width = kWidth,
                                           std::uint32_t height = kHeight,
                                           engine::TextureFormat format = engine::TextureFormat::Rgba8UnormSrgb) {
  auto& world = app.world();
  auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  std::vector<engine::Handle<engine::StandardMaterial>> handles;
  for (const auto& m : s.materials) handles.push_back(materials.add(standard_material(m)));
  for (std::size_t i = 0; i < s.meshes.size(); ++i) {
    const auto mesh = meshes.add(s.meshes[i]);
    world.spawn(engine::Mesh3d(mesh), varnel::scene::RaytracingMesh3d(mesh),
                engine::MeshMaterial3d<engine::StandardMaterial>(handles[s.mesh_material[i]]),
                engine::Transform(s.transforms[i]));
  }
  const Vec3 z = s.direction_to_sun;
  const Vec3 side = std::abs(z.y) > 0.99f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
  const Vec3 x = normalized(side.cross(z)), y = z.cross(x);
  engine::DirectionalLight sun;
  sun.illuminance = s.sun_illuminance;
  world.spawn(std::move(sun), engine::Transform{{0, 4, 3}, engine::Quat::from_mat3(x, y, z), {1, 1, 1}});
  auto target =
      world.resource_mut<engine::Assets<engine::Image>>().add(engine::Image::new_render_target(width, height, format));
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
