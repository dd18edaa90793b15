#pragma once
// VkResult checks for the Vulkan back-end: a failing call throws GpuException with the call's name.

#include <vulkan/vulkan.h>

#include "gpu/types.hpp"

namespace gpu {

const char* vk_result_name(VkResult r);
[[noreturn]] void throw_vk(VkResult r, const char* what);
inline void vk_check(VkResult r, const char* what) {
  if (r < 0) throw_vk(r, what);
}
VkFormat to_vk_format(Format f);
VkFormat to_vk_format(VertexFormat f);

}  // namespace gpu
