/*
 * Turns shader code and a plain description into Vulkan pipelines. Each constructor first makes
 * the pipeline layout, then wraps the shader words in modules that live only until the constructor
 * ends, fills the create structures as locals and calls the driver once. A small feedback record
 * is chained into that call, and its answer ends up in cache_hit_. The create structures point at
 * one another and at local vectors, so all of these must stay alive and unmoved until the create
 * call returns.
 */
#include "gpu/pipeline.hpp"

#include <optional>

#include "gpu/descriptor.hpp"
#include "gpu/device.hpp"
#include "gpu/image.hpp"
#include "gpu/vk_check.hpp"

namespace gpu {

// codeSize counts bytes while pCode points at 32-bit words, hence size_bytes(): a span of 5 words
// gives 20.
ShaderModule::ShaderModule(Device& device, std::span<const std::uint32_t> spirv) : device_(device) {
  VkShaderModuleCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  ci.codeSize = spirv.size_bytes();
  ci.pCode = spirv.data();
  vk_check(vkCreateShaderModule(device.handle(), &ci, nullptr, &module_), "vkCreateShaderModule");
}

// Vulkan lets a module go once the pipelines built from it exist, which is why the pipeline
// constructors can keep theirs as locals.
ShaderModule::~ShaderModule() { vkDestroyShaderModule(device_.handle(), module_, nullptr); }

namespace {

// The position of a layout in set_layouts becomes its set number in the shaders, so reordering the
// vector changes which set each shader binding reads.
VkPipelineLayout make_layout(Device& device, const std::vector<const DescriptorSetLayout*>& set_layouts,
                             std::uint32_t push_bytes, VkShaderStageFlags push_stages) {
  std::vector<VkDescriptorSetLayout> sets;
  for (auto* l : set_layouts) sets.push_back(l->handle());
  // One range starting at byte 0 and shared by every stage in push_stages; commands that push
  // constants have to name the same stages.
  VkPushConstantRange push{push_stages, 0, push_bytes};
  VkPipelineLayoutCreateInfo li{};
  li.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  li.setLayoutCount = static_cast<std::uint32_t>(sets.size());
  li.pSetLayouts = sets.data();
  // Vulkan forbids a push constant range of size 0, so with push_bytes 0 the count is 0 and the
  // range above is not read.
  li.pushConstantRangeCount = push_bytes ? 1 : 0;
  li.pPushConstantRanges = &push;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  vk_check(vkCreatePipelineLayout(device.handle(), &li, nullptr, &layout), "vkCreatePipelineLayout");
  return layout;
}

// What the driver tells of a pipeline's creation.
struct Feedback {
  VkPipelineCreationFeedback feedback{};
  // info points at the feedback member beside it, so a copied or moved Feedback would still refer
  // to the first object. Use it where it was declared. The trailing 0 and nullptr ask for no
  // per-stage feedback.
  VkPipelineCreationFeedbackCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO, nullptr,
                                            &feedback, 0, nullptr};
  // Drivers may leave the feedback unfilled, and the other flags mean something only when the
  // valid bit is set. Without that bit the answer is false, which therefore covers both a miss and
  // no information.
  bool cache_hit() const {
    return (feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT) &&
           (feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT);
  }
};

// The layout goes with the pipeline that could not be made.
void check_created(Device& device, VkResult r, VkPipelineLayout layout, const char* what) {
  if (r >= 0) return;
  vkDestroyPipelineLayout(device.handle(), layout, nullptr);
  throw_vk(r, what);
}

}  // namespace

Pipeline::~Pipeline() {
  vkDestroyPipeline(device_.handle(), pipeline_, nullptr);
  vkDestroyPipelineLayout(device_.handle(), layout_, nullptr);
}

