// KTX2 output of sequel textures: gpu_texture keeps a texture's BC blocks and mip chain (BC3 normal maps
// become BC5) when a material slot allows it, ktx2 writes such a file and decode_ktx2 decodes its largest
// level back to RGBA. Images on the RGBA path are scaled by texture/resample.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "texture/resample.hpp"
#include "texture/texture.hpp"

namespace v2a_convert::texture {

// Names this way of writing model textures in the converter's mapping identity.
inline constexpr std::string_view OUTPUT_FORMAT = "model-textures:ktx2-bc-1";
inline constexpr std::array<std::uint8_t, 12> KTX2_MAGIC{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                         0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

bool is_ktx2(std::span<const std::uint8_t> bytes);
// A single-image KTX2 file of the given levels, largest first; never fails.
std::vector<std::uint8_t> ktx2(Block block, bool srgb, std::uint32_t width, std::uint32_t height,
                               std::span<const std::vector<std::uint8_t>> levels);
// Level 0 of a KTX2 file written by ktx2, as RGBA.
Result<Image> decode_ktx2(std::span<const std::uint8_t> bytes);
// KTX2 bytes for a material slot usage ("albedo", "normal", "orm") and a long-edge limit (0 keeps the
// size); nothing when the texture takes the RGBA path.
Result<std::optional<std::vector<std::uint8_t>>> gpu_texture(std::span<const std::uint8_t> container,
                                                             std::string_view usage, std::uint32_t limit);

// A BC3 normal-map block (X in alpha, Y in green) as a BC5 block whose texels stay inside the unit disk.
std::array<std::uint8_t, 16> bc3_normal_to_bc5(std::span<const std::uint8_t> block);
// One channel block for 16 values.
std::array<std::uint8_t, 8> bc4_encode(const std::array<std::uint8_t, 16>& values);
float normal_xy_squared(std::uint8_t x, std::uint8_t y);

}  // namespace v2a_convert::texture
