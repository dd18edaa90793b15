/*
 * Sets the frame order of the lights: the sun spawns at startup, then each update runs the camera
 * rig, the placement systems, the look systems, the shadow budget and, when switched on, the
 * report. The systems don't call each other; they meet in the world, where placement leaves point
 * lights that the budget then ranks and flags. No order is set here among the four placement
 * systems.
 */
#include "app/world/lights/lights.hpp"

#include <cstdlib>

#include "app/world/camera/camera.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/world/lights/light_report.hpp"
#include "app/world/lights/sun.hpp"
#include "app/frame/rt_config.hpp"

namespace skarvendel_host::app::lights {

#define SK_LIGHT_SYSTEM(fn) ecs::system(&fn, "skarvendel_host::app::lights::" #fn)

void LightPlugin::build(engine::App& app) {
  app.init_resource<ShadowBudget>();
  app.add_systems(engine::Startup, SK_LIGHT_SYSTEM(spawn_sun));
  app.configure_sets(engine::Update, ecs::set<raytrace::RtSystems>().after(&camera::update_camera_rig));
  // The orders through the ray-tracing and look sets are also given directly, as those sets may be empty.
  app.configure_sets(engine::Update, ecs::set<LightPlacementSystems>()
                                         .after<raytrace::RtSystems>()
                                         .after(&camera::update_camera_rig)
                                         .before<look::LookSystems>());
  app.configure_sets(engine::Update,
                     ecs::set<LightBudgetSystems>().after<look::LookSystems>().after<LightPlacementSystems>());
  app.add_systems(
      engine::Update,
      SK_LIGHT_SYSTEM(update_environment_spills).in_set<LightPlacementSystems>().in_set<EnvironmentLightSystems>());
  app.add_systems(engine::Update, SK_LIGHT_SYSTEM(update_lights).in_set<LightPlacementSystems>());
  app.add_systems(engine::Update, SK_LIGHT_SYSTEM(apply_scene_light_fallback).in_set<LightPlacementSystems>());
  app.add_systems(engine::Update, SK_LIGHT_SYSTEM(update_spell_spills).in_set<LightPlacementSystems>());
  app.add_systems(engine::Update, SK_LIGHT_SYSTEM(assign_light_shadows).in_set<LightBudgetSystems>());
  // Read once while the plugin builds, so changing the variable later has no effect on a running
  // game.
  if (light_log_on(std::getenv("SKARVENDEL_LIGHT_LOG"))) {
    app.init_resource<LightReportState>();
    // Runs after the budget, so the shadow flags it finds are those of the same frame.
    app.add_systems(engine::Update, SK_LIGHT_SYSTEM(report_light_assignment).after(&assign_light_shadows));
  }
}

}  // namespace skarvendel_host::app::lights
