/*
 * Holds the parts of Renderer that do not depend on the back-end: choosing one, keeping the
 * acceleration structure records, and checking or summarising pipeline and bind group
 * descriptions. The bottom-level structures share one statistics object. Compaction runs in order
 * through request_compaction(), a callback once the GPU is done, and compact_blas().
 */
#include "gpu/renderer.hpp"

namespace gpu {

std::expected<std::unique_ptr<Renderer>, Error> Renderer::create(const RendererDesc& desc) {
  // Returned as it stands when neither back-end is in the set; a failed Vulkan attempt replaces
  // it.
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

BlasHandle Renderer::create_blas(const BlasDesc& desc) { return std::make_shared<Blas>(desc, as_stats_); }

void Renderer::build_blases(std::string_view encoder_label, std::span<const BlasBuildEntry> entries) {
  // The counters include entries without a structure, which the loop skips.
  ++as_stats_->builds;
  as_stats_->built_entries += entries.size();
  for (const auto& e : entries)
    if (e.blas) e.blas->mark_as_built();
  // Erasing shifts the remaining labels, so references into build_encoder_labels() do not survive
  // a call.
  if (build_labels_.size() == 64) build_labels_.erase(build_labels_.begin());
  build_labels_.emplace_back(encoder_label);
}

bool Renderer::request_compaction(const BlasHandle& blas) {
  if (!blas || !blas->prepare_compaction()) return false;
  // The weak pointer lets the structure be released before the GPU finishes; the callback then
  // does nothing.
  on_submitted_work_done([weak = std::weak_ptr<Blas>(blas)] {
    if (auto b = weak.lock()) b->finish_pending_compaction();
  });
  return true;
}

BlasHandle Renderer::compact_blas(const Blas& blas) {
  if (!blas.compaction_ready()) return nullptr;
  // The copy takes over the source's description and raw handle, and counts as built without a
  // build_blases() call.
  auto out = std::make_shared<Blas>(blas.desc(), as_stats_, blas.raw_handle());
  out->mark_as_built();
  ++as_stats_->compactions;
  return out;
}

TlasHandle Renderer::create_tlas(const TlasDesc& desc) {
  auto* access = backend_access();
  // Without back-end access `raw` stays empty and a Tlas is still returned.
  const auto raw = access ? access->create_native_tlas(desc) : std::nullopt;
  return std::make_shared<Tlas>(desc, raw, access);
}

std::string pipeline_label(const RenderPipelineDesc& desc) {
  return desc.fragment_shader.empty() ? desc.vertex_shader : desc.fragment_shader;
}

std::optional<Error> pipeline_limits_error(const RenderPipelineDesc& desc) {
  // The limits are inclusive: 128 bytes of push constants pass, 129 are refused.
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

// Order is kept, so the same bindings listed in another order give an unequal layout.
std::vector<BindGroupLayoutEntry> layout_of(const BindGroupDesc& desc) {
  std::vector<BindGroupLayoutEntry> out;
  out.reserve(desc.entries.size());
  for (auto& e : desc.entries) out.push_back({e.binding, e.kind});
  return out;
}

}  // namespace gpu
