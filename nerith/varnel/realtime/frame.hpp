#pragma once
// The lighting of one view for one frame, as one compute pass "varnel_lighting": the light tiles, the
// world cache's ageing, compaction and refresh, then the lighting itself, in this order:
//   presample_light_tiles (128 groups); decay_world_cache, compact_world_cache_single_block,
//   compact_world_cache_blocks, compact_world_cache_write_active_cells (1024, 1024, 1, 1024, with the
//   dispatch group as group 2); sample_di, sample_gi, blend_new_samples (one thread per live cell, their
//   group counts from the dispatch record the compaction writes); then initial_and_shade (plain path)
//   or initial_and_temporal and spatial_and_shade (ReSTIR), ceil(width / 8) x ceil(height / 8), the plain
//   path over half the width and height (rounded up) where it traces one pixel of each 2 x 2 block (its
//   4-byte push constant: traced_pixels()).
// Group 0 is the scene bind group, group 1 the lighting's main group (its ReSTIR group for the ReSTIR
// lighting dispatches).
// Nothing is recorded while a pipeline the path needs is missing or still compiling, or an input is
// absent: the view then keeps what it had.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>
#include <array>

#include "ecs/world.hpp"
#include "engine/render/render_world.hpp"
#include "gpu/renderer.hpp"
#include "varnel/realtime/view.hpp"

namespace varnel::realtime {

inline constexpr std::string_view kLightingPassLabel = "varnel_lighting";

// The eleven pipelines by entry point; 0 where one is not made.
struct LightingFramePipelines {
  gpu::PipelineId decay_world_cache = 0, compact_world_cache_single_block = 0, compact_world_cache_blocks = 0,
                  compact_world_cache_write_active_cells = 0, sample_di = 0, sample_gi = 0, blend_new_samples = 0,
                  presample_light_tiles = 0, initial_and_temporal = 0, spatial_and_shade = 0, initial_and_shade = 0;
};

struct LightingFrameInputs {
  // The path: ReSTIR when the view has reservoirs and the prepass keeps the previous G-buffer and depth.
  bool reservoirs = false, previous_gbuffer = false, previous_depth = false;
  gpu::BindGroupId scene = 0, main = 0, restir = 0, dispatch = 0;
  gpu::BufferId light_tile_samples = 0, light_tile_resolved_samples = 0, world_cache = 0, dispatch_buffer = 0,
                constants = 0;
  gpu::TextureId view_output = 0, gbuffer = 0, depth = 0;
  // Read by the ReSTIR passes: the motion vectors, last frame's G-buffer and depth, the reservoirs.
  gpu::TextureId motion_vectors = 0, previous_gbuffer_texture = 0, previous_depth_texture = 0;
  gpu::BufferId reservoirs_a = 0, reservoirs_b = 0, restir_counters = 0;
  std::uint32_t width = 0, height = 0;
  // Which pixels the plain path traces (traced_pixels(): 0 all, else one of each 2 x 2 block).
  std::uint32_t traced_pixels = 0;
};

bool lighting_uses_restir(const LightingFrameInputs& in);

// The view record of `v` for a lit image of width x height: its matrices, the inverse taken through the
// jittered projection its depth was drawn with, the camera, the viewport, `exposure` and the ambient
// radiance (ambient_radiance() of the camera's LightingAmbient).
LightingViewUniform lighting_view_record(const engine::ExtractedView& v, std::uint32_t width, std::uint32_t height,
                                         float exposure, std::array<float, 3> ambient = {});

// Queues the pipelines of the plain path (all but initial_and_temporal and spatial_and_shade) with group
// 0 the packed scene layout, group 1 the main layout and, for the four compaction pipelines, group 2
// the dispatch record.
std::expected<LightingFramePipelines, gpu::Error> create_plain_lighting_pipelines(gpu::Renderer& renderer,
                                                                                  bool motion_vectors_read_write);
// Queues all eleven: the plain path's and the ReSTIR pair, whose group 1 is the ReSTIR layout.
std::expected<LightingFramePipelines, gpu::Error> create_lighting_pipelines(gpu::Renderer& renderer,
                                                                            bool motion_vectors_read_write);

// The frame's compute pass, or none (see above). `ready` tells whether a pipeline's device pipeline is
// made (the renderer's compute_pipeline_ready).
std::optional<gpu::RenderPass> record_varnel_lighting(const LightingFramePipelines& pipelines,
                                                      const std::function<bool(gpu::PipelineId)>& ready,
                                                      const LightingFrameInputs& in);

// Render world: the lighting's eleven pipelines, made once at start-up on the frame's device (the
// ReSTIR pair whether or not a camera uses it). `plain` is none when there is no device or it refused
// one of them (the error is reported); lit cameras then record nothing and keep their raster frame.
struct VarnelLightingPipelines {
  std::optional<LightingFramePipelines> plain;
  bool motion_vectors_read_write = false;
};

// Render start-up: inserts VarnelLightingPipelines, queuing the lighting's pipelines on the device.
void init_varnel_lighting_pipelines(ecs::World& render);

// Render world: what the lighting passes of one frame bound (their bind groups and view records), kept
// until the next frame's recording, by which time the frame that read them has been submitted; and each
// lit camera's view record of the last frame (binding 7).
struct VarnelLightingFrameObjects {
  std::vector<gpu::BindGroupId> groups;
  std::vector<gpu::BufferId> buffers;
  std::unordered_map<std::uint64_t, std::array<std::uint8_t, 240>> previous_views;  // by main-world camera
  std::uint32_t lit_views = 0;     // views whose lighting pass was added this frame
  std::uint32_t restir_views = 0;  // of these, the views lit by the ReSTIR passes
  // A 32-bit count per lit camera, read back a frame or more after the pass that left it, and the
  // read-back still pending; a camera no longer lit is forgotten.
  struct ReadBackCounts {
    std::unordered_map<std::uint64_t, std::uint32_t> values;
    std::unordered_map<std::uint64_t, gpu::ReadbackId> pending;
  };
  // The world cache's active-cell count.
  ReadBackCounts active_cells;
  // The running total of the ReSTIR temporal merge's visibility rays through the previous frame's top
  // level, and the frames whose scene bound a previous-frame structure other than the current one.
  ReadBackCounts previous_frame_walks;
  std::uint64_t previous_structure_frames = 0;
};

// The frame graph's node "varnel_lighting", after the scene's top level is sent (the passes and the
// post-processing targets are set by then): for each lit camera with its buffers, constants, G-buffer and depth, an HDR target
// the lighting can write and a scene bind group, makes the frame's bind groups, clears the target with
// the main pass's clear colour ("varnel_lighting_clear") and adds the lighting pass after the prepasses,
// before the main pass, which then keeps what the target holds. Nothing is added (the camera stays
// raster) while a pipeline is still compiling or an input is missing.
void render_varnel_lighting(ecs::World& render);

}  // namespace varnel::realtime
