#pragma once
// The terrain relief of a town or cathedral level: small real geometry on the ground that tells a local
// story (wheel ruts behind the wagon, leaf litter at a cottage doorway, wet-soil puddles by the forge, damp
// seams at wall bases), rows of raised stones before doorways and walls, and soot smears near fire.
//   build_terrain_relief(world, inputs)   spawns the relief under the parent, every entity a V2aEnvEntity
//                                         with a ReliefLod; SK_V2A_RELIEF=0 leaves it out
//   TerrainReliefPlugin                   installs the relief as the level art application's relief step,
//                                         the ground parallax switch (ground_parallax.hpp) and the
//                                         relief's distance detail (relief_lods.hpp)
// Other level types get none. Equal inputs give byte-equal meshes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/assets/v2a_env/captured_level.hpp"
#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/soot.hpp"
#include "app/look/v2a_terrain/relief.hpp"
#include "engine/engine.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

// A fire's soot: where, the surface normal there, and the smear's length (the level art's record).
using SootSource = v2a_env_art::SootSource;

struct TerrainReliefInputs {
  ecs::Entity parent;
  const std::optional<std::filesystem::path>& root;
  std::uint8_t level_type = 0;
  const v2a_env_art::LevelAnalysis& analysis;
  const CapturedLevel& captured;
  const std::map<std::string, EnvModel>& models;
  float model_scale = 1;
  std::array<float, 3> reference{};
  const ReliefTemplate& templates;
  engine::StandardMaterial base_ground;
  std::optional<engine::StandardMaterial> dirt;  // "a1_dirt", when the contract has it
  float dirt_repeat = 1;                         // its texture repeat in world units
  std::vector<SootSource> cathedral_soot;        // the cathedral's soot sources, before the nearest six
                                                 // (the relief step's: v2a_env_art::cathedral_soot_sources)
  ModelDoorwayLookup doorway_of;
  ModelAnchorLookup anchors_of;
};

struct ReliefCounts {
  std::uint64_t story_triangles = 0;
  std::uint64_t patches = 0;  // contacts of the raised-ground pass
  std::uint64_t near_triangles = 0;
  std::uint64_t soot = 0;
  bool built = false;  // false when SK_V2A_RELIEF switched it off
};

// Whether SK_V2A_RELIEF leaves the relief on: off only for exactly "0".
bool relief_enabled();
// The forge soot of a town-like level: one source per "forge" place, in place order.
std::vector<SootSource> forge_soot_sources(const v2a_env_art::LevelAnalysis& analysis,
                                           const std::map<std::string, EnvModel>& models, float model_scale);

// The level's doorway and wall contacts for these inputs (the cathedral's from its own walls).
std::vector<WallContact> relief_contacts(const TerrainReliefInputs& in);

// SK_V2A_MATERIAL_BENCHMARK=1 stages the material benchmark first (material_benchmark.hpp).
ReliefCounts build_terrain_relief(ecs::World& world, const TerrainReliefInputs& in);

// A model file's measured doorway (threshold, outward normal and half width) and its body anchors, through
// the prefetch's caches: each file is scanned once for the process.
std::optional<ModelDoorway> measured_doorway(const std::filesystem::path& file, const EnvModel& model);
std::optional<std::vector<ModelAnchor>> body_anchors(const std::filesystem::path& file);

// The level art application's relief step: build_terrain_relief on the request's level with the relief
// template of the texture caches, the measured doorways and body anchors, and, in a cathedral, the soot
// sources of its wall fires.
ReliefCounts relief_step(ecs::World& world, const v2a_env_art::ReliefRequest& request);

// Installs relief_step as the level art application's relief step, with the measured doorways and
// body anchors as its lookups, and adds the ground parallax switch (after V2aEnvArtPlugin).
struct TerrainReliefPlugin : engine::NamedPlugin<TerrainReliefPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::v2a_env::terrain::TerrainReliefPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::v2a_env::terrain
