#pragma once
// What the terrain prefetch takes from the environment textures: one terrain texture map read and prepared
// the way the level art prepares it when nothing was prefetched.
#include <expected>
#include <filesystem>
#include <string>

#include "app/look/v2a_env_art/textures.hpp"

namespace skarvendel_host::app::v2a_env_art {

// The texture map at `path` decoded to RGBA8 with its mip chain (`colour` for colour data), or why not.
inline std::expected<engine::Image, std::string> prepare_terrain_texture_map(const std::filesystem::path& path,
                                                                             bool colour) {
  return load_ground_image(path, colour);
}

}  // namespace skarvendel_host::app::v2a_env_art
