#pragma once
// The environment's level art: every level mesh the core delivers is captured (capture.hpp), classified
// (analysis.hpp) and dressed in converted ground, walls, water, models and light fixtures (apply.hpp,
// mesh_builders.hpp, models.hpp, details.hpp); its textures are decoded ahead in the background
// (prefetch.hpp). Apart from app::v2a_env because it reads the level module's upload, and the level module
// reads the environment's captured level.
//   app.add_plugins(V2aEnvArtPlugin{});   // after V2aEnvPlugin, which inserts CapturedLevel
#include <cstdint>

#include "app/assets/v2a_env/structure.hpp"
#include "engine/app/app.hpp"

namespace skarvendel_host::app::v2a_env_art {

// The environment's sets in Update. Capture takes the level: after the core driver, before the level
// module's upload. Apply dresses the captured level: after the level module's upload and the switches.
enum class EnvSet : std::uint8_t { Capture, Apply };

// Each tall structure with a ground rectangle and a top gets FadeArchitecture once.
void tag_structure_fades(ecs::Commands commands, ecs::Query<ecs::Entity, ecs::Mut<v2a_env::Structure>> structures);

// Carries the look's stone surface values (the section's defaults without look settings), whenever they
// change, into the stone materials, their normal and ORM maps and the blended stone ground built so far.
// The first values seen while nothing is built are only recorded, without a log line.
void apply_stone_surfaces(ecs::World& world);

struct V2aEnvArtPlugin : engine::NamedPlugin<V2aEnvArtPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::v2a_env_art::V2aEnvArtPlugin";
  void build(engine::App& app) override;
};

// Streams the scenes of the placed converted models (StreamedScene) and leaves out those that fail to load.
struct SceneStreamPlugin : engine::NamedPlugin<SceneStreamPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::v2a_env_art::SceneStreamPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::v2a_env_art
