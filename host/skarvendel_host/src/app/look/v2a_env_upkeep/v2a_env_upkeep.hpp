#pragma once
// The environment's upkeep of other modules' entities: HD pack placement meshes under converted
// structures hidden while those have priority (this module owns every placement mesh's visibility),
// and the fixed orbit camera of SKARVENDEL_CAMERA. Apart from app::v2a_env because the camera and the
// placements' modules build on the level module, which reads the environment's captured level.
//   app.add_plugins(V2aEnvUpkeepPlugin{});   // after V2aEnvPlugin
#include "engine/app/app.hpp"

namespace skarvendel_host::app::v2a_env_upkeep {

struct V2aEnvUpkeepPlugin : engine::NamedPlugin<V2aEnvUpkeepPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::v2a_env_upkeep::V2aEnvUpkeepPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::v2a_env_upkeep
