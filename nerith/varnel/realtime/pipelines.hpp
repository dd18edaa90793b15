#pragma once
// The lighting passes' pipeline set as descriptions: the lighting bind group's layouts (group 1: the
// base one, bindings 0 to 9, and the ReSTIR one, 0 to 13) and the eleven compute pipelines with their
// entry module, definitions and groups. Every pipeline gets WORLD_CACHE_SIZE and, where the device
// binds the motion vectors read-write, MOTION_VECTORS_READ_WRITE (binding 5 then a storage image,
// else sampled); the four world-cache ageing and compaction pipelines read life as plain memory and
// bind the dispatch record as group 2; sample_gi's queries only raise a cell's life. A module with
// several entries selects one by definition (WORLD_CACHE_COMPACT_ENTRY, WORLD_CACHE_UPDATE_ENTRY,
// RESTIR_ENTRY).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/renderer.hpp"

namespace varnel::realtime {

// Group 1 of the lighting passes: binding 0 the HDR target (storage image), 1 and 2 the light tiles, 3
// the G-buffer, 4 the depth, 5 the motion vectors, 6 and 7 this and last frame's view, 8 the world
// cache, 9 the constants; with `restir` also 10 and 11 last frame's G-buffer and depth, 12 and 13 the
// reservoirs and 14 the ReSTIR counters.
std::vector<gpu::BindGroupLayoutEntry> lighting_bind_group_layout(bool restir, bool motion_vectors_read_write);

struct LightingPipelineSpec {
  std::string_view label;   // "varnel_lighting_..._pipeline"
  std::string_view module;  // the entry module's embedded path
  std::string_view entry;   // the entry point
  std::vector<std::pair<std::string, std::string>> defines;
  bool restir_layout = false;   // group 1 is the ReSTIR layout
  bool dispatch_group = false;  // group 2 holds the 12-byte dispatch record
};

// The eleven pipelines in creation order.
std::vector<LightingPipelineSpec> lighting_pipeline_specs(bool motion_vectors_read_write);

}  // namespace varnel::realtime
