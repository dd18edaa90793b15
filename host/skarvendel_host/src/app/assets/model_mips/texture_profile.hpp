#pragma once
// The texture profile: how much texture detail converted models may use, chosen once at start-up.
// Full (1536 MiB budget, scenery 512 px, models unlimited) or low-memory (640 MiB, 256 px, 1024 px),
// from "SKARVENDEL_TEXTURE_PROFILE" (low or full, any letter case), else the low-video-memory marker
// left by an earlier session, else the machine's memory (below 12 GiB, rounded to the nearest GiB,
// is low-memory). "SKARVENDEL_SCENERY_TEXTURE_MAX", "SKARVENDEL_MODEL_TEXTURE_MAX" and
// "SKARVENDEL_MODEL_TEXTURE_BUDGET_MB" then override each limit.
//   choose_texture_profile(env, marker, total_memory) -> limits and the low-memory reason; pure, so that
//   tests give the environment and the memory figure.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace skarvendel_host::app::model_mips {

struct ModelTextureLimits {
  std::uint64_t budget = 0;       // bytes of model textures on the GPU; 0 = no budget
  std::uint32_t scenery_max = 0;  // largest side of a scenery texture; 0 = no limit
  std::uint32_t model_max = 0;    // largest side of any other model texture; 0 = no limit
  friend bool operator==(const ModelTextureLimits&, const ModelTextureLimits&) = default;
};

struct TextureProfile {
  ModelTextureLimits limits;
  bool low_memory = false;
  std::string reason;  // why the low-memory profile was chosen; empty for the full profile
};

// Reads one environment variable: none when unset or not valid UTF-8 text.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_environment();

// Trimmed decimal digits with an optional leading "+"; none for anything else or a value beyond 64 bits.
std::optional<std::uint64_t> parse_env_u64(std::string text);
// LOCALAPPDATA/skarvendel/host/low-video-memory, or none when the variable is unset.
std::optional<std::filesystem::path> low_video_memory_marker_path(const EnvLookup& env);
std::optional<std::filesystem::path> low_video_memory_marker_path();
// Installed physical memory in bytes; 0 when unknown.
std::uint64_t total_physical_memory();

TextureProfile choose_texture_profile(const EnvLookup& env, const std::optional<std::filesystem::path>& marker,
                                      std::uint64_t total_memory);
// "model textures: scenery max {} px, model max {} px, budget {} MiB" and the low-memory reason.
std::string texture_profile_message(const TextureProfile& profile);

}  // namespace skarvendel_host::app::model_mips
