#include "gpu/command.hpp"

namespace gpu {

void begin_pass(VkCommandBuffer cb, const PassAttachments& a) {
  VkRenderingAttachmentInfo color{};
  color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  color.imageView = a.multisampled ? a.multisampled : a.target;
  color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  color.loadOp = a.clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  if (a.clear) color.clearValue.color = {{(*a.clear)[0], (*a.clear)[1], (*a.clear)[2], (*a.clear)[3]}};
  if (a.multisampled) {
    color.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
    color.resolveImageView = a.target;
    color.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  }
  VkRenderingAttachmentInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  depth.imageView = a.depth;
  depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
  depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  depth.clearValue.depthStencil = {0.0f, 0};
  VkRenderingInfo ri{};
  ri.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  ri.renderArea = {{0, 0}, a.extent};
  ri.layerCount = 1;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachments = &color;
  if (a.depth) ri.pDepthAttachment = &depth;
  vkCmdBeginRendering(cb, &ri);
  VkViewport vp{0, 0, static_cast<float>(a.extent.width), static_cast<float>(a.extent.height), 0, 1};
  vkCmdSetViewport(cb, 0, 1, &vp);
  VkRect2D sc{{0, 0}, a.extent};
  vkCmdSetScissor(cb, 0, 1, &sc);
}

void end_pass(VkCommandBuffer cb) { vkCmdEndRendering(cb); }

}  // namespace gpu
