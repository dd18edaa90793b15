/*
 * Hands out ranges of Vulkan device memory from larger blocks, each tied to one memory type and
 * one linear flag. A request settles its type, tries the matching blocks in turn and reserves a
 * new block if none has room; releasing a range returns it to its block's free list. Allocations
 * refer to their block by index, so slots in blocks_ are emptied and refilled but never erased.
 * Nothing here locks, so calls from several threads need outside synchronisation.
 */
#include "gpu/allocator.hpp"

#include <algorithm>

#include "gpu/device.hpp"
#include "gpu/vk_check.hpp"

namespace gpu {

Allocator::Allocator(Device& device, VkDeviceSize block_size) : device_(device), block_size_(block_size) {
  vkGetPhysicalDeviceMemoryProperties(device.physical(), &props_);
}

Allocator::~Allocator() {
  // Blocks are freed even if allocations still point into them, so resources bound to them must be
  // out of use by now. Emptied slots hold no memory and are skipped.
  for (auto& b : blocks_)
    if (b.memory) vkFreeMemory(device_.handle(), b.memory, nullptr);
}

std::size_t Allocator::block_count() const {
  return static_cast<std::size_t>(
      std::count_if(blocks_.begin(), blocks_.end(), [](auto& b) { return b.memory != VK_NULL_HANDLE; }));
}

// `want` must be met in full, while `prefer` only ranks: the first type with both wins, else the
// first with `want`. Readback thus settles for uncached memory when no cached type fits.
std::uint32_t Allocator::find_type(std::uint32_t bits, MemoryUse use) const {
  VkMemoryPropertyFlags want = 0, prefer = 0;
  switch (use) {
    case MemoryUse::DeviceLocal: prefer = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT; break;
    case MemoryUse::Upload: want = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT; break;
    case MemoryUse::Readback:
      want = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
      prefer = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
      break;
  }
  std::uint32_t fallback = UINT32_MAX;
  for (std::uint32_t i = 0; i < props_.memoryTypeCount; ++i) {
    if (!(bits & (1u << i))) continue;
    const auto f = props_.memoryTypes[i].propertyFlags;
    if ((f & want) != want) continue;
    if ((f & prefer) == prefer) return i;
    if (fallback == UINT32_MAX) fallback = i;
  }
  if (fallback == UINT32_MAX) throw GpuException({ErrorKind::OutOfMemory, "no memory type fits the request"});
  return fallback;
}

bool Allocator::place(Block& b, std::uint32_t index, const VkMemoryRequirements& req, Allocation& out) {
  const VkDeviceSize align = std::max<VkDeviceSize>(req.alignment, 1);
  for (std::size_t i = 0; i < b.free.size(); ++i) {
    auto& r = b.free[i];
    // Rounds up to the alignment. For a free range at 100 of size 200, alignment 64 and a request
    // of 64, start is 128, leaving {100, 28} before and {192, 108} after.
    const VkDeviceSize start = (r.offset + align - 1) / align * align;
    if (start + req.size > r.offset + r.size) continue;
    const Range before{r.offset, start - r.offset};
    const Range after{start + req.size, r.offset + r.size - (start + req.size)};
    // `r` refers into the vector and is invalid from here on, so both remainders were computed
    // above.
    b.free.erase(b.free.begin() + static_cast<std::ptrdiff_t>(i));
    if (after.size) b.free.insert(b.free.begin() + static_cast<std::ptrdiff_t>(i), after);
    // Inserted at the same index after `after`, so it lands in front and the list stays sorted by
    // offset.
    if (before.size) b.free.insert(b.free.begin() + static_cast<std::ptrdiff_t>(i), before);
    out.memory = b.memory;
    out.offset = start;
    out.size = req.size;
    out.block = index;
    out.mapped = b.mapped ? static_cast<char*>(b.mapped) + start : nullptr;
    // Counts the requested size; alignment gaps stay in the free list.
    used_ += req.size;
    return true;
  }
  return false;
}

Allocation Allocator::allocate(const VkMemoryRequirements& req, MemoryUse use, bool linear) {
  const auto type = find_type(req.memoryTypeBits, use);
  Allocation out;
  for (std::uint32_t i = 0; i < blocks_.size(); ++i) {
    auto& b = blocks_[i];
    if (b.memory && b.type == type && b.linear == linear && place(b, i, req, out)) return out;
  }
  Block b;
  // A request larger than block_size_ gets a block of exactly its own size.
  b.size = std::max(block_size_, req.size);
  b.type = type;
  b.linear = linear;
  VkMemoryAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  ai.allocationSize = b.size;
  ai.memoryTypeIndex = type;
  vk_check(vkAllocateMemory(device_.handle(), &ai, nullptr, &b.memory), "vkAllocateMemory");
  // Mapped once for the block's lifetime, since Vulkan does not allow mapping memory that is
  // already mapped; allocations get pointers into this mapping.
  if (props_.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)
    vk_check(vkMapMemory(device_.handle(), b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped), "vkMapMemory");
  b.free.push_back({0, b.size});
  reserved_ += b.size;
  // Reuse a slot of a released block so that indices held by live allocations stay valid.
  std::uint32_t index = static_cast<std::uint32_t>(blocks_.size());
  for (std::uint32_t i = 0; i < blocks_.size(); ++i)
    if (!blocks_[i].memory) index = i;
  if (index == blocks_.size())
    blocks_.push_back(std::move(b));
  else
    blocks_[index] = std::move(b);
  // Finds room in the first range, which starts at 0, a multiple of any alignment, and holds at
  // least req.size bytes.
  place(blocks_[index], index, req, out);
  return out;
}

void Allocator::free(const Allocation& a) {
  if (!a || a.block >= blocks_.size()) return;
  auto& b = blocks_[a.block];
  // A mismatch means the slot was emptied or refilled since, so the call changes nothing.
  if (b.memory != a.memory) return;
  used_ -= a.size;
  auto it = std::lower_bound(b.free.begin(), b.free.end(), a.offset,
                             [](const Range& r, VkDeviceSize o) { return r.offset < o; });
  it = b.free.insert(it, Range{a.offset, a.size});
  // Merge with the neighbours.
  if (it + 1 != b.free.end() && it->offset + it->size == (it + 1)->offset) {
    it->size += (it + 1)->size;
    b.free.erase(it + 1);
  }
  // With {0, 64} and {128, 64} free, returning {64, 64} first grows to {64, 128} and then joins
  // the lower range as {0, 192}.
  if (it != b.free.begin() && (it - 1)->offset + (it - 1)->size == it->offset) {
    (it - 1)->size += it->size;
    it = b.free.erase(it) - 1;
  }
  // An empty block beyond the first of its kind goes back to the device.
  if (b.free.size() == 1 && b.free[0].size == b.size) {
    // Any other live block of this type and linear flag counts, empty or not. Keeping the last one
    // spares a device allocation when a single resource is freed and made again.
    const bool another = std::any_of(blocks_.begin(), blocks_.end(), [&](const Block& o) {
      return &o != &b && o.memory && o.type == b.type && o.linear == b.linear;
    });
    if (another) {
      vkFreeMemory(device_.handle(), b.memory, nullptr);
      reserved_ -= b.size;
      // Null memory marks the slot as reusable for a later block.
      b = Block{};
    }
  }
}

}  // namespace gpu
