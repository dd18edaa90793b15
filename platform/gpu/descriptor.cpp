/*
 * Creates descriptor set layouts, allocates sets for them from a growing list of Vulkan pools, and
 * writes resources into those sets. A set's path is layout, allocate(), one write per binding,
 * then free(). The pool remembers which Vulkan pool each set came from, because Vulkan wants that
 * pool back when the set is freed, and which pools have had sets returned, so that space is tried
 * again before another pool is made.
 */
#include "gpu/descriptor.hpp"

#include "gpu/device.hpp"
#include "gpu/vk_check.hpp"

namespace gpu {

namespace {
// SampledImage and SampledCube both land in the default case: Vulkan has one descriptor type for
// them, and the image view carries the difference.
VkDescriptorType vk_type(BindingKind k) {
  switch (k) {
    case BindingKind::UniformBuffer: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case BindingKind::StorageBuffer: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case BindingKind::StorageImage: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    default: return VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  }
}
}  // namespace

DescriptorSetLayout::DescriptorSetLayout(Device& device, std::vector<Binding> bindings)
    : device_(device), bindings_(std::move(bindings)) {
  std::vector<VkDescriptorSetLayoutBinding> vk;
  // Each binding is a single descriptor, not an array, and has no immutable samplers, so
  // write_image() must supply the sampler.
  for (auto& b : bindings_) vk.push_back({b.binding, vk_type(b.kind), 1, b.stages, nullptr});
  VkDescriptorSetLayoutCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  ci.bindingCount = static_cast<std::uint32_t>(vk.size());
  ci.pBindings = vk.data();
  vk_check(vkCreateDescriptorSetLayout(device.handle(), &ci, nullptr, &layout_), "vkCreateDescriptorSetLayout");
}

DescriptorSetLayout::~DescriptorSetLayout() { vkDestroyDescriptorSetLayout(device_.handle(), layout_, nullptr); }

DescriptorPool::DescriptorPool(Device& device, std::uint32_t sets_per_pool)
    : device_(device), sets_per_pool_(sets_per_pool) {
  // One pool exists from the start because allocate() calls pools_.back() without checking for an
  // empty list.
  pools_.push_back(make_pool());
}

DescriptorPool::~DescriptorPool() {
  for (auto p : pools_) vkDestroyDescriptorPool(device_.handle(), p, nullptr);
}

VkDescriptorPool DescriptorPool::make_pool() {
  // These are totals shared by the pool's sets, not limits per set. With 64 sets per pool there
  // are 768 sampled images, 128 uniform buffers, 256 storage buffers and 64 storage images, so
  // sets with many bindings can drain a pool before maxSets is reached.
  const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, sets_per_pool_ * 12},
                                        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, sets_per_pool_ * 2},
                                        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, sets_per_pool_ * 4},
                                        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, sets_per_pool_}};
  VkDescriptorPoolCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  // free() returns single sets, which Vulkan permits only for pools created with this flag.
  ci.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  ci.maxSets = sets_per_pool_;
  ci.poolSizeCount = 4;
  ci.pPoolSizes = sizes;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  vk_check(vkCreateDescriptorPool(device_.handle(), &ci, nullptr, &pool), "vkCreateDescriptorPool");
  return pool;
}

VkDescriptorSet DescriptorPool::allocate(const DescriptorSetLayout& layout) {
  VkDescriptorSetLayout l = layout.handle();
  auto try_pool = [&](VkDescriptorPool pool) -> VkDescriptorSet {
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &l;
    VkDescriptorSet set = VK_NULL_HANDLE;
    const VkResult r = vkAllocateDescriptorSets(device_.handle(), &ai, &set);
    if (r == VK_SUCCESS) {
      owner_[set] = pool;
      return set;
    }
    // Only a full or fragmented pool lets the search go on with another; other errors go to
    // vk_check().
    if (r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL) vk_check(r, "vkAllocateDescriptorSets");
    return VK_NULL_HANDLE;
  };
  // The newest pool first, then older ones that sets were freed into, before growing.
  if (auto set = try_pool(pools_.back())) return set;
  for (auto pool : pools_) {
    if (!freed_.count(pool)) continue;
    if (auto set = try_pool(pool)) return set;
    // A pool that fails here is skipped by later searches until free() puts it back in freed_.
    freed_.erase(pool);
  }
  pools_.push_back(make_pool());
  // If even an empty pool cannot hold the set, another of the same size would not help, so this
  // throws. The new pool stays in pools_.
  if (auto set = try_pool(pools_.back())) return set;
  throw GpuException({ErrorKind::OutOfMemory, "descriptor set allocation failed"});
}

void DescriptorPool::free(VkDescriptorSet set) {
  auto it = owner_.find(set);
  // A handle without an entry in owner_, such as null, is ignored.
  if (it == owner_.end()) return;
  vkFreeDescriptorSets(device_.handle(), it->second, 1, &set);
  freed_.insert(it->second);
  owner_.erase(it);
}

namespace {
// Vulkan reads the info during the call, so callers can pass a temporary.
void write_image_info(Device& device, VkDescriptorSet set, std::uint32_t binding, VkDescriptorType type,
                      const VkDescriptorImageInfo& info) {
  VkWriteDescriptorSet w{};
  w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  w.dstSet = set;
  w.dstBinding = binding;
  w.descriptorCount = 1;
  w.descriptorType = type;
  w.pImageInfo = &info;
  vkUpdateDescriptorSets(device.handle(), 1, &w, 0, nullptr);
}
}  // namespace

void write_image(Device& device, VkDescriptorSet set, std::uint32_t binding, VkImageView view, VkSampler sampler) {
  write_image_info(device, set, binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                   {sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
}

void write_storage_image(Device& device, VkDescriptorSet set, std::uint32_t binding, VkImageView view) {
  write_image_info(device, set, binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                   {VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL});
}

// The kind must be a buffer kind and match the one the layout gives this binding, since only
// pBufferInfo is filled in. Vulkan requires the offset to meet the device's alignment limit for
// that kind.
void write_buffer(Device& device, VkDescriptorSet set, std::uint32_t binding, BindingKind kind, VkBuffer buffer,
                  VkDeviceSize offset, VkDeviceSize range) {
  VkDescriptorBufferInfo info{buffer, offset, range};
  VkWriteDescriptorSet w{};
  w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  w.dstSet = set;
  w.dstBinding = binding;
  w.descriptorCount = 1;
  w.descriptorType = vk_type(kind);
  w.pBufferInfo = &info;
  vkUpdateDescriptorSets(device.handle(), 1, &w, 0, nullptr);
}

}  // namespace gpu
