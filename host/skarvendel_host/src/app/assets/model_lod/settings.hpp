#pragma once
// The model levels of detail's settings, read once from the environment:
//   SKARVENDEL_MODEL_LOD                off for "0", "off" or "false", else on
//   SKARVENDEL_MODEL_LOD_PIXELS         a finite, non-negative decimal number, else 1
//   SKARVENDEL_MODEL_LOD_MIN_TRIANGLES  unsigned decimal digits with an optional "+", else 2000
//   SKARVENDEL_MODEL_LOD_CACHE          unset: {assets}/env/lod-cache when the assets folder is known, else no
//                                       cache; "", "0" or "off": no cache; anything else: that folder
//   SKARVENDEL_RENDER_STATS             on for "1" or "on"
// Every value is trimmed of Unicode white space and compared case-sensitively.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/assets/model_mips/texture_profile.hpp"

namespace skarvendel_host::app::model_lod {

struct ModelLodSettings {
  bool enabled = true;
  float pixels = 1.0f;
  std::uint64_t min_triangles = 2000;
  std::optional<std::filesystem::path> cache_dir;
  bool render_stats = false;
};

using model_mips::EnvLookup;

// The variable's value trimmed of leading and trailing Unicode white space; none when unset or not UTF-8.
std::optional<std::string> read_env_trimmed(const EnvLookup& env, const char* name);
ModelLodSettings read_model_lod_settings(const EnvLookup& env, const std::optional<std::filesystem::path>& assets_dir);
// "model LOD: on (1 px, min 2000 triangles, cache off)"
std::string describe_model_lod_settings(const ModelLodSettings& settings);

}  // namespace skarvendel_host::app::model_lod
