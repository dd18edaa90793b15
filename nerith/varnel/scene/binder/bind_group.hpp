#pragma once
// RaytracingSceneBinder: the render world's ray-traced scene (material, texture, instance and light
// tables, the top-level structures and their GPU buffers) and the scene bind group, group 0 of every
// shader that traces the scene. The bind group is a resolved list of the layout's 19 resources (the
// GPU layer's bind groups hold no binding arrays or acceleration structures, so it is kept as the
// value a tracing pass binds from; packed_bind_group.hpp makes the GPU bind group of packed devices from
// it). Two are cached, one per TLAS slot, and one is made again only when one of its inputs changed.
// Per frame, after the tables were updated: write_buffers, advance_tlas (tlas.hpp), then
// prepare_scene_bind_group; build_tlas in the frame's render work.
//   write_buffers(binder, device);
//   tlas::advance_tlas(binder.tlas, wanted, binder.instances.next_slot(), binder.bind_group_dirty);
//   prepare_scene_bind_group(binder, device, images, environment);
//   if (binder.bind_group) trace(*binder.bind_group);

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "gpu/renderer.hpp"
#include "varnel/scene/binder/assets.hpp"
#include "varnel/scene/binder/instances.hpp"
#include "varnel/scene/binder/lights.hpp"
#include "varnel/scene/binder/packed_slabs.hpp"
#include "varnel/scene/binder/packed_textures.hpp"
#include "varnel/scene/binder/records.hpp"
#include "varnel/scene/binder/tlas.hpp"
#include "varnel/scene/binder/uploads.hpp"
#include "varnel/scene/environment_light.hpp"

