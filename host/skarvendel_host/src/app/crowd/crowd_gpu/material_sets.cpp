/*
 * Builds the materials a ready crowd model is drawn with, one list per appearance, and keeps them
 * in the model itself. A request is looked up in that cache first; otherwise all base materials
 * are copied, then each copy becomes a crowd material with its surface, image override and pose
 * offsets. Surface class and override go by the same name lookup. A list runs parallel to the
 * model's primitives, so its order must not change.
 */
#include "app/crowd/crowd_gpu/material_sets.hpp"

#include <string_view>

#include "app/look/character_material/character_material.hpp"
#include "app/crowd/crowd_gpu/registry.hpp"

namespace skarvendel_host::app::crowd_gpu {

namespace {

// Null when the primitive has no material or its material has no recorded name. The index is not
// checked here, and the pointer reaches into the model's own name map.
const std::string* material_name_of(const CrowdReady& model, std::size_t i) {
  const auto& p = model.pending.primitives[i];
  if (!p.material) return nullptr;
  const auto found = model.pending.material_names.find(p.material->id());
  return found != model.pending.material_names.end() ? &found->second : nullptr;
}

}  // namespace

character_material::SurfaceClass crowd_surface_class(const CrowdReady& model, std::size_t i) {
  // Must precede the name lookup, which indexes the primitives unchecked.
  if (i >= model.pending.primitives.size()) return character_material::SurfaceClass::Other;
  const std::string* material_name = material_name_of(model, i);
  return character_material::classify_surface(
      material_name ? std::string_view(*material_name) : std::string_view(model.pending.primitives[i].entity_name));
}

std::optional<std::vector<engine::Handle<CrowdMaterial>>> crowd_material_set(
    CrowdReady& model, const CrowdOverrides& overrides, const engine::Assets<engine::StandardMaterial>& materials,
    engine::Assets<CrowdMaterial>& crowd_materials, const engine::AssetServer& server) {
  auto& sets = model.material_sets.sets;
  if (auto it = sets.find(overrides); it != sets.end()) return it->second;
  // Comes after the lookup, so cached appearances are still served once the limit is reached.
  if (sets.size() >= kMaxCrowdMaterialSets) return std::nullopt;

  // Every base first, so that a material still loading makes nothing.
  const auto& primitives = model.pending.primitives;
  std::vector<engine::StandardMaterial> bases;
  bases.reserve(primitives.size());
  for (const auto& p : primitives) {
    if (!p.material) {
      // A default material holds the place, keeping bases[i] in step with primitives[i].
      bases.emplace_back();
      continue;
    }
    const engine::StandardMaterial* base = materials.get(*p.material);
    if (!base) return std::nullopt;
    bases.push_back(*base);
  }

  std::vector<engine::Handle<CrowdMaterial>> handles;
  handles.reserve(primitives.size());
  for (std::size_t i = 0; i < primitives.size(); ++i) {
    const auto& p = primitives[i];
    // The surface the monster's own model wears (character_material.hpp), with the material's own
    // sidedness, so that a switch between the model and the crowd changes nothing on screen.
    const std::string* material_name = material_name_of(model, i);
    CrowdMaterial m{character_material::physical_material(bases[i], crowd_surface_class(model, i)), {}};
    // A primitive without a material name takes no override, though its surface class falls back
    // to the entity name.
    if (material_name && !overrides.empty())
      for (const auto& [material, image] : overrides)
        if (material == *material_name) {
          m.base.base_color_texture = server.load<engine::Image>(image);
          break;
        }
    // Both stay 0 where nothing is found: a skin index of 2 with only two offsets leaves palette
    // at 0.
    std::uint32_t palette = 0, rigid = 0;
    if (p.skinned && p.skin < model.baked.skin_slot_offsets.size()) palette = model.baked.skin_slot_offsets[p.skin];
    if (auto slot = model.baked.rigid_slots.find(p.node); slot != model.baked.rigid_slots.end()) rigid = slot->second;
    m.extension.crowd_poses = model.pose_buffer;
    m.extension.crowd_layout = {model.slots_per_frame, palette, rigid, 0};
    handles.push_back(crowd_materials.add(std::move(m)));
  }
  sets.emplace(overrides, handles);
  return handles;
}

}  // namespace skarvendel_host::app::crowd_gpu
