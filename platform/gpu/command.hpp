#pragma once
// Recording helpers for a frame's command buffer: a render pass over one colour view (dynamic
// rendering) with an optional clear, viewport and scissor over the whole target.

#include <array>
#include <optional>
#include <span>

#include <vulkan/vulkan.h>

namespace gpu {

void begin_color_pass(VkCommandBuffer cb, VkImageView view, VkExtent2D extent, std::optional<std::array<float, 4>> clear);
void end_color_pass(VkCommandBuffer cb);

// A command buffer from a pool, with a fence that tells when its last submission finished.
class FrameCommands {
 public:
  FrameCommands(VkDevice device, VkCommandPool pool);
  ~FrameCommands();
  FrameCommands(const FrameCommands&) = delete;
  FrameCommands& operator=(const FrameCommands&) = delete;
  VkCommandBuffer begin();  // waits for the previous submission first
  // Waits (at colour output) on every `wait` semaphore and signals every `signal` one.
  void submit(VkQueue queue, std::span<const VkSemaphore> wait, std::span<const VkSemaphore> signal);
  void wait();

 private:
  VkDevice device_;
  VkCommandPool pool_;
  VkCommandBuffer cb_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  bool pending_ = false;
};

}  // namespace gpu
