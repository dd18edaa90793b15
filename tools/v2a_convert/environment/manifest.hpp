// The environment manifest env/env.resolved.json: which environment models, LOD files, sockets, terrain
// materials and level tables the last successful "environment" run produced. build_manifest makes the
// top-level object; model_entry makes one model's entry from what its conversion recorded. Paths are
// relative to the conversion cache's "glb" folder.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "value/value.hpp"

namespace v2a_convert::environment {

inline constexpr double SOURCE_TO_METRES = 1 / 3.2808399;

// What the conversion of one model leaves for its manifest entry.
struct ModelRecord {
  std::string glb;     // the LOD-0 file
  std::string sha256;  // of that file
  std::array<double, 3> bounds_min{};
  std::array<double, 3> bounds_max{};
  value::Array lods;            // EnvLod objects, in LOD index order
  value::Array sockets;         // in manifest order
  bool authored_pivot = false;  // "recenter" = "none"
};

// The EnvModel object; `scale` is the recipe's tiles per metre.
value::Value model_entry(const ModelRecord& record, double scale);
// The EnvLod object.
value::Value lod_entry(std::string_view glb, std::uint64_t triangles, std::string_view sha256, double distance_tiles);
// The EnvFile object. `recipe_text` is the recipe file exactly as read.
value::Value build_manifest(std::string_view game_build, std::string_view recipe_text, double scale,
                            value::Value levels, value::Value materials, value::Value models);

}  // namespace v2a_convert::environment
