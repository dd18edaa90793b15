/*
 * Wires the environment art into the app's Update schedule and implements two of its systems, one
 * tagging structures for fading and one carrying changed stone surface values into built
 * materials. Within an update, the level is captured before the level systems and dressed after
 * them. Scene streaming, model detail levels, night grading and fade tagging then follow in that
 * order. The systems share their state through world resources that the plugins initialise here.
 * Building the main plugin also starts the background prefetches when the environment is enabled.
 */
#include "app/look/v2a_env_art/v2a_env_art.hpp"

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "app/world/camera/camera.hpp"
#include "app/frame/core_frame.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/camera_services.hpp"
#include "app/look/v2a_env_art/capture.hpp"
#include "app/look/v2a_env_art/grass.hpp"
#include "app/look/v2a_env_art/models.hpp"
#include "app/look/v2a_env_art/night_grading.hpp"
#include "app/look/v2a_env_art/prefetch.hpp"
#include "app/look/v2a_env_art/terrain.hpp"
#include "app/look/v2a_env_art/textures.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env_art {

// The fade_added flag is what limits the insert to one per structure. A structure that fails the
// bounds test is not flagged, so it is tested again on each run and gets tagged once its bounds
// become usable.
void tag_structure_fades(ecs::Commands commands, ecs::Query<ecs::Entity, ecs::Mut<v2a_env::Structure>> structures) {
  for (auto [e, structure] : structures) {
    const v2a_env::Structure& s = structure.get();
    // The comparisons are written negated so that a NaN bound is skipped too. An inverted
    // rectangle, with max_x below min_x, counts as having no ground area, while one of zero width
    // still passes.
    if (s.fade_added || !(s.top > 0.0f) || !(s.max_x >= s.min_x) || !(s.max_z >= s.min_z)) continue;
    commands.entity(e).insert(v2a_env::FadeArchitecture{0});
    structure.get_mut().fade_added = true;
  }
}

