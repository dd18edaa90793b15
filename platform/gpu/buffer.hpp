#pragma once
// Buffers with their memory from the block allocator. Upload and readback buffers are host-visible
// and mapped for their whole life; write() copies into them.

#include <cstdint>
#include <span>

#include <vulkan/vulkan.h>

#include "gpu/allocator.hpp"

namespace gpu {

class Buffer {
 public:
  Buffer(Device& device, Allocator& allocator, VkDeviceSize size, VkBufferUsageFlags usage, MemoryUse use);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  VkBuffer handle() const { return buffer_; }
  VkDeviceSize size() const { return size_; }
  void* mapped() const { return allocation_.mapped; }
  // Copies bytes at `offset`; the buffer must be host-visible and the range inside it.
  void write(VkDeviceSize offset, std::span<const std::uint8_t> bytes);

 private:
  Device& device_;
  Allocator& allocator_;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkDeviceSize size_ = 0;
  Allocation allocation_;
};

}  // namespace gpu
