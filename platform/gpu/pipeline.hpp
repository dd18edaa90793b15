#pragma once
// Graphics and compute pipelines from SPIR-V, and their layouts. Graphics pipelines use dynamic
// rendering: any number of colour attachments (none for depth-only passes, which may then have no
// fragment stage) and an optional depth attachment, dynamic viewport and scissor. Without vertex buffers
// the vertex shader makes its own vertices; with them each buffer binding has its stride and attributes.
// Depth is reversed (near 1, far 0): the test passes for greater or equal values. Both kinds are made
// through a pipeline cache when one is given and report whether the cache served them (where the
// driver says so).

#include <cstdint>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/types.hpp"

namespace gpu {

class Device;
class DescriptorSetLayout;

class ShaderModule {
 public:
  ShaderModule(Device& device, std::span<const std::uint32_t> spirv);
  ~ShaderModule();
  ShaderModule(const ShaderModule&) = delete;
  ShaderModule& operator=(const ShaderModule&) = delete;
  VkShaderModule handle() const { return module_; }

 private:
  Device& device_;
  VkShaderModule module_ = VK_NULL_HANDLE;
};

// Premultiplied: the source colour added over the target scaled by 1 - source alpha (alpha 0 adds).
enum class BlendMode : std::uint8_t { Opaque, Alpha, Premultiplied };

struct VertexAttribute {
  std::uint32_t location = 0;
  VertexFormat format = VertexFormat::Float32x3;
  std::uint32_t offset = 0;
  friend bool operator==(const VertexAttribute&, const VertexAttribute&) = default;
};
struct VertexBufferLayout {
  std::uint32_t stride = 0;
  std::vector<VertexAttribute> attributes;
  friend bool operator==(const VertexBufferLayout&, const VertexBufferLayout&) = default;
};

struct GraphicsPipelineDesc {
  std::span<const std::uint32_t> vertex, fragment;  // an empty fragment stage draws depth only
  std::vector<const DescriptorSetLayout*> set_layouts;
  std::uint32_t push_constant_bytes = 0;
  std::vector<Format> color_formats{Format::Rgba8Srgb};  // the first is blended as `blend` says
  BlendMode blend = BlendMode::Alpha;
  VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  std::vector<VertexBufferLayout> vertex_buffers;
  CullMode cull = CullMode::None;
  bool has_depth = false;  // the pass has a Depth32Float attachment
  bool depth_test = false, depth_write = false;
  DepthCompare depth_compare = DepthCompare::NearerOrEqual;
  float depth_bias_constant = 0, depth_bias_slope = 0;  // added to the depth written (reversed: towards the viewer)
  bool depth_clamp = false;
  std::uint32_t samples = 1;
  VkPipelineCache cache = VK_NULL_HANDLE;
};

struct ComputePipelineInfo {
  std::span<const std::uint32_t> compute;
  std::vector<const DescriptorSetLayout*> set_layouts;
  std::uint32_t push_constant_bytes = 0;
  VkPipelineCache cache = VK_NULL_HANDLE;
};

// A device pipeline with its layout; made by the two kinds below.
class Pipeline {
 public:
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  VkPipeline handle() const { return pipeline_; }
  VkPipelineLayout layout() const { return layout_; }
  // Whether the driver reported that the pipeline cache gave the pipeline (false where it says nothing).
  bool cache_hit() const { return cache_hit_; }

 protected:
  explicit Pipeline(Device& device) : device_(device) {}
  Device& device_;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  bool cache_hit_ = false;
};

class GraphicsPipeline : public Pipeline {
 public:
  GraphicsPipeline(Device& device, const GraphicsPipelineDesc& desc);
};

class ComputePipeline : public Pipeline {
 public:
  ComputePipeline(Device& device, const ComputePipelineInfo& desc);
};

// Stages that push constants and bind groups of graphics pipelines are seen by.
inline constexpr VkShaderStageFlags kGraphicsStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

}  // namespace gpu
