#pragma once
// Recording helpers for a frame's command buffer: a render pass (dynamic rendering) over colour views
// (none for a depth-only pass), each with an optional clear, an optional multisampled view resolved
// into the first, and an optional depth view, cleared to a value (0 is far: depth is reversed) or
// kept, and resolved into a single-sampled depth view when it is multisampled; viewport and scissor
// cover the target.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <vulkan/vulkan.h>

namespace gpu {

struct ColorAttachmentView {
  VkImageView view = VK_NULL_HANDLE;
  std::optional<std::array<float, 4>> clear;  // none keeps what the view holds
};

struct PassAttachments {
  std::vector<ColorAttachmentView> colors;    // the first is the pass's target
  VkImageView multisampled = VK_NULL_HANDLE;  // drawn into and resolved into the first colour view, when set
  VkImageView depth = VK_NULL_HANDLE;
  std::optional<float> depth_clear = 0.0f;  // none keeps what the depth view holds
  bool store_depth = false;                 // whether later passes read the depth written here
  // When set, the depth view is multisampled and its first sample of each pixel is written into this
  // single-sampled view at the end of the pass.
  VkImageView depth_resolve = VK_NULL_HANDLE;
  VkExtent2D extent{};
};

void begin_pass(VkCommandBuffer cb, const PassAttachments& a);
void end_pass(VkCommandBuffer cb);

}  // namespace gpu
