#include "varnel/realtime/frame.hpp"

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/render/render.hpp"
#include "engine/render/render_world.hpp"
#include "varnel/realtime/pipelines.hpp"
#include "varnel/realtime/plugin.hpp"
#include "varnel/realtime/resources.hpp"
#include "varnel/realtime/world_cache.hpp"
#include "varnel/scene/binder/packed_bind_group.hpp"

namespace varnel::realtime {

bool lighting_uses_restir(const LightingFrameInputs& in) {
  return in.reservoirs && in.previous_gbuffer && in.previous_depth;
}

std::expected<LightingFramePipelines, gpu::Error> create_plain_lighting_pipelines(gpu::Renderer& renderer,
                                                                                  bool read_write) {
  LightingFramePipelines out;
  const std::pair<std::string_view, gpu::PipelineId*> fields[] = {
      {"decay_world_cache", &out.decay_world_cache},
      {"compact_world_cache_single_block", &out.compact_world_cache_single_block},
      {"compact_world_cache_blocks", &out.compact_world_cache_blocks},
      {"compact_world_cache_write_active_cells", &out.compact_world_cache_write_active_cells},
      {"sample_di", &out.sample_di},
      {"sample_gi", &out.sample_gi},
      {"blend_new_samples", &out.blend_new_samples},
      {"presample_light_tiles", &out.presample_light_tiles},
      {"initial_and_shade", &out.initial_and_shade}};
  for (const auto& spec : lighting_pipeline_specs(read_write)) {
    for (const auto& [entry, field] : fields) {
      if (spec.entry != entry) continue;
      gpu::ComputePipelineDesc d;
      d.shader = std::string(spec.module);
      d.defines = spec.defines;
      d.bind_group_layouts = {scene::binder::packed_scene_layout(), lighting_bind_group_layout(false, read_write)};
      if (spec.dispatch_group) d.bind_group_layouts.push_back({{0, gpu::BindingKind::StorageBuffer}});
      auto id = renderer.create_compute_pipeline(d);
      if (!id) return std::unexpected(id.error());
      *field = *id;
    }
  }
  return out;
}

std::optional<gpu::RenderPass> record_varnel_lighting(const LightingFramePipelines& p,
                                                      const std::function<bool(gpu::PipelineId)>& ready,
                                                      const LightingFrameInputs& in) {
  const bool restir = lighting_uses_restir(in);
  const gpu::PipelineId first_lighting = restir ? p.initial_and_temporal : p.initial_and_shade;
  // Every pipeline is asked (the first question starts its compile), so that all compile together.
  const auto all_ready = [&](std::initializer_list<gpu::PipelineId> ids) {
    bool all = true;
    for (auto id : ids) all = (id != 0 && ready(id)) && all;
    return all;
  };
  if (!all_ready({p.decay_world_cache, p.compact_world_cache_single_block, p.compact_world_cache_blocks,
                  p.compact_world_cache_write_active_cells, p.sample_di, p.sample_gi, p.blend_new_samples,
                  p.presample_light_tiles, first_lighting}))
    return std::nullopt;
  if (!in.gbuffer || !in.depth || !in.scene || !in.main || !in.dispatch || !in.view_output) return std::nullopt;
  if (restir && (!in.restir || !all_ready({p.spatial_and_shade}))) return std::nullopt;

  gpu::RenderPass pass;
  pass.label = std::string(kLightingPassLabel);
  pass.compute = true;
  const auto dispatch = [&](gpu::PipelineId pipeline, gpu::BindGroupId group1, std::uint32_t x, std::uint32_t y,
                            std::vector<gpu::ResourceAccess> accesses) {
    gpu::ComputeDispatch d;
    d.pipeline = pipeline;
    d.bind_groups[0] = in.scene;
    d.bind_groups[1] = group1;
    d.bind_group_count = 2;
    d.x = x;
    d.y = y;
    d.accesses = std::move(accesses);
    pass.dispatches.push_back(std::move(d));
  };
  using A = gpu::Access;
  const gpu::ResourceAccess tiles_read[] = {{in.light_tile_samples, 0, A::Read},
                                            {in.light_tile_resolved_samples, 0, A::Read}};
  // 1: the light tiles.
  dispatch(p.presample_light_tiles, in.main, 128, 1,
           {{in.light_tile_samples, 0, A::Write},
            {in.light_tile_resolved_samples, 0, A::Write},
            {in.constants, 0, A::Read}});
  // 2-5: ageing and compaction, with the dispatch record as group 2.
  const WorldCacheCompactPipelines compact{p.decay_world_cache, p.compact_world_cache_single_block,
                                           p.compact_world_cache_blocks, p.compact_world_cache_write_active_cells};
  for (auto& d :
       world_cache_compact_dispatches(compact, in.scene, in.main, in.dispatch, in.world_cache, in.dispatch_buffer))
    pass.dispatches.push_back(std::move(d));
  // 6-8: the refresh of the selected cells, for every possible active number.
  for (gpu::PipelineId refresh : {p.sample_di, p.sample_gi})
    dispatch(refresh, in.main, WORLD_CACHE_SIZE / 64, 1,
             {{in.world_cache, 0, A::ReadWrite}, tiles_read[0], tiles_read[1], {in.constants, 0, A::Read}});
  pass.dispatches.push_back(
      world_cache_blend_dispatch(p.blend_new_samples, in.scene, in.main, in.world_cache, in.constants));
  // 9-10: the lighting.
  const std::uint32_t nx = in.width / 8 + (in.width % 8 ? 1 : 0), ny = in.height / 8 + (in.height % 8 ? 1 : 0);
  const std::vector<gpu::ResourceAccess> lighting{{0, in.view_output, A::ReadWrite},
                                                  {0, in.gbuffer, A::Read},
                                                  {0, in.depth, A::Read},
                                                  tiles_read[0],
                                                  tiles_read[1],
                                                  {in.world_cache, 0, A::ReadWrite},
                                                  {in.constants, 0, A::Read}};
  if (restir) {
    dispatch(p.initial_and_temporal, in.restir, nx, ny, lighting);
    dispatch(p.spatial_and_shade, in.restir, nx, ny, lighting);
  } else {
    dispatch(p.initial_and_shade, in.main, nx, ny, lighting);
  }
  return pass;
}

void init_varnel_lighting_pipelines(ecs::World& render) {
  VarnelLightingPipelines pipelines;
  const auto* device = render.get_resource<engine::RenderDevice>();
  if (device && device->renderer) {
    auto& r = *device->renderer;
    pipelines.motion_vectors_read_write = motion_vectors_read_write(r);
    auto made = create_plain_lighting_pipelines(r, pipelines.motion_vectors_read_write);
    if (made)
      pipelines.plain = *made;
    else
      engine::report_render_error(render, made.error());
  }
  render.insert_resource(std::move(pipelines));
}

}  // namespace varnel::realtime
