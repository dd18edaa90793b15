#pragma once
// Graphics pipelines from SPIR-V (dynamic rendering, one colour attachment, dynamic viewport and
// scissor, no vertex buffers: the vertex shader makes its own vertices), and their layouts.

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

struct GraphicsPipelineDesc {
  std::span<const std::uint32_t> vertex, fragment;
  std::vector<const DescriptorSetLayout*> set_layouts;
  std::uint32_t push_constant_bytes = 0;
  Format color_format = Format::Rgba8Srgb;
  BlendMode blend = BlendMode::Alpha;
  VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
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
