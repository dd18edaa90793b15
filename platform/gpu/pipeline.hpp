#pragma once
// Graphics pipelines from SPIR-V (dynamic rendering, one colour attachment and an optional depth
// attachment, dynamic viewport and scissor), and their layouts. Without vertex buffers the vertex
// shader makes its own vertices; with them each buffer binding has its stride and attributes.
// Depth is reversed (near 1, far 0): the test passes for greater or equal values.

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

enum class BlendMode : std::uint8_t { Opaque, Alpha };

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
  std::span<const std::uint32_t> vertex, fragment;
  std::vector<const DescriptorSetLayout*> set_layouts;
  std::uint32_t push_constant_bytes = 0;
  Format color_format = Format::Rgba8Srgb;
  BlendMode blend = BlendMode::Alpha;
  VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  std::vector<VertexBufferLayout> vertex_buffers;
  CullMode cull = CullMode::None;
  bool has_depth = false;  // the pass has a Depth32Float attachment
  bool depth_test = false, depth_write = false;
  std::uint32_t samples = 1;
};

class GraphicsPipeline {
 public:
  GraphicsPipeline(Device& device, const GraphicsPipelineDesc& desc);
  ~GraphicsPipeline();
  GraphicsPipeline(const GraphicsPipeline&) = delete;
  GraphicsPipeline& operator=(const GraphicsPipeline&) = delete;
  VkPipeline handle() const { return pipeline_; }
  VkPipelineLayout layout() const { return layout_; }
  Format color_format() const { return format_; }

 private:
  Device& device_;
  Format format_;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
};

}  // namespace gpu
