#pragma once
// The level-of-detail sources of a model's `EnvLod` entries for the environment pass: "v2a://" and the
// entry's mesh file, with its distance and triangle count, in the entries' order; none for a model with
// fewer than two entries.
//   {glb "well.glb", distance 12, triangles 480} -> {"v2a://well.glb", 12, 480}
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/assets/v2a_env/env_manifest.hpp"

namespace skarvendel_host::app::v2a_env {

struct LodSource {
  std::string asset;
  float distance_tiles = 0.0f;
  std::uint32_t triangles = 0;
  friend bool operator==(const LodSource&, const LodSource&) = default;
};

std::vector<LodSource> lod_sources(std::span<const EnvLod> lods);

}  // namespace skarvendel_host::app::v2a_env
