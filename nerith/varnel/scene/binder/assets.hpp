#pragma once
// AssetBinder: the ray-traced scene's material and texture tables. Each frame update_materials applies
// the extracted materials' removals and changes, then update_textures refreshes the texture slots of
// re-prepared images and retries the materials still waiting. A material is uploaded (an id, a 64-byte
// record at that index, its images held in texture slots), pending (an image not prepared yet, or the
// texture table full: retried every frame) or absent. The instance table is told (queue_material_instances)
// whenever a material becomes uploaded, stops being uploaded, or changes whether it emits light.
//   binder.update_materials(extracted, instances, gpu_images);
//   binder.update_textures(extracted, instances, gpu_images, images_prepared_this_frame);

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/render_world.hpp"
#include "varnel/scene/binder/layout.hpp"
#include "varnel/scene/binder/records.hpp"
#include "varnel/scene/binder/slot_allocator.hpp"
#include "varnel/scene/binder/sparse_buffer.hpp"

namespace varnel::scene::binder {

namespace instances {
class SceneInstances;
}

using MaterialId = engine::AssetId<engine::StandardMaterial>;
using ImageId = engine::AssetId<engine::Image>;

// The standard materials as the scene extraction copies them: `copies` persists across frames;
// `changed` and `removed` list this frame's notifications in order, repeats included.
struct ExtractedMaterials {
  std::unordered_map<MaterialId, engine::StandardMaterial> copies;
  std::vector<MaterialId> changed, removed;
};

// What a texture slot binds: the prepared image's texture (binding 2) and its sampler (binding 3).
struct TextureBinding {
  gpu::TextureId texture = 0;
  gpu::SamplerDesc sampler;
  friend bool operator==(const TextureBinding&, const TextureBinding&) = default;
};

// Image ids in the order normal map, base colour, emissive, metallic-roughness.
using MaterialImages = std::array<std::optional<ImageId>, 4>;

inline constexpr std::string_view kTextureLimitWarning =
    "Varnel scene needs more than 5000 textures. Materials past that limit will not be rendered.";

class AssetBinder {
 public:
  void update_materials(const ExtractedMaterials& extracted, instances::SceneInstances& instances,
                        const engine::GpuImages& images);
  void update_textures(const ExtractedMaterials& extracted, instances::SceneInstances& instances,
                       const engine::GpuImages& images, std::span<const ImageId> images_extracted);

  std::optional<std::uint32_t> material_id(const MaterialId& id) const { return material_id_allocator.get(id); }
  bool is_emissive(const MaterialId& id) const { return emissive_materials.contains(id); }
  bool is_pending(const MaterialId& id) const { return pending_materials.contains(id); }

  // The distinct present images (a repeat counts once) that hold no texture slot yet.
  std::uint32_t count_new_textures(const MaterialImages& images) const;

  BindingArrayAllocator<ImageId, TextureBinding>& textures() { return textures_; }
  const BindingArrayAllocator<ImageId, TextureBinding>& textures() const { return textures_; }
  SparseBuffer<Material>& materials() { return materials_; }
  const SparseBuffer<Material>& materials() const { return materials_; }

 private:
  void upsert_material(const MaterialId& id, const ExtractedMaterials& extracted, instances::SceneInstances& instances,
                       const engine::GpuImages& images);
  void remove_material(const MaterialId& id, instances::SceneInstances& instances);
  void release_material_textures(const MaterialId& id);

  BindingArrayAllocator<ImageId, TextureBinding> textures_;
  SparseBuffer<Material> materials_{"varnel_materials"};
  IdAllocator<MaterialId> material_id_allocator;
  std::unordered_map<MaterialId, MaterialImages> material_textures;
  std::unordered_set<MaterialId> emissive_materials;
  std::unordered_set<MaterialId> pending_materials;
  std::unordered_set<ImageId> images_to_refresh;
};

// The four optional textures of a material as image ids, in the table's order.
MaterialImages material_images(const engine::StandardMaterial& material);

}  // namespace varnel::scene::binder
