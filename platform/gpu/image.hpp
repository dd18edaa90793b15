#pragma once
// 2D textures (any number of array layers and mip levels, optionally multisampled) with their view (a
// 2D view for one layer, a 2D array view for several) and, for render targets, one view per layer to
// draw into; cube textures (cube: six square layers, +X, -X, +Y, -Y, +Z, -Z, one sample, sampled through
// a cube view, as samplerCube); 3D textures (volume: `depth` slices, one layer, one sample, sampled
// through a 3D view). An upload covers its rectangle through every slice and every layer, the texels of
// one layer after another. The texture tracks its layout (the same for every layer); transition() records a barrier
// to a new one. Uploads are recorded into a frame's command
// buffer from a staging buffer: check_upload() validates a rectangle of one mip level and its byte
// count, record_upload() copies it from the staging range, leaving the rest of the texture as it was.

#include <cstdint>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/allocator.hpp"
#include "gpu/types.hpp"

namespace gpu {

struct TextureDesc {
  std::uint32_t width = 1, height = 1, mip_levels = 1;
  Format format = Format::Rgba8Srgb;
  std::uint32_t usage = TextureUsage::Sampled | TextureUsage::CopyDst;
  std::uint32_t samples = 1;  // above 1: a multisampled render target (one level)
  std::uint32_t layers = 1;   // array layers (shadow map cascades and cube faces)
  bool volume = false;        // a 3D texture of `depth` slices
  bool cube = false;          // six square layers seen through a cube view
  std::uint32_t depth = 1;
  friend bool operator==(const TextureDesc&, const TextureDesc&) = default;
};

class Texture {
 public:
  Texture(Device& device, Allocator& allocator, const TextureDesc& desc);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  VkImage handle() const { return image_; }
  VkImageView view() const { return view_; }
  // A view of one layer and the first level, for drawing into (made on first use).
  VkImageView layer_view(std::uint32_t layer);
  const TextureDesc& desc() const { return desc_; }
  VkImageLayout layout() const { return layout_; }
  VkImageAspectFlags aspect() const;
  void transition(VkCommandBuffer cb, VkImageLayout to);
  // Bytes of a tightly packed rectangle (whole blocks for compressed formats).
  std::uint64_t region_bytes(const Rect& r) const;
  // Throws when the rectangle leaves the level, is not block-aligned, or the byte count is wrong.
  void check_upload(std::uint32_t level, const Rect& rect, std::size_t bytes) const;
  // Records the copy of a checked rectangle from `source` at `offset`; `after_write` marks a texture
  // already written in this command buffer, so that the copies keep their order.
  void record_upload(VkCommandBuffer cb, VkBuffer source, VkDeviceSize offset, std::uint32_t level, const Rect& rect,
                     bool after_write);

 private:
  Device& device_;
  Allocator& allocator_;
  TextureDesc desc_;
  VkImage image_ = VK_NULL_HANDLE;
  VkImageView view_ = VK_NULL_HANDLE;
  std::vector<VkImageView> layer_views_;
  Allocation allocation_;
  VkImageLayout layout_ = VK_IMAGE_LAYOUT_UNDEFINED;
};

// Records an image barrier between two layouts covering every level and layer of a colour or depth image.
void image_barrier(VkCommandBuffer cb, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to);
// Records a global memory barrier: the accesses `src_access` of the stages `src` before `dst_access` of `dst`.
void memory_barrier(VkCommandBuffer cb, VkPipelineStageFlags src, VkAccessFlags src_access, VkPipelineStageFlags dst,
                    VkAccessFlags dst_access);
VkSampleCountFlagBits sample_count_bits(std::uint32_t samples);

}  // namespace gpu
