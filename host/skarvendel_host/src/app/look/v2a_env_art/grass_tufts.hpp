#pragma once
// The six procedural dry-grass tufts the colonies draw. A tuft is a handful of blades round its centre,
// each blade three rows of two vertices from its base to its tip; the second texture coordinate is the
// row's height fraction times the blade's sway weight, so that the wind shader keeps the root (0) still.
//   TuftBuffers b = build_grass_tuft(3, false);   // full tuft of variant 3 (24 blades and a side leaf)
//   engine::Mesh m = build_grass_tuft_mesh(3, true);   // the sparse 5-blade form, as a mesh
#include <array>
#include <cstdint>
#include <vector>

#include "engine/math/math.hpp"
#include "engine/mesh/mesh.hpp"

namespace skarvendel_host::app::v2a_env_art {

inline constexpr std::uint64_t kGrassVariants = 6;

struct TuftBuffers {
  std::vector<engine::Vec3> positions, normals;
  std::vector<engine::Vec4> colours;  // linear
  std::vector<engine::Vec2> uvs;
  std::vector<std::uint32_t> indices;
};

// Appends one blade from `base` to `tip`, spread along `side` by `width`; `srgb` is its colour.
void append_grass_blade(TuftBuffers& b, engine::Vec3 base, engine::Vec3 tip, engine::Vec3 side, float width,
                        std::array<float, 3> srgb, float sway_weight);

// The blades of variant 0-5 (a larger variant counts as 5), the sparse form when `sparse`.
TuftBuffers build_grass_tuft(std::uint64_t variant, bool sparse);
// The same as a triangle-list mesh with 32-bit indices: position, normal, colour and first uv.
engine::Mesh build_grass_tuft_mesh(std::uint64_t variant, bool sparse);

}  // namespace skarvendel_host::app::v2a_env_art
