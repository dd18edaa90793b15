/*
 * Creates textures with their memory and views, checks and records uploads into them, and derives
 * barriers from image layouts. A Texture tracks one layout for the whole image in layout_;
 * transition() compares it with the wanted one and records a barrier through image_barrier(),
 * which looks up stages and accesses by layout. An upload is checked by check_upload() and
 * recorded by record_upload(), and both rely on the same tightly packed order of rows, depth
 * slices and layers.
 */
#include "gpu/image.hpp"

#include <algorithm>
#include <string>

#include "gpu/device.hpp"
#include "gpu/vk_check.hpp"

namespace gpu {

namespace {
// Pairs with stage_for: a layout added to one needs an entry in the other. Unlisted layouts, such
// as undefined and present, get no access, as there is nothing to flush or make visible through
// the barrier itself.
VkAccessFlags access_for(VkImageLayout l) {
  switch (l) {
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return VK_ACCESS_TRANSFER_WRITE_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return VK_ACCESS_TRANSFER_READ_BIT;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      return VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL:
      return VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL: return VK_ACCESS_SHADER_READ_BIT;
    case VK_IMAGE_LAYOUT_GENERAL: return VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    default: return 0;
  }
}
// The layout does not tell which shader stage touches the image, so the two shader layouts name
// vertex, fragment and compute together. An unknown layout falls back to all commands, which is
// slow but orders everything.
VkPipelineStageFlags stage_for(VkImageLayout l) {
  switch (l) {
    case VK_IMAGE_LAYOUT_UNDEFINED: return VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return VK_PIPELINE_STAGE_TRANSFER_BIT;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL: return VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL:
      return VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_GENERAL:
      return VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
             VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR: return VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    default: return VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  }
}
}  // namespace

void memory_barrier(VkCommandBuffer cb, VkPipelineStageFlags src, VkAccessFlags src_access, VkPipelineStageFlags dst,
                    VkAccessFlags dst_access) {
  VkMemoryBarrier mb{};
  mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  mb.srcAccessMask = src_access;
  mb.dstAccessMask = dst_access;
  vkCmdPipelineBarrier(cb, src, dst, 0, 1, &mb, 0, nullptr, 0, nullptr);
}

// Covers all mip levels and layers at once, which is why one layout per texture is enough. Passing
// the undefined layout as `from` lets the driver discard the contents.
void image_barrier(VkCommandBuffer cb, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to) {
  VkImageMemoryBarrier b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  b.srcAccessMask = access_for(from);
  b.dstAccessMask = access_for(to);
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
  vkCmdPipelineBarrier(cb, stage_for(from), stage_for(to), 0, 0, nullptr, 0, nullptr, 1, &b);
}

// The description is checked before the first Vulkan object is made, so a rejected one leaves
// nothing to undo.
Texture::Texture(Device& device, Allocator& allocator, const TextureDesc& desc)
    : device_(device), allocator_(allocator), desc_(desc) {
  if (desc.width == 0 || desc.height == 0 || desc.mip_levels == 0 || desc.layers == 0 || desc.depth == 0)
    throw GpuException({ErrorKind::Internal, "texture of zero size"});
  const bool volume = desc.volume;
  if (!volume && desc.depth != 1) throw GpuException({ErrorKind::Internal, "a 2D texture has a depth of 1"});
  if (volume && (desc.layers != 1 || desc.samples != 1 || (desc.usage & TextureUsage::RenderTarget)))
    throw GpuException({ErrorKind::Internal, "a 3D texture has one layer and one sample and is not drawn into"});
  if (desc.cube && (volume || desc.layers != 6 || desc.width != desc.height || desc.samples != 1))
    throw GpuException({ErrorKind::Internal, "a cube texture has six square layers and one sample"});
  if (desc.samples > 1 && (desc.mip_levels != 1 || !(desc.usage & TextureUsage::RenderTarget)))
    throw GpuException({ErrorKind::Internal, "a multisampled texture is a render target of one level"});
  const bool depth = desc.format == Format::Depth32Float;
  VkImageUsageFlags usage = 0;
  if (desc.usage & TextureUsage::Sampled) usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (desc.usage & TextureUsage::RenderTarget)
    usage |= depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (desc.usage & TextureUsage::CopySrc) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (desc.usage & TextureUsage::CopyDst) usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (desc.usage & TextureUsage::Storage) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  VkImageCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  // Without this flag at creation, no cube view could be made of the image below.
  if (desc.cube) ci.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  ci.imageType = volume ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
  ci.format = to_vk_format(desc.format);
  ci.extent = {desc.width, desc.height, desc.depth};
  ci.mipLevels = desc.mip_levels;
  ci.arrayLayers = desc.layers;
  ci.samples = sample_count_bits(desc.samples);
  ci.tiling = VK_IMAGE_TILING_OPTIMAL;
  ci.usage = usage;
  ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  vk_check(vkCreateImage(device.handle(), &ci, nullptr, &image_), "vkCreateImage");
  try {
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device.handle(), image_, &req);
    allocation_ = allocator.allocate(req, MemoryUse::DeviceLocal, false);
    vk_check(vkBindImageMemory(device.handle(), image_, allocation_.memory, allocation_.offset), "vkBindImageMemory");
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = image_;
    // Six layers give a cube view only when desc.cube is set, and otherwise a 2D array view.
    vi.viewType = volume            ? VK_IMAGE_VIEW_TYPE_3D
                  : desc.cube       ? VK_IMAGE_VIEW_TYPE_CUBE
                  : desc.layers > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                    : VK_IMAGE_VIEW_TYPE_2D;
    vi.format = ci.format;
    vi.subresourceRange = {
        static_cast<VkImageAspectFlags>(depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT), 0,
        desc.mip_levels, 0, desc.layers};
    vk_check(vkCreateImageView(device.handle(), &vi, nullptr, &view_), "vkCreateImageView");
  } catch (...) {
    // The destructor does not run after a throw here, so the memory and image are released by
    // hand. The view is created last and so never needs it.
    allocator.free(allocation_);
    vkDestroyImage(device.handle(), image_, nullptr);
    throw;
  }
}

