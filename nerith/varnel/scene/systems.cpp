/*
 * Runs the ray-traced scene's work on the render world by fetching resources from it and handing
 * them to the store, the binder and the top-level builder. Mesh structures come first, since
 * instances and the top level look them up in BlasStore; then the scene's tables are brought up to
 * date, and the bind group and top level are made from them. State between frames lives in those
 * resources. The per-frame systems return early when the device, store or binder they need is
 * absent. What the device supports in hardware decides between device structures and CPU
 * hierarchies, and between bound and packed tables.
 */
#include "varnel/scene/systems.hpp"

#include <spdlog/spdlog.h>

#include <cstring>

#include "engine/pbr/light.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_world.hpp"
#include "engine/render/world_query.hpp"
#include "engine/transform/transform.hpp"
#include "varnel/scene/binder/bind_group.hpp"
#include "varnel/scene/brdf.hpp"
#include "varnel/scene/extract.hpp"
#include "varnel/scene/types.hpp"

namespace varnel::scene {
namespace {

// Null covers three cases alike: rendering is not active, there is no RenderDevice, or it holds no
// renderer. Callers need a single check.
gpu::Renderer* renderer_in(ecs::World& render) {
  if (!engine::rendering_active(render)) return nullptr;
  auto* device = render.get_resource<engine::RenderDevice>();
  return device ? device->renderer.get() : nullptr;
}

// Any support level other than Hardware counts as software, so a device that merely emulates ray
// queries also takes the CPU path.
bool software_structures(const gpu::Renderer& device) {
  return device.ray_tracing_report()[gpu::RayFeature::RayQuery] != gpu::RayFeatureSupport::Hardware;
}

std::optional<blas::MeshRange> range_of(const std::optional<engine::MeshBufferSlice>& slice) {
  if (!slice) return std::nullopt;
  return blas::MeshRange{slice->buffer, slice->first, slice->end};
}

}  // namespace

namespace blas {

std::optional<MeshRange> AllocatorSlabs::vertex_range(const MeshId& id) const {
  return range_of(allocator_.mesh_vertex_slice(id));
}
std::optional<MeshRange> AllocatorSlabs::index_range(const MeshId& id) const {
  return range_of(allocator_.mesh_index_slice(id));
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Eligibility is tested first because the code below dereferences indices() and reads them as
// 32-bit values without another check. Null also results when build_blas yields nothing.
std::shared_ptr<const gpu::bvh::Blas> mesh_hierarchy(const engine::Mesh& mesh) {
  if (!is_blas_eligible(mesh)) return nullptr;
  const auto vertices = engine::interleaved_vertices(mesh);
  const auto& indices = std::get<std::vector<std::uint32_t>>(mesh.indices()->values);
  auto built = gpu::bvh::build_blas(std::as_bytes(std::span(vertices)), indices);
  return built ? std::make_shared<const gpu::bvh::Blas>(std::move(*built)) : nullptr;
}

void insert_blas_store(ecs::World& render) { render.insert_resource(BlasStore{}); }

// Works in three stages: the store's structures, then the slab copies where slabs are packed, then
// the CPU hierarchies where ray queries are not in hardware. The last stage asks the store which
// meshes have a structure, so it has to follow the first.
void build_mesh_blas(ecs::World& render) {
  auto* device = renderer_in(render);
  auto* store = render.get_resource_mut<BlasStore>();
  if (!device || !store) return;
  const auto& meshes = render.resource<engine::ExtractedMeshes>();
  ExtractedMeshAssets assets;
  // Only pointers into ExtractedMeshes are stored, so assets must not outlive this call or a
  // change to that resource.
  for (const auto& [id, mesh] : meshes.extracted) assets.extracted.emplace_back(id, &mesh);
  assets.removed = meshes.removed;
  assets.modified = meshes.modified;
  const AllocatorSlabs slabs(render.resource<engine::MeshAllocator>());
  build_mesh_blas(*store, assets, slabs, render.get_resource<DynamicRaytracingMeshes>(), *device);
  const auto& allocator = render.resource<engine::MeshAllocator>();
  if (auto* binder = render.get_resource<binder::RaytracingSceneBinder>(); binder && binder->packed_slabs) {
    auto& mirrors = render.resource_mut<binder::SlabMirrors>();
    mirrors.forget_gone(allocator);
    for (const auto& [id, mesh] : meshes.extracted) {
      const auto v = allocator.mesh_vertex_slice(id), i = allocator.mesh_index_slice(id);
      // A mesh is mirrored only when both its vertices and its indices have a place in the slabs.
      if (v && i) mirrors.write(*v, *i, mesh);
    }
  }
  if (!software_structures(*device)) return;
  const auto start = std::chrono::steady_clock::now();
  auto& hierarchies = render.resource_mut<BlasHierarchies>();
  // Old hierarchies go before new ones are built. A mesh listed as both modified and extracted
  // therefore ends with its new hierarchy; in the reverse order the fresh one would be erased.
  for (const auto& id : assets.removed) hierarchies.meshes.erase(id);
  for (const auto& id : assets.modified) hierarchies.meshes.erase(id);
  for (const auto& [id, mesh] : meshes.extracted) {
    if (!store->blases.contains(id)) continue;
    // A mesh that yields no hierarchy also loses any earlier entry, so the top level cannot pick
    // up geometry the mesh no longer has.
    if (auto h = mesh_hierarchy(mesh))
      hierarchies.meshes.insert_or_assign(id, std::move(h));
    else
      hierarchies.meshes.erase(id);
  }
  render.init_resource<SceneCpuTimes>();
  render.resource_mut<SceneCpuTimes>().hierarchies_ms = milliseconds_since(start);
}

void compact_mesh_blas(ecs::World& render) {
  auto* device = renderer_in(render);
  auto* store = render.get_resource_mut<BlasStore>();
  if (device && store) compact_mesh_blas(*store, *device);
}

// Takes the renderer straight from RenderDevice instead of through renderer_in, so this step is
// reached even while rendering is not active.
void release_retired_blas(ecs::World& render) {
  auto* device = render.get_resource<engine::RenderDevice>();
  auto* store = render.get_resource_mut<BlasStore>();
  if (device && device->renderer && store) release_retired_blas(*store, *device->renderer);
}

}  // namespace blas

namespace binder {

using Material3d = engine::MeshMaterial3d<engine::StandardMaterial>;

// An entity counts as an instance only with mesh, material and world transform together. Without a
// previous transform the current one stands in for it, which gives the instance no motion.
std::optional<instances::InstanceView> RenderInstanceWorld::instance(ecs::Entity entity) const {
  const auto* mesh = render_.get<RaytracingMesh3d>(entity);
  const auto* material = render_.get<Material3d>(entity);
  const auto* global = render_.get<engine::GlobalTransform>(entity);
  if (!mesh || !material || !global) return std::nullopt;
  const auto* previous = render_.get<PreviousGlobalTransform>(entity);
  return instances::InstanceView{mesh->handle.id(), material->handle.id(), global->affine,
                                 previous ? previous->affine : global->affine};
}

void insert_extracted_materials(ecs::World& render) { render.insert_resource(ExtractedMaterials{}); }

// When the device is absent or refuses the buffer, no binder is inserted, and the systems that
// look for one then return early. The packed flags are settled here from the device's report and
// must be set before the binder is moved into the world.
void insert_scene_binder(ecs::World& render) {
  auto* device = render.get_resource<engine::RenderDevice>();
  if (!device || !device->renderer) return;
  auto binder = create_scene_binder(*device->renderer);
  if (!binder) {
    spdlog::error("varnel::scene::binder: the render device refused the scene's dummy buffer");
    return;
  }
  // A backend-level top-level build needs the device's own structures; the software path has none.
  if (!software_structures(*device->renderer))
    binder->tlas.backend_builder = tlas::select_tlas_builder(*device->renderer);
  binder->packed_slabs =
      device->renderer->ray_tracing_report()[gpu::RayFeature::BufferBindingArray] != gpu::RayFeatureSupport::Hardware;
  // SlabMirrors exists only together with packed_slabs, so code that fetches it has to test that
  // flag first.
  if (binder->packed_slabs) render.insert_resource(SlabMirrors{});
  binder->packed_textures = device->renderer->ray_tracing_report()[gpu::RayFeature::SampledTextureBindingArray] !=
                            gpu::RayFeatureSupport::Hardware;
  render.insert_resource(std::move(*binder));
}

// A resource is inserted even without a device, holding an empty pipeline, because
// prepare_scene_bindings and build_tlas fetch it without testing for its presence.
void insert_tlas_setup_pipeline(ecs::World& render) {
  auto* device = render.get_resource<engine::RenderDevice>();
  render.insert_resource(device && device->renderer ? tlas::create_tlas_setup_pipeline(*device->renderer)
                                                    : tlas::TlasSetupPipeline{});
}

namespace {

// Render-world resource: the prepared images' bindings as the last scene preparation saw them, so that
// images re-prepared since are refreshed in the texture table.
struct SeenImages {
  // Starts at the largest value so that the first call compares the images even when their
  // generation is still 0.
  std::uint64_t generation = ~std::uint64_t{0};
  std::unordered_map<ImageId, TextureBinding> bindings;
};

// Returns the images that are new or whose texture or sampler changed. If A was (3, 1) and B (4,
// 1), and now A is (3, 1), B is (7, 1) and C is (8, 2), the result is B and C. The call records
// what it saw, so a second call in the same generation returns nothing; the first caller must use
// the result.
std::vector<ImageId> images_prepared_since(ecs::World& render, const engine::GpuImages& images) {
  if (!render.contains_resource<SeenImages>()) render.insert_resource(SeenImages{});
  auto& seen = render.resource_mut<SeenImages>();
  std::vector<ImageId> out;
  if (seen.generation == images.generation) return out;
  seen.generation = images.generation;
  std::unordered_map<ImageId, TextureBinding> now;
  for (const auto& [id, image] : images.images) {
    const TextureBinding b{image.texture, image.sampler};
    auto it = seen.bindings.find(id);
    if (it == seen.bindings.end() || !(it->second == b)) out.push_back(id);
    now.emplace(id, b);
  }
  // Replacing the whole map drops images that are gone, so one that comes back later is reported
  // as new.
  seen.bindings = std::move(now);
  return out;
}

std::vector<lights::DirectionalLightInput> directional_lights(ecs::World& render) {
  std::vector<lights::DirectionalLightInput> out;
  auto* main = render.get_resource<engine::MainWorld>();
  if (!main || !main->world) return out;
  // A hidden light lights nothing, as in the raster path.
  engine::render::detail::for_each<ecs::Entity, const engine::DirectionalLight&, const engine::GlobalTransform&,
                                   const engine::InheritedVisibility&>(*main->world, [&](auto item) {
    auto [e, light, global, visible] = item;
    if (!visible.visible) return;
    out.push_back({e, global.affine, light.color, light.illuminance, kDefaultSunAngularSize});
  });
  return out;
}

}  // namespace

// The order follows the data: materials and textures are updated before the instances, which are
// refreshed against them, and the top level is sized last, from the slots the instances then
// occupy.
void prepare_scene_bindings(ecs::World& render) {
  auto* device = renderer_in(render);
  auto* binder = render.get_resource_mut<RaytracingSceneBinder>();
  auto* store = render.get_resource<blas::BlasStore>();
  auto* materials = render.get_resource<ExtractedMaterials>();
  // This test precedes images_prepared_since and the exchanges below, so returning here leaves
  // pending changes in place for a later run.
  if (!device || !binder || !store || !materials) return;
  auto& b = *binder;
  const bool wanted = render.contains_resource<RaytracingSceneNeedsPreviousFrameData>();
  const auto& images = render.resource<engine::GpuImages>();
  const auto refreshed = images_prepared_since(render, images);

  b.lights.advance_light_frame(wanted);
  b.assets.update_materials(*materials, b.instances, images);
  b.assets.update_textures(*materials, b.instances, images, refreshed);

  auto& mirror = render.resource_mut<extract::RaytracingRenderEntities>();
  // Exchanging with an empty list takes the changes and clears them in one step, so the next frame
  // does not process them again.
  const auto changed = std::exchange(mirror.changed, {});
  const auto removed = std::exchange(mirror.removed, {});
  const auto& allocator = render.resource<engine::MeshAllocator>();
  // Meshes whose data the allocator moved are passed on too, since their place in the slabs
  // changes although no entity did. Each entry says whether vertices or indices moved.
  std::vector<instances::RelocatedAllocation> relocated;
  for (const auto& r : allocator.relocated_allocations())
    relocated.push_back({r.mesh, r.element_class == engine::MeshElementClass::Vertex ? instances::ElementClass::Vertex
                                                                                     : instances::ElementClass::Index});
  const blas::AllocatorSlabs slabs(allocator);
  const RenderInstanceWorld world(render);
  // Removals come before refreshes, so an entity in both lists is handled last by the refresh,
  // against the world as it is now.
  b.instances.remove_instances(removed, b.lights);
  b.instances.refresh_instances({world, changed, *store, slabs, relocated, b.assets}, b.lights);

  b.lights.update_lights(directional_lights(render));
  if (!write_buffers(b, *device)) return;
  if (b.packed_slabs && !pack_slabs(b.instances.vertex_slab_array(), b.instances.index_slab_array(),
                                    render.resource<SlabMirrors>(), *device, b.packed))
    return;
  if (b.packed_textures) {
    // The prepared images by texture, gathered only when the table is laid out again.
    std::optional<std::unordered_map<gpu::TextureId, PackedTextureSource>> by_texture;
    // Captures locals by reference, so it is valid only during the plan_packed_textures call
    // below. A texture that no prepared image uses gives nullopt; if several images share one, the
    // first gathered supplies its size and format.
    const TextureSources sources = [&](gpu::TextureId texture) -> std::optional<PackedTextureSource> {
      if (!by_texture) {
        by_texture.emplace();
        for (const auto& [id, image] : images.images)
          by_texture->emplace(image.texture, PackedTextureSource{image.desc.width, image.desc.height,
                                                                 gpu::is_srgb(image.desc.format), image.changed});
      }
      const auto it = by_texture->find(texture);
      return it == by_texture->end() ? std::nullopt : std::optional(it->second);
    };
    if (!plan_packed_textures(b.assets.textures(), sources, images.generation, *device, b.packed_texture_table)) return;
  }
  const auto& setup = render.resource<tlas::TlasSetupPipeline>();
  // Asked anew each frame, because a queued pipeline may become ready some frames after it was
  // created.
  const bool setup_ready = setup.pipeline && device->compute_pipeline_ready(*setup.pipeline);
  tlas::advance_tlas(b.tlas, *device, setup_ready, wanted, b.instances.next_slot(), b.bind_group_dirty);
}

namespace {

// IEEE half of a finite float in [0, 65504], rounded to nearest.
std::uint16_t half_of(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  // Moves the exponent from the float's bias of 127 to the half's 15. For 1.0 the stored 127
  // becomes 15, and the result is 15 << 10 = 0x3C00.
  const int exponent = int((bits >> 23) & 0xFFu) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7FFFFFu;
  // Too small for a normal half: the implicit leading one is made explicit and shifted into the
  // subnormal range. For 2^-15 the exponent is 0 and the shift 14, giving 0x200, which is 512
  // steps of 2^-24. Below 2^-25 only the sign remains.
  if (exponent <= 0) {
    if (exponent < -10) return static_cast<std::uint16_t>(sign);
    mantissa |= 0x800000u;
    const int shift = 14 - exponent;
    return static_cast<std::uint16_t>(sign | ((mantissa + (1u << (shift - 1))) >> shift));
  }
  const std::uint32_t h = (std::uint32_t(exponent) << 10) | (mantissa >> 13);
  // Adds the highest dropped bit, so ties round away from zero. A carry out of the mantissa runs
  // into the exponent as it should: the float just below 2.0 gives 0x3FFF, plus 1 is 0x4000,
  // exactly 2.0.
  return static_cast<std::uint16_t>(sign | (h + ((mantissa >> 12) & 1u)));
}

}  // namespace

engine::Image dfg_lut_image() {
  const auto table = brdf::dfg_table(kDfgLutSize);
  engine::Image image;
  image.size = {kDfgLutSize, kDfgLutSize, 1};
  image.format = engine::TextureFormat::Rgba16Float;
  image.sampler = engine::ImageSampler::linear();
  // Eight bytes a texel, four halves: the table's two values, then 0 and 1. A 32 x 32 table takes
  // 8192 bytes.
  std::vector<std::uint8_t> texels(table.size() * 8);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::uint16_t h[4] = {half_of(table[i].x), half_of(table[i].y), 0, half_of(1.0f)};
    std::memcpy(&texels[i * 8], h, 8);
  }
  image.data = std::move(texels);
  return image;
}

void prepare_scene_bind_group(ecs::World& render) {
  auto* device = renderer_in(render);
  auto* binder = render.get_resource_mut<RaytracingSceneBinder>();
  if (!device || !binder) return;
  const auto& images = render.resource<engine::GpuImages>();
  SceneImages scene_images;
  // The lookups hold GpuImages by reference and serve only the call at the end of this function.
  scene_images.prepared = [&images](const ImageId& id) -> std::optional<TextureBinding> {
    const auto* image = images.get(id);
    if (!image) return std::nullopt;
    return TextureBinding{image->texture, image->sampler};
  };
  scene_images.prepared_cube = [&images](const ImageId& id) -> std::optional<gpu::TextureId> {
    const auto* image = images.get(id);
    // An image that is not a cube is treated as not prepared, so a flat texture is not handed to a
    // cube binding.
    if (!image || !image->desc.cube) return std::nullopt;
    return image->texture;
  };
  // Texture 0 binds as plain white (a white cube in a cube binding): the engine keeps no fallback images
  // of its own.
  scene_images.fallback_2d = {0, {}};
  scene_images.fallback_cube = 0;
  if (const auto* lut = render.get_resource<SceneDfgLut>()) scene_images.dfg_lut = lut->image.id();
  prepare_scene_bind_group(*binder, *device, scene_images, render.resource<ExtractedEnvironmentMapLight>());
}

void read_out_packed_textures(ecs::World& render, engine::FramePlan& plan) {
  auto* device = renderer_in(render);
  auto* binder = render.get_resource_mut<RaytracingSceneBinder>();
  if (!device || !binder || !binder->packed_textures) return;
  if (auto pass = packed_texture_read_out(binder->packed_texture_table, *device))
    plan.before_views.push_back(std::move(*pass));
}

// With a backend builder the work is left to build_tlas_backend and this function ends there.
// Otherwise the top level is packed on the CPU over the mesh hierarchies and then uploaded.
void build_tlas(ecs::World& render, engine::FramePlan& plan) {
  auto* binder = render.get_resource_mut<RaytracingSceneBinder>();
  auto* store = render.get_resource_mut<blas::BlasStore>();
  if (!binder || !store) return;
  if (binder->tlas.backend_builder) {
    auto* device = renderer_in(render);
    if (!device) return;
    const auto& setup = render.resource<tlas::TlasSetupPipeline>();
    std::optional<gpu::PipelineId> pipeline;
    // The pipeline stays empty until it is ready, and build_tlas_backend is called either way.
    if (setup.pipeline && device->compute_pipeline_ready(*setup.pipeline)) pipeline = setup.pipeline;
    if (auto pass = tlas::build_tlas_backend(binder->tlas, binder->instances, *store, *device, pipeline))
      plan.before_views.push_back(std::move(*pass));
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto* hierarchies = render.get_resource<blas::BlasHierarchies>();
  // The builder asks for hierarchies by structure while they are stored by mesh, so the two maps
  // are joined here on the mesh id. The raw pointer keys are valid because the store keeps the
  // structures alive during the call.
  std::unordered_map<const gpu::Blas*, std::shared_ptr<const gpu::bvh::Blas>> by_structure;
  if (hierarchies)
    for (const auto& [id, handle] : store->blases)
      if (auto it = hierarchies->meshes.find(id); it != hierarchies->meshes.end() && handle)
        by_structure.emplace(handle.get(), it->second);
  const bool built = tlas::build_tlas(binder->tlas, binder->instances, *store,
                                      [&](const gpu::Blas& b) -> std::shared_ptr<const gpu::bvh::Blas> {
                                        auto it = by_structure.find(&b);
                                        // Null tells the builder that this structure has no CPU
                                        // hierarchy.
                                        return it == by_structure.end() ? nullptr : it->second;
                                      });
  // The tracing passes later in the frame bind the structure's buffers.
  auto* device = renderer_in(render);
  if (built && device && !binder->tlas.structures[binder->tlas.current]->upload_packed(*device))
    spdlog::error("varnel::scene::binder: the render device refused the packed top-level buffers");
  render.init_resource<blas::SceneCpuTimes>();
  // The time includes the upload. Only this field is written; hierarchies_ms in the same resource
  // belongs to build_mesh_blas.
  render.resource_mut<blas::SceneCpuTimes>().top_level_ms = blas::milliseconds_since(start);
}

}  // namespace binder

}  // namespace varnel::scene
