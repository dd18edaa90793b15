/*
 * Moves each changed material through upsert_material, which either holds a texture slot for each
 * of its images and writes its record, or takes the material out of the tables and queues it for
 * another try. A material's holdings are listed in material_textures, and
 * release_material_textures gives back what that list names, so the list and the slots must change
 * together. update_textures retries the queue through the same function, after it has refreshed
 * the slots of images that were prepared again.
 */
#include "varnel/scene/binder/assets.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <utility>

#include "varnel/scene/binder/instances.hpp"

namespace varnel::scene::binder {
namespace {

// Only the first full-table event of the process logs.
std::atomic<bool> texture_limit_warning_armed{true};

std::optional<ImageId> image_of(const std::optional<engine::Handle<engine::Image>>& h) {
  return h ? std::optional(h->id()) : std::nullopt;
}

TextureBinding binding_of(const engine::GpuImage& image) { return {image.texture, image.sampler}; }

}  // namespace

MaterialImages material_images(const engine::StandardMaterial& m) {
  return {image_of(m.normal_map_texture), image_of(m.base_color_texture), image_of(m.emissive_texture),
          image_of(m.metallic_roughness_texture)};
}

// Sizes the request before any slot is taken. With the images {A, B, A, none} and B already in the
// table the result is 1: the second A matches an earlier entry, and B and the empty entry are
// skipped.
std::uint32_t AssetBinder::count_new_textures(const MaterialImages& images) const {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (!images[i] || textures_.contains(*images[i])) continue;
    bool repeat = false;
    for (std::size_t j = 0; j < i; ++j) repeat = repeat || images[j] == images[i];
    if (!repeat) ++n;
  }
  return n;
}

void AssetBinder::update_materials(const ExtractedMaterials& extracted, instances::SceneInstances& instances,
                                   const engine::GpuImages& images) {
  // Removals go first, so an id in both lists ends as its copy says: tried again if the copy
  // exists, gone if it does not.
  for (const auto& id : extracted.removed) remove_material(id, instances);
  for (const auto& id : extracted.changed) upsert_material(id, extracted, instances, images);
}

void AssetBinder::update_textures(const ExtractedMaterials& extracted, instances::SceneInstances& instances,
                                  const engine::GpuImages& images, std::span<const ImageId> images_extracted) {
  auto refresh = std::exchange(images_to_refresh, {});
  refresh.insert(images_extracted.begin(), images_extracted.end());
  for (const auto& image : refresh) {
    // An image without a slot has nothing to replace and is dropped from the set; one that has a
    // slot but no prepared image goes back for the next call.
    if (!textures_.contains(image)) continue;
    if (const auto* gpu_image = images.get(image))
      textures_.replace(image, binding_of(*gpu_image));
    else
      images_to_refresh.insert(image);
  }
  // Taken out of the member first, because upsert_material inserts into and erases from
  // pending_materials, which would upset a loop over it.
  const auto pending = std::exchange(pending_materials, {});
  for (const auto& id : pending) upsert_material(id, extracted, instances, images);
}

void AssetBinder::upsert_material(const MaterialId& id, const ExtractedMaterials& extracted,
                                  instances::SceneInstances& instances, const engine::GpuImages& images) {
  const auto copy = extracted.copies.find(id);
  if (copy == extracted.copies.end()) {
    remove_material(id, instances);
    return;
  }
  const engine::StandardMaterial& material = copy->second;
  const bool is_new = !material_id_allocator.get(id).has_value();
  const MaterialImages wanted = material_images(material);
  for (const auto& image : wanted) {
    if (image && !images.get(*image)) {
      // This also erases the id from pending_materials, so the insert has to come after it.
      remove_material(id, instances);
      pending_materials.insert(id);
      return;
    }
  }
  if (count_new_textures(wanted) > textures_.room(TEXTURE_TABLE_CAPACITY)) {
    // The slots of its previous upload may be what fills the table.
    release_material_textures(id);
    // With the entry left in place, the later release, here or in remove_material, would give the
    // same slots back twice.
    material_textures.erase(id);
    if (count_new_textures(wanted) > textures_.room(TEXTURE_TABLE_CAPACITY)) {
      if (texture_limit_warning_armed.exchange(false)) spdlog::warn("{}", kTextureLimitWarning);
      remove_material(id, instances);
      pending_materials.insert(id);
      return;
    }
  }
  MaterialTextureIds slots{TEXTURE_MAP_NONE, TEXTURE_MAP_NONE, TEXTURE_MAP_NONE, TEXTURE_MAP_NONE};
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (!wanted[i]) continue;
    // Acquired before the old holdings are released: an image the material keeps keeps its slot.
    slots[i] = textures_.acquire(*wanted[i], TEXTURE_TABLE_CAPACITY, binding_of(*images.get(*wanted[i])))
                   .value_or(TEXTURE_MAP_NONE);
  }
  release_material_textures(id);
  material_textures[id] = wanted;
  pending_materials.erase(id);
  const std::uint32_t index = material_id_allocator.get_or_assign(id);
  materials_.set(index, material_record(material, slots));
  bool emissive_changed;
  if (emits_light(material.emissive))
    emissive_changed = emissive_materials.insert(id).second;
  else
    emissive_changed = emissive_materials.erase(id) != 0;
  // A material that keeps its id and its light state needs no rebinding of its instances: its
  // record was rewritten at the same index.
  if (is_new || emissive_changed) instances.queue_material_instances(id);
}

void AssetBinder::remove_material(const MaterialId& id, instances::SceneInstances& instances) {
  pending_materials.erase(id);
  if (!material_id_allocator.unassign(id)) return;
  release_material_textures(id);
  material_textures.erase(id);
  emissive_materials.erase(id);
  instances.queue_material_instances(id);
}

void AssetBinder::release_material_textures(const MaterialId& id) {
  const auto it = material_textures.find(id);
  if (it == material_textures.end()) return;
  for (const auto& image : it->second)
    if (image) textures_.release(*image);
}

}  // namespace varnel::scene::binder
