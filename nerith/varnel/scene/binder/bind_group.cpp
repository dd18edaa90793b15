/*
 * Uploads the scene's tables and resolves them, with the slab and texture slots, the top-level
 * structures and the images, into the list of resources a tracing pass binds.
 * prepare_scene_bind_group drives the work: it picks the images or their fallbacks, writes the
 * environment record, lets scene_bind_group_inputs_changed compare the inputs with bound_ids, and
 * takes the current slot's group from create_bind_group. The cache is only as good as that
 * comparison, so an input added to the group must be added there too. write_buffers has to run
 * first, since the comparison reads the buffer ids it leaves in the tables.
 */
#include "varnel/scene/binder/bind_group.hpp"

#include <cstring>
#include <stdexcept>

namespace varnel::scene::binder {

std::unique_ptr<RaytracingSceneBinder> create_scene_binder(gpu::Renderer& device) {
  auto dummy = device.create_buffer({.size = kDummyBufferBytes, .usage = gpu::BufferUsage::Storage});
  if (!dummy) return nullptr;
  auto binder = std::make_unique<RaytracingSceneBinder>();
  binder->dummy_buffer = *dummy;
  return binder;
}

// The chain stops at the first refusal, so the tables after it are not written by that call. The
// term for blas_refs counts as a success when there is no backend builder.
bool write_buffers(RaytracingSceneBinder& b, gpu::Renderer& device) {
  auto& in = b.instances;
  auto& lt = b.lights;
  return write_table(device, b.assets.materials(), b.gpu.materials) &&
         write_table(device, in.transforms(), b.gpu.transforms) &&
         write_table(device, in.previous_frame_transforms(), b.gpu.previous_frame_transforms) &&
         write_table(device, in.geometry_ids(), b.gpu.geometry_ids) &&
         write_table(device, in.material_ids(), b.gpu.material_ids) &&
         (!b.tlas.backend_builder || write_table(device, in.blas_refs(), b.gpu.blas_refs)) &&
         write_table(device, lt.light_sources(), b.gpu.light_sources) &&
         write_table(device, lt.directional_lights(), b.gpu.directional_lights) &&
         write_table(device, lt.previous_frame_light_id_translations(), b.gpu.light_id_translations);
}

// Negating x, y and z inverts the quaternion only if it has unit length. Each column is the image
// of one world axis: if the rotation turns x onto y, the inverse turns x onto -y and the first
// column is (0, -1, 0, 0). The fourth component is padding.
std::array<std::array<float, 4>, 3> light_from_world(const engine::Quat& rotation) {
  const engine::Quat inverse{-rotation.x, -rotation.y, -rotation.z, rotation.w};
  std::array<std::array<float, 4>, 3> columns{};
  const engine::Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int c = 0; c < 3; ++c) {
    const engine::Vec3 v = inverse.rotate(axes[c]);
    columns[c] = {v.x, v.y, v.z, 0};
  }
  return columns;
}

namespace {

// The order only has to stay the same from call to call, as the array is compared whole with the
// one remembered. blas_refs is left out because the bind group does not hold it.
std::array<gpu::BufferId, 13> buffer_ids(const RaytracingSceneBinder& b) {
  const auto& t = b.gpu;
  const auto& p = b.packed;
  return {t.materials.buffer,
          t.transforms.buffer,
          t.previous_frame_transforms.buffer,
          t.geometry_ids.buffer,
          t.material_ids.buffer,
          t.light_sources.buffer,
          t.directional_lights.buffer,
          t.light_id_translations.buffer,
          t.environment_map_light.buffer,
          p.gpu_vertices.buffer,
          p.gpu_indices.buffer,
          p.gpu_vertex_bases.buffer,
          p.gpu_index_bases.buffer};
}

// The position in the result is the slot number that geometry_ids stores. An empty slot therefore
// gets the dummy buffer instead of being skipped, which would shift the slots behind it.
std::vector<gpu::BufferId> slab_array(const BindingArrayAllocator<gpu::BufferId, gpu::BufferId>& table,
                                      gpu::BufferId dummy) {
  std::vector<gpu::BufferId> out;
  out.reserve(table.slots().size());
  for (const auto& slot : table.slots()) out.push_back(slot.value.value_or(dummy));
  return out;
}

}  // namespace

bool scene_bind_group_inputs_changed(RaytracingSceneBinder& b, const TextureBinding& dfg_lut,
                                     gpu::TextureId environment_map) {
  bool changed = std::exchange(b.bind_group_dirty, false);
  // The flags are joined with |= and not ||, so each take_dirty runs even when a change is already
  // known. A skipped one would leave its flag set and make the groups again on the next call for
  // nothing.
  changed |= b.instances.vertex_slab_array().take_dirty();
  changed |= b.instances.index_slab_array().take_dirty();
  changed |= b.assets.textures().take_dirty();
  auto& bound = b.bound_ids;
  if (const auto ids = buffer_ids(b); ids != bound.buffers) {
    bound.buffers = ids;
    changed = true;
  }
  // The count sets the bound size of the light buffer, so going from 2 to 3 lights needs a new
  // group even if the buffer id is the same.
  if (const std::uint32_t count = b.lights.light_count(); count != bound.light_count) {
    bound.light_count = count;
    changed = true;
  }
  if (bound.dfg_lut != dfg_lut) {
    bound.dfg_lut = dfg_lut;
    changed = true;
  }
  if (bound.environment_map != environment_map) {
    bound.environment_map = environment_map;
    changed = true;
  }
  const std::array<gpu::BufferId, 2> texture_buffers{b.packed_texture_table.texels,
                                                     b.packed_texture_table.gpu_records.buffer};
  if (bound.texture_buffers != texture_buffers) {
    bound.texture_buffers = texture_buffers;
    changed = true;
  }
  return changed;
}

