/*
 * Hooks the atmosphere into the app: one start-up system builds the shared assets, then two Update
 * systems in one set place the particle cards and the haze volumes each frame. The start-up system
 * fetches the mesh, image and material stores mutably, so build makes sure that they exist first.
 */
#include "app/look/atmosphere/atmosphere_plugin.hpp"

#include "app/look/atmosphere/local_haze.hpp"
#include "app/look/atmosphere/particles.hpp"
#include "app/world/lights/lights.hpp"
#include "app/frame/look/look_settings.hpp"
#include "engine/asset/asset.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::atmosphere {

void AtmospherePlugin::build(engine::App& app) {
  // Each guard leaves a store that is already there untouched and creates it only when it is
  // absent.
  if (!app.world().get_resource<engine::Assets<engine::Mesh>>()) engine::init_asset<engine::Mesh>(app);
  if (!app.world().get_resource<engine::Assets<engine::Image>>()) engine::init_asset<engine::Image>(app);
  if (!app.world().get_resource<engine::Assets<engine::StandardMaterial>>())
    engine::init_asset<engine::StandardMaterial>(app);
  app.init_resource<AtmosphereSceneStats>();
  app.add_systems(engine::Startup,
                  ecs::system(&build_atmosphere_assets, "skarvendel_host::app::atmosphere::build_atmosphere_assets"));
  app.add_systems(engine::Update, ecs::system(&update_atmosphere_particles,
                                              "skarvendel_host::app::atmosphere::update_atmosphere_particles")
                                      .in_set<AtmosphereSystems>());
  app.add_systems(engine::Update, ecs::system(&update_local_haze, "skarvendel_host::app::atmosphere::update_local_haze")
                                      .in_set<AtmosphereSystems>());
  // The haze reads LookSettings and the lights' intensities, so both systems wait for the look and
  // light budget sets of the same frame.
  app.configure_sets(engine::Update,
                     ecs::set<AtmosphereSystems>().after<look::LookSystems>().after<lights::LightBudgetSystems>());
}

}  // namespace skarvendel_host::app::atmosphere
