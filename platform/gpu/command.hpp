#pragma once
// Recording helpers for a frame's command buffer: a render pass (dynamic rendering) over one colour
// view with an optional clear, an optional multisampled colour view resolved into it, and an optional
// depth view cleared to the far value (0: depth is reversed); viewport and scissor cover the target.

#include <array>
#include <optional>

#include <vulkan/vulkan.h>

namespace gpu {

struct PassAttachments {
  VkImageView target = VK_NULL_HANDLE;        // the colour view the pass leaves its result in
  VkImageView multisampled = VK_NULL_HANDLE;  // drawn into and resolved into `target`, when set
  VkImageView depth = VK_NULL_HANDLE;
  VkExtent2D extent{};
  std::optional<std::array<float, 4>> clear;  // none keeps what the colour view holds
};

void begin_pass(VkCommandBuffer cb, const PassAttachments& a);
void end_pass(VkCommandBuffer cb);

}  // namespace gpu
