#pragma once
// Model texture preparation (plugin `ModelMipsPlugin`): every texture of a converted model file (.glb or
// .gltf) is handled once, in the frame after the engine added it:
//   - plain RGBA textures get a mip chain: scenery (files in an env/models folder) on the background task
//     pool behind a 1 x 1 placeholder of their centre texel, other models within the frame on the compute
//     pool ("SKARVENDEL_ASYNC_MODEL_MIPS=0" builds scenery within the frame too);
//   - top levels are dropped while the largest side exceeds the scenery or model maximum, and one more
//     once the model texture budget is passed (a warning the first time);
//   - a texture whose content key equals a kept one folds into it: one block of data stays, and the
//     material re-pointing systems swap the kept image into every texture slot that named it;
//   - samplers become trilinear with anisotropy 8, and the bytes on the GPU are counted.
// The limits come from the texture profile (texture_profile.hpp), chosen when the plugin is built.
// update_model_frame is the whole per-frame step as a plain function over the image store; the
// update_model_mips system feeds it the frame's image events.
// Material kinds: the engine has no material assets yet, so a material kind joins by specialising
// `MaterialTextures` (its five texture slots) and being listed in the plugin's `material_kinds`.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/assets/model_mips/texels.hpp"
#include "app/assets/model_mips/texture_profile.hpp"
#include "engine/asset/asset.hpp"
#include "engine/asset/image.hpp"
#include "engine/engine.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::model_mips {

using engine::AssetId;
using engine::Image;
using ImageId = AssetId<Image>;

enum class ModelTextureClass : std::uint8_t { Model, Scenery };

// A newly added image and the class of the model file it came from.
using MipCandidate = std::pair<ImageId, ModelTextureClass>;

// None for paths that are not glTF model files (.glb, .gltf, any letter case); Scenery for a model file
// whose folder is "models" inside "env" (any letter case); otherwise Model.
std::optional<ModelTextureClass> classify_model_texture_path(const engine::AssetPath& path);
std::optional<ModelTextureClass> classify_model_texture(ImageId id, const engine::AssetServer& server);

struct ModelTextureStats {
  std::unordered_map<ImageId, std::uint64_t> bytes;  // bytes each model texture's texel data holds now
  ModelTextureLimits limits;
  std::uint64_t bytes_on_gpu = 0;  // the sum of `bytes`
  std::uint64_t bytes_saved = 0;   // removed by reductions and sharing, since start
  std::uint64_t reduced = 0;
  std::uint64_t duplicates = 0;
  bool budget_warned = false;
};

struct TextureAliases {
  std::unordered_map<ContentKey, ImageId, ContentKeyHash> kept_by_key;
  std::unordered_map<ImageId, ContentKey> key_by_image;
  std::unordered_map<ImageId, engine::Handle<Image>> aliases;  // folded image -> kept image (strong)
  std::uint64_t folded = 0;
  std::uint64_t generation = 0;  // rises after each frame in which `folded` changed
};

// One texture's prepared data.
struct WorkRecord {
  ContentKey key;
  ImageId id;
  std::uint32_t width = 0, height = 0;
  ModelTextureClass kind = ModelTextureClass::Model;
  std::vector<std::uint8_t> data;
  std::uint32_t mip_levels = 1;
};

struct PendingMipTask {
  ImageId id;
  engine::Task<std::optional<WorkRecord>> task;
  std::shared_ptr<std::atomic<bool>> cancelled;
};

struct AsyncSceneryMips {
  std::vector<PendingMipTask> pending;
  bool enabled = true;   // off only when SKARVENDEL_ASYNC_MODEL_MIPS is exactly "0"
  bool changed = false;  // set in a frame that spawned or collected tasks; cleared after the frame's mips
  static AsyncSceneryMips from_environment(const EnvLookup& env);
};

// Filters of newly added model textures.
bool is_mip_candidate(const Image& image);
// The entries whose image is in the store and is a mip candidate, in their order.
std::vector<MipCandidate> filter_mip_candidates(std::vector<MipCandidate> list, const engine::Assets<Image>& images);
bool is_reducible_texture(const Image& image);

// The background task body: content key and mip chain of owned RGBA8 data; none when cancelled or the
// data does not fit its size.
std::optional<WorkRecord> scenery_mips_task(std::vector<std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                                            engine::TextureFormat format, const engine::ImageSampler& sampler,
                                            ImageId id, const std::atomic<bool>* cancelled = nullptr);
// Moves each scenery candidate's data into a background task and leaves its centre texel as a 1 x 1
// placeholder; returns the entries it did not take.
std::vector<MipCandidate> swap_in_mip_placeholders(std::vector<MipCandidate> list, engine::Assets<Image>& images,
                                                   AsyncSceneryMips& async, engine::TaskPool& background);
void cancel_scenery_mips(AsyncSceneryMips& async, ImageId id);

