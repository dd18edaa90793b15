#pragma once
// The core's level as one mesh under the world root. The core driver copies the frame record's level part
// into `LevelUpload` (`split_level_upload`) whenever its level revision changes; `LevelPlugin` then builds
// the mesh with one standard material and the atlas image (`sync_level_mesh`, after the core driver and
// before the camera rig), reusing the atlas image while its bytes are the same and the entity itself when
// the level's identity is unchanged. Before the core's tick `sync_stair_profiles` tells the core which door
// types are replaced by loaded models and the opening each converted door model needs.
//   build_triangle_mesh   level vertices and indices -> engine mesh (shared with the environment; the town
//                         art keeps its vertices' stored normals and builds its own)
//   build_atlas_mips      RGBA atlas -> its mip chain (2 x 2 alpha-coverage rule)
// A level record whose lists do not hold what it states, whose indices name missing vertices or whose
// positions are not finite is refused with one log line; the previous mesh stays.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/frame/core/frame_views.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"

namespace skarvendel_host::app::level {

using LevelVertex = core::LevelMeshVertex;

// Vertex flags (byte 32).
inline constexpr std::uint8_t kVertexSkip = 0x01;     // every triangle that uses it is left out
inline constexpr std::uint8_t kVertexBendUp = 0x08;   // the normal is bent upwards
inline constexpr std::uint8_t kVertexSkipAll = 0x20;  // a triangle whose three vertices carry it is left out
inline constexpr std::uint8_t kVertexSecond = 0x40;   // of the second part
inline constexpr std::uint8_t kVertexHouse = 0x80;    // a reconstructed town house

struct VertexFields {
  std::array<float, 3> position{}, normal{};
  std::array<float, 2> uv{};
  std::uint8_t flags = 0, shade = 0;
};
VertexFields read_vertex(const LevelVertex& v);

// The frame record's level part.
struct LevelPart {
  std::uint32_t revision = 0;
  std::span<const LevelVertex> vertices;
  std::span<const std::uint32_t> indices;
  std::span<const std::uint8_t> atlas;
  std::uint32_t atlas_width = 0, atlas_height = 0;
};

// The last level copy, built by `sync_level_mesh` while `pending` is 1.
struct LevelUpload {
  std::vector<LevelVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<std::uint8_t> atlas;
  std::uint32_t atlas_width = 0, atlas_height = 0;
  std::vector<LevelVertex> second_vertices;
  std::vector<std::uint32_t> second_indices;
  std::uint32_t revision = 0;
  std::uint8_t pending = 0;
  std::optional<std::uint32_t> refused_revision;  // the last revision refused as malformed (logged once)
};

// On the one level mesh entity.
struct LevelMesh {
  std::uint32_t revision = 0;
};

// What the level module did since start (for tests and reports).
struct LevelBuildStats {
  std::uint64_t meshes_built = 0, atlases_uploaded = 0, atlases_reused = 0, entities_reused = 0, refused = 0;
};

// Why a frame's level part cannot be used (lists short of their stated counts, an index past the vertices,
// a position that is not finite), or none.
std::optional<std::string> level_part_problem(const core::HostFrameView& view);
LevelPart level_part_of(const core::HostFrameView& view);

// Copies the level part into the upload, splitting off the flag-0x40 suffix as the second part when it is
// a clean suffix with its own triangles; marks it pending.
void split_level_upload(LevelUpload& upload, const LevelPart& part);

// The core driver's step after a tick: refuses a malformed part once per revision (logged), else copies a
// new revision (or any part while the upload holds no vertices).
void take_level_part(LevelUpload& upload, const core::HostFrameView& view, LevelBuildStats* stats = nullptr);

engine::Mesh build_triangle_mesh(std::span<const LevelVertex> vertices, std::span<const std::uint32_t> indices);

struct AtlasMips {
  std::vector<std::uint8_t> bytes;  // every level, largest first
  std::uint32_t levels = 0;
};
AtlasMips build_atlas_mips(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// The door object types whose models can replace the level's doors (mask bit order) and their kinds.
inline constexpr std::array<std::uint32_t, 8> kStairObjectTypes = {1, 2, 42, 43, 74, 75, 105, 106};
struct StairProfile {
  std::uint32_t run = 0, height = 0;  // thousandths of a tile
  friend bool operator==(const StairProfile&, const StairProfile&) = default;
};
// The profile of a converted door model of kind 0..3 from its model bounds.
StairProfile converted_stair_profile(std::uint32_t kind);

void sync_stair_profiles(ecs::World& world);
void sync_level_mesh(ecs::World& world);

struct LevelSystems {};

struct LevelPlugin : engine::NamedPlugin<LevelPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::level::LevelPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::level
