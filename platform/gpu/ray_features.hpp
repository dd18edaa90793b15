#pragma once
// Which of the five device features that ray-traced scenes need are served by the device itself
// (Hardware), by this layer's software path (Software: CPU-built hierarchies walked in compute by the
// trace_ray include, and packed tables in place of binding arrays), or not at all (None: no device, as
// on the Null back-end).
//   auto report = renderer.ray_tracing_report();
//   if (report.missing() == RayFeatureSet{}) { ... }   // every feature served

#include <array>
#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

namespace gpu {

enum class RayFeature : std::uint8_t {
  RayQuery,                    // ray queries in shaders with acceleration structures
  SampledTextureBindingArray,  // binding arrays of sampled textures
  BufferBindingArray,          // binding arrays of storage buffers
  NonUniformIndexing,          // non-uniform indexing of those arrays
  PartiallyBoundBindingArray,  // array slots that hold no resource
};
inline constexpr std::size_t kRayFeatureCount = 5;

// A set of features, one bit each in RayFeature order.
struct RayFeatureSet {
  std::uint8_t bits = 0;
  static constexpr RayFeatureSet all() { return {0x1F}; }
  constexpr bool contains(RayFeature f) const { return (bits >> static_cast<unsigned>(f)) & 1u; }
  constexpr RayFeatureSet with(RayFeature f) const {
    return {static_cast<std::uint8_t>(bits | (1u << static_cast<unsigned>(f)))};
  }
  constexpr RayFeatureSet minus(RayFeatureSet o) const { return {static_cast<std::uint8_t>(bits & ~o.bits)}; }
  friend constexpr bool operator==(RayFeatureSet, RayFeatureSet) = default;
};

// The ray-traced scene needs all five.
inline constexpr RayFeatureSet kRaytracingRequiredFeatures = RayFeatureSet::all();

const char* ray_feature_name(RayFeature f);
// "RAY_QUERY | BUFFER_BINDING_ARRAY"; "(empty)" for none.
std::string to_string(RayFeatureSet s);

enum class RayFeatureSupport : std::uint8_t { None, Software, Hardware };
const char* to_string(RayFeatureSupport s);

// What the device offers, as Vulkan reports it.
struct DeviceRayCapabilities {
  bool acceleration_structure = false, ray_query = false;  // extension listed and feature on
  bool runtime_descriptor_array = false;
  std::uint32_t max_sampled_images_per_stage = 0, max_storage_buffers_per_stage = 0;
  bool sampled_image_non_uniform = false, storage_buffer_non_uniform = false;
  bool partially_bound = false;
};

struct RayTracingReport {
  std::array<RayFeatureSupport, kRayFeatureCount> support{};
  RayFeatureSupport operator[](RayFeature f) const { return support[static_cast<std::size_t>(f)]; }
  // The features served one way or the other.
  RayFeatureSet available() const;
  RayFeatureSet missing(RayFeatureSet required = kRaytracingRequiredFeatures) const {
    return required.minus(available());
  }
  // Every feature served by the device (the hardware trace_ray variant is usable).
  bool all_hardware() const;
};

// Binding arrays count as hardware when they hold as many textures and buffers as a scene binds.
inline constexpr std::uint32_t kSceneTextureSlots = 5000, kSceneBufferSlots = 500;

// Hardware where the device offers a feature, the software path for the rest.
RayTracingReport report_for(const DeviceRayCapabilities& caps);
// A report of no support at all (no device).
RayTracingReport no_ray_tracing();
DeviceRayCapabilities query_ray_capabilities(VkPhysicalDevice physical);

}  // namespace gpu
