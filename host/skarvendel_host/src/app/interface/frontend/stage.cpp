/*
 * Builds the 3D stage behind the front end and keeps it, its cameras and its animated interface
 * images up to date. `spawn_frontend_scene` creates a hidden root and an inactive camera and
 * records both in `FrontendState`, where the other functions find them. `animate_frontend_stage`
 * then decides on each call whether the stage or the main camera is shown, and poses flames,
 * embers and lights from the elapsed time. Those poses are pure functions of time and of constants
 * stored at spawn, so nothing accumulates between frames. The remaining functions play the logo's
 * sheet, route the classic overlay to the right camera and keep the cursor visible.
 */
#include "app/interface/frontend/stage.hpp"

#include <cmath>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/interface/frontend/assets.hpp"
#include "app/frame/frontend_state/frontend_state.hpp"
#include "app/interface/ui_overlay/ui_overlay.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "ecs/hierarchy.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/ui.hpp"
#include "engine/render/world_query.hpp"
#include "engine/scene/scene.hpp"
#include "engine/time/time.hpp"
#include "engine/window/window.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::frontend {

namespace {

using engine::Color;
using engine::Transform;
using engine::Vec2;
using engine::Vec3;

// Positions, normals and texture coordinates run in parallel, one entry per vertex, and `indices`
// holds three entries per triangle. The callers list corners counter-clockwise as seen from the
// side the normal points to.
engine::Mesh make_mesh(std::vector<Vec3> positions, std::vector<Vec3> normals, std::vector<Vec2> uvs,
                       std::vector<std::uint32_t> indices) {
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, normals);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, uvs);
  mesh.insert_indices(engine::Indices::u32(std::move(indices)));
  return mesh;
}

Transform placed(Vec3 at, Vec3 scale = {1, 1, 1}) { return Transform::from_translation(at).with_scale(scale); }

}  // namespace

// f stays within ±0.20, and width moves against height: at f = 0.2 the flame is 1.2 times as tall
// and 0.92 times as wide. The result is an absolute scale built from `base_scale`, so it replaces
// the previous one instead of multiplying it. The roll stays within ±0.12 radians.
FlamePose flame_pose(const TorchFlame& flame, float t) {
  const float p = flame.phase;
  const float f = 0.13f * std::sin(11.0f * t + p) + 0.07f * std::sin(2.7f * p + 19.0f * t);
  const Vec3& b = flame.base_scale;
  return {{(1.0f - 0.4f * f) * b.x, (1.0f + f) * b.y, b.z}, 0.12f * std::sin(p + 5.0f * t)};
}

// The ember climbs from its origin, wraps to the bottom after `kEmberCycle` units of height, and
// sways sideways on the way. It shrinks linearly with height: half size halfway up, with a floor
// of 0.05 over the last twentieth of the climb so the scale does not reach zero.
EmberPose ember_pose(const Ember& e, float t) {
  const float p = e.phase;
  float h = std::fmod(e.rise_speed * t + p, kEmberCycle);
  // `std::fmod` keeps the sign of its first argument, so a negative sum is shifted back into the
  // range from 0 to `kEmberCycle`.
  if (h < 0) h += kEmberCycle;
  return {{e.origin.x + 0.28f * std::sin(0.7f * t + p), e.origin.y + h, e.origin.z + 0.14f * std::cos(p + 0.6f * t)},
          std::max(1.0f - h / kEmberCycle, 0.05f)};
}

// The factor stays between 0.855 and 1.145. The slower term is shifted by the light's phase, while
// the faster one is the same for every torch.
float torch_intensity(const TorchLight& light, float t) {
  return (1.0f + 0.11f * std::sin(light.phase + 8.1f * t) + 0.035f * std::cos(19.3f * t)) * kTorchLumens;
}

