/*
 * Turns a PassAttachments into Vulkan's dynamic-rendering structures and records them, leaving the
 * pass open for draws until end_pass() closes it. No layout transition is recorded here, so the
 * views must already be in the attachment layouts named below when the commands run.
 */
#include "gpu/command.hpp"

namespace gpu {

void begin_pass(VkCommandBuffer cb, const PassAttachments& a) {
  std::vector<VkRenderingAttachmentInfo> colors(a.colors.size());
  for (std::size_t i = 0; i < a.colors.size(); ++i) {
    auto& color = colors[i];
    const auto& c = a.colors[i];
    color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    // Only colour 0 can be multisampled: draws and the clear then go to the multisampled view, and
    // c.view becomes the resolve target.
    color.imageView = i == 0 && a.multisampled ? a.multisampled : c.view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = c.clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (c.clear) color.clearValue.color = {{(*c.clear)[0], (*c.clear)[1], (*c.clear)[2], (*c.clear)[3]}};
    if (i == 0 && a.multisampled) {
      color.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
      color.resolveImageView = c.view;
      color.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
  }
  VkRenderingAttachmentInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  depth.imageView = a.depth;
  depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
  depth.loadOp = a.depth_clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  depth.storeOp = a.store_depth ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // Vulkan reads this value only with LOAD_OP_CLEAR, so the 0 standing in for an absent
  // depth_clear has no effect.
  depth.clearValue.depthStencil = {a.depth_clear.value_or(0.0f), 0};
  if (a.depth_resolve) {
    depth.resolveMode = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
    depth.resolveImageView = a.depth_resolve;
    depth.resolveImageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
  }
  VkRenderingInfo ri{};
  ri.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  ri.renderArea = {{0, 0}, a.extent};
  ri.layerCount = 1;
  ri.colorAttachmentCount = static_cast<std::uint32_t>(colors.size());
  ri.pColorAttachments = colors.data();
  // Without a depth view the pointer stays null, and the depth load, store and resolve settings
  // above go unused.
  if (a.depth) ri.pDepthAttachment = &depth;
  vkCmdBeginRendering(cb, &ri);
  // These take effect only for pipelines that declare viewport and scissor as dynamic state.
  VkViewport vp{0, 0, static_cast<float>(a.extent.width), static_cast<float>(a.extent.height), 0, 1};
  vkCmdSetViewport(cb, 0, 1, &vp);
  VkRect2D sc{{0, 0}, a.extent};
  vkCmdSetScissor(cb, 0, 1, &sc);
}

void end_pass(VkCommandBuffer cb) { vkCmdEndRendering(cb); }

}  // namespace gpu
