/*
 * Creates the compute pipelines that compact the world cache and blend it, and records their
 * dispatches. Compaction is four steps run in a fixed order over the same cache and dispatch
 * buffers; the blend takes its size from a dispatch record through size_world_cache_refresh.
 * Pipelines are picked from the shared lighting_pipeline_specs list by position, so the order of
 * that list matters here.
 */
#include "varnel/realtime/world_cache.hpp"

#include <string>

#include "varnel/realtime/pipelines.hpp"
#include "varnel/realtime/resources.hpp"

namespace varnel::realtime {

std::expected<WorldCacheCompactPipelines, gpu::Error> create_world_cache_compact_pipelines(
    gpu::Renderer& renderer, const std::vector<gpu::BindGroupLayoutEntry>& group0,
    const std::vector<gpu::BindGroupLayoutEntry>& group1, bool motion_vectors_read_write) {
  const auto specs = lighting_pipeline_specs(motion_vectors_read_write);
  std::array<gpu::PipelineId, 4> ids{};
  // The first four specs must be decay, single block, blocks and write active cells, in that
  // order, because the ids are handed to the result by position.
  for (int entry = 0; entry < 4; ++entry) {
    gpu::ComputePipelineDesc d;
    d.shader = std::string(specs[entry].module);
    d.defines = specs[entry].defines;
    // Group 2 holds one storage buffer at binding 0; the dispatches below fill it with
    // dispatch_group.
    d.bind_group_layouts = {group0, group1, {{0, gpu::BindingKind::StorageBuffer}}};
    auto id = renderer.create_compute_pipeline(d);
    // The first failure ends the loop, so a caller gets all four pipelines or an error.
    if (!id) return std::unexpected(id.error());
    ids[entry] = *id;
  }
  return WorldCacheCompactPipelines{ids[0], ids[1], ids[2], ids[3]};
}

std::vector<gpu::ComputeDispatch> world_cache_compact_dispatches(const WorldCacheCompactPipelines& p,
                                                                 gpu::BindGroupId group0, gpu::BindGroupId group1,
                                                                 gpu::BindGroupId dispatch_group,
                                                                 gpu::BufferId world_cache,
                                                                 gpu::BufferId dispatch_buffer) {
  std::vector<gpu::ComputeDispatch> out;
  // The second number is the workgroup count along x. Vector order is execution order, and the
  // blocks step alone runs as a single group.
  const std::array<std::pair<gpu::PipelineId, std::uint32_t>, 4> steps{
      {{p.decay, 1024}, {p.single_block, 1024}, {p.blocks, 1}, {p.write_active_cells, 1024}}};
  for (const auto& [pipeline, groups] : steps) {
    gpu::ComputeDispatch d;
    d.pipeline = pipeline;
    d.bind_groups[0] = group0;
    d.bind_groups[1] = group1;
    d.bind_groups[2] = dispatch_group;
    d.bind_group_count = 3;
    d.x = groups;
    // Each step reads what the one before wrote.
    d.accesses.push_back({world_cache, 0, gpu::Access::ReadWrite});
    d.accesses.push_back({dispatch_buffer, 0, gpu::Access::ReadWrite});
    out.push_back(std::move(d));
  }
  return out;
}

std::expected<gpu::PipelineId, gpu::Error> create_world_cache_blend_pipeline(
    gpu::Renderer& renderer, const std::vector<gpu::BindGroupLayoutEntry>& group0,
    const std::vector<gpu::BindGroupLayoutEntry>& group1, bool motion_vectors_read_write) {
  // Index 6 is the blend's place in the spec list; inserting a spec before it would select another
  // shader without a compile error.
  const auto blend = lighting_pipeline_specs(motion_vectors_read_write)[6];
  gpu::ComputePipelineDesc d;
  d.shader = std::string(blend.module);
  d.defines = blend.defines;
  // No third group here, unlike compaction, which is why the blend dispatch sets bind_group_count
  // to 2.
  d.bind_group_layouts = {group0, group1};
  return renderer.create_compute_pipeline(d);
}

// Sets both the indirect record and a direct x count, one group per 64 cache entries, and leaves
// the dispatch's other fields alone.
void size_world_cache_refresh(gpu::ComputeDispatch& d, gpu::BufferId dispatch_record) {
  d.indirect = dispatch_record;
  d.x = WORLD_CACHE_SIZE / 64;
}

gpu::ComputeDispatch world_cache_blend_dispatch(gpu::PipelineId pipeline, gpu::BindGroupId group0,
                                                gpu::BindGroupId group1, gpu::BufferId world_cache,
                                                gpu::BufferId constants, gpu::BufferId dispatch_record) {
  gpu::ComputeDispatch d;
  d.pipeline = pipeline;
  d.bind_groups[0] = group0;
  d.bind_groups[1] = group1;
  d.bind_group_count = 2;
  size_world_cache_refresh(d, dispatch_record);
  d.accesses.push_back({world_cache, 0, gpu::Access::ReadWrite});
  // The constants are only read, while the cache is updated in place.
  d.accesses.push_back({constants, 0, gpu::Access::Read});
  return d;
}

}  // namespace varnel::realtime
