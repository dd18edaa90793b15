/*
 * Answers two questions about a Format by switch: how its texels are packed into blocks, and
 * whether its colours are sRGB-encoded.
 */
#include "gpu/types.hpp"

namespace gpu {

// Uncompressed formats are blocks of one texel. Bc1 stores 4x4 texels in 8 bytes, so an 8x8 image
// takes 2x2 blocks, 32 bytes. The default serves the four Rgba8 and Bgra8 formats; a new format of
// another size needs its own case.
FormatBlock format_block(Format f) {
  switch (f) {
    case Format::R8Unorm: return {1, 1, 1};
    case Format::Rg8Unorm:
    case Format::R16Unorm: return {1, 1, 2};
    case Format::Rgba16Unorm:
    case Format::Rgba16Float: return {1, 1, 8};
    case Format::Rgba32Float:
    case Format::Rgba32Uint: return {1, 1, 16};
    case Format::Rg16Float: return {1, 1, 4};
    case Format::Rg32Float: return {1, 1, 8};
    case Format::R32Uint:
    case Format::R32Float:
    case Format::Depth32Float: return {1, 1, 4};
    case Format::Bc1RgbaUnorm:
    case Format::Bc1RgbaSrgb:
    case Format::Bc4RUnorm:
    case Format::Bc4RSnorm: return {4, 4, 8};
    case Format::Bc2RgbaUnorm:
    case Format::Bc2RgbaSrgb:
    case Format::Bc3RgbaUnorm:
    case Format::Bc3RgbaSrgb:
    case Format::Bc5RgUnorm:
    case Format::Bc5RgSnorm:
    case Format::Bc6hRgbUfloat:
    case Format::Bc6hRgbSfloat:
    case Format::Bc7RgbaUnorm:
    case Format::Bc7RgbaSrgb: return {4, 4, 16};
    default: return {1, 1, 4};
  }
}

// A new sRGB format must be listed here, or it counts as linear.
bool is_srgb(Format f) {
  switch (f) {
    case Format::Rgba8Srgb:
    case Format::Bgra8Srgb:
    case Format::Bc1RgbaSrgb:
    case Format::Bc2RgbaSrgb:
    case Format::Bc3RgbaSrgb:
    case Format::Bc7RgbaSrgb: return true;
    default: return false;
  }
}

}  // namespace gpu
