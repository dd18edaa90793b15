/*
 * Builds two plain tables, bind group entries and pipeline descriptions, without touching a
 * device. Both functions take the motion-vector flag and a caller has to give both the same value:
 * it picks the kind of binding 5 in the layout and, through lighting_shader_defines, the
 * definition the shaders are compiled with. The restir_layout flag in a description says which of
 * the two layouts its pipeline expects.
 */
#include "varnel/realtime/pipelines.hpp"

#include "varnel/realtime/plugin.hpp"

namespace varnel::realtime {

std::vector<gpu::BindGroupLayoutEntry> lighting_bind_group_layout(bool restir, bool read_write) {
  using K = gpu::BindingKind;
  std::vector<gpu::BindGroupLayoutEntry> out{
      {0, K::StorageImage},  {1, K::StorageBuffer}, {2, K::StorageBuffer},
      {3, K::SampledImage},  {4, K::SampledImage},  {5, motion_vectors_binding_kind(read_write)},
      {6, K::UniformBuffer}, {7, K::UniformBuffer}, {8, K::StorageBuffer},
      {9, K::UniformBuffer},
  };
  // Appended after the shared entries, so bindings 0 to 9 are the same in both layouts; the result
  // has 10 entries without ReSTIR and 15 with it.
  if (restir) {
    out.push_back({10, K::SampledImage});
    out.push_back({11, K::SampledImage});
    out.push_back({12, K::StorageBuffer});
    out.push_back({13, K::StorageBuffer});
    out.push_back({14, K::StorageBuffer});
  }
  return out;
}

std::vector<LightingPipelineSpec> lighting_pipeline_specs(bool read_write) {
  // The specs keep these paths as views, which stay valid after the return because they point at
  // string literals.
  constexpr std::string_view compact = "embedded://varnel/realtime/world_cache_compact.comp";
  constexpr std::string_view update = "embedded://varnel/realtime/world_cache_update.comp";
  const auto base = lighting_shader_defines(read_write);
  // Extends a fresh copy of base, so one pipeline's definitions never reach another. With
  // read_write set, the decay pipeline ends up with four: cache size, motion-vector flag,
  // non-atomic flag and entry 0.
  auto with = [&](std::vector<std::pair<std::string, std::string>> extra) {
    auto d = base;
    d.insert(d.end(), extra.begin(), extra.end());
    return d;
  };
  const std::pair<std::string, std::string> non_atomic{"WORLD_CACHE_NON_ATOMIC_LIFE_BUFFER", "1"};
  auto compact_entry = [&](int n) {
    return std::pair<std::string, std::string>{"WORLD_CACHE_COMPACT_ENTRY", std::to_string(n)};
  };
  // The number given to compact_entry has to select the entry point named in the same row. The two
  // closing booleans are positional: restir_layout first, then dispatch_group.
  return {
      {"varnel_lighting_decay_world_cache_pipeline", compact, "decay_world_cache", with({non_atomic, compact_entry(0)}),
       false, true},
      {"varnel_lighting_compact_world_cache_single_block_pipeline", compact, "compact_world_cache_single_block",
       with({non_atomic, compact_entry(1)}), false, true},
      {"varnel_lighting_compact_world_cache_blocks_pipeline", compact, "compact_world_cache_blocks",
       with({non_atomic, compact_entry(2)}), false, true},
      {"varnel_lighting_compact_world_cache_write_active_cells_pipeline", compact,
       "compact_world_cache_write_active_cells", with({non_atomic, compact_entry(3)}), false, true},
      {"varnel_lighting_sample_di_for_world_cache_pipeline", update, "sample_di",
       with({{"WORLD_CACHE_UPDATE_ENTRY", "1"}}), false, false},
      {"varnel_lighting_sample_gi_for_world_cache_pipeline", update, "sample_gi",
       with({{"WORLD_CACHE_QUERY_ATOMIC_MAX_LIFETIME", "1"}, {"WORLD_CACHE_UPDATE_ENTRY", "2"}}), false, false},
      {"varnel_lighting_blend_new_world_cache_samples_pipeline", update, "blend_new_samples", base, false, false},
      {"varnel_lighting_presample_light_tiles_pipeline", "embedded://varnel/realtime/presample_light_tiles.comp",
       "presample_light_tiles", base, false, false},
      {"varnel_lighting_initial_and_temporal_pipeline", "embedded://varnel/realtime/restir.comp",
       "initial_and_temporal", with({{"RESTIR", "1"}, {"RESTIR_ENTRY", "1"}}), true, false},
      {"varnel_lighting_spatial_and_shade_pipeline", "embedded://varnel/realtime/restir.comp", "spatial_and_shade",
       with({{"RESTIR", "1"}, {"SPATIAL_MERGE", "1"}, {"RESTIR_ENTRY", "2"}}), true, false},
      {"varnel_lighting_initial_and_shade_pipeline", "embedded://varnel/realtime/no_restir.comp", "initial_and_shade",
       base, false, false},
  };
}

}  // namespace varnel::realtime
