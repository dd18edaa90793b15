#pragma once
// What every light system reads of the frame: the scene, the scene look (none without look settings),
// the frame time (none without a clock), the world root and the view focus.
#include <optional>

#include "app/world/camera/camera.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/engine.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::lights {

struct LightFrame {
  const SceneState* scene = nullptr;
  const look::LookSettings* look = nullptr;
  const look::SceneLook* scene_look = nullptr;
  std::optional<float> dt;

  static LightFrame of(ecs::World& world) {
    LightFrame f;
    f.scene = world.get_resource<SceneState>();
    f.look = world.get_resource<look::LookSettings>();
    if (f.look && f.scene) f.scene_look = &look::scene_look(*f.look, f.scene->level_type, f.scene->level_revision);
    if (const auto* time = world.get_resource<engine::Time>()) f.dt = time->delta_secs();
    return f;
  }
  bool ray_tracing() const { return look != nullptr && look->rt_active; }
  look::LightBudgetLook budget() const { return scene_look ? scene_look->light_budget : look::LightBudgetLook{}; }
};

inline std::optional<ecs::Entity> find_world_root(ecs::World& world) {
  std::optional<ecs::Entity> root;
  engine::render::detail::for_each<ecs::Entity, ecs::With<WorldRoot>>(world, [&](ecs::Entity e) {
    if (!root) root = e;
  });
  return root;
}

// The focus point a module set, when it is valid.
inline std::optional<engine::Vec3> set_focus(ecs::World& world) {
  const auto* focus = world.get_resource<camera::CameraFocusPoint>();
  if (focus && focus->valid) return focus->point;
  return std::nullopt;
}

inline float squared_distance(engine::Vec3 a, engine::Vec3 b) {
  const engine::Vec3 d = a - b;
  return d.dot(d);
}

}  // namespace skarvendel_host::app::lights
