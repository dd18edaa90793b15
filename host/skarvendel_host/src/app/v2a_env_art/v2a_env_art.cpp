/*
 * Registers capture and application of the environment on either side of the level systems in
 * Update. capture_level runs once the core driver's systems are done and before the level systems;
 * apply_env waits for both the level systems and the environment switches, and its EnvApplication
 * resource is created at build time.
 */
#include "app/v2a_env_art/v2a_env_art.hpp"

#include "app/core_frame.hpp"
#include "app/v2a_env/v2a_env.hpp"
#include "app/v2a_env_art/apply.hpp"
#include "app/v2a_env_art/capture.hpp"

namespace skarvendel_host::app::v2a_env_art {

void V2aEnvArtPlugin::build(engine::App& app) {
  app.add_systems(engine::Update, ecs::system(&capture_level, "skarvendel_host::app::v2a_env_art::capture_level")
                                      .in_set<EnvCapture>()
                                      .after<CoreDriverSystems>()
                                      .before<level::LevelSystems>());
  app.init_resource<EnvApplication>();
  app.add_systems(engine::Update, ecs::system(&apply_env, "skarvendel_host::app::v2a_env_art::apply_env")
                                      .in_set<EnvApply>()
                                      .after<level::LevelSystems>()
                                      .after<v2a_env::EnvSwitches>());
}

}  // namespace skarvendel_host::app::v2a_env_art
