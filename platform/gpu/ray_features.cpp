/*
 * Turns what a Vulkan device reports into a verdict per feature, and prints features and verdicts
 * as text. query_ray_capabilities() makes the Vulkan calls and fills a plain struct; report_for()
 * maps that struct to a report without touching the device; available() and all_hardware() then
 * reduce the report to a set or a yes or no. RayFeature values serve as array index and as bit
 * position, so the enum, kRayFeatureCount and the 0x1F mask have to change together.
 */
#include "gpu/ray_features.hpp"

#include <cstring>
#include <vector>

namespace gpu {

const char* ray_feature_name(RayFeature f) {
  switch (f) {
    case RayFeature::RayQuery: return "RAY_QUERY";
    case RayFeature::SampledTextureBindingArray: return "TEXTURE_BINDING_ARRAY";
    case RayFeature::BufferBindingArray: return "BUFFER_BINDING_ARRAY";
    case RayFeature::NonUniformIndexing: return "NON_UNIFORM_INDEXING";
    case RayFeature::PartiallyBoundBindingArray: return "PARTIALLY_BOUND_BINDING_ARRAY";
  }
  // Reached only by a value cast from outside the enum.
  return "?";
}

// Names come out in enum order, whatever order the bits were set in: bits 0b00101 holds bits 0 and
// 2 and gives "RAY_QUERY | BUFFER_BINDING_ARRAY".
std::string to_string(RayFeatureSet s) {
  std::string out;
  for (std::size_t i = 0; i < kRayFeatureCount; ++i) {
    const auto f = static_cast<RayFeature>(i);
    if (!s.contains(f)) continue;
    if (!out.empty()) out += " | ";
    out += ray_feature_name(f);
  }
  return out.empty() ? "(empty)" : out;
}

const char* to_string(RayFeatureSupport s) {
  switch (s) {
    case RayFeatureSupport::None: return "none";
    case RayFeatureSupport::Software: return "software";
    case RayFeatureSupport::Hardware: return "hardware";
  }
  return "?";
}

// Software and Hardware count alike here; only None leaves a bit clear.
RayFeatureSet RayTracingReport::available() const {
  RayFeatureSet s;
  for (std::size_t i = 0; i < kRayFeatureCount; ++i)
    if (support[i] != RayFeatureSupport::None) s = s.with(static_cast<RayFeature>(i));
  return s;
}

bool RayTracingReport::all_hardware() const {
  for (auto s : support)
    if (s != RayFeatureSupport::Hardware) return false;
  return true;
}

// No entry comes out as None: default-constructed capabilities give Software five times, which
// available() still turns into the full set.
RayTracingReport report_for(const DeviceRayCapabilities& c) {
  auto pick = [](bool hw) { return hw ? RayFeatureSupport::Hardware : RayFeatureSupport::Software; };
  RayTracingReport r;
  r.support[static_cast<std::size_t>(RayFeature::RayQuery)] = pick(c.acceleration_structure && c.ray_query);
  // Both conditions must hold: a device with runtime arrays but only 4096 sampled images per stage
  // is short of the 5000 slots and gets Software.
  r.support[static_cast<std::size_t>(RayFeature::SampledTextureBindingArray)] =
      pick(c.runtime_descriptor_array && c.max_sampled_images_per_stage >= kSceneTextureSlots);
  r.support[static_cast<std::size_t>(RayFeature::BufferBindingArray)] =
      pick(c.runtime_descriptor_array && c.max_storage_buffers_per_stage >= kSceneBufferSlots);
  r.support[static_cast<std::size_t>(RayFeature::NonUniformIndexing)] =
      pick(c.sampled_image_non_uniform && c.storage_buffer_non_uniform);
  r.support[static_cast<std::size_t>(RayFeature::PartiallyBoundBindingArray)] = pick(c.partially_bound);
  return r;
}

// The empty initialiser zeroes each entry, which means None only while None stays the first
// enumerator.
RayTracingReport no_ray_tracing() { return {}; }

DeviceRayCapabilities query_ray_capabilities(VkPhysicalDevice physical) {
  DeviceRayCapabilities c;
  std::uint32_t n = 0;
  // With a null array this call only counts; the second fills the vector sized from that count.
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> ext(n);
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &n, ext.data());
  auto listed = [&](const char* name) {
    for (const auto& e : ext)
      if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
  };
  const bool has_as = listed(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
  const bool has_rq = listed(VK_KHR_RAY_QUERY_EXTENSION_NAME);

  VkPhysicalDeviceRayQueryFeaturesKHR rq{};
  rq.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR;
  VkPhysicalDeviceAccelerationStructureFeaturesKHR as{};
  as.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR;
  VkPhysicalDeviceVulkan12Features f12{};
  f12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  VkPhysicalDeviceFeatures2 f{};
  f.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  f.pNext = &f12;
  // Structures of extensions the device does not list may not be chained.
  if (has_as) {
    // Each block puts its structure at the front of the chain. With both extensions it runs f, rq,
    // as, f12; with neither, f, f12.
    as.pNext = f.pNext;
    f.pNext = &as;
  }
  if (has_rq) {
    rq.pNext = f.pNext;
    f.pNext = &rq;
  }
  vkGetPhysicalDeviceFeatures2(physical, &f);

  VkPhysicalDeviceVulkan12Properties p12{};
  p12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES;
  VkPhysicalDeviceProperties2 p{};
  p.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  p.pNext = &p12;
  vkGetPhysicalDeviceProperties2(physical, &p);

  // When the extension is not listed the structure was not chained and its fields are still zero,
  // so this is false.
  c.acceleration_structure = has_as && as.accelerationStructure == VK_TRUE;
  c.ray_query = has_rq && rq.rayQuery == VK_TRUE;
  c.runtime_descriptor_array = f12.runtimeDescriptorArray == VK_TRUE;
  // These limits apply to set layouts made for update-after-bind pools; the plain per-stage limits
  // in VkPhysicalDeviceLimits can be lower.
  c.max_sampled_images_per_stage = p12.maxPerStageDescriptorUpdateAfterBindSampledImages;
  c.max_storage_buffers_per_stage = p12.maxPerStageDescriptorUpdateAfterBindStorageBuffers;
  c.sampled_image_non_uniform = f12.shaderSampledImageArrayNonUniformIndexing == VK_TRUE;
  c.storage_buffer_non_uniform = f12.shaderStorageBufferArrayNonUniformIndexing == VK_TRUE;
  c.partially_bound = f12.descriptorBindingPartiallyBound == VK_TRUE;
  return c;
}

}  // namespace gpu
