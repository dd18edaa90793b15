#pragma once
// Device memory in blocks: each request is placed first-fit into a block of its memory type (linear
// resources and optimally tiled images in separate blocks, so no granularity rules apply), and a new
// block of at least `block_size` bytes is reserved when none has room. Host-visible blocks stay mapped.
// reserved_bytes() is the memory taken from the device; used_bytes() what allocations hold of it.

#include <cstdint>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

namespace gpu {

class Device;

struct Allocation {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize offset = 0, size = 0;
  void* mapped = nullptr;  // host address of offset, when host-visible
  std::uint32_t block = 0;
  explicit operator bool() const { return memory != VK_NULL_HANDLE; }
};

enum class MemoryUse : std::uint8_t { DeviceLocal, Upload, Readback };

class Allocator {
 public:
  explicit Allocator(Device& device, VkDeviceSize block_size = 8u << 20);
  ~Allocator();
  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;

  Allocation allocate(const VkMemoryRequirements& req, MemoryUse use, bool linear);
  void free(const Allocation& a);
  VkDeviceSize reserved_bytes() const { return reserved_; }
  VkDeviceSize used_bytes() const { return used_; }
  std::size_t block_count() const;

 private:
  struct Range {
    VkDeviceSize offset, size;
  };
  struct Block {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    std::uint32_t type = 0;
    bool linear = false;
    void* mapped = nullptr;
    std::vector<Range> free;  // sorted by offset, merged
  };
  std::uint32_t find_type(std::uint32_t bits, MemoryUse use) const;
  bool place(Block& b, std::uint32_t index, const VkMemoryRequirements& req, Allocation& out);

  Device& device_;
  VkDeviceSize block_size_;
  VkPhysicalDeviceMemoryProperties props_{};
  std::vector<Block> blocks_;
  VkDeviceSize reserved_ = 0, used_ = 0;
};

}  // namespace gpu
