#pragma once
// The building blocks of the terrain relief: the clear-floor test on the level grid, the doorway and wall
// contacts where raised ground goes, the flat patch fan, the instanced relief mesh and its material.
//   is_clear_floor(analysis, x, z, r)                nine points around (x, z) all on clear floor cells
//   find_wall_contacts(inputs)                      at most 3 contacts: town doorways, or the cathedral's
//                                                   nearest clear doorway, else its nearest wall point
//   push_relief_patch(buffers, ...)                 a flat ellipse fan of n vertices (n - 2 triangles)
//   build_relief_mesh(lod, instances)               flat-shaded copies of a template level of detail
//   relief_material(template, kind)                 0 ground-coloured, 1 pale stone, 2 dark red
// In a contact's frame +Z points away from the wall into the open floor and +X runs along the wall.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/assets/v2a_env/captured_level.hpp"
#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_terrain/relief_template.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

// The 32-bit mixer of every relief jitter (wrapping arithmetic).
constexpr std::uint32_t relief_mix(std::uint32_t h) {
  h ^= h >> 13;
  h *= 0x85EBCA6Bu;
  h ^= h >> 16;
  return h;
}

// f^2 (3 - 2f).
float relief_smoothstep(float f);

// Cell (floor(x), floor(z)) inside the grid, floor, no water and |height| < 0.03.
bool is_clear_cell(const v2a_env_art::LevelAnalysis& analysis, float x, float z);
// The point and the eight points at +-r on the world axes and diagonals, in that order, all clear.
bool is_clear_floor(const v2a_env_art::LevelAnalysis& analysis, float x, float z, float r);

struct WallContact {
  float x = 0, y = 0, z = 0;
  float yaw = 0;  // radians about +Y
  friend bool operator==(const WallContact&, const WallContact&) = default;
};

// A doorway of a dungeon level: a point on the wall line and the unit direction out into the floor.
struct LevelDoorway {
  std::array<float, 3> position{}, direction{};
  friend bool operator==(const LevelDoorway&, const LevelDoorway&) = default;
};
// A straight wall line: x = coordinate with spans along z (orientation 0), or z = coordinate with spans
// along x (orientation 1).
struct WallRun {
  float coordinate = 0;
  std::uint8_t orientation = 0;
  std::vector<std::array<float, 2>> spans;  // (start, end) along the run
  friend bool operator==(const WallRun&, const WallRun&) = default;
};

// The lines between floor and non-floor cells of the analysis grid, merged into spans of whole cells;
// vertical lines (x = c) first, then horizontal ones, each by rising coordinate.
std::vector<WallRun> level_wall_runs(const CapturedLevel& captured, const v2a_env_art::LevelAnalysis& analysis);
// Gaps of one or two cells in a wall run with floor on both sides of the line; the direction points to the
// side with more clear floor in the three cells straight out (the + side on a tie).
std::vector<LevelDoorway> level_doorways(const CapturedLevel& captured, const v2a_env_art::LevelAnalysis& analysis);

// A model's doorway in its own frame: local position and outward direction (w: the door's half width).
struct ModelDoorway {
  std::array<float, 3> position{};
  std::array<float, 4> direction{};
  friend bool operator==(const ModelDoorway&, const ModelDoorway&) = default;
};
// A model anchor: its kind byte and local (x, z).
struct ModelAnchor {
  std::uint8_t kind = 0;
  float x = 0, z = 0;
  friend bool operator==(const ModelAnchor&, const ModelAnchor&) = default;
};
// The doorway record and the anchors of a model's converted file (none when the file names none).
using ModelDoorwayLookup = std::function<std::optional<ModelDoorway>(const std::filesystem::path&, const EnvModel&)>;
using ModelAnchorLookup = std::function<std::optional<std::vector<ModelAnchor>>(const std::filesystem::path&)>;

struct ContactInputs {
  const std::optional<std::filesystem::path>& root;  // the converted environment's folder, when known
  std::uint8_t level_type = 0;                       // 0 town, 1 cathedral
  const v2a_env_art::LevelAnalysis& analysis;
  const std::map<std::string, EnvModel>& models;
  float model_scale = 1;                   // world units per model unit
  std::array<float, 3> reference{};        // nearest-first choices measure to it
  std::span<const LevelDoorway> doorways;  // the cathedral's, from level_doorways
  std::span<const WallRun> wall_runs;      // the cathedral's, from level_wall_runs
  ModelDoorwayLookup doorway_of;           // used only with a root
  ModelAnchorLookup anchors_of;            // used only with a root
};

// A town model's doorway in its own frame: (x, z) and the door angle; first hit of the doorway record,
// the first "doorway" socket, the first kind-2 anchor and the middle of the front face.
struct LocalDoorway {
  float x = 0, z = 0, angle = 0;
};
LocalDoorway model_local_doorway(const ContactInputs& in, const EnvModel& model);

std::vector<WallContact> find_wall_contacts(const ContactInputs& in);

// One copy of a template level of detail: position, per-axis scale and yaw (radians).
struct ReliefInstance {
  float x = 0, y = 0, z = 0;
  float sx = 1, sy = 1, sz = 1;
  float yaw = 0;
  friend bool operator==(const ReliefInstance&, const ReliefInstance&) = default;
};

struct ReliefBuffers {
  std::vector<std::array<float, 3>> positions, normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::uint32_t> indices;
  friend bool operator==(const ReliefBuffers&, const ReliefBuffers&) = default;
};

// (x, y, z) rotated about +Y by `yaw`.
std::array<float, 3> rotate_y(float yaw, std::array<float, 3> v);

// A flat ellipse fan through `centre`: half-length a along the rotated x, half-width b along z, n
// vertices jittered by the seed, normals up, texture coordinates position x, z times 0.55.
void push_relief_patch(ReliefBuffers& buffers, std::array<float, 3> centre, float a, float b, float yaw,
                       std::uint32_t n, std::uint32_t seed);

// The instance's world positions of one template triangle: scaled per axis, turned by the yaw, moved.
std::array<std::array<float, 3>, 3> transform_relief_triangle(const std::array<std::uint32_t, 3>& triangle,
                                                              std::span<const std::array<float, 3>> positions,
                                                              const ReliefInstance& instance);

// Every template triangle of every instance, unshared vertices with the face normal and planar texture
// coordinates, then tangents; an empty mesh for no instances.
engine::Mesh build_relief_mesh(const ReliefTemplateLod& lod, std::span<const ReliefInstance> instances);
// The buffers as a mesh with positions, normals, first texture coordinates, 32-bit indices and tangents.
engine::Mesh relief_buffers_mesh(const ReliefBuffers& buffers);
std::uint32_t triangle_count(const engine::Mesh& mesh);

engine::StandardMaterial relief_material(const engine::StandardMaterial& base, std::uint8_t kind);

// On every relief entity: its two meshes and which one it shows.
struct ReliefLod {
  engine::Handle<engine::Mesh> near, far;
  std::uint32_t near_triangles = 0, far_triangles = 0;
  std::int64_t patch_index = -1;  // the raised-ground patch (contact index) owning the entity
  bool showing_far = false;
};

}  // namespace skarvendel_host::app::v2a_env::terrain
