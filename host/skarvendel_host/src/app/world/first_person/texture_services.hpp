#pragma once
// What the lower body's cap colour takes from the texture memory: one RGBA texel of a texture's first
// level in main memory, none when it cannot be read.
#include <cstdint>
#include <optional>

#include "app/assets/model_mips/texels.hpp"

namespace skarvendel_host::app::first_person {

inline std::optional<engine::Rgba8> read_texel(const engine::Image& image, std::uint32_t x, std::uint32_t y) {
  return model_mips::sample_texel(image, x, y);
}

}  // namespace skarvendel_host::app::first_person
