#pragma once
// Descriptor set layouts and sets. A layout lists its bindings (sampled images with their sampler,
// uniform and storage buffers, storage images in the general layout); a DescriptorPool hands out sets of
// layouts, grows by whole pools when one runs full and takes single sets back (once no submitted frame
// uses them). Sets are written with images or buffers.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <vulkan/vulkan.h>

namespace gpu {

class Device;

// SampledImage and SampledCube are both a texture with its sampler: a 2D, array or 3D texture, or a cube
// texture (read as samplerCube); texture 0 binds plain white of that kind.
enum class BindingKind : std::uint8_t { SampledImage, UniformBuffer, StorageBuffer, StorageImage, SampledCube };
// The refusal of a cube texture in a SampledImage binding or another texture in a SampledCube one.
inline constexpr const char* kCubeBindingMismatch = "a cube texture binds as SampledCube and only there";

struct Binding {
  std::uint32_t binding = 0;
  BindingKind kind = BindingKind::SampledImage;
  VkShaderStageFlags stages = VK_SHADER_STAGE_FRAGMENT_BIT;
};

class DescriptorSetLayout {
 public:
  DescriptorSetLayout(Device& device, std::vector<Binding> bindings);
  ~DescriptorSetLayout();
  DescriptorSetLayout(const DescriptorSetLayout&) = delete;
  DescriptorSetLayout& operator=(const DescriptorSetLayout&) = delete;
  VkDescriptorSetLayout handle() const { return layout_; }
  const std::vector<Binding>& bindings() const { return bindings_; }

 private:
  Device& device_;
  std::vector<Binding> bindings_;
  VkDescriptorSetLayout layout_ = VK_NULL_HANDLE;
};

class DescriptorPool {
 public:
  explicit DescriptorPool(Device& device, std::uint32_t sets_per_pool = 64);
  ~DescriptorPool();
  DescriptorPool(const DescriptorPool&) = delete;
  DescriptorPool& operator=(const DescriptorPool&) = delete;
  VkDescriptorSet allocate(const DescriptorSetLayout& layout);
  void free(VkDescriptorSet set);

 private:
  VkDescriptorPool make_pool();
  Device& device_;
  std::uint32_t sets_per_pool_;
  std::vector<VkDescriptorPool> pools_;
  std::unordered_map<VkDescriptorSet, VkDescriptorPool> owner_;
  std::unordered_set<VkDescriptorPool> freed_;  // pools with room left by freed sets
};

void write_image(Device& device, VkDescriptorSet set, std::uint32_t binding, VkImageView view, VkSampler sampler);
void write_storage_image(Device& device, VkDescriptorSet set, std::uint32_t binding, VkImageView view);
void write_buffer(Device& device, VkDescriptorSet set, std::uint32_t binding, BindingKind kind, VkBuffer buffer,
                  VkDeviceSize offset, VkDeviceSize range);

}  // namespace gpu
