#pragma once
// The logical device on a chosen adapter: one graphics queue (which also transfers, and presents where
// the surface allows), Vulkan 1.3 dynamic rendering, a command pool, and one-shot submission for
// readbacks.

#include <functional>
#include <memory>

#include <vulkan/vulkan.h>

#include "gpu/instance.hpp"

namespace gpu {

class Device {
 public:
  // With `swapchain`, the swapchain extension is enabled so that windows can be presented to.
  static std::unique_ptr<Device> create(const Instance& instance, const Adapter& adapter, bool swapchain);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  VkDevice handle() const { return device_; }
  VkPhysicalDevice physical() const { return physical_; }
  VkInstance instance() const { return instance_; }
  VkQueue queue() const { return queue_; }
  std::uint32_t queue_family() const { return family_; }
  VkCommandPool command_pool() const { return pool_; }
  const VkPhysicalDeviceProperties& properties() const { return props_; }
  const AdapterInfo& info() const { return info_; }
  bool supports_format(Format f, VkFormatFeatureFlags features) const;
  // Whether block-compressed textures are enabled (the adapter has them).
  bool block_compression() const { return block_compression_; }
  // Whether pipelines may clamp depth instead of clipping it.
  bool depth_clamp() const { return depth_clamp_; }
  // VK_EXT_memory_budget is enabled: the heaps report budget and usage.
  bool memory_budget() const { return memory_budget_; }
  bool can_present(VkSurfaceKHR surface) const;

  // Records with `fn` into a fresh command buffer, submits it and waits for it to finish.
  void submit_and_wait(const std::function<void(VkCommandBuffer)>& fn);
  void wait_idle();

 private:
  Device() = default;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  std::uint32_t family_ = 0;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties props_{};
  AdapterInfo info_;
  bool block_compression_ = false;
  bool depth_clamp_ = false;
  bool memory_budget_ = false;
};

}  // namespace gpu
