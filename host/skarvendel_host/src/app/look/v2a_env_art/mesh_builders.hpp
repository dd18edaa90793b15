#pragma once
// The environment's own meshes: converted ground layers clipped to where each layer shows, the open
// floor's single ground quad and the converted walls, all with position, normal, first texture
// coordinate, colour and tangent; and the weight functions that decide where a ground layer shows.
#include <optional>
#include <span>
#include <utility>

#include "app/assets/v2a_env/captured_level.hpp"
#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/world/scene_routines/scene_routines.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "engine/mesh/mesh.hpp"

namespace skarvendel_host::app::v2a_env_art {

// Three floats of a captured vertex at a byte offset: its position at 0, its normal at 20.
engine::Vec3 captured_vec3(const core::LevelMeshVertex& v, std::size_t offset);

using scene_routines::lattice_hash;
using scene_routines::value_noise;

// The mesh with a tangent per vertex (unit, orthogonal to the normal, w the handedness); a mesh without
// positions, normals or first texture coordinates comes back unchanged.
engine::Mesh ensure_tangents(engine::Mesh mesh);

// The bilinear share of layer k among the floor cells around (x, z); 0 with no floor cell around.
float layer_coverage(const LevelAnalysis& analysis, std::size_t k, float x, float z);
// Adds the "a1_cobble" layer (noise 0.55) to a town's layers when the contract has that material and the
// layers have none.
void ensure_cobble_layer(std::vector<v2a_env::GroundLayer>& layers, const v2a_env::EnvFile& contract);
// The cobble layer's weight around fountains: 0 off open floor, none without a "fountain" place.
std::optional<float> cobble_plaza_weight(const LevelAnalysis& analysis, float x, float z);
// The sharp weight of layer k (its mesh shows where it is at least 0.5) and the soft per-vertex weight of
// the blended ground.
float ground_layer_weight(const LevelAnalysis& analysis, std::size_t k, std::span<const v2a_env::GroundLayer> layers,
                          float x, float z);
float ground_layer_blend_weight(const LevelAnalysis& analysis, std::size_t k,
                                std::span<const v2a_env::GroundLayer> layers, float x, float z);

// Layer k's ground over the floor cells, subdivided and clipped to weight 0.5; none without a triangle.
std::optional<engine::Mesh> build_ground_layer_mesh(const LevelAnalysis& analysis, std::size_t k,
                                                    const v2a_env::EnvLevel& entry, float repeat);
// The open floor: one quad over the whole grid, its texture running on with the open floor's offset.
engine::Mesh build_rolling_ground_mesh(std::pair<std::int64_t, std::int64_t> open_floor, float repeat);
// The listed classic triangles, oriented by their vertex normals, textured along their faces; none for an
// empty list.
std::optional<engine::Mesh> build_walls_mesh(const v2a_env::CapturedLevel& captured,
                                             std::span<const std::uint64_t> triangles, float repeat, float crop);

}  // namespace skarvendel_host::app::v2a_env_art