// Derives an ember from its index alone, so each start gives the same field. Origins lie on an
// ellipse of half-axes 5 and 2, each turned by `g` radians from the one before. Start heights
// repeat every 4 embers and speeds every 5, so a pair recurs after 20. Ember 7 starts at height
// 0.2 + 0.17 * 3 = 0.71, with phase 4.97 and speed 0.24 + 0.08 * 2 = 0.40.
Ember ember_at(std::size_t k) {
  constexpr float g = 2.39996f;
  const float kf = static_cast<float>(k);
  return {{5.0f * std::sin(kf * g), 0.2f + 0.17f * static_cast<float>(k % 4), 2.0f * std::cos(kf * g)},
          0.71f * kf,
          0.24f + 0.08f * static_cast<float>(k % 5)};
}

// A unit cube centred on the origin, sized by the entity's scale. Corners are not shared between
// faces, because each face needs its own normal and texture coordinates: 24 vertices and 36
// indices. `uv_scale` is the number of texture repeats across and down each face.
engine::Mesh box_mesh(Vec2 uv_scale) {
  std::vector<Vec3> p, n;
  std::vector<Vec2> uv;
  std::vector<std::uint32_t> idx;
  // Each face: its normal and two edge directions (u to the right, v down) seen from outside.
  const std::array<std::array<Vec3, 3>, 6> faces = {{{Vec3{1, 0, 0}, Vec3{0, 0, -1}, Vec3{0, -1, 0}},
                                                     {Vec3{-1, 0, 0}, Vec3{0, 0, 1}, Vec3{0, -1, 0}},
                                                     {Vec3{0, 1, 0}, Vec3{1, 0, 0}, Vec3{0, 0, 1}},
                                                     {Vec3{0, -1, 0}, Vec3{1, 0, 0}, Vec3{0, 0, -1}},
                                                     {Vec3{0, 0, 1}, Vec3{1, 0, 0}, Vec3{0, -1, 0}},
                                                     {Vec3{0, 0, -1}, Vec3{-1, 0, 0}, Vec3{0, -1, 0}}}};
  // For every face in the table u × v is the negated normal. The index order below relies on this;
  // a face that broke it would be wound inwards.
  for (const auto& [normal, u, v] : faces) {
    const auto base = static_cast<std::uint32_t>(p.size());
    for (const auto& [a, b] : std::array<std::pair<float, float>, 4>{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}) {
      p.push_back(normal * 0.5f + u * (a - 0.5f) + v * (b - 0.5f));
      n.push_back(normal);
      uv.push_back({a * uv_scale.x, b * uv_scale.y});
    }
    // Counter-clockwise seen from outside: u right, v down means (0,0) (0,1) (1,1) turns the other way.
    idx.insert(idx.end(), {base, base + 3, base + 2, base, base + 2, base + 1});
  }
  return make_mesh(std::move(p), std::move(n), std::move(uv), std::move(idx));
}

// A horizontal rectangle facing up, given by half extents: 14 and 12 make a floor of 28 by 24, and
// with `uv_scale` {7, 6} one texture repeat covers 4 by 4 units.
engine::Mesh plane_mesh(float half_x, float half_z, Vec2 uv_scale) {
  std::vector<Vec3> p{{-half_x, 0, -half_z}, {half_x, 0, -half_z}, {half_x, 0, half_z}, {-half_x, 0, half_z}};
  std::vector<Vec2> uv{{0, 0}, {uv_scale.x, 0}, {uv_scale.x, uv_scale.y}, {0, uv_scale.y}};
  return make_mesh(std::move(p), std::vector<Vec3>(4, Vec3{0, 1, 0}), std::move(uv), {0, 2, 1, 0, 3, 2});
}

