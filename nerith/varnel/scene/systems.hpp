#pragma once
// The ray-traced scene's render-world systems, as RaytracingScenePlugin registers them:
//   start-up: insert_blas_store, insert_extracted_materials, insert_scene_binder (the binder with its
//   dummy buffer), insert_tlas_setup_pipeline (the set-up pipeline queued on a Vulkan device; only a
//   backend-level build dispatches it).
//   asset preparation, after the mesh allocator placed this frame's meshes: build_mesh_blas (the store's
//   per-frame step over ExtractedMeshes and the allocator's slabs; on the software path also each new
//   mesh's CPU hierarchy, built from the same 48-byte records the slab holds, and, where slabs are read
//   through packed tables, the slabs' CPU copies), then compact_mesh_blas.
//   resource preparation: prepare_scene_bindings (light frame, materials and textures, instances,
//   lights, table uploads, the packed slab tables where the device has no binding arrays of buffers,
//   the packed texture table's layout where it has none of sampled textures, top-level sizing). The visible directional lights are read from the main world (the engine does
//   not mirror them), each with the sun's angular size.
//   bind-group preparation: prepare_scene_bind_group.
//   the frame's render graph: the node "build_tlas" (the current top level packed over the meshes'
//   CPU hierarchies and its packed images sent to the structure's storage buffers, which the frame's
//   tracing passes bind: RaytracingSceneBindings::tlas->gpu_buffers()), and the node "pack_scene_textures" (the
//   compute pass reading newly laid-out textures into the packed texture table, before the views).
//   cleanup: release_retired_blas.
// The mesh allocator and the render world's ray-traced entities are read through the adapters below.

#include <chrono>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "ecs/world.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/mesh_allocator.hpp"
#include "engine/render/render_world.hpp"
#include "gpu/bvh.hpp"
#include "varnel/scene/binder/instances.hpp"
#include "varnel/scene/blas.hpp"

namespace varnel::scene {

inline constexpr std::string_view kBuildTlasNode = "build_tlas";
inline constexpr std::string_view kPackTexturesNode = "pack_scene_textures";

namespace blas {

// The mesh allocator's slabs as the store and the instance table read them.
class AllocatorSlabs final : public MeshSlabs {
 public:
  explicit AllocatorSlabs(const engine::MeshAllocator& allocator) : allocator_(allocator) {}
  std::optional<MeshRange> vertex_range(const MeshId& id) const override;
  std::optional<MeshRange> index_range(const MeshId& id) const override;

 private:
  const engine::MeshAllocator& allocator_;
};

// Render-world resource on the software path: each mesh's CPU hierarchy, built when its structure is.
struct BlasHierarchies {
  std::unordered_map<MeshId, std::shared_ptr<const gpu::bvh::Blas>> meshes;
};

// Render-world resource: what the ray-traced scene's CPU work took in the last frame, in milliseconds:
// new meshes' hierarchies built, skinned proxies posed and their hierarchies refitted, and the top level
// packed and its changes sent. Each is written by its system every frame it runs.
struct SceneCpuTimes {
  double hierarchies_ms = 0, refits_ms = 0, top_level_ms = 0;
};
// The milliseconds since `start`.
double milliseconds_since(std::chrono::steady_clock::time_point start);

// The hierarchy of an extracted mesh's vertices as the allocator lays them out; none for a mesh that is
// not fit for a structure or whose indices pass its vertices.
std::shared_ptr<const gpu::bvh::Blas> mesh_hierarchy(const engine::Mesh& mesh);

void insert_blas_store(ecs::World& render);
void build_mesh_blas(ecs::World& render);
void compact_mesh_blas(ecs::World& render);
void release_retired_blas(ecs::World& render);

}  // namespace blas

namespace binder {

// The render world's ray-traced entities as the instance table reads them.
class RenderInstanceWorld final : public instances::InstanceWorld {
 public:
  explicit RenderInstanceWorld(const ecs::World& render) : render_(render) {}
  std::optional<instances::InstanceView> instance(ecs::Entity entity) const override;

 private:
  const ecs::World& render_;
};

// A directional light without a disc of its own is given the sun's: its full apex angle in radians.
inline constexpr float kDefaultSunAngularSize = 0.00930842f;

// Render-world resource: the split-sum table image (brdf::dfg_table, 32 x 32, Rgba16Float with A and B
// in red and green, linear filtering) that the scene bind group binds at 14; the handle keeps the
// asset alive.
struct SceneDfgLut {
  engine::Handle<engine::Image> image;
};
inline constexpr std::uint32_t kDfgLutSize = 32;
// The table as an image asset.
engine::Image dfg_lut_image();

void insert_extracted_materials(ecs::World& render);
void insert_scene_binder(ecs::World& render);
void insert_tlas_setup_pipeline(ecs::World& render);
void prepare_scene_bindings(ecs::World& render);
void prepare_scene_bind_group(ecs::World& render);
// The node "pack_scene_textures": the packed texture table's read-out pass, when one is due.
void read_out_packed_textures(ecs::World& render, engine::FramePlan& plan);
// The node's work: fills and packs the current top level and sends the packing to the device; with a
// backend-level builder, adds the set-up pass to the plan before the views and records the build.
void build_tlas(ecs::World& render, engine::FramePlan& plan);

}  // namespace binder

}  // namespace varnel::scene
