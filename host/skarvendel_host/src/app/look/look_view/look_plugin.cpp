/*
 * Puts the look into the app: it stores the starting settings as a resource, schedules the systems
 * that read them, and lets Ctrl+K swap the presets at run time. A swap writes just the
 * `LookSettings` resource; the gated look systems notice it because the settings no longer equal
 * their last snapshot. The hotkey system therefore runs after input and before `LookSystems`, so
 * that a swap takes effect in the same update.
 */
#include "app/look/look_view/look_view.hpp"

#include <algorithm>

#include "app/world/camera/camera.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/look/look_presets.hpp"
#include "app/look/look_view/look_preset_services.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/log.hpp"
#include "nerith_look/grade_pass.hpp"

namespace skarvendel_host::app::look_view {

using namespace look;

// `ctrl_held` carries the Ctrl state from one call to the next and is written back even when no
// chord is found, so the caller must keep it between frames.
bool ctrl_k_pressed(const engine::ButtonInput<engine::KeyCode>* keys, const HostInputRecord& record, bool& ctrl_held) {
  keys::ChordHeld held{.control = ctrl_held};
  const bool pressed = keys::control_chord_pressed(keys, record, engine::KeyCode::KeyK, held).has_value();
  ctrl_held = held.control;
  return pressed;
}

// Replaces the settings as a whole, so values changed at run time are lost. `rt_active` alone is
// carried over, so that a preset switch does not change the ray-tracing flag.
void switch_look_preset(LookSettings& settings) {
  const bool rt = settings.rt_active;
  settings = settings.preset == LookPreset::Legacy ? look_settings_default() : look_settings_legacy();
  settings.rt_active = rt;
  module_logger(kModule)->info("{}", look_status_line(settings));
}

void look_hotkeys(ecs::World& world) {
  auto& state = world.resource_mut<LookHotkeyState>();
  static const input::PendingInput kNoInput{};
  const auto* pending = world.get_resource<input::PendingInput>();
  const bool pressed = ctrl_k_pressed(world.get_resource<engine::ButtonInput<engine::KeyCode>>(),
                                      pending ? pending->record : kNoInput.record, state.ctrl_held);
  if (!pressed) return;
  if (auto* settings = world.get_resource_mut<LookSettings>()) switch_look_preset(*settings);
}

void LookPlugin::build(engine::App& app) {
  module_logger(kModule)->info("{}", look_status_line(settings));
  app.insert_resource(settings);
  app.init_resource<LookHotkeyState>();
  app.add_systems(engine::Update, ecs::system(&look_hotkeys, "skarvendel_host::app::look_view::look_hotkeys")
                                      .after<input::InputSystems>()
                                      .before<LookSystems>());
  app.add_plugins(nerith_look::LookGradePlugin{});
  app.init_resource<LookApplyState>();
  app.add_systems(engine::Startup,
                  ecs::system(&spawn_look_lights, "skarvendel_host::app::look_view::spawn_look_lights"));
  // The set waits for the camera rig, so that the look works from this frame's yaw, pitch and
  // distance and not the previous frame's.
  app.configure_sets(engine::Update,
                     ecs::set<LookSystems>().after(&camera::update_camera_rig).after<raytrace::RtSystems>());
  app.add_systems(engine::Update,
                  ecs::system(&apply_look_to_cameras, "skarvendel_host::app::look_view::apply_look_to_cameras")
                      .in_set<LookSystems>());
  app.add_systems(engine::Update,
                  ecs::system(&apply_scene_lighting, "skarvendel_host::app::look_view::apply_scene_lighting")
                      .in_set<LookSystems>());
  app.add_systems(
      engine::Update,
      ecs::system(&apply_look_shadows, "skarvendel_host::app::look_view::apply_look_shadows").in_set<LookSystems>());
  app.add_systems(
      engine::Update,
      ecs::system(&update_hero_lights, "skarvendel_host::app::look_view::update_hero_lights").in_set<LookSystems>());
  // Runs after the camera pass because it updates just the cameras that already carry a
  // `LookGrade`, which that pass adds and removes.
  app.add_systems(engine::Update, ecs::system(&update_look_grade, "skarvendel_host::app::look_view::update_look_grade")
                                      .in_set<LookSystems>()
                                      .after(&apply_look_to_cameras));
  if (look_frames_enabled())
    app.add_systems(engine::Last, ecs::system(&log_look_frames, "skarvendel_host::app::look_view::log_look_frames"));
}

}  // namespace skarvendel_host::app::look_view
