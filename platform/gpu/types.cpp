#include "gpu/types.hpp"

namespace gpu {

FormatBlock format_block(Format f) {
  switch (f) {
    case Format::R8Unorm: return {1, 1, 1};
    case Format::Rg8Unorm:
    case Format::R16Unorm: return {1, 1, 2};
    case Format::Rgba16Unorm:
    case Format::Rgba16Float: return {1, 1, 8};
    case Format::Rgba32Float: return {1, 1, 16};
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

std::uint32_t vertex_format_size(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32:
    case VertexFormat::Uint32:
    case VertexFormat::Sint32:
    case VertexFormat::Uint16x2:
    case VertexFormat::Unorm16x2:
    case VertexFormat::Uint8x4:
    case VertexFormat::Unorm8x4: return 4;
    case VertexFormat::Float32x2:
    case VertexFormat::Uint32x2:
    case VertexFormat::Sint32x2:
    case VertexFormat::Uint16x4:
    case VertexFormat::Unorm16x4: return 8;
    case VertexFormat::Float32x3:
    case VertexFormat::Uint32x3:
    case VertexFormat::Sint32x3: return 12;
    case VertexFormat::Float32x4:
    case VertexFormat::Uint32x4:
    case VertexFormat::Sint32x4: return 16;
  }
  return 4;
}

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
