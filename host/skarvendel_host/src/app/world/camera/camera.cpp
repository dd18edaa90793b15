/*
 * Places the one perspective camera at startup, with the rig state that matches it, and hides the
 * hero's model on frames where the eye is inside or right against it. Hiding runs in PostUpdate
 * and records each earlier visibility in CameraHiddenVisibility; PreUpdate of the next frame puts
 * the values back, so code in Update sees the model as it was set. look_defaults and look_rotation
 * also serve step_camera_rig, which keeps the startup pose and the steered classic view on the
 * same numbers.
 */
#include "app/world/camera/camera.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "app/world/entity_index.hpp"
#include "app/world/camera/collision.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::camera {

namespace {

using engine::Vec3;

constexpr float kDegrees = 3.14159265358979f / 180.0f;

// A zero vector comes back unchanged instead of being divided by zero; look_rotation relies on
// that when it tests for length 0.
Vec3 normalized(Vec3 v) {
  const float n = v.length();
  return n > 0 ? v * (1.0f / n) : v;
}

void spawn_main_camera(ecs::Commands commands, ecs::Res<HostOptions> options, ecs::OptRes<look::LookSettings> look,
                       ecs::ResMut<engine::Assets<engine::Image>> images) {
  const LookDefaults d = look_defaults(look.get());
  std::optional<engine::Handle<engine::Image>> target;
  if (options->offscreen) {
    auto image = engine::Image::new_render_target(options->window_width, options->window_height,
                                                  engine::TextureFormat::Rgba8UnormSrgb);
    target = images.get_mut().add(std::move(image));
  }
  // Inserted in window runs too, with an empty optional, so readers find the resource in both
  // kinds of run.
  commands.insert_resource(OffscreenTarget{target});

  // Orbit position around the world origin. With the built-in yaw of 45 degrees, pitch 0.62 and
  // distance 26 the eye starts near (15.0, 15.1, 15.0).
  const Vec3 eye{std::sin(d.yaw) * std::cos(d.pitch) * d.distance, std::sin(d.pitch) * d.distance,
                 std::cos(d.yaw) * std::cos(d.pitch) * d.distance};
  engine::Transform transform =
      engine::Transform::from_translation(eye).with_rotation(look_rotation(eye, Vec3::zero()));
  engine::Camera cam;
  if (target) cam.target = engine::RenderTarget::image(*target, 1.0f);
  commands.insert_resource(MainViewTarget{cam.target});
  engine::SpatialListener listener;
  listener.gap = 0.6f;
  listener.left_ear = {-0.3f, 0, 0};
  listener.right_ear = {0.3f, 0, 0};
  const float fov = look.get() ? look->camera.fov * kDegrees : d.fov_y;
  // update_camera_rig rewrites the field of view and the near plane of this projection; the far
  // plane of 1000 set here is not touched there.
  commands.spawn(MainCamera{}, engine::Camera3d{}, cam, engine::Projection::perspective(fov, 1.0f, 0.1f, 1000.0f),
                 transform, engine::AmbientLight{engine::Color::srgb(0.55f, 0.6f, 0.8f), 60.0f}, listener,
                 engine::Exposure{9.7f}, engine::Name("Main camera"));

  // The rig starts from the same angles and distance as the transform above, so the first update
  // does not jump to another orbit.
  CameraRig rig;
  rig.yaw = d.yaw;
  rig.pitch = d.pitch;
  rig.distance = d.distance;
  rig.free_orbit = options->orbit;
  commands.insert_resource(std::move(rig));
  commands.insert_resource(engine::ClearColor{engine::Color::srgba(0.01f, 0.01f, 0.015f, 1.0f)});
}

void hide_hero_for_camera(ecs::OptRes<CameraRig> rig, ecs::OptRes<SceneState> scene,
                          ecs::OptRes<entities::EntityIndex> index, ecs::OptRes<FirstPersonShownHeroes> bodies,
                          ecs::Query<ecs::Entity, ecs::Opt<engine::Children>, ecs::Opt<engine::Visibility>> tree,
                          ecs::Query<ecs::Mut<engine::Visibility>> visibility,
                          ecs::ResMut<CameraHiddenVisibility> hidden) {
  if (!rig || !scene) return;
  // The test uses the distance left after collision. The rig clamps the chase distance to at least
  // 0.8, so it takes a wall pulling the eye in to reach 0.32.
  const bool inside = rig->first_person || (rig->third_person && rig->resolved_distance <= kHideHeroDistance);
  if (!inside) return;
  const HostEntity* hero = local_hero_record(*scene);
  if (!hero || !index) return;
  const ecs::Entity* root = index->find(hero->id);
  if (!root) return;
  // The exemption covers first person alone; in third person a hero this close is hidden whatever
  // the set holds.
  if (rig->first_person && (scene->camera_options.flags & 2u) != 0 && bodies && bodies->contains(*root)) return;

  // Walks the hero's whole child tree breadth first. An entity without a visibility is left as it
  // is, but its children are still visited.
  std::deque<ecs::Entity> queue{*root};
  while (!queue.empty()) {
    const ecs::Entity e = queue.front();
    queue.pop_front();
    auto item = tree.get(e);
    if (!item) continue;
    auto [entity, children, vis] = *item;
    if (vis) {
      // Recorded before the overwrite, and also when already Hidden, so the restore brings back
      // exactly what was there.
      hidden.get_mut().entries.emplace_back(entity, *vis);
      if (*vis != engine::Visibility::Hidden) {
        if (auto v = visibility.get(entity)) v->get_mut() = engine::Visibility::Hidden;
      }
    }
    if (children)
      for (ecs::Entity c : *children) queue.push_back(c);
  }
}

void restore_hidden_visibility(ecs::ResMut<CameraHiddenVisibility> hidden,
                               ecs::Query<ecs::Mut<engine::Visibility>> visibility) {
  // The list is moved out and then cleared explicitly, because a moved-from vector has no
  // guaranteed content. An entity that no longer has a visibility is skipped below, and a value
  // written between the hiding and this point is overwritten.
  auto entries = std::move(hidden.get_mut().entries);
  hidden.get_mut().entries.clear();
  for (auto [entity, value] : entries) {
    auto v = visibility.get(entity);
    if (!v) continue;
    v->set_if_neq(value);
  }
}

}  // namespace

