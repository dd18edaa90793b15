#pragma once
// The converted ground's own pieces: the blended layers' meshes with a weight per vertex, the stairs
// textured by projection, the floor decals cut out of the classic floor atlas, the water surface over
// the water cells, the colour match of a layer to its classic floor and the open floor's patch offset.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/assets/v2a_env/captured_level.hpp"
#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/render/color.hpp"

namespace skarvendel_host::app::v2a_env_art {

// The tint times the ratio of the measured classic colour to the texture's mean (each at most 4), linear.
engine::Color measured_ground_tint(const v2a_env::Vec3& tint, const v2a_env::Vec3& albedo_mean,
                                   const v2a_env::Vec3& measured);

// Layer k's blended ground: a quad per sub-cell where its weight shows (colour alpha the weight; second
// texture coordinate x the weight of layer `dirt` when given, else 1); none where it shows nowhere.
std::optional<engine::Mesh> build_blended_ground_mesh(const LevelAnalysis& analysis, std::size_t k,
                                                      const v2a_env::EnvLevel& entry, float repeat,
                                                      std::optional<std::size_t> dirt);

// The listed classic triangles with texture coordinates projected from their positions; none for none.
std::optional<engine::Mesh> build_stairs_mesh(const v2a_env::CapturedLevel& captured,
                                              std::span<const std::uint64_t> triangles, float repeat,
                                              std::array<float, 2> offset);

struct FloorDecals {
  std::vector<std::uint8_t> atlas;  // the classic atlas with the ground-coloured texels made transparent
  engine::Mesh mesh;                // the joined triangles, unindexed
};
// Whether an atlas texel differs enough from the layer's classic colour to stay opaque.
bool decal_texel_opaque(std::array<std::uint8_t, 4> texel, const LayerColour& colour);
std::optional<FloorDecals> cut_floor_decals(const v2a_env::CapturedLevel& captured, const LevelAnalysis& analysis);

// A flat surface over the water cells at their ground height; none without water.
std::optional<engine::Mesh> build_water_mesh(const LevelAnalysis& analysis);

// The open floor's noise offset (each 0-1023) from its value and the level type.
std::array<float, 2> rolling_patch_offset(std::uint32_t open_floor_value, std::uint8_t level_type);

}  // namespace skarvendel_host::app::v2a_env_art
