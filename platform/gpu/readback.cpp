/*
 * Copies mip level 0, layer 0 of an image into a host-readable buffer, waits for the GPU and
 * returns the bytes. Both entry points move the image to the transfer source layout, record
 * copy_out(), move it back, and touch the mapped memory only after submit_and_wait() returns. A
 * Texture knows its own layout, while for a bare VkImage the caller has to supply it.
 */
#include "gpu/readback.hpp"

#include <cstring>

#include "gpu/buffer.hpp"
#include "gpu/device.hpp"
#include "gpu/image.hpp"

namespace gpu {

namespace {
// The image must already be in TRANSFER_SRC_OPTIMAL. The zero row length and image height left in
// the copy mean tightly packed rows.
void copy_out(VkCommandBuffer cb, VkImage image, VkBuffer buffer, std::uint32_t w, std::uint32_t h) {
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {w, h, 1};
  vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
  // Waiting for the submission does not by itself make transfer writes visible to the CPU; this
  // barrier does.
  VkBufferMemoryBarrier b{};
  b.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.buffer = buffer;
  b.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &b, 0,
                       nullptr);
}
}  // namespace

std::vector<std::uint8_t> read_texture(Device& device, Allocator& allocator, Texture& texture) {
  const auto& d = texture.desc();
  if (d.volume) throw GpuException({ErrorKind::Internal, "a 3D texture is not read back"});
  const auto bytes = texture.region_bytes({0, 0, d.width, d.height});
  Buffer buf(device, allocator, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryUse::Readback);
  device.submit_and_wait([&](VkCommandBuffer cb) {
    // Vulkan allows no transition back to UNDEFINED, so a texture still in that layout ends up
    // shader-readable.
    const auto back =
        texture.layout() == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : texture.layout();
    texture.transition(cb, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    copy_out(cb, texture.handle(), buf.handle(), d.width, d.height);
    texture.transition(cb, back);
  });
  std::vector<std::uint8_t> out(bytes);
  std::memcpy(out.data(), buf.mapped(), bytes);
  return out;
}

std::vector<std::uint8_t> read_image(Device& device, Allocator& allocator, VkImage image, VkImageLayout layout,
                                     std::uint32_t width, std::uint32_t height, Format format) {
  const auto blk = format_block(format);
  // Widening first keeps the product in 64 bits; 1920 x 1080 at 4 bytes gives 8294400.
  const std::uint64_t bytes = std::uint64_t{width} * height * blk.bytes;
  Buffer buf(device, allocator, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryUse::Readback);
  device.submit_and_wait([&](VkCommandBuffer cb) {
    image_barrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    copy_out(cb, image, buf.handle(), width, height);
    // `layout` is both the old and the final layout, so it must be the image's current one and not
    // UNDEFINED.
    image_barrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout);
  });
  std::vector<std::uint8_t> out(bytes);
  std::memcpy(out.data(), buf.mapped(), bytes);
  return out;
}

}  // namespace gpu
