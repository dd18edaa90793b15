#pragma once
// 2D textures (one layer, any mip count) with their view. The texture tracks its layout; transition()
// records a barrier to a new one. upload() writes a rectangle of one mip level from tightly packed texels
// through a staging buffer, leaving the rest of the texture as it was.

#include <cstdint>
#include <span>

#include <vulkan/vulkan.h>

#include "gpu/allocator.hpp"
#include "gpu/types.hpp"

namespace gpu {

struct TextureDesc {
  std::uint32_t width = 1, height = 1, mip_levels = 1;
  Format format = Format::Rgba8Srgb;
  std::uint32_t usage = TextureUsage::Sampled | TextureUsage::CopyDst;
};

class Texture {
 public:
  Texture(Device& device, Allocator& allocator, const TextureDesc& desc);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  VkImage handle() const { return image_; }
  VkImageView view() const { return view_; }
  const TextureDesc& desc() const { return desc_; }
  VkImageLayout layout() const { return layout_; }
  void transition(VkCommandBuffer cb, VkImageLayout to);
  // Bytes of a tightly packed rectangle (whole blocks for compressed formats).
  std::uint64_t region_bytes(const Rect& r) const;
  // Throws when the rectangle leaves the level, is not block-aligned, or the byte count is wrong.
  void upload(std::uint32_t level, const Rect& rect, std::span<const std::uint8_t> texels);

 private:
  Device& device_;
  Allocator& allocator_;
  TextureDesc desc_;
  VkImage image_ = VK_NULL_HANDLE;
  VkImageView view_ = VK_NULL_HANDLE;
  Allocation allocation_;
  VkImageLayout layout_ = VK_IMAGE_LAYOUT_UNDEFINED;
};

// Records an image barrier between two layouts covering every level of a colour or depth image.
void image_barrier(VkCommandBuffer cb, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to);

}  // namespace gpu
