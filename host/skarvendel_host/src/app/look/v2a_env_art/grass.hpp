#pragma once
// The town's dry-grass colony sites (`scatter_grass_sites`): candidate cells by value noise and a cell hash,
// two jittered attempts per cell, each kept when its five probe points stand on flat, dry grass or moss
// ground and clear of hidden rectangles, props, bridges, the player and the towners. `GrassField` holds the
// sites of the dressed town.
#include <cstdint>
#include <span>
#include <vector>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::v2a_env_art {

inline constexpr std::size_t kGrassColonyPool = 640;

struct GrassSite {
  std::uint64_t variant = 0;  // tuft variant 0-5
  float x = 0, y = 0, z = 0;
  float yaw = 0;    // radians, whole degrees
  float scale = 1;  // 0.72-1.28
  friend bool operator==(const GrassSite&, const GrassSite&) = default;
};

struct GrassField {
  std::vector<GrassSite> sites;
};

std::vector<GrassSite> scatter_grass_sites(const LevelAnalysis& analysis, std::span<const v2a_env::GroundLayer> layers,
                                           const v2a_env::EnvFile& contract, std::span<const ::HostEntity> entities);

}  // namespace skarvendel_host::app::v2a_env_art
