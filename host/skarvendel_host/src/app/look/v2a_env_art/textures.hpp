#pragma once
// The environment's textures and materials, prepared once and cached.
//   prepare_env_texture(path, colour, surfaces, crop)  one texture file decoded to RGBA8, cropped to a span
//                                                      of columns, its normals or roughness tuned, with
//                                                      its whole mip chain (any thread; no shared state)
//   load_ground_image(path, colour)                    the same untuned and uncropped (the prefetch's form)
//   load_env_texture(ctx, path, colour)                the cached image of a contract texture path; an
//                                                      untuned one is first asked of the prefetch
//   env_material(name, variant, ctx)                   the cached standard material of a contract material
// Variants: 0 a plain surface, 1-199 a layer stacked over a surface (depth bias variant + 1), 200 and up a
// wall sheet (double-sided, its textures cropped to the sheet's clean columns).
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/terrain.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/image.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::v2a_env::terrain {
struct ReliefTemplate;
}

namespace skarvendel_host::app::v2a_env_art {

// The look's stone surface values.
struct SurfaceValues {
  float roughness_bias = 0.48f, roughness_scale = 0.5f, reflectance = 0.25f, normal_strength = 1.35f;
  friend bool operator==(const SurfaceValues&, const SurfaceValues&) = default;
};
// A span of columns as fractions of the image width.
struct ColumnCrop {
  float u_start = 0.0f, u_end = 1.0f;
  friend bool operator==(const ColumnCrop&, const ColumnCrop&) = default;
};

struct EnvTextures {
  std::map<std::pair<std::string, bool>, engine::Handle<engine::Image>> texture_cache;  // (path, colour)
  std::map<std::string, ColumnCrop> column_crops;                                       // by relative path
  std::map<std::pair<std::string, std::uint8_t>, engine::Handle<engine::StandardMaterial>> material_cache;
  // By standard material: its height map and parallax depth scale (put on by the parallax switch).
  std::unordered_map<engine::AssetId<engine::StandardMaterial>, std::pair<engine::Handle<engine::Image>, float>>
      parallax_maps;
  std::optional<SurfaceValues> applied_surfaces;
  // The blended ground materials whose top layer is a stone surface, in the order they were built: they
  // copy that layer's material, so a new reflectance is written into each of them as well.
  std::vector<engine::AssetId<TerrainMaterial>> stone_blends;
  // The relief stone template, read on first use (v2a_terrain's relief_templates).
  std::shared_ptr<const v2a_env::terrain::ReliefTemplate> relief_template;
};

// 0 for variant 0, 1 for 1-199, 2 for 200 and up.
std::uint8_t variant_class(std::uint8_t variant);

std::expected<engine::Image, std::string> prepare_env_texture(const std::filesystem::path& path, bool colour,
                                                              std::optional<SurfaceValues> surfaces,
                                                              std::optional<ColumnCrop> crop);

std::expected<engine::Image, std::string> load_ground_image(const std::filesystem::path& path, bool colour);

struct EnvTextureContext {
  EnvTextures& textures;
  const std::optional<std::filesystem::path>& root;  // the environment folder the contract's paths are in
  std::optional<SurfaceValues> surfaces;             // only for stone surfaces
  engine::Assets<engine::Image>& images;
};
// None without a path or root, or when the file cannot be prepared (warned, not cached).
std::optional<engine::Handle<engine::Image>> load_env_texture(EnvTextureContext& ctx,
                                                              const std::optional<std::string>& path, bool colour);

// Whether 16-column block `block` of a W x H RGBA8 sheet (W >= 64, H >= 20) has flat patches.
bool column_has_flat_patches(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                             std::uint32_t block);
// The clean columns of a wall sheet; none when the sheet is whole, too small, or not clean enough.
std::optional<ColumnCrop> measure_clean_columns(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height);

struct EnvMaterialContext {
  const v2a_env::EnvFile& contract;
  const std::optional<std::filesystem::path>& root;
  EnvTextures& textures;
  engine::Assets<engine::Image>& images;
  engine::Assets<engine::StandardMaterial>& materials;
};
// The column span recorded for the texture at that path relative to the root; none when it has none.
std::optional<ColumnCrop> column_crop_of(const EnvTextures& textures, const std::string& path);
// None for a name the contract has no material of (not cached).
std::optional<engine::Handle<engine::StandardMaterial>> env_material(const std::string& name, std::uint8_t variant,
                                                                     EnvMaterialContext& ctx);

// Puts the look's stone surface values on every stone material built so far (its reflectance, and its
// normal and roughness maps prepared again from their source files, in place) and keeps them for the
// materials built later. None while the values equal those last applied (the defaults before any); else
// the number of maps prepared again.
std::optional<std::size_t> rebake_stone_surfaces(EnvMaterialContext& ctx, const SurfaceValues& surfaces);
// Writes `reflectance` into the top layer of every blended stone material still in `blends`, dropping
// from the list (keeping the order of the rest) those that are no longer there.
void restate_stone_blends(EnvTextures& textures, engine::Assets<TerrainMaterial>& blends, float reflectance);

}  // namespace skarvendel_host::app::v2a_env_art
