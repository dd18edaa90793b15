/*
 * Turns the scene's bindings into the entries of the packed bind group, its layout and the list of
 * buffers it reads. buffer_entries is the one list of buffers behind both the group and the reads,
 * so the two agree on fallbacks and walks. The current walk decides whether there is a group at
 * all, while a missing previous walk is replaced by the current one. Layout and group must name
 * the same 23 bindings in the same order, so a new binding has to be added to both.
 */
#include "varnel/scene/binder/packed_bind_group.hpp"

#include <algorithm>

namespace varnel::scene::binder {

namespace {

using gpu::BindingKind;
namespace pb = packed_binding;

struct BufferEntry {
  std::uint32_t binding;
  gpu::BufferId buffer;
  std::uint64_t size;  // 0: the whole buffer
};

using Walk = std::array<gpu::BufferId, 3>;

// Tables that may be absent take the fallback buffer. Materials, transforms, geometry ids,
// material ids, light sources and the environment-map light are passed as they are, so a 0 there
// reaches group_of and yields no group. The two entries with explicit sizes bind only that many
// bytes of their buffers.
std::vector<BufferEntry> buffer_entries(const RaytracingSceneBindings& g, const Walk& walk, const Walk& previous) {
  const auto or_fallback = [&](gpu::BufferId id) { return id ? id : g.fallback_buffer; };
  return {{pb::kVertices, or_fallback(g.packed_vertices), 0},
          {pb::kIndices, or_fallback(g.packed_indices), 0},
          {pb::kTexels, or_fallback(g.packed_texels), 0},
          {pb::kTextureRecords, or_fallback(g.packed_texture_records), 0},
          {pb::kMaterials, g.materials, 0},
          {pb::kTransforms, g.transforms, 0},
          {pb::kPreviousFrameTransforms, or_fallback(g.previous_frame_transforms), 0},
          {pb::kGeometryIds, g.geometry_ids, 0},
          {pb::kMaterialIds, g.material_ids, 0},
          {pb::kLightSources, g.light_sources, g.light_source_bytes},
          {pb::kDirectionalLights, or_fallback(g.directional_lights), 0},
          {pb::kLightIdTranslations, or_fallback(g.light_id_translations), 0},
          {pb::kEnvironmentMapLight, g.environment_map_light, g.environment_map_light_bytes},
          {pb::kWalkNodes, walk[0], 0},
          {pb::kWalkTriangles, walk[1], 0},
          {pb::kWalkInstances, walk[2], 0},
          {pb::kPreviousWalkNodes, previous[0], 0},
          {pb::kPreviousWalkTriangles, previous[1], 0},
          {pb::kPreviousWalkInstances, previous[2], 0},
          {pb::kVertexSlabBases, or_fallback(g.vertex_slab_bases), 0},
          {pb::kIndexSlabBases, or_fallback(g.index_slab_bases), 0}};
}

// A walk is usable only when its node, triangle and instance buffers all exist.
bool walk_sent(const Walk& walk) {
  for (auto id : walk)
    if (id == 0) return false;
  return true;
}

// Without a top level this gives three zero ids, which walk_sent rejects.
Walk walk_of(const RaytracingSceneBindings& g) {
  if (!g.tlas) return {};
  return g.tlas->gpu_buffers().buffers;
}

// The previous frame's structure's walk, or `current` while it has none on the GPU.
Walk previous_walk_of(const RaytracingSceneBindings& g, const Walk& current) {
  if (!g.previous_frame_tlas || g.previous_frame_tlas == g.tlas) return current;
  const Walk previous = g.previous_frame_tlas->gpu_buffers().buffers;
  // The choice is made for all three buffers at once, so nodes of one structure are never paired
  // with triangles or instances of another.
  return walk_sent(previous) ? previous : current;
}

}  // namespace

// The sampled image and cube sit between the buffers to keep binding order. Numbers 15 and 17 do
// not occur, because each sampler travels in the entry of its texture.
std::vector<gpu::BindGroupLayoutEntry> packed_scene_layout() {
  std::vector<gpu::BindGroupLayoutEntry> out;
  for (std::uint32_t b : {pb::kVertices, pb::kIndices, pb::kTexels, pb::kTextureRecords, pb::kMaterials,
                          pb::kTransforms, pb::kPreviousFrameTransforms, pb::kGeometryIds, pb::kMaterialIds,
                          pb::kLightSources, pb::kDirectionalLights, pb::kLightIdTranslations})
    out.push_back({b, BindingKind::StorageBuffer});
  out.push_back({pb::kDfgLut, BindingKind::SampledImage});
  out.push_back({pb::kEnvironmentMap, BindingKind::SampledCube});
  for (std::uint32_t b :
       {pb::kEnvironmentMapLight, pb::kWalkNodes, pb::kWalkTriangles, pb::kWalkInstances, pb::kPreviousWalkNodes,
        pb::kPreviousWalkTriangles, pb::kPreviousWalkInstances, pb::kVertexSlabBases, pb::kIndexSlabBases})
    out.push_back({b, BindingKind::StorageBuffer});
  return out;
}

namespace {

// Builds the group for a given pair of walks. The result is none when the current walk is
// incomplete or a buffer without a fallback is missing, so callers must be ready to skip the pass.
std::optional<gpu::BindGroupDesc> group_of(const RaytracingSceneBindings& g, const Walk& walk, const Walk& previous) {
  if (!walk_sent(walk)) return std::nullopt;
  gpu::BindGroupDesc desc;
  for (const auto& e : buffer_entries(g, walk, previous)) {
    // This also catches a fallback buffer that is itself 0 when some table needs it.
    if (e.buffer == 0) return std::nullopt;
    desc.entries.push_back({e.binding, BindingKind::StorageBuffer, e.buffer, 0, e.size, 0, {}});
  }
  // Texture 0 binds as plain white.
  desc.entries.push_back({pb::kDfgLut, BindingKind::SampledImage, 0, 0, 0, g.dfg_lut.texture, g.dfg_lut.sampler});
  // Texture 0 (no environment map) binds a white cube, read with intensity 0.
  desc.entries.push_back(
      {pb::kEnvironmentMap, BindingKind::SampledCube, 0, 0, 0, g.environment_map, g.environment_map_sampler});
  // A group fits a pipeline when its entries come in the layout's order.
  std::sort(desc.entries.begin(), desc.entries.end(),
            [](const gpu::BindGroupEntry& a, const gpu::BindGroupEntry& b) { return a.binding < b.binding; });
  return desc;
}

}  // namespace

std::optional<gpu::BindGroupDesc> packed_scene_bind_group(const RaytracingSceneBindings& g) {
  const Walk walk = walk_of(g);
  return group_of(g, walk, previous_walk_of(g, walk));
}

// Passing the walk twice makes previous-frame traces see the current structure.
std::optional<gpu::BindGroupDesc> packed_scene_bind_group(const RaytracingSceneBindings& g, const Walk& walk) {
  return group_of(g, walk, walk);
}

bool binds_previous_frame_walk(const RaytracingSceneBindings& g) {
  const Walk walk = walk_of(g);
  // Compares buffer ids, so it is false both when there is no previous structure and when its walk
  // was replaced by the current one.
  return walk_sent(walk) && previous_walk_of(g, walk) != walk;
}

// Empty while the current walk is incomplete, matching the case where no group can be made. Only
// buffers are listed, not the two textures.
std::vector<gpu::ResourceAccess> packed_scene_reads(const RaytracingSceneBindings& g) {
  std::vector<gpu::ResourceAccess> out;
  const auto walk = walk_of(g);
  if (!walk_sent(walk)) return out;
  for (const auto& e : buffer_entries(g, walk, previous_walk_of(g, walk))) {
    const gpu::ResourceAccess read{e.buffer, 0, gpu::Access::Read};
    // The same buffer can stand in several entries: the fallback for various tables, or the
    // current walk repeated as the previous one. Each is listed once, and absent ones are skipped.
    if (e.buffer && std::find(out.begin(), out.end(), read) == out.end()) out.push_back(read);
  }
  return out;
}

}  // namespace varnel::scene::binder
