#pragma once
// The world cache's ageing and compaction on the GPU: four compute pipelines of
// embedded://varnel/realtime/world_cache_compact.comp (decay, per-block scan, block scan, active list)
// and the four dispatches of one frame, in that order. Each pipeline binds the cache as binding 8 of
// group 1 and the 12-byte dispatch record as binding 0 of group 2; group 0 is the caller's (the scene).
// After them the cache's active_cells_count (at world_cache_layout::active_cells_count) holds the
// number of live cells, and the dispatch record the refresh kernels' group count.

#include <array>
#include <expected>
#include <vector>

#include "gpu/renderer.hpp"

namespace varnel::realtime {

inline constexpr std::string_view kWorldCacheCompactShader = "embedded://varnel/realtime/world_cache_compact.comp";

struct WorldCacheCompactPipelines {
  gpu::PipelineId decay = 0, single_block = 0, blocks = 0, write_active_cells = 0;
};

// `group0` and `group1` are the layouts of the caller's groups 0 and 1 (group 1 holds the cache at
// binding 8); the definitions are the pipeline set's (pipelines.hpp).
std::expected<WorldCacheCompactPipelines, gpu::Error> create_world_cache_compact_pipelines(
    gpu::Renderer& renderer, const std::vector<gpu::BindGroupLayoutEntry>& group0,
    const std::vector<gpu::BindGroupLayoutEntry>& group1, bool motion_vectors_read_write);

// The frame's ageing and compaction dispatches: 1024, 1024, 1 and 1024 groups.
std::vector<gpu::ComputeDispatch> world_cache_compact_dispatches(const WorldCacheCompactPipelines& p,
                                                                 gpu::BindGroupId group0, gpu::BindGroupId group1,
                                                                 gpu::BindGroupId dispatch_group,
                                                                 gpu::BufferId world_cache,
                                                                 gpu::BufferId dispatch_buffer);

inline constexpr std::string_view kWorldCacheUpdateShader = "embedded://varnel/realtime/world_cache_update.comp";

// The blend of the refreshed cells (blend_new_samples); group 1 holds the cache at binding 8 and the
// constants at binding 9.
std::expected<gpu::PipelineId, gpu::Error> create_world_cache_blend_pipeline(
    gpu::Renderer& renderer, const std::vector<gpu::BindGroupLayoutEntry>& group0,
    const std::vector<gpu::BindGroupLayoutEntry>& group1, bool motion_vectors_read_write);
// The refresh runs one thread per active number: with the dispatch record (written by this frame's
// compaction) in as many groups as it holds; without one, in WORLD_CACHE_SIZE / 64 groups, the threads at
// or beyond the active count returning at once.
gpu::ComputeDispatch world_cache_blend_dispatch(gpu::PipelineId pipeline, gpu::BindGroupId group0,
                                                gpu::BindGroupId group1, gpu::BufferId world_cache,
                                                gpu::BufferId constants, gpu::BufferId dispatch_record = 0);
// Sizes `d`, a refresh kernel's dispatch, as world_cache_blend_dispatch() does.
void size_world_cache_refresh(gpu::ComputeDispatch& d, gpu::BufferId dispatch_record);

}  // namespace varnel::realtime