GraphicsPipeline::GraphicsPipeline(Device& device, const GraphicsPipelineDesc& desc) : Pipeline(device) {
  layout_ = make_layout(device, desc.set_layouts, desc.push_constant_bytes, kGraphicsStages);

  ShaderModule vs(device, desc.vertex);
  // Optional because a depth-only pipeline has no fragment shader; emplace builds the module in
  // place, as ShaderModule cannot be copied.
  std::optional<ShaderModule> fs;
  if (!desc.fragment.empty()) fs.emplace(device, desc.fragment);
  VkPipelineShaderStageCreateInfo stages[2] = {};
  stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vs.handle();
  stages[0].pName = "main";
  // Filled in even without a fragment shader; stageCount below is then 1 and this entry is not
  // read.
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fs ? fs->handle() : VK_NULL_HANDLE;
  stages[1].pName = "main";

  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  // A buffer's index in vertex_buffers is its binding number, and its attributes are tied to that
  // binding: those of the second buffer get binding 1, whatever their locations. Attribute
  // locations must therefore be unique across all the buffers, not just within one.
  for (std::uint32_t b = 0; b < desc.vertex_buffers.size(); ++b) {
    bindings.push_back({b, desc.vertex_buffers[b].stride, VK_VERTEX_INPUT_RATE_VERTEX});
    for (auto& a : desc.vertex_buffers[b].attributes)
      attributes.push_back({a.location, b, to_vk_format(a.format), a.offset});
  }
  VkPipelineVertexInputStateCreateInfo vi{};
  vi.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vi.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
  vi.pVertexBindingDescriptions = bindings.data();
  vi.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
  vi.pVertexAttributeDescriptions = attributes.data();
  VkPipelineInputAssemblyStateCreateInfo ia{};
  ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  ia.topology = desc.topology;
  VkPipelineViewportStateCreateInfo vp{};
  vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // Only the counts are given, with no viewport or scissor values, since both are dynamic state;
  // they must be set while recording, before a draw.
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo rs{};
  rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  rs.cullMode = desc.cull == CullMode::Back    ? VK_CULL_MODE_BACK_BIT
                : desc.cull == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                               : VK_CULL_MODE_NONE;
  rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  rs.lineWidth = 1.0f;
  rs.depthClampEnable = desc.depth_clamp ? VK_TRUE : VK_FALSE;
  // Either factor alone turns the bias on. With both at 0 the bias stays disabled.
  if (desc.depth_bias_constant != 0 || desc.depth_bias_slope != 0) {
    rs.depthBiasEnable = VK_TRUE;
    rs.depthBiasConstantFactor = desc.depth_bias_constant;
    rs.depthBiasSlopeFactor = desc.depth_bias_slope;
  }
  VkPipelineMultisampleStateCreateInfo ms{};
  ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  ms.rasterizationSamples = sample_count_bits(desc.samples);
  VkPipelineDepthStencilStateCreateInfo dss{};
  dss.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  dss.depthTestEnable = desc.depth_test ? VK_TRUE : VK_FALSE;
  dss.depthWriteEnable = desc.depth_write ? VK_TRUE : VK_FALSE;
  // Depth is reversed, so a smaller value is farther away. Against a stored 0.5, a fragment at 0.7
  // passes the default test, and one at 0.2 passes only for Behind. Behind is strict: an equal
  // depth fails it.
  dss.depthCompareOp = desc.depth_compare == DepthCompare::Equal    ? VK_COMPARE_OP_EQUAL
                       : desc.depth_compare == DepthCompare::Behind ? VK_COMPARE_OP_LESS
                                                                    : VK_COMPARE_OP_GREATER_OR_EQUAL;
  // One entry per colour attachment, zeroed, so blending starts off everywhere. The write mask has
  // to be set for each, because a zero mask would discard the colour output.
  std::vector<VkPipelineColorBlendAttachmentState> blends(desc.color_formats.size());
  for (auto& b : blends)
    b.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  // Only attachment 0 is blended; the others are overwritten. Source 0.8 with alpha 0.25 over 0.4
  // gives 0.8 * 0.25 + 0.4 * 0.75 = 0.5. Alpha itself uses a source factor of ONE, so over an
  // opaque target it stays 0.25 + 0.75 = 1.
  if (desc.blend == BlendMode::Alpha && !blends.empty()) {
    auto& att = blends[0];
    att.blendEnable = VK_TRUE;
    att.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    att.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    att.colorBlendOp = VK_BLEND_OP_ADD;
    att.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    att.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    att.alphaBlendOp = VK_BLEND_OP_ADD;
  } else if (desc.blend == BlendMode::Premultiplied && !blends.empty()) {
    auto& att = blends[0];
    att.blendEnable = VK_TRUE;
    // The colour is taken as already multiplied by its alpha: 0.2 with alpha 0.25 over 0.4 gives
    // 0.2 + 0.4 * 0.75 = 0.5, the same as the Alpha mode gives for an unmultiplied 0.8.
    att.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    att.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    att.colorBlendOp = VK_BLEND_OP_ADD;
    att.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    att.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    att.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  VkPipelineColorBlendStateCreateInfo cb{};
  cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  cb.attachmentCount = static_cast<std::uint32_t>(blends.size());
  cb.pAttachments = blends.data();
  const VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo ds{};
  ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  ds.dynamicStateCount = 2;
  ds.pDynamicStates = dyn;
  std::vector<VkFormat> colors;
  for (auto f : desc.color_formats) colors.push_back(to_vk_format(f));
  // With dynamic rendering there is no render pass object, so the attachment formats are stated
  // here and must match those of the pass being recorded. Both this count and the blend state's
  // come from color_formats, which keeps them equal.
  VkPipelineRenderingCreateInfo ri{};
  ri.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  ri.colorAttachmentCount = static_cast<std::uint32_t>(colors.size());
  ri.pColorAttachmentFormats = colors.data();
  // Left at zero, which is VK_FORMAT_UNDEFINED, when the pass has no depth attachment.
  if (desc.has_depth) ri.depthAttachmentFormat = VK_FORMAT_D32_SFLOAT;
  Feedback feedback;
  // The chain runs from ci to ri to the feedback; dropping either link would lose the formats or
  // the cache report.
  ri.pNext = &feedback.info;

  VkGraphicsPipelineCreateInfo ci{};

  ci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  ci.pNext = &ri;
  ci.stageCount = fs ? 2 : 1;
  ci.pStages = stages;
  ci.pVertexInputState = &vi;
  ci.pInputAssemblyState = &ia;
  ci.pViewportState = &vp;
  ci.pRasterizationState = &rs;
  ci.pMultisampleState = &ms;
  // The depth settings in the description count only when has_depth is set; otherwise depth_test
  // and depth_write are ignored.
  ci.pDepthStencilState = desc.has_depth ? &dss : nullptr;
  ci.pColorBlendState = &cb;
  ci.pDynamicState = &ds;
  ci.layout = layout_;
  check_created(device, vkCreateGraphicsPipelines(device.handle(), desc.cache, 1, &ci, nullptr, &pipeline_), layout_,
                "vkCreateGraphicsPipelines");
  // Read after the create call, since the driver fills the feedback during it.
  cache_hit_ = feedback.cache_hit();
}

ComputePipeline::ComputePipeline(Device& device, const ComputePipelineInfo& desc) : Pipeline(device) {
  layout_ = make_layout(device, desc.set_layouts, desc.push_constant_bytes, VK_SHADER_STAGE_COMPUTE_BIT);
  ShaderModule cs(device, desc.compute);
  Feedback feedback;
  VkComputePipelineCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  // There are no attachments to describe, so the feedback hangs directly on the create info.
  ci.pNext = &feedback.info;
  ci.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  ci.stage.module = cs.handle();
  ci.stage.pName = "main";
  ci.layout = layout_;
  check_created(device, vkCreateComputePipelines(device.handle(), desc.cache, 1, &ci, nullptr, &pipeline_), layout_,
                "vkCreateComputePipelines");
  cache_hit_ = feedback.cache_hit();
}

}  // namespace gpu
