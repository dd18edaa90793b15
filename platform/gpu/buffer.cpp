/*
 * Creates a Vulkan buffer, binds it to memory from the allocator and gives both back on
 * destruction, so the device and allocator must outlive it.
 */
#include "gpu/buffer.hpp"

#include <cstring>

#include "gpu/device.hpp"
#include "gpu/vk_check.hpp"

namespace gpu {

Buffer::Buffer(Device& device, Allocator& allocator, VkDeviceSize size, VkBufferUsageFlags usage, MemoryUse use)
    : device_(device), allocator_(allocator), size_(size) {
  VkBufferCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  ci.size = size;
  ci.usage = usage;
  ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  vk_check(vkCreateBuffer(device.handle(), &ci, nullptr, &buffer_), "vkCreateBuffer");
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device.handle(), buffer_, &req);
  // A constructor that throws never runs its destructor, so a failed allocation or bind has to be
  // undone here.
  try {
    allocation_ = allocator.allocate(req, use, true);
    vk_check(vkBindBufferMemory(device.handle(), buffer_, allocation_.memory, allocation_.offset),
             "vkBindBufferMemory");
  } catch (...) {
    allocator.free(allocation_);
    vkDestroyBuffer(device.handle(), buffer_, nullptr);
    throw;
  }
}

Buffer::~Buffer() {
  vkDestroyBuffer(device_.handle(), buffer_, nullptr);
  allocator_.free(allocation_);
}

void Buffer::write(VkDeviceSize offset, std::span<const std::uint8_t> bytes) {
  if (!allocation_.mapped) throw GpuException({ErrorKind::Internal, "buffer is not host-visible"});
  // Checking offset first keeps the subtraction from wrapping: with size 16 and offset 12, 4 bytes
  // fit and 8 throw.
  if (offset > size_ || bytes.size() > size_ - offset)
    throw GpuException({ErrorKind::Internal, "buffer write out of range"});
  std::memcpy(static_cast<char*>(allocation_.mapped) + offset, bytes.data(), bytes.size());
}

}  // namespace gpu