SceneBindGroupHandle create_bind_group(RaytracingSceneBinder& b, std::uint32_t s, const TextureBinding& fallback_2d,
                                       const TextureBinding& dfg_lut, gpu::TextureId environment_map) {
  // A cached group is returned without a look at the arguments, so the caller must clear the cache
  // first when an input has changed. `s` must be 0 or 1, as it indexes both arrays and 1 - s names
  // the other slot.
  if (b.cached_bind_groups[s]) return b.cached_bind_groups[s];
  const auto& state = b.tlas;
  const tlas::TopLevelHandle& current = state.structures[s];
  const tlas::TopLevelHandle& other = state.structures[1 - s];
  const auto& t = b.gpu;
  if (!current || t.materials.buffer == 0 || t.transforms.buffer == 0 || t.light_sources.buffer == 0 ||
      t.environment_map_light.buffer == 0)
    throw std::logic_error("scene bind group: a table buffer or the current structure is missing");

  auto group = std::make_shared<RaytracingSceneBindings>();
  group->fallback_buffer = b.dummy_buffer;
  group->vertex_buffers = slab_array(b.instances.vertex_slab_array(), b.dummy_buffer);
  group->index_buffers = slab_array(b.instances.index_slab_array(), b.dummy_buffer);
  for (const auto& slot : b.assets.textures().slots()) group->textures.push_back(slot.value.value_or(fallback_2d));
  if (group->textures.empty()) group->textures.push_back(fallback_2d);
  group->materials = t.materials.buffer;
  group->tlas = current;
  // An existing structure is not enough: until it has been built there is nothing in it to trace.
  group->previous_frame_tlas = other && state.built[1 - s] ? other : current;
  group->transforms = t.transforms.buffer;
  group->previous_frame_transforms = t.previous_frame_transforms.buffer;
  group->geometry_ids = t.geometry_ids.buffer;
  group->material_ids = t.material_ids.buffer;
  group->light_sources = t.light_sources.buffer;
  group->light_source_bytes = std::uint64_t{b.lights.light_count()} * sizeof(LightSource);
  group->directional_lights = t.directional_lights.buffer;
  group->light_id_translations = t.light_id_translations.buffer;
  group->dfg_lut = dfg_lut;
  group->environment_map = environment_map;
  group->environment_map_sampler = kEnvironmentMapSampler;
  group->environment_map_light = t.environment_map_light.buffer;
  group->environment_map_light_bytes = t.environment_map_light.bytes;
  if (b.packed_slabs) {
    group->packed_vertices = b.packed.gpu_vertices.buffer;
    group->packed_indices = b.packed.gpu_indices.buffer;
    group->vertex_slab_bases = b.packed.gpu_vertex_bases.buffer;
    group->index_slab_bases = b.packed.gpu_index_bases.buffer;
  }
  if (b.packed_textures) {
    group->packed_texels = b.packed_texture_table.texels;
    group->packed_texture_records = b.packed_texture_table.gpu_records.buffer;
  }
  ++b.bind_groups_created;
  // Binding 6 fell back to the current structure: make it again once the other one is built.
  if (state.keep_previous && !state.built[1 - s]) return group;
  b.cached_bind_groups[s] = group;
  return group;
}

bool prepare_scene_bind_group(RaytracingSceneBinder& b, gpu::Renderer& device, const SceneImages& images,
                              const ExtractedEnvironmentMapLight& environment) {
  // Cleared first, so that each early return below leaves no group from an earlier frame behind.
  b.bind_group.reset();
  if (b.tlas.backend_builder &&
      !tlas::prepare_tlas_setup_bind_group(b.tlas, b.gpu.transforms.buffer, b.gpu.blas_refs.buffer, device))
    return false;
  // An empty scene is not a failure: the result is true and the missing bind_group tells the
  // caller to skip tracing.
  if (b.instances.active_instance_count() == 0 || b.lights.light_count() == 0) return true;
  if (!b.tlas.structures[b.tlas.current]) return true;

  std::optional<TextureBinding> dfg;
  if (images.dfg_lut && images.prepared) dfg = images.prepared(*images.dfg_lut);
  const TextureBinding dfg_lut = dfg.value_or(images.fallback_2d);

  gpu::TextureId environment_map = images.fallback_cube;
  // The map and the record change together. While the cube image is not prepared, the fallback
  // cube is bound with intensity 0, so it adds no light.
  EnvironmentMapLight value;  // identity, intensity 0
  if (environment.light && images.prepared_cube) {
    if (const auto map = images.prepared_cube(environment.light->image)) {
      environment_map = *map;
      value.light_from_world = light_from_world(environment.light->rotation);
      value.intensity = environment.light->intensity;
    }
  }
  b.environment_map_light = value;
  SparseBuffer<EnvironmentMapLight> one{kEnvironmentMapLightLabel};
  one.set(0, value);
  if (!write_table(device, one, b.gpu.environment_map_light)) return false;

  // Follows the write above, which may change the environment buffer's id. Both slots are cleared
  // because both groups were made from the same shared inputs.
  if (scene_bind_group_inputs_changed(b, dfg_lut, environment_map)) b.cached_bind_groups = {};
  b.bind_group = create_bind_group(b, b.tlas.current, images.fallback_2d, dfg_lut, environment_map);
  return true;
}

}  // namespace varnel::scene::binder