// Nothing here waits for the GPU, so the last frame using the texture must have finished;
// FrameContext::defer can hold it until then.
Texture::~Texture() {
  for (auto v : layer_views_)
    if (v) vkDestroyImageView(device_.handle(), v, nullptr);
  if (view_) vkDestroyImageView(device_.handle(), view_, nullptr);
  vkDestroyImage(device_.handle(), image_, nullptr);
  allocator_.free(allocation_);
}

// A view of level 0 of one layer, made on first request, kept in layer_views_ and owned by the
// texture. With a single layer and level, view_ already covers just that and is returned instead,
// without being stored a second time for the destructor.
VkImageView Texture::layer_view(std::uint32_t layer) {
  if (desc_.layers == 1 && desc_.mip_levels == 1) return view_;
  if (layer >= desc_.layers) throw GpuException({ErrorKind::Internal, "texture layer out of range"});
  if (layer_views_.empty()) layer_views_.assign(desc_.layers, VK_NULL_HANDLE);
  if (!layer_views_[layer]) {
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = image_;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = to_vk_format(desc_.format);
    vi.subresourceRange = {aspect(), 0, 1, layer, 1};
    vk_check(vkCreateImageView(device_.handle(), &vi, nullptr, &layer_views_[layer]), "vkCreateImageView");
  }
  return layer_views_[layer];
}

// Any other count, 0 and 3 included, silently becomes one sample.
VkSampleCountFlagBits sample_count_bits(std::uint32_t samples) {
  switch (samples) {
    case 2: return VK_SAMPLE_COUNT_2_BIT;
    case 4: return VK_SAMPLE_COUNT_4_BIT;
    case 8: return VK_SAMPLE_COUNT_8_BIT;
    case 16: return VK_SAMPLE_COUNT_16_BIT;
    default: return VK_SAMPLE_COUNT_1_BIT;
  }
}

