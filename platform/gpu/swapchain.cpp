/*
 * Keeps a window's presentable images and paces their use. create() builds everything from the
 * surface's current state, and acquire() and present() set stale_ when the surface no longer
 * matches, which makes the next acquire() build again. A frame goes acquire(), rendering that
 * waits on the returned semaphore and signals done_ for that image, then present() with the same
 * index. The Swapchain owns its views, semaphores and surface, while the images belong to the
 * Vulkan swapchain.
 */
#include "gpu/swapchain.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gpu/device.hpp"
#include "gpu/vk_check.hpp"

namespace gpu {

std::vector<std::string> surface_instance_extensions() {
  std::uint32_t n = 0;
  // Called twice, as usual in Vulkan: the first call gives the count, the second fills the array.
  vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> props(n);
  vkEnumerateInstanceExtensionProperties(nullptr, &n, props.data());
  std::vector<std::string> out;
  // Wayland's only where a Wayland display is set: its driver part complains on every instance otherwise.
  const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
  // The generic extension must stay first, because the check after the loop looks at the front of
  // the list.
  for (const char* want : {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_xcb_surface", "VK_KHR_wayland_surface"}) {
    if (!wayland && std::strcmp(want, "VK_KHR_wayland_surface") == 0) continue;
    for (auto& p : props)
      if (std::strcmp(p.extensionName, want) == 0) out.emplace_back(want);
  }
  // Without the generic surface extension no platform one is usable.
  if (out.empty() || out.front() != "VK_KHR_surface") out.clear();
  return out;
}

VkSurfaceKHR create_sdl_surface(VkInstance instance, void* sdl_window) {
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  if (!SDL_Vulkan_CreateSurface(static_cast<SDL_Window*>(sdl_window), instance, &surface))
    throw GpuException({ErrorKind::Unsupported, std::string("window surface: ") + SDL_GetError()});
  return surface;
}

Swapchain::Swapchain(Device& device, VkSurfaceKHR surface, std::uint32_t width, std::uint32_t height)
    : device_(device), surface_(surface), want_w_(width), want_h_(height) {
  // A throw from this constructor skips the destructor, so the surface is then still the caller's
  // to destroy.
  if (!device.can_present(surface))
    throw GpuException({ErrorKind::Unsupported, "the queue cannot present to this window"});
  create();
}

Swapchain::~Swapchain() {
  // The GPU may still be using the images and semaphores, so it has to finish before they go.
  // Views go before the swapchain whose images they show, and the surface goes last because the
  // swapchain was made from it.
  device_.wait_idle();
  destroy_images();
  if (swapchain_) vkDestroySwapchainKHR(device_.handle(), swapchain_, nullptr);
  for (auto s : acquire_sems_) vkDestroySemaphore(device_.handle(), s, nullptr);
  for (auto s : done_) vkDestroySemaphore(device_.handle(), s, nullptr);
  vkDestroySurfaceKHR(device_.instance(), surface_, nullptr);
}

void Swapchain::destroy_images() {
  for (auto v : views_) vkDestroyImageView(device_.handle(), v, nullptr);
  views_.clear();
  // The handles are just forgotten; destroying the swapchain frees the images themselves.
  images_.clear();
}

// Builds the swapchain, or rebuilds it in place of the present one. Callers learn the outcome from
// stale_: it is cleared at the very end and stays set when the window has no area.
void Swapchain::create() {
  VkSurfaceCapabilitiesKHR caps;
  vk_check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_.physical(), surface_, &caps),
           "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
  VkExtent2D extent = caps.currentExtent;
  // This value means the surface takes its size from the swapchain, so the wanted size is used
  // within the limits: 5000 wide with a maximum of 4096 gives 4096. Otherwise the surface dictates
  // the size and the wanted one is ignored.
  if (extent.width == UINT32_MAX) {
    extent.width = std::clamp(want_w_, caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height = std::clamp(want_h_, caps.minImageExtent.height, caps.maxImageExtent.height);
  }
  // A swapchain cannot have a zero extent, as with some minimised windows. Staying stale makes
  // each acquire() try again until there is an area.
  if (extent.width == 0 || extent.height == 0) {
    stale_ = true;
    return;
  }
  std::uint32_t n = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(device_.physical(), surface_, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(n);
  vkGetPhysicalDeviceSurfaceFormatsKHR(device_.physical(), surface_, &n, formats.data());
  // The first offered format is the fallback; the loop prefers an 8-bit sRGB one, so that the
  // hardware encodes colours on writing.
  VkSurfaceFormatKHR chosen =
      formats.empty() ? VkSurfaceFormatKHR{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR} : formats[0];
  for (auto& f : formats)
    if ((f.format == VK_FORMAT_B8G8R8A8_SRGB || f.format == VK_FORMAT_R8G8B8A8_SRGB) &&
        f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
      chosen = f;
      break;
    }
  // format_ tells the rest of the program what the images hold, so it has to match chosen.format,
  // which the swapchain and the views are created with.
  switch (chosen.format) {
    case VK_FORMAT_R8G8B8A8_SRGB: format_ = Format::Rgba8Srgb; break;
    case VK_FORMAT_R8G8B8A8_UNORM: format_ = Format::Rgba8Unorm; break;
    case VK_FORMAT_B8G8R8A8_UNORM: format_ = Format::Bgra8Unorm; break;
    default:
      format_ = Format::Bgra8Srgb;
      chosen.format = VK_FORMAT_B8G8R8A8_SRGB;
      break;
  }
  // One more than the minimum, so that acquiring is less likely to wait for the presentation
  // engine. A minimum of 2 gives 3, unless the maximum is 2; a maximum of 0 means no limit.
  std::uint32_t count = std::max(caps.minImageCount + 1, 2u);
  if (caps.maxImageCount) count = std::min(count, caps.maxImageCount);
  VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  // Lets the images be copied from, where the surface allows it.
  if (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  VkSwapchainCreateInfoKHR ci{};
  ci.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  ci.surface = surface_;
  ci.minImageCount = count;
  ci.imageFormat = chosen.format;
  ci.imageColorSpace = chosen.colorSpace;
  ci.imageExtent = extent;
  ci.imageArrayLayers = 1;
  ci.imageUsage = usage;
  ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.preTransform = caps.currentTransform;
  // Opaque if offered, else the lowest supported bit: x & -x keeps just that one, so 0b0110 gives
  // 0b0010.
  ci.compositeAlpha =
      (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
          ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
          : static_cast<VkCompositeAlphaFlagBitsKHR>(caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);
  // FIFO is the one mode Vulkan requires every surface to support, so it needs no query and
  // remains the fallback without vsync.
  ci.presentMode = VK_PRESENT_MODE_FIFO_KHR;
  if (!vsync_) {
    std::uint32_t mode_count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device_.physical(), surface_, &mode_count, nullptr);
    std::vector<VkPresentModeKHR> modes(mode_count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device_.physical(), surface_, &mode_count, modes.data());
    auto offered = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
    if (offered(VK_PRESENT_MODE_IMMEDIATE_KHR))
      ci.presentMode = VK_PRESENT_MODE_IMMEDIATE_KHR;
    else if (offered(VK_PRESENT_MODE_MAILBOX_KHR))
      ci.presentMode = VK_PRESENT_MODE_MAILBOX_KHR;
  }
  ci.clipped = VK_TRUE;
  // Passing the old swapchain lets the driver reuse its resources. It is null the first time, and
  // must still exist here, so it is destroyed after the new one is made.
  ci.oldSwapchain = swapchain_;
  VkSwapchainKHR fresh = VK_NULL_HANDLE;
  vk_check(vkCreateSwapchainKHR(device_.handle(), &ci, nullptr, &fresh), "vkCreateSwapchainKHR");
  destroy_images();
  if (swapchain_) vkDestroySwapchainKHR(device_.handle(), swapchain_, nullptr);
  swapchain_ = fresh;
  extent_ = extent;
  // The driver may create more images than asked for, so the arrays follow the real count.
  vkGetSwapchainImagesKHR(device_.handle(), swapchain_, &n, nullptr);
  images_.resize(n);
  vkGetSwapchainImagesKHR(device_.handle(), swapchain_, &n, images_.data());
  for (auto img : images_) {
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = img;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = chosen.format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView v = VK_NULL_HANDLE;
    vk_check(vkCreateImageView(device_.handle(), &vi, nullptr, &v), "vkCreateImageView");
    views_.push_back(v);
  }
  VkSemaphoreCreateInfo si{};
  si.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  // One per image, reused on later rebuilds; the list grows but never shrinks.
  while (done_.size() < images_.size()) {
    VkSemaphore s = VK_NULL_HANDLE;
    vk_check(vkCreateSemaphore(device_.handle(), &si, nullptr, &s), "vkCreateSemaphore");
    done_.push_back(s);
  }
  // One more than the images, since the semaphore must be picked before the image index is known.
  // Three images give three done_ semaphores and four of these.
  while (acquire_sems_.size() < images_.size() + 1) {
    VkSemaphore s = VK_NULL_HANDLE;
    vk_check(vkCreateSemaphore(device_.handle(), &si, nullptr, &s), "vkCreateSemaphore");
    acquire_sems_.push_back(s);
  }
  stale_ = false;
}

// The present mode is fixed when a swapchain is created, so a change needs a rebuild. vsync_ is
// set first because create() reads it, and the wait lets the old views be destroyed.
void Swapchain::set_vsync(bool vsync) {
  vsync_ = vsync;
  device_.wait_idle();
  create();
}

void Swapchain::resize(std::uint32_t width, std::uint32_t height) {
  want_w_ = width;
  want_h_ = height;
  device_.wait_idle();
  create();
}

std::optional<Swapchain::Frame> Swapchain::acquire() {
  if (stale_) create();
  // Still stale after create() means a window without area: the caller gets no frame and skips
  // drawing.
  if (stale_ || !swapchain_) return std::nullopt;
  VkSemaphore sem = acquire_sems_[next_sem_];
  std::uint32_t index = 0;
  const VkResult r = vkAcquireNextImageKHR(device_.handle(), swapchain_, UINT64_MAX, sem, VK_NULL_HANDLE, &index);
  // No image was acquired and the semaphore will not be signalled, so next_sem_ stays put and the
  // same one serves the next try.
  if (r == VK_ERROR_OUT_OF_DATE_KHR) {
    stale_ = true;
    return std::nullopt;
  }
  vk_check(r, "vkAcquireNextImageKHR");
  // The image is still usable, so this frame goes ahead and the rebuild waits for the next
  // acquire().
  if (r == VK_SUBOPTIMAL_KHR) stale_ = true;
  next_sem_ = (next_sem_ + 1) % acquire_sems_.size();
  return Frame{index, images_[index], views_[index], sem};
}

// Queues the image for display once done_[index] is signalled, so the work that signals it must be
// submitted beforehand. False means the swapchain no longer fits the surface and the next
// acquire() rebuilds it; other errors go to vk_check().
bool Swapchain::present(std::uint32_t index) {
  VkPresentInfoKHR pi{};
  pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  pi.waitSemaphoreCount = 1;
  pi.pWaitSemaphores = &done_[index];
  pi.swapchainCount = 1;
  pi.pSwapchains = &swapchain_;
  pi.pImageIndices = &index;
  const VkResult r = vkQueuePresentKHR(device_.queue(), &pi);
  if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
    stale_ = true;
    return false;
  }
  vk_check(r, "vkQueuePresentKHR");
  return true;
}

}  // namespace gpu
