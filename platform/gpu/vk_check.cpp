/*
 * Turns Vulkan result codes into GpuException and the layer's own formats into VkFormat values. A
 * failed call passes from vk_check to throw_vk, which picks an ErrorKind and builds the message
 * with the help of vk_result_name. The two to_vk_format overloads are plain tables, one for
 * textures and one for vertex attributes; none of these functions keeps any state.
 */
#include "gpu/vk_check.hpp"

#include <string>

namespace gpu {

// Returns string literals, so the pointer stays valid for the whole run. A code without a case
// yields the bare word VkResult; throw_vk prints the number beside the name, so such a code can
// still be told apart.
const char* vk_result_name(VkResult r) {
  switch (r) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    default: return "VkResult";
  }
}

// Throws whatever r is: vk_check is what lets non-negative codes such as VK_SUBOPTIMAL_KHR
// through. Codes not picked out below, surface loss and out-of-date among them, are reported as
// Internal. With what as vkQueueSubmit and a lost device, the message reads: vkQueueSubmit failed:
// VK_ERROR_DEVICE_LOST (-4). The pointer what must not be null, as a std::string is built from it.
void throw_vk(VkResult r, const char* what) {
  ErrorKind kind = ErrorKind::Internal;
  if (r == VK_ERROR_OUT_OF_HOST_MEMORY || r == VK_ERROR_OUT_OF_DEVICE_MEMORY) kind = ErrorKind::OutOfMemory;
  if (r == VK_ERROR_DEVICE_LOST) kind = ErrorKind::DeviceLost;
  if (r == VK_ERROR_FORMAT_NOT_SUPPORTED || r == VK_ERROR_FEATURE_NOT_PRESENT) kind = ErrorKind::Unsupported;
  throw GpuException({kind, std::string(what) + " failed: " + vk_result_name(r) + " (" + std::to_string(r) + ")"});
}

// The sizes of the chosen formats must agree with format_block, by which upload aligns its staging
// memory.
VkFormat to_vk_format(Format f) {
  switch (f) {
    case Format::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case Format::Rgba8Srgb: return VK_FORMAT_R8G8B8A8_SRGB;
    case Format::Bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
    case Format::Bgra8Srgb: return VK_FORMAT_B8G8R8A8_SRGB;
    case Format::R8Unorm: return VK_FORMAT_R8_UNORM;
    case Format::Rg8Unorm: return VK_FORMAT_R8G8_UNORM;
    case Format::R16Unorm: return VK_FORMAT_R16_UNORM;
    case Format::Rgba16Unorm: return VK_FORMAT_R16G16B16A16_UNORM;
    case Format::Rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case Format::R32Float: return VK_FORMAT_R32_SFLOAT;
    case Format::Rgba32Float: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case Format::Depth32Float: return VK_FORMAT_D32_SFLOAT;
    case Format::Rg16Float: return VK_FORMAT_R16G16_SFLOAT;
    case Format::Rg32Float: return VK_FORMAT_R32G32_SFLOAT;
    case Format::R32Uint: return VK_FORMAT_R32_UINT;
    case Format::Rgba32Uint: return VK_FORMAT_R32G32B32A32_UINT;
    case Format::Bc1RgbaUnorm: return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case Format::Bc1RgbaSrgb: return VK_FORMAT_BC1_RGBA_SRGB_BLOCK;
    case Format::Bc2RgbaUnorm: return VK_FORMAT_BC2_UNORM_BLOCK;
    case Format::Bc2RgbaSrgb: return VK_FORMAT_BC2_SRGB_BLOCK;
    case Format::Bc3RgbaUnorm: return VK_FORMAT_BC3_UNORM_BLOCK;
    case Format::Bc3RgbaSrgb: return VK_FORMAT_BC3_SRGB_BLOCK;
    case Format::Bc4RUnorm: return VK_FORMAT_BC4_UNORM_BLOCK;
    case Format::Bc4RSnorm: return VK_FORMAT_BC4_SNORM_BLOCK;
    case Format::Bc5RgUnorm: return VK_FORMAT_BC5_UNORM_BLOCK;
    case Format::Bc5RgSnorm: return VK_FORMAT_BC5_SNORM_BLOCK;
    case Format::Bc6hRgbUfloat: return VK_FORMAT_BC6H_UFLOAT_BLOCK;
    case Format::Bc6hRgbSfloat: return VK_FORMAT_BC6H_SFLOAT_BLOCK;
    case Format::Bc7RgbaUnorm: return VK_FORMAT_BC7_UNORM_BLOCK;
    case Format::Bc7RgbaSrgb: return VK_FORMAT_BC7_SRGB_BLOCK;
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a format added without a case. This line is reached by values outside the enumerators.
  return VK_FORMAT_UNDEFINED;
}

// Each result must take as many bytes as vertex_format_size says: Unorm16x4 is four 2-byte parts,
// 8 bytes. The numeric type matters too: a byte of 255 reaches the shader as the integer 255
// through Uint8x4, but as 1.0 through Unorm8x4.
VkFormat to_vk_format(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32: return VK_FORMAT_R32_SFLOAT;
    case VertexFormat::Float32x2: return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::Float32x3: return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::Float32x4: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case VertexFormat::Uint32: return VK_FORMAT_R32_UINT;
    case VertexFormat::Uint32x2: return VK_FORMAT_R32G32_UINT;
    case VertexFormat::Uint32x3: return VK_FORMAT_R32G32B32_UINT;
    case VertexFormat::Uint32x4: return VK_FORMAT_R32G32B32A32_UINT;
    case VertexFormat::Sint32: return VK_FORMAT_R32_SINT;
    case VertexFormat::Sint32x2: return VK_FORMAT_R32G32_SINT;
    case VertexFormat::Sint32x3: return VK_FORMAT_R32G32B32_SINT;
    case VertexFormat::Sint32x4: return VK_FORMAT_R32G32B32A32_SINT;
    case VertexFormat::Uint16x2: return VK_FORMAT_R16G16_UINT;
    case VertexFormat::Uint16x4: return VK_FORMAT_R16G16B16A16_UINT;
    case VertexFormat::Unorm16x2: return VK_FORMAT_R16G16_UNORM;
    case VertexFormat::Unorm16x4: return VK_FORMAT_R16G16B16A16_UNORM;
    case VertexFormat::Uint8x4: return VK_FORMAT_R8G8B8A8_UINT;
    case VertexFormat::Unorm8x4: return VK_FORMAT_R8G8B8A8_UNORM;
  }
  // As above, there is no default; the enumerators all return before this point.
  return VK_FORMAT_UNDEFINED;
}

}  // namespace gpu
