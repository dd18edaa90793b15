#include "gpu/renderer.hpp"

namespace gpu {

std::expected<std::unique_ptr<Renderer>, Error> Renderer::create(const RendererDesc& desc) {
  Error last{ErrorKind::Unsupported, "no back-end was allowed"};
  if (desc.backends.contains(Backend::Vulkan)) {
    try {
      return create_vulkan_renderer(desc);
    } catch (const GpuException& e) {
      last = e.error;
    }
  }
  if (desc.backends.contains(Backend::Null)) return create_null_renderer();
  return std::unexpected(last);
}

}  // namespace gpu

namespace gpu {

std::string pipeline_label(const RenderPipelineDesc& desc) {
  return desc.fragment_shader.empty() ? desc.vertex_shader : desc.fragment_shader;
}

std::optional<Error> pipeline_limits_error(const RenderPipelineDesc& desc) {
  if (desc.push_constant_bytes > MeshDraw::kMaxPushConstantBytes ||
      desc.bind_group_layouts.size() > MeshDraw::kMaxBindGroups ||
      desc.vertex_buffers.size() > MeshDraw::kMaxVertexBuffers)
    return Error{ErrorKind::Internal, "render pipeline exceeds the draw limits"};
  return std::nullopt;
}

std::optional<Error> pipeline_limits_error(const ComputePipelineDesc& desc) {
  if (desc.push_constant_bytes > MeshDraw::kMaxPushConstantBytes ||
      desc.bind_group_layouts.size() > MeshDraw::kMaxBindGroups)
    return Error{ErrorKind::Internal, "compute pipeline exceeds the dispatch limits"};
  return std::nullopt;
}

std::vector<BindGroupLayoutEntry> layout_of(const BindGroupDesc& desc) {
  std::vector<BindGroupLayoutEntry> out;
  out.reserve(desc.entries.size());
  for (auto& e : desc.entries) out.push_back({e.binding, e.kind});
  return out;
}

}  // namespace gpu
