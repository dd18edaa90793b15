#include "gpu/command.hpp"

#include <vector>

#include "gpu/vk_check.hpp"

namespace gpu {

void begin_color_pass(VkCommandBuffer cb, VkImageView view, VkExtent2D extent, std::optional<std::array<float, 4>> clear) {
  VkRenderingAttachmentInfo att{};
  att.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  att.imageView = view;
  att.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  att.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  if (clear) att.clearValue.color = {{(*clear)[0], (*clear)[1], (*clear)[2], (*clear)[3]}};
  VkRenderingInfo ri{};
  ri.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  ri.renderArea = {{0, 0}, extent};
  ri.layerCount = 1;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachments = &att;
  vkCmdBeginRendering(cb, &ri);
  VkViewport vp{0, 0, static_cast<float>(extent.width), static_cast<float>(extent.height), 0, 1};
  vkCmdSetViewport(cb, 0, 1, &vp);
  VkRect2D sc{{0, 0}, extent};
  vkCmdSetScissor(cb, 0, 1, &sc);
}

void end_color_pass(VkCommandBuffer cb) { vkCmdEndRendering(cb); }

FrameCommands::FrameCommands(VkDevice device, VkCommandPool pool) : device_(device), pool_(pool) {
  VkCommandBufferAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  ai.commandPool = pool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  vk_check(vkAllocateCommandBuffers(device, &ai, &cb_), "vkAllocateCommandBuffers");
  VkFenceCreateInfo fci{};
  fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  vk_check(vkCreateFence(device, &fci, nullptr, &fence_), "vkCreateFence");
}

FrameCommands::~FrameCommands() {
  wait();
  vkDestroyFence(device_, fence_, nullptr);
  vkFreeCommandBuffers(device_, pool_, 1, &cb_);
}

void FrameCommands::wait() {
  if (!pending_) return;
  vk_check(vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX), "vkWaitForFences");
  pending_ = false;
}

VkCommandBuffer FrameCommands::begin() {
  wait();
  vk_check(vkResetCommandBuffer(cb_, 0), "vkResetCommandBuffer");
  VkCommandBufferBeginInfo bi{};
  bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vk_check(vkBeginCommandBuffer(cb_, &bi), "vkBeginCommandBuffer");
  return cb_;
}

void FrameCommands::submit(VkQueue queue, std::span<const VkSemaphore> wait_sems, std::span<const VkSemaphore> signal) {
  vk_check(vkEndCommandBuffer(cb_), "vkEndCommandBuffer");
  std::vector<VkPipelineStageFlags> stages(wait_sems.size(), VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
  VkSubmitInfo si{};
  si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb_;
  si.waitSemaphoreCount = static_cast<std::uint32_t>(wait_sems.size());
  si.pWaitSemaphores = wait_sems.data();
  si.pWaitDstStageMask = stages.data();
  si.signalSemaphoreCount = static_cast<std::uint32_t>(signal.size());
  si.pSignalSemaphores = signal.data();
  vk_check(vkResetFences(device_, 1, &fence_), "vkResetFences");
  vk_check(vkQueueSubmit(queue, 1, &si, fence_), "vkQueueSubmit");
  pending_ = true;
}

}  // namespace gpu
