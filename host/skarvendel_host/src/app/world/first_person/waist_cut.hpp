#pragma once
// The first-person lower body's mesh cut: a copy of a skinned mesh that keeps the triangles below the
// waist skinned mostly (85 %) to lower-body joints, its open waist rim closed by flat caps, and the cap
// triangles moved into a mesh of their own (flat normal along the waist plane's normal, planar UVs). Pure
// functions; they run once per change of the source mesh, its inverse binds or its joints.
//   find_joint_rest_position(names, inverse binds, fragment)  bind position of the first joint whose
//                                                             lowercased name holds the fragment
//   find_waist_cut_plane(names, inverse binds, neck)          hips (or pelvis) toward the neck, cut at the
//                                                             "spine" / "spine_01" joint or a fifth of the way
//   cut_lower_body_mesh(mesh, lower flags, plane)             body triangles, then cap triangles (u32)
//   build_waist_cap(positions, indices, kept, plane)          appends one cap per simple closed rim loop
//   extract_cap_mesh(cut mesh, body index count, normal)      the cap mesh; the cut keeps the body only
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/math/math.hpp"
#include "engine/mesh/mesh.hpp"

namespace skarvendel_host::app::first_person {

// A point lies below the plane when (p - point) . normal <= 0; the normal points from the pelvis toward
// the neck.
struct WaistPlane {
  engine::Vec3 point, normal;
};

struct CutMesh {
  engine::Mesh mesh;  // the source's attributes; body triangles first, then the cap triangles
  std::size_t body_index_count = 0;
};

struct CapMesh {
  engine::Mesh mesh;
  std::vector<engine::Vec2> source_uvs;  // first-channel UVs of the cap vertices in the source; may be empty
};

std::optional<engine::Vec3> find_joint_rest_position(std::span<const std::string> joint_names,
                                                     std::span<const engine::Mat4> inverse_binds,
                                                     std::string_view fragment);
std::optional<WaistPlane> find_waist_cut_plane(std::span<const std::string> joint_names,
                                               std::span<const engine::Mat4> inverse_binds, engine::Vec3 neck);

// What the per-triangle test reads of the mesh.
struct LowerBodyVertices {
  std::span<const engine::Vec3> positions;
  std::span<const std::array<std::uint16_t, 4>> joints;
  std::span<const std::array<float, 4>> weights;
  const std::vector<bool>& lower_flags;
  std::optional<WaistPlane> plane;
};
bool keep_lower_body_triangle(const LowerBodyVertices& vertices, std::array<std::uint32_t, 3> triangle);

std::optional<CutMesh> cut_lower_body_mesh(const engine::Mesh& source, const std::vector<bool>& lower_flags,
                                           const std::optional<WaistPlane>& plane);

// Each vertex's weld representative (the lowest used vertex of its rounded position, else the lowest).
using WeldMap = std::vector<std::uint32_t>;
WeldMap build_weld_map(std::span<const engine::Vec3> positions, std::span<const std::uint32_t> used_triangles);
inline std::uint32_t weld_representative(const WeldMap& map, std::uint32_t vertex) { return map[vertex]; }
// An undirected welded edge: (smaller << 32) | larger.
using WeldedEdge = std::uint64_t;
inline WeldedEdge welded_edge(std::uint32_t a, std::uint32_t b) {
  return a < b ? (std::uint64_t{a} << 32) | b : (std::uint64_t{b} << 32) | a;
}
// The number of triangles using each edge; edges whose ends weld together are not counted.
std::unordered_map<WeldedEdge, std::uint32_t> count_welded_edges(std::span<const std::uint32_t> triangles,
                                                                 const WeldMap& map);

void build_waist_cap(std::span<const engine::Vec3> positions, std::span<const std::uint32_t> indices,
                     std::vector<std::uint32_t>& kept, const WaistPlane& plane);

std::optional<CapMesh> extract_cap_mesh(engine::Mesh& cut, std::size_t body_index_count, engine::Vec3 cap_normal);

}  // namespace skarvendel_host::app::first_person