LookDefaults look_defaults(const look::LookSettings* settings) {
  LookDefaults d;
  if (!settings) return d;
  const auto& c = settings->camera;
  d.yaw = c.yaw * kDegrees;
  // Keeps the orbit above the ground plane and short of the vertical, where the view direction
  // would be parallel to the up axis.
  d.pitch = std::clamp(c.pitch, 5.0f, 89.0f) * kDegrees;
  const float fov = std::clamp(c.fov, 1.0f, 120.0f) * kDegrees;
  // The distance at which view_height just fills the field of view: a height of 13 at 28 degrees
  // gives 6.5 / tan(14 degrees), about 26.1.
  d.distance = 0.5f * c.view_height / std::tan(fov * 0.5f);
  d.fov_y = c.fov * kDegrees;
  return d;
}

// Builds an orthonormal basis whose third axis is the negated view direction, since the camera
// looks along -Z. The two points must differ, because equal points leave no direction to build
// from.
engine::Quat look_rotation(Vec3 eye, Vec3 target, Vec3 up) {
  const Vec3 forward = normalized(target - eye);
  Vec3 right = normalized(forward.cross(up));
  // Looking straight along the up axis makes the cross product zero. With +X as the right axis, a
  // view straight down has -Z at the top of the picture.
  if (right.length() == 0) right = {1, 0, 0};
  const Vec3 true_up = right.cross(forward);
  return engine::Quat::from_mat3(right, true_up, -forward);
}

void CameraPlugin::build(engine::App& app) {
  app.init_resource<CameraControl>();
  app.init_resource<CameraHiddenVisibility>();
  app.init_resource<CameraCollisionCache>();
  app.add_systems(engine::PreUpdate, &restore_hidden_visibility);
  app.add_systems(engine::Startup, &spawn_main_camera);
  app.init_resource<FirstPersonShownHeroes>();
  // Must come before the propagation, or the hidden state would reach the rendered model a frame
  // late.
  app.add_systems(engine::PostUpdate,
                  ecs::system(&hide_hero_for_camera).in_set<HideHeroSystems>().before<engine::VisibilityPropagate>());
  app.add_systems(engine::Update, ecs::system(&update_camera_rig, "skarvendel_host::app::camera::update_camera_rig"));
}

}  // namespace skarvendel_host::app::camera
