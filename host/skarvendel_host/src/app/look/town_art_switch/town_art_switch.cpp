/*
 * Once per frame this tests whether the town can be shown as its original art, moves a share from
 * 0 to 1 towards the answer, and publishes it. The test is made afresh from the scene, render
 * mode, environment, camera rig and look settings. Only the share and the last answer carry over
 * between frames, both in `TownArtSwitch`. The share must be moved before it is copied to the fade
 * and before mesh visibility is derived from it, so that both agree within a frame.
 */
#include "app/look/town_art_switch/town_art_switch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/look/occlusion_fade/occlusion_fade.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/look/town_art_switch/fade_services.hpp"
#include "app/frame/render_mode/render_mode_names.hpp"
#include "app/world/town_art/town_art.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/env_switch.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::town_art_switch {

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = 180.0f / kPi;
}  // namespace

bool at_art_angle(float art_yaw, float art_pitch, const camera::CameraRig& rig) {
  if (rig.first_person || rig.third_person) return false;
  // Wraps the yaw difference, so angles a full turn apart compare equal. With art yaw 0 and rig
  // yaw 6.27, the sum 9.4116 leaves 3.1284, an error of about 0.013, which passes.
  float d = std::fmod(rig.yaw - art_yaw + kPi, 2 * kPi);
  // `fmod` keeps the sign of its first argument, so a negative remainder is brought back into 0..2
  // pi.
  if (d < 0) d += 2 * kPi;
  const float yaw_error = std::fabs(d - kPi);
  return yaw_error <= kYawTolerance && std::fabs(rig.pitch - art_pitch) <= kPitchTolerance;
}

void update_town_art_switch(ecs::World& world) {
  auto* fade = world.get_resource_mut<OcclusionFadeState>();
  auto* sw = world.get_resource_mut<TownArtSwitch>();
  if (!fade || !sw) return;
  const camera::LookDefaults art = camera::look_defaults(world.get_resource<look::LookSettings>());
  // Entities are gathered first because the loop at the end may insert a component, which must not
  // happen during the query's walk.
  std::vector<ecs::Entity> meshes;
  engine::render::detail::for_each<ecs::Entity, ecs::With<town_art::TownArtMesh>>(
      world, [&](ecs::Entity e) { meshes.push_back(e); });
  const auto* scene = world.get_resource<SceneState>();
  const auto* mode = world.get_resource<render_mode::RenderModeState>();
  const auto* env = world.get_resource<v2a_env::V2aEnvState>();
  const auto* rig = world.get_resource<camera::CameraRig>();
  // A missing scene or rig means no art, while a missing environment state counts as no
  // replacement art in force.
  const bool wanted = sw->enabled && fade->enabled && !meshes.empty() && scene && scene->in_game == 1 &&
                      render_mode::is_3d(mode) && (!env || !v2a_env::level_art_in_force(*env, "town")) && rig &&
                      at_art_angle(art.yaw, art.pitch, *rig);
  if (wanted != sw->art_wanted && !meshes.empty())
    module_logger(kModule)->info("town art: {} (camera yaw {:.1f} pitch {:.1f}, art angle {:.1f} / {:.1f})",
                                 wanted ? "original art" : "reconstructed houses", rig ? rig->yaw * kDegrees : 0.0f,
                                 rig ? rig->pitch * kDegrees : 0.0f, art.yaw * kDegrees, art.pitch * kDegrees);
  sw->art_wanted = wanted;
  const auto* time = world.get_resource<engine::Time>();
  // Without a clock the step is 0 and the share stands still; a 0.05 s frame moves it by 0.2.
  const float step = (time ? time->delta_secs() : 0.0f) * kFadeRate;
  sw->shown = wanted ? std::min(sw->shown + step, 1.0f) : std::max(sw->shown - step, 0.0f);
  fade->town_share = sw->shown;
  // Meshes stay visible while the share falls and are hidden only once it reaches 0.
  const engine::Visibility want = sw->shown <= 0 ? engine::Visibility::Hidden : engine::Visibility::Inherited;
  for (ecs::Entity e : meshes) {
    const auto* now = world.get<engine::Visibility>(e);
    if (!now)
      world.insert(e, engine::Visibility{want});
    else if (*now != want)
      *world.get_mut<engine::Visibility>(e) = want;
  }
}

void TownArtPlugin::build(engine::App& app) {
  TownArtSwitch sw;
  sw.enabled = switch_not_off(std::getenv("SKARVENDEL_TOWN_ART"));
  app.insert_resource(sw);
  app.add_systems(engine::Update,
                  ecs::system(&update_town_art_switch, "skarvendel_host::app::town_art_switch::update_town_art_switch")
                      .after(&camera::update_camera_rig));
}

}  // namespace skarvendel_host::app::town_art_switch