// An upright rectangle facing +z, given by half extents. The lower corners take v = 1 and the
// upper ones v = 0, so an image whose first row is its top stands upright.
engine::Mesh rectangle_mesh(float half_x, float half_y) {
  std::vector<Vec3> p{{-half_x, -half_y, 0}, {half_x, -half_y, 0}, {half_x, half_y, 0}, {-half_x, half_y, 0}};
  std::vector<Vec2> uv{{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  return make_mesh(std::move(p), std::vector<Vec3>(4, Vec3{0, 0, 1}), std::move(uv), {0, 1, 2, 0, 2, 3});
}

// Starts from an icosahedron of 12 vertices and 20 faces and splits every triangle into four per
// round: one round gives 42 vertices and 80 faces, two give 162 and 320. The work is done on the
// unit sphere, so a vertex doubles as its own normal, and `radius` is applied at the end.
engine::Mesh icosphere_mesh(float radius, std::uint32_t subdivisions) {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<Vec3> v = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                         {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  for (Vec3& x : v) x = x.normalize_or_zero();
  std::vector<std::uint32_t> f = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                                  4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                                  6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
  for (std::uint32_t s = 0; s < subdivisions; ++s) {
    // Midpoints made in this round, keyed by edge. Two neighbouring triangles name their common
    // edge in opposite directions, so the ordered pair lets the second one find the first one's
    // vertex instead of adding a duplicate.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> mid;
    const auto middle = [&](std::uint32_t a, std::uint32_t b) {
      const auto key = std::minmax(a, b);
      if (const auto it = mid.find(key); it != mid.end()) return it->second;
      // The middle of a chord lies inside the sphere, so it is normalized to push it back onto the
      // surface.
      v.push_back(((v[a] + v[b]) * 0.5f).normalize_or_zero());
      return mid[key] = static_cast<std::uint32_t>(v.size() - 1);
    };
    std::vector<std::uint32_t> next;
    next.reserve(f.size() * 4);
    for (std::size_t i = 0; i < f.size(); i += 3) {
      const std::uint32_t a = f[i], b = f[i + 1], c = f[i + 2];
      const std::uint32_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      // Three corner triangles and the central one, each listed in the parent's winding so that
      // the faces keep pointing outwards.
      next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    f = std::move(next);
  }
  std::vector<Vec3> p, n;
  std::vector<Vec2> uv;
  for (const Vec3& x : v) {
    p.push_back(x * radius);
    n.push_back(x);
    // Longitude gives u and latitude gives v, with v = 0 at the top pole and 1 at the bottom. The
    // clamp keeps rounding in the normalization from taking y outside the domain of `asin`.
    uv.push_back({0.5f + std::atan2(x.z, x.x) / (2.0f * std::numbers::pi_v<float>),
                  0.5f - std::asin(std::clamp(x.y, -1.0f, 1.0f)) / std::numbers::pi_v<float>});
  }
  return make_mesh(std::move(p), std::move(n), std::move(uv), std::move(f));
}

// Call it once: there is no check for an existing stage, so another call would spawn a second one
// and redirect `camp_stage` and `camp_camera` to it.
void spawn_frontend_scene(ecs::World& w) {
  auto* front = w.get_resource_mut<FrontendState>();
  if (!front) return;
  // Stands in when the art resource is missing, so the code below can read texture handles without
  // testing for it.
  static const FrontendAssets kNoAssets{};
  const auto* assets_res = w.get_resource<FrontendAssets>();
  const FrontendAssets& art = assets_res ? *assets_res : kNoAssets;
  // The root starts hidden and its children follow its visibility, so `animate_frontend_stage`
  // shows or hides the whole stage by writing to this one entity.
  const ecs::Entity root =
      w.spawn(CampStage{}, Transform{}, engine::Visibility::Hidden, ecs::Name{"Frontend - candlelit stone dais"});
  front->camp_stage = root;

  engine::Camera camera;
  // Starts switched off; `animate_frontend_stage` turns it on when the stage is to be shown.
  camera.is_active = false;
  camera.clear_color = engine::ClearColorConfig::custom(Color::srgb(0.006f, 0.007f, 0.011f));
  engine::Bloom bloom;
  bloom.intensity = 0.13f;
  bloom.low_frequency_boost = 0.7f;
  bloom.low_frequency_boost_curvature = 0.95f;
  bloom.high_pass_frequency = 1.0f;
  bloom.prefilter = {0.0f, 0.0f};
  bloom.composite_mode = engine::BloomCompositeMode::EnergyConserving;
  bloom.max_mip_dimension = 512;
  bloom.scale = {1, 1};
  const Vec3 eye{0, 2.8f, 10.0f};
  // The camera is not a child of the root, so moving or hiding the stage leaves it alone. The
  // field of view, 0.767945 radians, is 44 degrees.
  const ecs::Entity cam =
      w.spawn(CampCamera{}, engine::Camera3d{}, std::move(camera), engine::Msaa::Off, engine::DepthPrepass{},
              engine::DeferredPrepass{}, engine::MotionVectorPrepass{}, std::move(bloom),
              engine::Projection::perspective(0.767945f, 1.0f, 0.1f, 1000.0f),
              Transform::from_translation(eye).with_rotation(camera::look_rotation(eye, {0, 1.4f, -0.6f})),
              engine::AmbientLight{Color::srgb(0.46f, 0.53f, 0.72f), 190.0f}, engine::Exposure{9.7f},
              ecs::Name{"Frontend camera"});
  front->camp_camera = cam;
  // An app without the renderer's stores (a CPU-only assembly) keeps the root and the camera only.
  auto* mesh_store = w.get_resource_mut<engine::Assets<engine::Mesh>>();
  auto* material_store = w.get_resource_mut<engine::Assets<engine::StandardMaterial>>();
  if (!mesh_store || !material_store) return;
  auto& meshes = *mesh_store;
  auto& materials = *material_store;

  // Every call adds a new material asset. Pieces that look alike should therefore reuse one
  // returned handle, as the dais and the pillars do with `wall`.
  const auto material = [&](engine::StandardMaterial m) { return engine::MeshMaterial3d(materials.add(std::move(m))); };
  engine::StandardMaterial wall_stone;
  wall_stone.base_color = Color::srgb(0.88f, 0.87f, 0.84f);
  wall_stone.base_color_texture = art.wall_texture;
  wall_stone.emissive = Color::linear_rgba(0.24f, 0.22f, 0.20f);
  wall_stone.emissive_texture = art.wall_texture;
  wall_stone.perceptual_roughness = 0.91f;
  engine::StandardMaterial floor_stone;
  floor_stone.base_color = Color::srgb(0.55f, 0.55f, 0.57f);
  floor_stone.base_color_texture = art.floor_texture;
  floor_stone.perceptual_roughness = 0.94f;
  engine::StandardMaterial iron;
  iron.base_color = Color::srgb(0.17f, 0.14f, 0.10f);
  iron.perceptual_roughness = 0.52f;
  iron.metallic = 0.7f;
  // The pillar has its own box mesh so that the stone repeats 2 times across and 5 times down; on
  // the plain cube one repeat would be stretched over its height of 5 units.
  const auto wall = material(wall_stone), floor = material(floor_stone), band = material(iron);
  const engine::Mesh3d cube(meshes.add(box_mesh())), pillar(meshes.add(box_mesh({2, 5}))),
      floor_plane(meshes.add(plane_mesh(14, 12, {7, 6})));
  // Components are taken by value, so shared handles such as `cube` and `wall` are copied for each
  // piece and stay usable afterwards.
  const auto child = [&](auto... c) { return w.spawn(std::move(c)..., ecs::ChildOf{root}); };

  child(floor_plane, floor, placed({0, -0.12f, -1.0f}), ecs::Name{"Frontend floor"});
  // The backdrop is optional: without the image no plane is spawned, and the camera's clear colour
  // shows behind the stage.
  if (art.camp_background) {
    engine::StandardMaterial backdrop;
    backdrop.base_color = Color::white();
    backdrop.base_color_texture = art.camp_background;
    backdrop.unlit = true;
    child(engine::Mesh3d(meshes.add(rectangle_mesh(13.5f, 7.5f))), material(backdrop), placed({0, 4.1f, -7.0f}),
          ecs::Name{"Frontend backdrop"});
  }
  // Tier widths are 3.4, 3.08 and 2.76, at heights -0.04, 0.04 and 0.12. Each tier is 0.12 thick
  // but rises by 0.08, so neighbours overlap and leave no gap. The top surface is at 0.18, just
  // under the hero preview's anchor at (2.8, 0.21, -0.4); move the two together.
  for (int i = 0; i < 3; ++i) {
    const float width = 3.4f - 0.32f * static_cast<float>(i);
    child(cube, wall, placed({2.8f, -0.04f + 0.08f * static_cast<float>(i), -0.4f}, {width, 0.12f, 0.72f * width}),
          ecs::Name{"Frontend dais tier"});
  }
  for (const float x : {-4.6f, 4.9f}) {
    child(pillar, wall, placed({x, 2.4f, -2.7f}, {0.46f, 5.0f, 0.55f}), ecs::Name{"Frontend pillar"});
    for (const float y : {0.2f, 4.7f})
      child(cube, band, placed({x, y, -2.7f}, {0.75f, 0.16f, 0.72f}), ecs::Name{"Frontend pillar band"});
  }

  engine::StandardMaterial post;
  post.base_color = Color::srgb(0.78f, 0.62f, 0.43f);
  post.base_color_texture = art.wall_texture;
  post.emissive = Color::linear_rgba(0.18f, 0.11f, 0.04f);
  post.emissive_texture = art.wall_texture;
  post.perceptual_roughness = 0.55f;
  post.metallic = 0.68f;
  // Torch flames and embers share this material, so a change here alters both.
  engine::StandardMaterial flame;
  flame.base_color = Color::srgb(1.0f, 0.24f, 0.012f);
  flame.base_color_texture = art.firebolt_plate;
  flame.emissive = Color::linear_rgba(14.0f, 2.1f, 0.03f);
  flame.emissive_texture = art.firebolt_plate;
  flame.unlit = true;
  const auto post_material = material(post), flame_material = material(flame);
  const engine::Mesh3d flame_sphere(meshes.add(icosphere_mesh(0.12f, 2)));
  const auto* server = w.get_resource<engine::AssetServer>();
  // The torches flank the dais: its lowest tier spans x from 1.1 to 4.5, and the posts stand at
  // 0.4 and 5.1.
  for (int i = 0; i < 2; ++i) {
    const float x = i == 0 ? 0.4f : 5.1f;
    const float fi = static_cast<float>(i);
    child(cube, post_material, placed({x, 0.55f, 0.35f}, {0.12f, 1.1f, 0.12f}), ecs::Name{"Frontend torch post"});
    // The modelled torch is an addition; the post, flames and light are spawned whether or not it
    // is available.
    if (art.torch_model_available && server)
      child(engine::SceneRoot(server->load<engine::Scene>("v2a://obj_wall_torch.glb#Scene0")),
            placed({x + 0.8f, -1.2f, 0.95f}), ecs::Name{"Frontend torch model"});
    for (int j = 0; j < 3; ++j) {
      const float fj = static_cast<float>(j);
      // The phases are 0, 1.5 and 3.0 on the first torch and 2.7, 4.2 and 5.7 on the second, so no
      // two flames move in step. `base_scale` is kept in the component because the entity's own
      // scale is overwritten while the stage is animated.
      const TorchFlame f{2.7f * fi + 1.5f * fj, {0.55f, 1.8f + 0.35f * fj, 0.6f}};
      child(flame_sphere, flame_material, f, placed({x + 0.045f * (fj - 1.0f), 1.24f, 0.35f}, f.base_scale),
            ecs::Name{"Frontend torch flame"});
    }
    engine::PointLight light;
    light.color = Color::srgb(1.0f, 0.37f, 0.07f);
    light.intensity = kTorchLumens;
    light.range = 13.0f;
    light.radius = 0.0f;
    light.shadows_enabled = true;
    light.soft_shadows_enabled = false;
    light.shadow_depth_bias = 0.08f;
    // Starting value; `torch_intensity` later varies the brightness around the same constant.
    light.shadow_normal_bias = 0.6f;
    light.shadow_map_near_z = 0.1f;
    child(light, TorchLight{1.7f * fi}, placed({x, 1.4f, 0.5f}), ecs::Name{"Frontend torch light"});
  }
  engine::PointLight fill;
  fill.color = Color::srgb(0.6f, 0.73f, 1.0f);
  fill.intensity = 360000.0f;
  fill.range = 18.0f;
  fill.radius = 0.0f;
  fill.shadows_enabled = false;
  child(fill, placed({2.1f, 4.0f, 3.5f}), ecs::Name{"Frontend fill light"});
  const engine::Mesh3d ember_sphere(meshes.add(icosphere_mesh(0.012f, 1)));
  for (std::size_t k = 0; k < kEmberCount; ++k) {
    // The origin is stored in the component and also used for the first placement, since later
    // translations are computed from it afresh.
    const Ember e = ember_at(k);
    child(ember_sphere, flame_material, e, placed(e.origin), ecs::Name{"Frontend ember"});
  }
}

void animate_frontend_stage(ecs::World& w) {
  auto* front = w.get_resource_mut<FrontendState>();
  if (!front) return;
  static const HostOptions kNoOptions{};
  const auto* options = w.get_resource<HostOptions>();
  const auto* xr = w.get_resource<xr::XrInput>();
  const auto* guard = w.get_resource<FrontendModalGuard>();
  const bool xr_running = xr && xr->running;
  // The stage needs the front end active, no VR option, no running XR session and no active modal
  // guard. Missing resources count as "not blocking".
  const bool show = !(options ? *options : kNoOptions).vr && !xr_running && front->active && !(guard && guard->active);

  engine::render::detail::for_each<ecs::Mut<engine::Camera>, ecs::With<camera::MainCamera>, ecs::Without<CampCamera>>(
      w, [&](ecs::Mut<engine::Camera> c) {
        // The main camera is on exactly when neither the stage is shown nor an XR session runs.
        // With the front end active and XR running, `show` is false and this is false too, so both
        // cameras are off.
        const bool active = xr && !show ? !xr_running : !show;
        // Reads through `get` and takes `get_mut` only on a difference, so an unchanged camera is
        // not marked as changed on every frame.
        if (c.get().is_active != active) c.get_mut().is_active = active;
      });
  const auto* target = w.get_resource<camera::OffscreenTarget>();
  engine::render::detail::for_each<ecs::Mut<engine::Camera>, ecs::With<CampCamera>, ecs::Without<camera::MainCamera>>(
      w, [&](ecs::Mut<engine::Camera> c) {
        if (c.get().is_active != show) c.get_mut().is_active = show;
        // The stage camera draws into the same offscreen image as set in the resource. This is
        // checked even while the stage is hidden, so a replaced image is picked up before the
        // camera is next used.
        if (target && target->image) {
          const engine::RenderTarget wanted = engine::RenderTarget::image(*target->image, 1.0f);
          if (!(c.get().target == wanted)) c.get_mut().target = wanted;
        }
      });
  const engine::Visibility stage_visibility = show ? engine::Visibility::Visible : engine::Visibility::Hidden;
  engine::render::detail::for_each<ecs::Mut<engine::Visibility>, ecs::With<CampStage>>(
      w, [&](ecs::Mut<engine::Visibility> v) { v.set_if_neq(stage_visibility); });
  // A hidden stage is not animated. Since poses depend on the current time alone, it needs no
  // catching up when it is shown again.
  if (!show) return;

  const auto* clock = w.get_resource<engine::Time>();
  const float t = clock ? clock->elapsed_secs() : 0.0f;
  engine::render::detail::for_each<const TorchFlame&, ecs::Mut<Transform>, ecs::Without<Ember>>(w, [&](auto item) {
    auto [flame, transform] = item;
    const FlamePose pose = flame_pose(flame, t);
    // Starts from the current transform so that the translation given at spawn survives; the flame
    // changes just in scale and roll.
    Transform next = transform.get();
    next.scale = pose.scale;
    next.rotation = engine::Quat::from_axis_angle({0, 0, 1}, pose.roll);
    transform.set_if_neq(next);
  });
  engine::render::detail::for_each<const Ember&, ecs::Mut<Transform>, ecs::Without<TorchFlame>>(w, [&](auto item) {
    auto [ember, transform] = item;
    const EmberPose pose = ember_pose(ember, t);
    Transform next = transform.get();
    next.translation = pose.translation;
    next.scale = {pose.scale, pose.scale, pose.scale};
    transform.set_if_neq(next);
  });
  engine::render::detail::for_each<const TorchLight&, ecs::Mut<engine::PointLight>>(w, [&](auto item) {
    auto [light, point] = item;
    const float intensity = torch_intensity(light, t);
    if (point.get().intensity != intensity) point.get_mut().intensity = intensity;
  });
  const auto* assets = w.get_resource<FrontendAssets>();
  if (assets && assets->queen_standing_idle && front->portrait_animated) {
    // The frame number is published in `FrontendState` alongside the image change; it comes from
    // the same `t` as the page and rectangle below, so they agree.
    front->portrait_frame = sheet_frame_index(assets->queen_standing_idle->manifest, t);
    const auto [page, rect] = sprite_sheet_frame(*assets->queen_standing_idle, t);
    engine::render::detail::for_each<ecs::Mut<engine::ImageNode>, ecs::With<QueenPortrait>, ecs::Without<LogoFire>>(
        w, [&](ecs::Mut<engine::ImageNode> node) {
          // Both parts are compared, because consecutive frames usually share a page and differ in
          // the rectangle alone.
          if (node.get().image != page || node.get().rect != rect) {
            auto& n = node.get_mut();
            n.image = page;
            n.rect = rect;
          }
        });
  }
}

void animate_logo_fire(ecs::World& w) {
  const auto* front = w.get_resource<FrontendState>();
  const auto* assets = w.get_resource<FrontendAssets>();
  // Does not depend on the stage being shown: the logo plays whenever the front end is active and
  // its intro is over.
  if (!front || !assets || !front->active || front->intro_active || !assets->logo_idle) return;
  const auto* clock = w.get_resource<engine::Time>();
  const auto [page, rect] = sprite_sheet_frame(*assets->logo_idle, clock ? clock->elapsed_secs() : 0.0f);
  engine::render::detail::for_each<ecs::Mut<engine::ImageNode>, ecs::With<LogoFire>>(
      w, [&](ecs::Mut<engine::ImageNode> node) {
        if (node.get().image != page || node.get().rect != rect) {
          auto& n = node.get_mut();
          n.image = page;
          n.rect = rect;
        }
      });
}

// While the host mirrors the screen, the classic overlay is taken out of layout as well as hidden.
// Otherwise it is restored, and while the front end is active it is drawn through the stage
// camera, since the main camera is switched off when the stage shows.
void place_classic_overlay(ecs::World& w) {
  const auto* front = w.get_resource<FrontendState>();
  const auto* overlay = w.get_resource<ui_overlay::UiOverlay>();
  if (!front || !overlay || !overlay->node || !w.is_alive(*overlay->node)) return;
  const ecs::Entity e = *overlay->node;
  if (auto* node = w.get_mut<engine::Node>(e)) {
    const engine::Display display = front->mirrored ? engine::Display::None : engine::Display::Flex;
    if (node->display != display) node->display = display;
  }
  if (auto* visibility = w.get_mut<engine::Visibility>(e)) {
    const engine::Visibility v = front->mirrored ? engine::Visibility::Hidden : engine::Visibility::Inherited;
    if (*visibility != v) *visibility = v;
  }
  // Outside the front end the explicit target is removed, so the overlay no longer refers to the
  // stage camera.
  if (!front->active) {
    if (w.has<engine::UiTargetCamera>(e)) w.remove<engine::UiTargetCamera>(e);
  } else if (front->camp_camera) {
    const auto* current = w.get<engine::UiTargetCamera>(e);
    // Inserted only when the target is missing or names another camera, which avoids rewriting the
    // component every frame.
    if (!current || current->camera != *front->camp_camera) w.insert(e, engine::UiTargetCamera{*front->camp_camera});
  }
}

// Works in one direction: it makes the cursor visible on a mirrored screen and leaves hiding it
// again to other code.
void show_cursor_in_frontend(ecs::World& w) {
  const auto* front = w.get_resource<FrontendState>();
  if (!front || !front->mirrored) return;
  engine::render::detail::for_each<ecs::Mut<engine::CursorOptions>, ecs::With<engine::PrimaryWindow>>(
      w, [](ecs::Mut<engine::CursorOptions> cursor) {
        if (!cursor.get().visible) cursor.get_mut().visible = true;
      });
}

}  // namespace skarvendel_host::app::frontend
