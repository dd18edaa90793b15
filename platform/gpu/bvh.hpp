#pragma once
// The software ray-tracing structures: bounding volume hierarchies built on the CPU and traced in
// compute where the device has no acceleration structures.
//   build_blas() makes a bottom-level BVH over one triangle mesh (48-byte vertex records whose first
//   12 bytes are the position, 32-bit indices), split by the surface area heuristic over binned
//   centroids. pack_scene() lays out a two-level scene (a top-level BVH over instances, each an affine
//   transform of one bottom-level BVH) in three storage-buffer images: nodes, triangles, instances.
//   trace_nearest() and trace_any() walk those images on the CPU exactly as the `trace_ray.glsl` include
//   walks them on the GPU; tests and CPU callers use them.
//
// Buffer layout (std430, all little-endian 32-bit words):
//   node (32 bytes): vec3 min, uint a, vec3 max, uint count. count kInnerNode: an inner node whose
//     children are nodes a and a + 1; otherwise a leaf of `count` triangles (bottom level) or instances
//     (top level) from index a (an empty hierarchy is one leaf of none). Node 0 is the top-level root;
//     bottom-level nodes follow, their indices absolute.
//   triangle (48 bytes): vec3 v0, uint primitive, vec3 e1 (v1 - v0), pad, vec3 e2 (v2 - v0), pad;
//     `primitive` is the triangle's index in its mesh.
//   instance (112 bytes): vec4 world_to_object[3] and vec4 object_to_world[3] (rows of 3 x 4 affine
//     matrices), uint root (its bottom-level root node), uint id (its index in the instance list),
//     uint custom (the caller's value), uint mask.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace gpu::bvh {

inline constexpr std::uint32_t kVertexStride = 48;  // bytes per vertex record; the position comes first
inline constexpr std::uint32_t kNodeBytes = 32, kTriangleBytes = 48, kInstanceBytes = 112;
// The deepest walk the GLSL include supports (its stack size); build_blas() and pack_scene() keep within it.
inline constexpr std::uint32_t kMaxDepth = 64;
inline constexpr std::uint32_t kInnerNode = 0xFFFFFFFFu;

using Vec3 = std::array<float, 3>;
// Rows of an affine transform: p' = M * (p, 1).
using Affine = std::array<std::array<float, 4>, 3>;
inline constexpr Affine kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

struct Node {
  Vec3 min;
  std::uint32_t a = 0;
  Vec3 max;
  std::uint32_t count = 0;
};
static_assert(sizeof(Node) == kNodeBytes);

struct Triangle {
  Vec3 v0;
  std::uint32_t primitive = 0;
  Vec3 e1;
  std::uint32_t pad0 = 0;
  Vec3 e2;
  std::uint32_t pad1 = 0;
};
static_assert(sizeof(Triangle) == kTriangleBytes);

// One mesh's hierarchy; node indices and triangle indices are local to it (root 0).
struct Blas {
  std::vector<Node> nodes;
  std::vector<Triangle> triangles;  // in leaf order
  std::uint32_t depth = 0;          // levels below the root
};

struct BuildOptions {
  std::uint32_t max_leaf_triangles = 4;
  std::uint32_t bins = 16;
};

// `vertices` holds kVertexStride-byte records, `indices` three per triangle (each below the record
// count). Degenerate triangles are kept (they are never hit). Returns nothing when an index is out of
// range or the index count is not a multiple of three.
std::optional<Blas> build_blas(std::span<const std::byte> vertices, std::span<const std::uint32_t> indices,
                               const BuildOptions& options = {});
// Convenience for callers holding plain positions (9 floats per triangle).
Blas build_blas_from_triangles(std::span<const std::array<float, 9>> triangles, const BuildOptions& options = {});

struct Instance {
  std::uint32_t blas = 0;  // index into pack_scene()'s list of bottom-level hierarchies
  Affine object_to_world = kIdentity;
  std::uint32_t custom = 0;
  std::uint32_t mask = 0xFFu;
};

struct PackedScene {
  std::vector<Node> nodes;
  std::vector<Triangle> triangles;
  std::vector<std::byte> instances;  // kInstanceBytes each
  std::uint32_t instance_count = 0;
  std::uint32_t depth = 0;  // deepest root-to-leaf walk over both levels

  std::span<const std::byte> node_bytes() const { return std::as_bytes(std::span(nodes)); }
  std::span<const std::byte> triangle_bytes() const { return std::as_bytes(std::span(triangles)); }
  std::span<const std::byte> instance_bytes() const { return instances; }
};

// Returns nothing when an instance names a hierarchy that is not in `blases`, a transform cannot be
// inverted, or the walk would be deeper than kMaxDepth. An empty scene packs to one empty leaf.
std::optional<PackedScene> pack_scene(std::span<const Blas> blases, std::span<const Instance> instances);

struct Hit {
  std::uint32_t instance = 0;  // index in the instance list
  std::uint32_t custom = 0;
  std::uint32_t triangle = 0;  // the triangle's index in its mesh
  float u = 0, v = 0;          // barycentrics of vertices 1 and 2
  float t = 0;                 // along the (unnormalised) direction, in world units of it
};

// Nearest hit with t in [t_min, t_max] among instances whose mask shares a bit with `mask`.
std::optional<Hit> trace_nearest(const PackedScene& scene, Vec3 origin, Vec3 direction, float t_min, float t_max,
                                 std::uint32_t mask = 0xFFu);
// Whether anything lies along the ray with t in [t_min, t_max].
bool trace_any(const PackedScene& scene, Vec3 origin, Vec3 direction, float t_min, float t_max,
               std::uint32_t mask = 0xFFu);

}  // namespace gpu::bvh