VkImageAspectFlags Texture::aspect() const {
  return desc_.format == Format::Depth32Float ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// The same layout records nothing, so two uses in one layout get no ordering from here. layout_
// changes when the barrier is recorded, not when it runs, so command buffers must execute in the
// order they were recorded.
void Texture::transition(VkCommandBuffer cb, VkImageLayout to) {
  if (layout_ == to) return;
  image_barrier(cb, image_, aspect(), layout_, to);
  layout_ = to;
}

// Partial blocks count as whole ones: 10 x 6 pixels in 4 x 4 blocks of 16 bytes are 3 x 2 blocks,
// or 96 bytes. Depth slices are included, layers are not.
std::uint64_t Texture::region_bytes(const Rect& r) const {
  const auto b = format_block(desc_.format);
  const std::uint64_t bw = (r.width + b.width - 1) / b.width, bh = (r.height + b.height - 1) / b.height;
  return bw * bh * b.bytes * desc_.depth;
}

void Texture::check_upload(std::uint32_t level, const Rect& rect, std::size_t bytes) const {
  if (desc_.samples > 1 || desc_.format == Format::Depth32Float)
    throw GpuException({ErrorKind::Internal, "texture cannot be uploaded to"});
  // Sizes and copies use the full desc_.depth, which fits level 0 alone.
  if (desc_.volume && level != 0) throw GpuException({ErrorKind::Internal, "a 3D texture takes level 0 only"});
  if (level >= desc_.mip_levels) throw GpuException({ErrorKind::Internal, "upload to a missing mip level"});
  // Each level halves the size but stops at 1: a width of 100 is 12 at level 3. With 4-pixel
  // blocks and a level 10 wide, x 8 and width 2 pass the block check below by ending at the edge,
  // while x 4 and width 2 fail.
  const std::uint32_t lw = std::max(1u, desc_.width >> level), lh = std::max(1u, desc_.height >> level);
  const auto b = format_block(desc_.format);
  // The origin is compared first so that lw - rect.x cannot wrap below zero. At lw 64, x 60 leaves
  // 4 pixels, so a width of 8 is refused.
  if (rect.width == 0 || rect.height == 0 || rect.x > lw || rect.y > lh || rect.width > lw - rect.x ||
      rect.height > lh - rect.y)
    throw GpuException({ErrorKind::Internal, "upload rectangle leaves the texture"});
  // Compressed rectangles start on block corners and end on them or at the level's edge.
  if (rect.x % b.width || rect.y % b.height || ((rect.x + rect.width) % b.width && rect.x + rect.width != lw) ||
      ((rect.y + rect.height) % b.height && rect.y + rect.height != lh))
    throw GpuException({ErrorKind::Internal, "upload rectangle is not block-aligned"});
  // The rectangle of every layer, one layer after another.
  const std::uint64_t expected = region_bytes(rect) * desc_.layers;
  if (bytes != expected)
    throw GpuException(
        {ErrorKind::Internal, "upload of " + std::to_string(bytes) + " bytes, expected " + std::to_string(expected)});
}

void Texture::record_upload(VkCommandBuffer cb, VkBuffer source, VkDeviceSize offset, std::uint32_t level,
                            const Rect& rect, bool after_write) {
  // Only in this layout does the transition below record nothing. From any other layout its own
  // barrier orders the copies.
  if (after_write && layout_ == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) {
    // Two copies into one image in one submission are ordered by a barrier.
    memory_barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                   VK_ACCESS_TRANSFER_WRITE_BIT);
  }
  // A texture never written before has no contents worth keeping.
  transition(cb, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  // Row length and image height stay zero, which Vulkan reads as tightly packed, matching
  // region_bytes().
  VkBufferImageCopy copy{};
  copy.bufferOffset = offset;
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, desc_.layers};
  copy.imageOffset = {static_cast<std::int32_t>(rect.x), static_cast<std::int32_t>(rect.y), 0};
  copy.imageExtent = {rect.width, rect.height, desc_.depth};
  vkCmdCopyBufferToImage(cb, source, image_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  // Textures that are not sampled stay in the transfer layout, where a later copy in the same
  // frame needs `after_write`.
  if (desc_.usage & TextureUsage::Sampled) transition(cb, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

}  // namespace gpu
