/*
 * Maps the plain SamplerDesc onto a Vulkan sampler that lives exactly as long as the Sampler
 * object. The constructor fills a create-info through the small enum mappers and creates the
 * handle, and the destructor releases it through the same device, which must therefore outlive the
 * sampler.
 */
#include "gpu/sampler.hpp"

#include "gpu/device.hpp"
#include "gpu/vk_check.hpp"

namespace gpu {

namespace {
VkSamplerAddressMode address(AddressMode m) {
  switch (m) {
    case AddressMode::Repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case AddressMode::ClampToBorder: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    // Covers ClampToEdge and any value not listed above.
    default: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  }
}
VkFilter filter(Filter f) { return f == Filter::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; }
}  // namespace

Sampler::Sampler(Device& device, const SamplerDesc& desc) : device_(device), desc_(desc) {
  // Zeroed, so comparison and anisotropy stay off unless switched on below.
  VkSamplerCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  ci.magFilter = filter(desc.mag);
  ci.minFilter = filter(desc.min);
  ci.mipmapMode = desc.mipmap == Filter::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  ci.addressModeU = address(desc.address_u);
  ci.addressModeV = address(desc.address_v);
  ci.addressModeW = address(desc.address_w);
  ci.minLod = desc.lod_min;
  ci.maxLod = desc.lod_max;
  // Read just for ClampToBorder axes: sampling outside the image gives (0, 0, 0, 0).
  ci.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  if (desc.compare != CompareFunction::None) {
    ci.compareEnable = VK_TRUE;
    switch (desc.compare) {
      case CompareFunction::Less: ci.compareOp = VK_COMPARE_OP_LESS; break;
      case CompareFunction::LessEqual: ci.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL; break;
      case CompareFunction::Greater: ci.compareOp = VK_COMPARE_OP_GREATER; break;
      // None was excluded above, so this is GreaterEqual.
      default: ci.compareOp = VK_COMPARE_OP_GREATER_OR_EQUAL; break;
    }
  }
  VkPhysicalDeviceFeatures f;
  vkGetPhysicalDeviceFeatures(device.physical(), &f);
  if (desc.anisotropy > 1 && f.samplerAnisotropy) {
    ci.anisotropyEnable = VK_TRUE;
    // Capped to the device limit: a request for 16 with a limit of 8 gives 8.
    ci.maxAnisotropy = std::min<float>(desc.anisotropy, device.properties().limits.maxSamplerAnisotropy);
  }
  vk_check(vkCreateSampler(device.handle(), &ci, nullptr, &sampler_), "vkCreateSampler");
}

Sampler::~Sampler() { vkDestroySampler(device_.handle(), sampler_, nullptr); }

}  // namespace gpu