// How many top levels to drop: while the larger side exceeds `limit` (0 = none) and the next level keeps
// both sides at least 32; one more over budget for a side of at least 512; at most mip_levels - 1; and
// back until the level's sides are whole blocks.
std::uint32_t levels_to_drop(std::uint32_t width, std::uint32_t height, std::uint32_t mip_levels, std::uint32_t limit,
                             bool over_budget, std::uint32_t block_width, std::uint32_t block_height);

struct ModelMipsFrame {
  std::uint32_t built = 0, reduced = 0, folded = 0;
  bool worked = false;  // any candidate, finished task or reducible texture this frame
};
using ClassifyImage = std::function<std::optional<ModelTextureClass>(ImageId)>;
ModelMipsFrame update_model_frame(std::span<const engine::AssetEvent<Image>> events, engine::Assets<Image>& images,
                                  const ClassifyImage& classify, ModelTextureStats& stats, TextureAliases& aliases,
                                  AsyncSceneryMips& async, engine::TaskPool& compute, engine::TaskPool& background);

struct ModelMipsSystems {};
void update_model_mips(ecs::MessageReader<engine::AssetEvent<Image>> events,
                       ecs::OptResMut<engine::Assets<Image>> images, ecs::OptRes<engine::AssetServer> server,
                       ecs::ResMut<ModelTextureStats> stats, ecs::ResMut<TextureAliases> aliases,
                       ecs::ResMut<AsyncSceneryMips> async);

// ---- materials

// The kept image when the slot names a folded one.
std::optional<engine::Handle<Image>> aliased_texture(const TextureAliases& aliases,
                                                     const std::optional<engine::Handle<Image>>& slot);

// Specialise for a material kind: its base colour, emissive, metallic-roughness, normal map and
// occlusion texture slots.
//   static constexpr std::array<std::optional<engine::Handle<Image>> M::*, 5> slots{...};
template <class M>
struct MaterialTextures;

template <>
struct MaterialTextures<engine::StandardMaterial> {
  using M = engine::StandardMaterial;
  static constexpr std::array<std::optional<engine::Handle<Image>> M::*, 5> slots{
      &M::base_color_texture, &M::emissive_texture, &M::metallic_roughness_texture, &M::normal_map_texture,
      &M::occlusion_texture};
};

// The part of a material that holds its texture slots: an extended material's base, else the material.
template <class M>
auto& texture_holder(M& material) {
  if constexpr (requires { material.base; })
    return material.base;
  else
    return material;
}
template <class M>
using TextureSlotsOf = MaterialTextures<std::remove_cvref_t<decltype(texture_holder(std::declval<M&>()))>>;

template <class M>
bool material_uses_alias(const TextureAliases& aliases, const M& material) {
  for (auto slot : TextureSlotsOf<const M>::slots)
    if (aliased_texture(aliases, texture_holder(material).*slot)) return true;
  return false;
}

struct RepointState {
  std::uint64_t seen_generation = 0;
};

// Swaps kept images into the texture slots of materials of kind M: all of them after a frame that folded
// textures, otherwise those named by the kind's asset events.
template <class M>
void repoint_material_textures(ecs::Res<TextureAliases> aliases, ecs::OptResMut<engine::Assets<M>> materials,
                               ecs::MessageReader<engine::AssetEvent<M>> events, ecs::Local<RepointState> state) {
  if (aliases->folded == 0 || !materials) {
    events.clear();
    return;
  }
  std::vector<AssetId<M>> ids;
  const engine::Assets<M>& store = (*materials).get();
  if (aliases->generation != state->seen_generation) {
    state->seen_generation = aliases->generation;
    events.clear();
    for (const auto& [id, material] : store.iter()) ids.push_back(id);
  } else {
    events.for_each([&](const engine::AssetEvent<M>& e) { ids.push_back(e.id); });
  }
  for (const AssetId<M>& id : ids) {
    const M* material = store.get(id);
    if (!material || !material_uses_alias(*aliases, *material)) continue;
    auto& changed = texture_holder(*(*materials).get_mut().get_mut(id));
    for (auto slot : TextureSlotsOf<M>::slots)
      if (auto kept = aliased_texture(*aliases, changed.*slot)) changed.*slot = std::move(*kept);
  }
}

// Adds the re-pointing system of kind M when the app has its asset store.
template <class M>
void add_material_repointing(engine::App& app) {
  if (!app.world().contains_resource<engine::Assets<M>>()) return;
  app.add_systems(engine::PostUpdate, ecs::system(&repoint_material_textures<M>).template after<ModelMipsSystems>());
}

struct ModelMipsPlugin : engine::NamedPlugin<ModelMipsPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::model_mips::ModelMipsPlugin";
  // The material kinds whose slots can hold model textures (add_material_repointing<M>), added in finish.
  std::vector<void (*)(engine::App&)> material_kinds;
  void build(engine::App& app) override;
  void finish(engine::App& app) override;
};

}  // namespace skarvendel_host::app::model_mips
