#pragma once
// Presentation to a window: the surface made from an SDL window (which must have been created with
// SDL_WINDOW_VULKAN), and the swapchain over it. acquire() gives the next image (none when the surface
// is out of date or zero-sized; the caller then resizes); present() hands it back after the frame's
// submission has signalled render_done(index).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/types.hpp"

namespace gpu {

class Device;

// Instance extensions every window surface on this system may need (those present of them).
std::vector<std::string> surface_instance_extensions();
VkSurfaceKHR create_sdl_surface(VkInstance instance, void* sdl_window);

class Swapchain {
 public:
  Swapchain(Device& device, VkSurfaceKHR surface, std::uint32_t width, std::uint32_t height);
  ~Swapchain();
  Swapchain(const Swapchain&) = delete;
  Swapchain& operator=(const Swapchain&) = delete;

  void resize(std::uint32_t width, std::uint32_t height);
  // Vertical sync (FIFO) or presenting at once (immediate, else mailbox, else FIFO); recreates the chain.
  void set_vsync(bool vsync);
  bool vsync() const { return vsync_; }
  struct Frame {
    std::uint32_t index;
    VkImage image;
    VkImageView view;
    VkSemaphore acquired;
  };
  std::optional<Frame> acquire();
  VkSemaphore render_done(std::uint32_t index) const { return done_[index]; }
  // False when the swapchain must be recreated.
  bool present(std::uint32_t index);
  VkExtent2D extent() const { return extent_; }
  Format format() const { return format_; }

 private:
  void create();
  void destroy_images();
  Device& device_;
  VkSurfaceKHR surface_;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  VkExtent2D extent_{};
  std::uint32_t want_w_, want_h_;
  Format format_ = Format::Bgra8Srgb;
  std::vector<VkImage> images_;
  std::vector<VkImageView> views_;
  std::vector<VkSemaphore> acquire_sems_, done_;
  std::size_t next_sem_ = 0;
  bool stale_ = false;
  bool vsync_ = true;
};

}  // namespace gpu
