#pragma once
// The environment's copy of each level mesh the core delivers (`v2a_env::CapturedLevel`), taken in the
// frame the mesh arrives, before the level module uploads it. A capture whose content (level, open
// floor, atlas, indices, every vertex bit) equals the previous one keeps its content generation, so the
// level module and the level art can reuse what they built. With SKARVENDEL_DUMP_LEVEL naming a folder,
// every capture is also written there as level_t{type}_r{revision}.verts / .idx / .png.
#include <filesystem>
#include <span>

#include "app/world/level/level.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/captured_level.hpp"

namespace skarvendel_host::app::v2a_env_art {

// Same length and every 40-byte record equal bit for bit (0.0 and -0.0 differ, equal NaN patterns match).
bool vertices_equal(std::span<const level::LevelVertex> a, std::span<const level::LevelVertex> b);

// One capture of the upload's mesh with the scene's level identity (whatever its changed flag says).
void capture_into(v2a_env::CapturedLevel& captured, const level::LevelUpload& upload, const SceneState& scene);

// Writes the capture as raw little-endian vertex and index files and, with an atlas, a PNG; write
// failures are ignored. Returns the files' common stem (without extension).
std::filesystem::path dump_level(const v2a_env::CapturedLevel& captured, const std::filesystem::path& folder);

// The frame system: captures when the upload holds a mesh not yet uploaded; dumps when asked.
void capture_level(ecs::World& world);

}  // namespace skarvendel_host::app::v2a_env_art
