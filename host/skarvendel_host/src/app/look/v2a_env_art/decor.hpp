#pragma once
// The dungeon decor: small sets of the environment's converted "decor_" props (crates, urns, furniture,
// shields, braziers, bones ...) in the room corners, along the walls and on the open floor of the cathedral
// (type 1) and catacomb (types 2 and 4) levels. Every choice comes from `cell_hash` of the candidate's
// position salted with the level number, so the same level always gets the same decor.
//   build_decor_set     a set's props laid out in an anchor frame on the floor grid, or none when a model
//                       is missing, a prop would be scaled below 0.2 or a floor prop stands off open floor
//   spawn_decor_set     a laid-out set spawned whole (streamed model scenes, a Structure for props taller
//                       than 1.3, a flame light anchor per lit prop), or refused past 48 flames
//   place_dungeon_decor the corner, wall and scatter candidates walked in their order keys' order, each set
//                       kept clear of raised floor, game objects, niches and the props placed before
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/assets/v2a_env/captured_level.hpp"
#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/detail_rules.hpp"
#include "app/look/v2a_env_art/models.hpp"
#include "app/look/v2a_env_art/wall_sockets.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::v2a_env_art {

enum class DecorFlameKind : std::uint8_t { Candle = 0, CandleRack = 1, Brazier = 2, None = 255 };

enum class DecorMode : std::uint32_t { Floor = 0, WallHung = 1, Stacked = 2 };

// On the streamed root of each placed decor prop: its meshes are the dungeon decor's.
struct DecorModel {};

// One prop of a set. The model is scaled so that its larger horizontal extent is `size` (at most
// `max_scale`); `along` and `depth` move it along the wall and away from it; `yaw` turns it further.
struct DecorItem {
  DecorMode mode = DecorMode::Floor;
  float hang_height = 0;
  DecorFlameKind flame = DecorFlameKind::None;
  float flame_height = 0;  // a fraction of the placed height
  std::string_view model;
  float along = 0, depth = 0, size = 1, max_scale = 1, yaw = 0;
};

struct DecorSet {
  std::string_view name;
  std::span<const DecorItem> items;
  std::uint32_t weight = 1;
};

// The sets a level type furnishes with; none for the town, the caves and other types.
struct DecorLevelTable {
  std::span<const std::span<const DecorSet>> wall_groups;
  std::span<const DecorSet> corner_sets, scatter_sets;
  std::uint32_t wall_chance = 0;    // percent of the wall candidates
  std::uint32_t scatter_value = 0;  // per mille of the scatter tiles
};
const DecorLevelTable* decor_table_for(std::uint8_t level_type);
// Every environment model the level tables' sets name, sorted, each once: what a converted environment
// provides for the decor to show in full.
std::vector<std::string_view> decor_model_names();

// A corner, wall or scatter candidate of the walk: its point, the tangent along the wall and the normal into
// the room, and its order key (`cell_hash` of its quarter cells, salted by the level).
struct DecorCandidate {
  GroundPoint p, t, n;
  std::uint32_t order = 0;
};
// Puts candidates in walk order: ascending by order key, equal keys in the order they were generated.
void order_decor_walk(std::vector<DecorCandidate>& candidates);

// An anchor frame on the floor: origin, tangent along the wall, normal away from it (x, z).
struct DecorFrame {
  float x = 0, z = 0, tx = 1, tz = 0, nx = 0, nz = 1;
};

struct PlacedDecorItem {
  DecorFlameKind flame = DecorFlameKind::None;
  float flame_height = 0;
  std::string model;
  float x = 0, z = 0, yaw = 0, scale = 1, y = 0, height = 0, radius = 0;
  friend bool operator==(const PlacedDecorItem&, const PlacedDecorItem&) = default;
};

// What a set is laid out against: the environment's models and scale, the floor grid and floor heights.
struct DecorGround {
  const v2a_env::EnvFile& contract;
  const LevelTopology& topology;
  std::span<const float> heights;  // 112 x 112, row by row
};

// `max_depth` bounds the floor props' depth across the wall (none: unlimited); corner sets step their props
// along the wall by half their length and turn them 22.5 degrees toward the room.
std::optional<std::vector<PlacedDecorItem>> build_decor_set(const DecorGround& ground, std::span<const DecorItem> items,
                                                            const DecorFrame& frame, std::optional<float> max_depth,
                                                            bool corner);

struct DecorCounts {
  std::uint32_t wall_sets = 0, corner_sets = 0, floor_scatter = 0, models = 0, lit = 0, candles = 0, braziers = 0;
  friend bool operator==(const DecorCounts&, const DecorCounts&) = default;
};

inline constexpr std::uint32_t kMaxDecorFlames = 48;

// The decor placed so far: its counts (`lit` is the running flame total) and the props' footprints.
struct DecorRun {
  DecorCounts counts;
  struct Footprint {
    float x = 0, z = 0, radius = 0;
  };
  std::vector<Footprint> occupied;
};
// False, spawning nothing, when the set's lit props would take the flames past 48.
bool spawn_decor_set(EnvModelContext& ctx, std::span<const PlacedDecorItem> items, DecorRun& run);

// The decor of one level; nothing for other level types, a level with open floor or a contract without
// "decor_" models. `entities` is the level's entity list; its game objects (kind 3) are kept clear.
DecorCounts place_dungeon_decor(EnvModelContext& ctx, const LevelAnalysis& analysis,
                                const v2a_env::CapturedLevel& captured, std::span<const ::HostEntity> entities);

}  // namespace skarvendel_host::app::v2a_env_art
