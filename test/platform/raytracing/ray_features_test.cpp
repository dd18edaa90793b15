// The ray-tracing feature report: hardware where the device offers a feature, the software path for
// the rest, nothing without a device.
#include <gtest/gtest.h>

#include "gpu/ray_features.hpp"
#include "gpu/renderer.hpp"
#include "gpu_fixture.hpp"

namespace {

using gpu::RayFeature;
using gpu::RayFeatureSupport;
// Short names keep each row of the expectation table on one line.
constexpr auto H = RayFeatureSupport::Hardware, S = RayFeatureSupport::Software;

// Initialised by position, so the order of the struct's fields matters. The two limits of 500000
// lie far above the values the cases lower them to.
gpu::DeviceRayCapabilities everything() { return {true, true, true, 500000, 500000, true, true, true}; }

// Each row starts from a device that offers everything, changes one aspect of it and lists which
// features drop to software.
TEST(RayFeatures, EachFeatureIsHardwareOnlyWhereTheDeviceOffersAllOfIt) {
  struct Case {
    const char* name;
    void (*change)(gpu::DeviceRayCapabilities&);
    // In the order ray query, texture array, buffer array, non-uniform indexing, partial binding.
    std::array<RayFeatureSupport, 5> want;
  };
  // Ray query needs both its own flag and acceleration structures, so losing either gives the same
  // row. Runtime arrays carry two features, so losing them demotes both binding arrays, while a
  // low limit (4999 textures or 499 buffers) demotes only its own.
  const Case cases[] = {
      {"all", [](gpu::DeviceRayCapabilities&) {}, {H, H, H, H, H}},
      {"no ray query", [](gpu::DeviceRayCapabilities& c) { c.ray_query = false; }, {S, H, H, H, H}},
      {"no structures", [](gpu::DeviceRayCapabilities& c) { c.acceleration_structure = false; }, {S, H, H, H, H}},
      {"no runtime arrays", [](gpu::DeviceRayCapabilities& c) { c.runtime_descriptor_array = false; }, {H, S, S, H, H}},
      {"too few textures",
       [](gpu::DeviceRayCapabilities& c) { c.max_sampled_images_per_stage = 4999; },
       {H, S, H, H, H}},
      {"too few buffers",
       [](gpu::DeviceRayCapabilities& c) { c.max_storage_buffers_per_stage = 499; },
       {H, H, S, H, H}},
      {"uniform texture indexing",
       [](gpu::DeviceRayCapabilities& c) { c.sampled_image_non_uniform = false; },
       {H, H, H, S, H}},
      {"no partial binding", [](gpu::DeviceRayCapabilities& c) { c.partially_bound = false; }, {H, H, H, H, S}},
      {"nothing", [](gpu::DeviceRayCapabilities& c) { c = {}; }, {S, S, S, S, S}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row, so one row's change cannot carry over into the next.
    auto caps = everything();
    c.change(caps);
    const auto report = gpu::report_for(caps);
    EXPECT_EQ(report.support, c.want);
    // The software path serves whatever the device lacks, so nothing is missing on any device.
    EXPECT_EQ(report.missing(), gpu::RayFeatureSet{});
    // Tied to the row's name: renaming "all" would break this check.
    EXPECT_EQ(report.all_hardware(), std::string_view(c.name) == "all");
  }
}

// Missing differs from Software: with no device there is no fallback either, so the whole required
// set is reported. The text form joins names with " | " and prints "(empty)" for an empty set.
TEST(RayFeatures, WithoutADeviceEveryFeatureIsMissingAndNamed) {
  const auto report = gpu::no_ray_tracing();
  EXPECT_EQ(report.missing(), gpu::kRaytracingRequiredFeatures);
  EXPECT_EQ(gpu::to_string(report.missing()),
            "RAY_QUERY | TEXTURE_BINDING_ARRAY | BUFFER_BINDING_ARRAY | NON_UNIFORM_INDEXING | "
            "PARTIALLY_BOUND_BINDING_ARRAY");
  EXPECT_EQ(gpu::to_string(gpu::RayFeatureSet{}.with(RayFeature::PartiallyBoundBindingArray)),
            "PARTIALLY_BOUND_BINDING_ARRAY");
  EXPECT_EQ(gpu::to_string(gpu::RayFeatureSet{}), "(empty)");
  // The null renderer has no device and must give the same answer as no_ray_tracing().
  auto null = gpu::create_null_renderer();
  EXPECT_EQ(null->ray_tracing_report().missing(), gpu::kRaytracingRequiredFeatures);
}

using RayFeaturesVulkan = VulkanTest;

// On whatever adapter runs the test, nothing may be missing; which features are hardware is left
// open, except on the software rasteriser.
TEST_F(RayFeaturesVulkan, TheDeviceReportServesEveryFeatureAndLavapipeTracesInSoftware) {
  const auto report = renderer_->ray_tracing_report();
  EXPECT_EQ(report.missing(), gpu::RayFeatureSet{});
  // Lavapipe's adapter name contains "llvmpipe", so the name selects the stricter checks; other
  // adapters skip them.
  if (renderer_->adapter().name.find("llvmpipe") != std::string::npos) {
    EXPECT_EQ(report[RayFeature::RayQuery], S);
    EXPECT_EQ(report[RayFeature::SampledTextureBindingArray], S);
    EXPECT_EQ(report[RayFeature::BufferBindingArray], S);
  }
}

}  // namespace
