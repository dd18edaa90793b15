/*
 * Opens a logical device with one graphics queue and offers blocking one-off submissions on it,
 * along with format and presentation queries. create() picks the queue family, requests a few
 * features and extensions according to what the adapter reports, then makes a command pool and a
 * fence. submit_and_wait() uses that pool, fence and queue on each call, so calls from several
 * threads must not overlap.
 */
#include "gpu/device.hpp"

#include <cstring>
#include <vector>

#include "gpu/vk_check.hpp"

namespace gpu {

std::unique_ptr<Device> Device::create(const Instance& instance, const Adapter& adapter, bool swapchain) {
  // Handles are stored in d as they are made, so a throw further down lets the destructor release
  // what already exists.
  std::unique_ptr<Device> d(new Device());
  d->instance_ = instance.handle();
  d->physical_ = adapter.physical;
  d->info_ = adapter.info;
  vkGetPhysicalDeviceProperties(adapter.physical, &d->props_);

  std::uint32_t n = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(adapter.physical, &n, nullptr);
  std::vector<VkQueueFamilyProperties> families(n);
  vkGetPhysicalDeviceQueueFamilyProperties(adapter.physical, &n, families.data());
  bool found = false;
  // The first family with graphics support wins. Presentation is not considered here;
  // can_present() tests the chosen family against a surface afterwards.
  for (std::uint32_t i = 0; i < n; ++i) {
    if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
      d->family_ = i;
      found = true;
      break;
    }
  }
  if (!found) throw GpuException({ErrorKind::Unsupported, "adapter has no graphics queue"});

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo qci{};
  qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  qci.queueFamilyIndex = d->family_;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;

  VkPhysicalDeviceVulkan13Features f13{};

  // This chain receives what the adapter supports. A separate chain, want, lists what to enable,
  // so supported features that are not copied across stay off.
  f13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  VkPhysicalDeviceFeatures2 supported{};
  supported.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  supported.pNext = &f13;
  vkGetPhysicalDeviceFeatures2(adapter.physical, &supported);
  // begin_pass() records with dynamic rendering, so an adapter without it is refused.
  if (!f13.dynamicRendering) throw GpuException({ErrorKind::Unsupported, "adapter lacks dynamic rendering"});
  VkPhysicalDeviceVulkan13Features want13{};
  want13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  want13.dynamicRendering = VK_TRUE;
  // SPIR-V 1.6 compute shaders give their workgroup size by id, which needs this (core in 1.3).
  want13.maintenance4 = f13.maintenance4;
  VkPhysicalDeviceFeatures2 want{};
  want.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  want.pNext = &want13;
  // These are optional: requesting an unsupported feature would make vkCreateDevice fail, so the
  // supported value is copied. The two flags below keep the outcome for later queries.
  want.features.textureCompressionBC = supported.features.textureCompressionBC;
  want.features.samplerAnisotropy = supported.features.samplerAnisotropy;
  want.features.depthClamp = supported.features.depthClamp;
  d->depth_clamp_ = supported.features.depthClamp == VK_TRUE;
  d->block_compression_ = supported.features.textureCompressionBC == VK_TRUE;

  std::vector<const char*> exts;
  if (swapchain) exts.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  // The heaps' budget and usage, where the device lists the extension (it needs Vulkan 1.1).
  std::uint32_t ext_count = 0;
  vkEnumerateDeviceExtensionProperties(adapter.physical, nullptr, &ext_count, nullptr);
  std::vector<VkExtensionProperties> listed(ext_count);
  vkEnumerateDeviceExtensionProperties(adapter.physical, nullptr, &ext_count, listed.data());
  // The second call writes back how many entries it filled, so surplus ones are dropped.
  listed.resize(ext_count);
  for (const auto& e : listed)
    if (std::strcmp(e.extensionName, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME) == 0 &&
        d->props_.apiVersion >= VK_API_VERSION_1_1) {
      exts.push_back(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
      d->memory_budget_ = true;
    }
  VkDeviceCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  // Features travel through pNext, which is why pEnabledFeatures stays null: Vulkan forbids using
  // both.
  ci.pNext = &want;
  ci.queueCreateInfoCount = 1;
  ci.pQueueCreateInfos = &qci;
  ci.enabledExtensionCount = static_cast<std::uint32_t>(exts.size());
  ci.ppEnabledExtensionNames = exts.data();
  vk_check(vkCreateDevice(adapter.physical, &ci, nullptr, &d->device_), "vkCreateDevice");
  vkGetDeviceQueue(d->device_, d->family_, 0, &d->queue_);

  VkCommandPoolCreateInfo pci{};

  pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = d->family_;
  vk_check(vkCreateCommandPool(d->device_, &pci, nullptr, &d->pool_), "vkCreateCommandPool");
  VkFenceCreateInfo fci{};
  fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  // Created unsignalled; submit_and_wait() resets it before each submission anyway.
  vk_check(vkCreateFence(d->device_, &fci, nullptr, &d->fence_), "vkCreateFence");
  return d;
}

Device::~Device() {
  // create() can throw before the logical device exists, and then there is nothing to destroy.
  if (!device_) return;
  // The fence and pool may not be destroyed while submitted work still uses them, and both must go
  // before the device.
  vkDeviceWaitIdle(device_);
  if (fence_) vkDestroyFence(device_, fence_, nullptr);
  if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);
  vkDestroyDevice(device_, nullptr);
}

// True only when every requested bit is present for optimal tiling; linear tiling is not looked
// at. If a format offers sampling alone, asking for sampling plus colour attachment gives false.
bool Device::supports_format(Format f, VkFormatFeatureFlags features) const {
  VkFormatProperties p;
  vkGetPhysicalDeviceFormatProperties(physical_, to_vk_format(f), &p);
  return (p.optimalTilingFeatures & features) == features;
}

bool Device::can_present(VkSurfaceKHR surface) const {
  VkBool32 ok = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(physical_, family_, surface, &ok);
  return ok == VK_TRUE;
}

// Blocks until the GPU has finished the commands that fn records, so resources they use can be
// released once this returns normally. fn must leave the buffer recording, since it is ended here.
void Device::submit_and_wait(const std::function<void(VkCommandBuffer)>& fn) {
  VkCommandBufferAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  ai.commandPool = pool_;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  vk_check(vkAllocateCommandBuffers(device_, &ai, &cb), "vkAllocateCommandBuffers");
  // Returns the command buffer to the pool on each way out, including an exception from fn. On the
  // normal path this happens after the wait, as Vulkan forbids freeing a buffer that is still
  // pending.
  struct Free {
    VkDevice d;
    VkCommandPool p;
    VkCommandBuffer c;
    ~Free() { vkFreeCommandBuffers(d, p, 1, &c); }
  } guard{device_, pool_, cb};
  VkCommandBufferBeginInfo bi{};
  bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vk_check(vkBeginCommandBuffer(cb, &bi), "vkBeginCommandBuffer");
  fn(cb);
  vk_check(vkEndCommandBuffer(cb), "vkEndCommandBuffer");
  VkSubmitInfo si{};
  si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb;
  // The previous call left the fence signalled, and vkQueueSubmit requires an unsignalled one.
  vk_check(vkResetFences(device_, 1, &fence_), "vkResetFences");
  vk_check(vkQueueSubmit(queue_, 1, &si, fence_), "vkQueueSubmit");
  vk_check(vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX), "vkWaitForFences");
}

void Device::wait_idle() { vkDeviceWaitIdle(device_); }

}  // namespace gpu
