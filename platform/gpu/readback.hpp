#pragma once
// Reading images back to the CPU: copies a colour image (a texture or a swapchain image in a known
// layout) into a host buffer and returns its texels tightly packed, rows top to bottom.

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/types.hpp"

namespace gpu {

class Device;
class Allocator;
class Texture;

std::vector<std::uint8_t> read_texture(Device& device, Allocator& allocator, Texture& texture);
// The image is returned to `layout` afterwards.
std::vector<std::uint8_t> read_image(Device& device, Allocator& allocator, VkImage image, VkImageLayout layout,
                                     std::uint32_t width, std::uint32_t height, Format format);

}  // namespace gpu