// Compares the current look values with those last applied and does the costly rebuild only when
// they differ. With no contract or texture cache it returns without recording anything, so a later
// run can still pick the values up.
void apply_stone_surfaces(ecs::World& world) {
  const auto* state = world.get_resource<v2a_env::V2aEnvState>();
  auto* textures = world.get_resource_mut<EnvTextures>();
  if (!state || !state->contract || !textures) return;
  const auto* settings = world.get_resource<look::LookSettings>();
  const look::SurfaceLook s = settings ? settings->surfaces : look::SurfaceLook{};
  const SurfaceValues values{s.roughness_bias, s.roughness_scale, s.reflectance, s.normal_strength};
  // An empty optional never equals a value, so the first run always gets past this line. Once
  // values are recorded, unchanged settings end the function here on every later run.
  if (textures->applied_surfaces == values) return;
  // Nothing built yet: whatever is built from now on reads these values.
  if (!textures->applied_surfaces && textures->material_cache.empty() && textures->stone_blends.empty()) {
    textures->applied_surfaces = values;
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  EnvMaterialContext ctx{*state->contract, state->selected_dir, *textures,
                         world.resource_mut<engine::Assets<engine::Image>>(),
                         world.resource_mut<engine::Assets<engine::StandardMaterial>>()};
  const auto maps = rebake_stone_surfaces(ctx, values);
  // None means that the values match what the maps were already built with. The blended materials
  // then need no rewrite, and no line is logged.
  if (!maps) return;
  // The blended ground materials live in a separate asset store from the standard ones, so the
  // rebake above does not reach them. The step is skipped when that store does not exist.
  if (auto* blends = world.get_resource_mut<engine::Assets<TerrainMaterial>>())
    restate_stone_blends(*textures, *blends, values.reflectance);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  module_logger("skarvendel_host::app::v2a_env_art")
      ->info(
          "V2A environment: stone surfaces roughness {} + {} x source, reflectance {}, normal x{}: {} maps "
          "re-derived in {:.1f} ms",
          values.roughness_bias, values.roughness_scale, values.reflectance, values.normal_strength, *maps, ms);
}

void V2aEnvArtPlugin::build(engine::App& app) {
  // The town most players enter first: its houses are scanned and its ground decoded in the background.
  // SKARVENDEL_V2A_PREFETCH=0 leaves all of it to the first application (comparisons and measurements).
  const char* prefetch = std::getenv("SKARVENDEL_V2A_PREFETCH");
  // The environment state has to be in the world before this plugin is built, otherwise no
  // prefetch starts. Only the exact text "0" turns it off: an unset or empty variable, or one set
  // to "off", leaves it on.
  if (const auto* state = app.world().get_resource<v2a_env::V2aEnvState>();
      state && state->contract && state->enabled && !(prefetch && std::string_view(prefetch) == "0")) {
    // Both calls plan their jobs from the contract on this thread and move the finished lists into
    // the background threads. No thread is started for an empty list.
    start_house_prefetch(*state->contract, state->selected_dir);
    start_terrain_prefetch(*state->contract, state->selected_dir);
  }
  app.add_systems(engine::Update, ecs::system(&capture_level, "skarvendel_host::app::v2a_env_art::capture_level")
                                      .in_set(EnvSet::Capture)
                                      .after<CoreDriverSystems>()
                                      .before<level::LevelSystems>());
  // SceneStreamPlugin registers stream_env_scenes, which update_model_lods below is ordered after.
  app.add_plugins(TerrainPlugin{});
  app.add_plugins(SceneStreamPlugin{});
  app.init_resource<EnvTextures>();
  app.init_resource<EnvApplication>();
  app.init_resource<GrassField>();
  // Capture runs before LevelSystems and this runs after it, so the two are ordered through that
  // set without a direct constraint between them.
  app.add_systems(engine::Update, ecs::system(&apply_env, "skarvendel_host::app::v2a_env_art::apply_env")
                                      .in_set(EnvSet::Apply)
                                      .after<level::LevelSystems>()
                                      .after<v2a_env::EnvSwitches>());
  app.add_systems(engine::Update,
                  ecs::system(&tag_structure_fades, "skarvendel_host::app::v2a_env_art::tag_structure_fades")
                      .after(EnvSet::Apply)
                      .after(&update_camera));
  // Running after Apply means that materials built in this update are already in the cache when
  // the values are compared, so a change reaches them at once.
  app.add_systems(engine::Update,
                  ecs::system(&apply_stone_surfaces, "skarvendel_host::app::v2a_env_art::apply_stone_surfaces")
                      .after(EnvSet::Apply));
  app.init_resource<ModelLodSceneStats>();
  // Detail levels wait for the camera update and for this update's scene streaming.
  app.add_systems(engine::Update,
                  ecs::system(&update_model_lods, "skarvendel_host::app::v2a_env_art::update_model_lods")
                      .after(EnvSet::Apply)
                      .after(&update_camera)
                      .after(&stream_env_scenes));
  // The town's night copies (one system per material kind, unordered between them) and its ground fill.
  app.init_resource<NightGraded<engine::StandardMaterial>>();
  app.init_resource<NightGraded<TerrainMaterial>>();
  // Both grading systems sit between the detail level update and the fade tagging. Moving either
  // constraint changes which materials the neighbouring systems find on the models.
  app.add_systems(engine::Update, ecs::system(&grade_town_night_standard,
                                              "skarvendel_host::app::v2a_env_art::grade_town_night_standard")
                                      .after(EnvSet::Apply)
                                      .after(&update_model_lods)
                                      .before(&tag_structure_fades));
  app.add_systems(engine::Update,
                  ecs::system(&grade_town_night_blended, "skarvendel_host::app::v2a_env_art::grade_town_night_blended")
                      .after(EnvSet::Apply)
                      .after(&update_model_lods)
                      .before(&tag_structure_fades));
  app.add_systems(
      engine::Update,
      ecs::system(&apply_ground_fill, "skarvendel_host::app::v2a_env_art::apply_ground_fill").after(EnvSet::Apply));
}

void SceneStreamPlugin::build(engine::App& app) {
  // Models ask for their scenes once placed; a scene that failed is dropped before the loading screen counts.
  app.init_resource<EnvModelFailures>();
  // Registered first but run second: the order comes from the constraint on stream_env_scenes, not
  // from the order of these calls. Failures are therefore checked after the update's new scene
  // requests.
  app.add_systems(engine::Update,
                  ecs::system(&drop_failed_env_scenes, "skarvendel_host::app::v2a_env_art::drop_failed_env_scenes")
                      .after(EnvSet::Apply)
                      .after(&stream_env_scenes));
  app.add_systems(
      engine::Update,
      ecs::system(&stream_env_scenes, "skarvendel_host::app::v2a_env_art::stream_env_scenes").after(EnvSet::Apply));
}

}  // namespace skarvendel_host::app::v2a_env_art