namespace varnel::scene::binder {

inline constexpr std::string_view kSceneBindGroupLabel = "raytracing_scene_bind_group";
inline constexpr std::string_view kDummyBufferLabel = "varnel_dummy_binding_array_buffer";
inline constexpr std::uint64_t kDummyBufferBytes = 48;

// The scene's resources, in binding order.
struct RaytracingSceneBindings {
  std::vector<gpu::BufferId> vertex_buffers;  // 0: one per vertex slab slot, the dummy buffer when empty
  std::vector<gpu::BufferId> index_buffers;   // 1
  std::vector<TextureBinding> textures;       // 2, 3: one per texture slot, the fallback 2D image when empty
  gpu::BufferId materials = 0;                // 4
  tlas::TopLevelHandle tlas;                  // 5: a tracing pass binds its gpu_buffers() for the walk
  tlas::TopLevelHandle previous_frame_tlas;   // 6: the current one while the other is absent or unbuilt
  gpu::BufferId transforms = 0, previous_frame_transforms = 0, geometry_ids = 0, material_ids = 0;  // 7-10
  gpu::BufferId light_sources = 0;  // 11, bound for light_source_bytes
  std::uint64_t light_source_bytes = 0;
  gpu::BufferId directional_lights = 0, light_id_translations = 0;  // 12, 13
  TextureBinding dfg_lut;                                           // 14, 15
  gpu::TextureId environment_map = 0;                               // 16
  gpu::SamplerDesc environment_map_sampler;                         // 17
  gpu::BufferId environment_map_light = 0;                          // 18, bound for 64 bytes
  std::uint64_t environment_map_light_bytes = 0;
  // With packed slab tables (packed_slabs.hpp), in place of bindings 0 and 1: the packed slabs and each
  // slot's first element in them; 0 otherwise.
  gpu::BufferId packed_vertices = 0, packed_indices = 0, vertex_slab_bases = 0, index_slab_bases = 0;
  // With the packed texture table (packed_textures.hpp), in place of bindings 2 and 3: every slot's
  // texels and each slot's record; 0 otherwise.
  gpu::BufferId packed_texels = 0, packed_texture_records = 0;
  gpu::BufferId fallback_buffer = 0;  // the dummy buffer, for packed bindings the device does not use
};
using SceneBindGroupHandle = std::shared_ptr<const RaytracingSceneBindings>;

// The GPU buffers of the nine sparse tables and the environment-map light, in upload order.
struct SceneGpuTables {
  GpuTable materials, transforms, previous_frame_transforms, geometry_ids, material_ids, light_sources,
      directional_lights, light_id_translations, environment_map_light;
  GpuTable blas_refs;  // only with a backend-level top-level builder, which the set-up pass feeds
};

// What the cached bind groups were made from; 0 for an absent buffer.
struct BoundIds {
  std::array<gpu::BufferId, 13> buffers{};  // the nine tables, then the four packed slab buffers
  std::uint32_t light_count = 0;
  std::optional<TextureBinding> dfg_lut;
  gpu::TextureId environment_map = 0;
  std::array<gpu::BufferId, 2> texture_buffers{};  // the packed texels and records
  friend bool operator==(const BoundIds&, const BoundIds&) = default;
};

struct RaytracingSceneBinder {
  AssetBinder assets;
  instances::SceneInstances instances;
  lights::SceneLights lights;
  tlas::TlasState tlas;
  SceneGpuTables gpu;
  gpu::BufferId dummy_buffer = 0;  // kDummyBufferBytes, storage
  EnvironmentMapLight environment_map_light;
  // Devices without binding arrays of buffers read the slabs through packed tables.
  bool packed_slabs = false;
  PackedSlabs packed;
  // Devices without binding arrays of sampled textures read the texture table through a packed one.
  bool packed_textures = false;
  PackedTextures packed_texture_table;
  std::array<SceneBindGroupHandle, 2> cached_bind_groups;
  BoundIds bound_ids;
  bool bind_group_dirty = true;
  SceneBindGroupHandle bind_group;  // this frame's; absent when no scene can be bound
  std::uint64_t bind_groups_created = 0;
};

// A binder with its dummy buffer; none when the device refuses the buffer.
std::unique_ptr<RaytracingSceneBinder> create_scene_binder(gpu::Renderer& device);

// Uploads the tables in order: materials, transforms, previous-frame transforms, geometry ids, material
// ids, the BLAS references (only with a backend-level top-level builder: its set-up pass reads them),
// light sources, directional lights, light-id translations (each given one element when empty).
// False when the device refused a buffer.
bool write_buffers(RaytracingSceneBinder& binder, gpu::Renderer& device);

// The images the bind group samples: the prepared images by id, the engine's fallbacks and the
// split-sum BRDF lookup table's image.
struct SceneImages {
  std::function<std::optional<TextureBinding>(const ImageId&)> prepared;
  // The prepared cube images by id (an image that is not a cube gives none): the environment map.
  std::function<std::optional<gpu::TextureId>(const ImageId&)> prepared_cube;
  TextureBinding fallback_2d;
  gpu::TextureId fallback_cube = 0;
  std::optional<ImageId> dfg_lut;
};

// The rotation matrix (columns) of the map's inverse rotation.
std::array<std::array<float, 4>, 3> light_from_world(const engine::Quat& rotation);

// Makes the top level's set-up group (tlas::prepare_tlas_setup_bind_group) and `binder.bind_group` for
// this frame, or leaves the latter absent while no instance is active, no light exists or the current
// structure is absent. False when the device refused the environment buffer or the set-up group.
bool prepare_scene_bind_group(RaytracingSceneBinder& binder, gpu::Renderer& device, const SceneImages& images,
                              const ExtractedEnvironmentMapLight& environment);

// Whether a cached bind group is stale; remembers the new inputs and clears the tables' dirty flags.
bool scene_bind_group_inputs_changed(RaytracingSceneBinder& binder, const TextureBinding& dfg_lut,
                                     gpu::TextureId environment_map);

// The cached bind group of `slot`, or a new one (kept unless the other slot's structure is wanted
// but not built yet).
SceneBindGroupHandle create_bind_group(RaytracingSceneBinder& binder, std::uint32_t slot,
                                       const TextureBinding& fallback_2d, const TextureBinding& dfg_lut,
                                       gpu::TextureId environment_map);

}  // namespace varnel::scene::binder
