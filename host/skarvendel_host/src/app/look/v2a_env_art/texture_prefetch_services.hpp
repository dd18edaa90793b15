#pragma once
// What the level art's textures take from the texture prefetch: a texture decoded ahead of the level,
// handed over once, and the prefetch emptied when the level is not the town.
#include <filesystem>
#include <optional>

#include "app/look/v2a_env_art/prefetch.hpp"

namespace skarvendel_host::app::v2a_env_art {

// The prefetched texture of exactly this path and colour flag, taken out of the prefetch; none when it was
// never prefetched, was taken or cleared. A texture not reached yet is cancelled and left to the caller.
inline std::optional<GroundImage> take_prefetched_texture(const std::filesystem::path& path, bool colour) {
  return prefetch_take_image(path, colour);
}

// Drops every texture still held by the prefetch.
inline void clear_prefetched_textures() { prefetch_clear(); }

}  // namespace skarvendel_host::app::v2a_env_art
