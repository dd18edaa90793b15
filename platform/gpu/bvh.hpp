#pragma once
// The software ray-tracing structures: bounding volume hierarchies built on the CPU and traced in
// compute where the device has no acceleration structures.
//   build_blas() makes a bottom-level hierarchy over one triangle mesh (48-byte vertex records whose
//   first 12 bytes are the position, 32-bit indices): a binary tree split by the surface area heuristic
//   over binned centroids, collapsed into eight-wide nodes whose leaves hold up to four triangles side
//   by side. refit_blas() moves a hierarchy's triangles and boxes to new positions of the same triangles.
//   pack_scene() lays out a two-level scene (a top-level hierarchy over instances, each an affine
//   transform of one bottom-level hierarchy) in three storage-buffer images: nodes, triangle blocks,
//   instances; repack_instances() makes only its top level again (moved, added or removed instances over
//   the same hierarchies), replace_blas() puts a refitted hierarchy in place of its old self. trace_nearest() and trace_any() walk those images on the CPU in the steps the
//   `trace_ray.glsl` include takes on the GPU (a node's eight boxes four at a time, the children met
//   nearest first, ties by slot, pending ones dropped once the ray, shortened by its hits, no longer
//   reaches them); tests and CPU callers use them.
//
// Buffer layout (std430, all little-endian 32-bit words):
//   node (256 bytes): the boxes of its eight child slots as six rows of two vec4 (min x, max x, min y,
//     max y, min z, max z; lane k of the row's first vec4 belongs to slot k, of its second to slot
//     4 + k), uvec4 child[2], uvec4 pad[2] (0). child[k] kEmptyChild: no child; bit 31 clear: the
//     inner node of that index; kLeafBit set: a leaf, the low bits the index of its triangle block
//     (bottom level) or of its instance record (top level). Node 0 is the top-level root; the
//     bottom-level nodes follow, each hierarchy's in one run, their indices absolute, every parent
//     before its children; the top level's other nodes come last.
//   triangle block (160 bytes): up to four triangles as nine vec4 rows (v0 x, y, z; e1 = v1 - v0 x, y,
//     z; e2 = v2 - v0 x, y, z; lane k is triangle k) and uvec4 primitive (the triangle's index in its
//     mesh). Unused lanes come last, with primitive kNoPrimitive and zero corners: they are never hit.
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
inline constexpr std::uint32_t kNodeBytes = 256, kTriangleBlockBytes = 160, kInstanceBytes = 112;
inline constexpr std::uint32_t kNodeWidth = 8, kBlockWidth = 4;
// The deepest binary split the builder makes, and the most children one level's walk keeps pending
// (the GLSL include's stack holds both levels': 2 x kMaxStack); build_blas() and pack_scene() keep
// within them.
inline constexpr std::uint32_t kMaxDepth = 64, kMaxStack = 64;
inline constexpr std::uint32_t kEmptyChild = 0xFFFFFFFFu, kLeafBit = 0x80000000u, kNoPrimitive = 0xFFFFFFFFu;

using Vec3 = std::array<float, 3>;
// Rows of an affine transform: p' = M * (p, 1).
using Affine = std::array<std::array<float, 4>, 3>;
inline constexpr Affine kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// The rows of a node's boxes.
enum BoundsRow : std::uint32_t { kMinX, kMaxX, kMinY, kMaxY, kMinZ, kMaxZ };

struct alignas(16) Node {
  std::array<std::array<float, kNodeWidth>, 6> bounds{};  // bounds[row][slot]
  std::array<std::uint32_t, kNodeWidth> child{kEmptyChild, kEmptyChild, kEmptyChild, kEmptyChild,
                                              kEmptyChild, kEmptyChild, kEmptyChild, kEmptyChild};
  std::array<std::uint32_t, kNodeWidth> pad{};
};
static_assert(sizeof(Node) == kNodeBytes);

// The rows of a block's triangles.
enum TriangleRow : std::uint32_t { kV0X, kV0Y, kV0Z, kE1X, kE1Y, kE1Z, kE2X, kE2Y, kE2Z };

struct alignas(16) TriangleBlock {
  std::array<std::array<float, 4>, 9> rows{};  // rows[row][lane]
  std::array<std::uint32_t, 4> primitive{kNoPrimitive, kNoPrimitive, kNoPrimitive, kNoPrimitive};
};
static_assert(sizeof(TriangleBlock) == kTriangleBlockBytes);

// One mesh's hierarchy; node and block indices are local to it (root 0).
struct Blas {
  std::vector<Node> nodes;
  std::vector<TriangleBlock> blocks;  // in leaf order
  std::uint32_t triangle_count = 0;
  std::uint32_t depth = 0;  // node levels below the root
  std::uint32_t stack = 0;  // the most children its walk keeps pending
};

struct BuildOptions {
  std::uint32_t max_leaf_triangles = 4;  // 1 to kBlockWidth
  std::uint32_t bins = 16;               // 2 to 32
};

// `vertices` holds kVertexStride-byte records, `indices` three per triangle (each below the record
// count). Degenerate triangles are kept (they are never hit). Returns nothing when an index is out of
// range or the index count is not a multiple of three.
std::optional<Blas> build_blas(std::span<const std::byte> vertices, std::span<const std::uint32_t> indices,
                               const BuildOptions& options = {});
// Convenience for callers holding plain positions (9 floats per triangle).
Blas build_blas_from_triangles(std::span<const std::array<float, 9>> triangles, const BuildOptions& options = {});

// `shape` with its triangles moved to `triangles` (9 floats each, by the triangle's index in its mesh)
// and every box recomputed from what it holds: the tree keeps its splits, its boxes loosen as the
// triangles move away from where it was built. Nothing when the triangle count is not the one it was
// built over.
std::optional<Blas> refit_blas(const Blas& shape, std::span<const std::array<float, 9>> triangles);

struct Instance {
  std::uint32_t blas = 0;  // index into pack_scene()'s list of bottom-level hierarchies
  Affine object_to_world = kIdentity;
  std::uint32_t custom = 0;
  std::uint32_t mask = 0xFFu;
};

// Where pack_scene() put one bottom-level hierarchy.
struct PackedBlas {
  std::uint32_t node_base = 0, node_count = 0;  // its nodes, its root first
  std::uint32_t block_base = 0, block_count = 0;
  Vec3 min{0, 0, 0}, max{-1, -1, -1};  // its bounds; min above max: it holds no triangles
  std::uint32_t depth = 0, stack = 0;
};

struct PackedScene {
  std::vector<Node> nodes;
  std::vector<TriangleBlock> blocks;
  std::vector<std::byte> instances;  // kInstanceBytes each
  std::uint32_t instance_count = 0;
  std::uint32_t depth = 0;         // deepest root-to-leaf walk over both levels, in nodes below the root
  std::uint32_t stack = 0;         // the most children the walk keeps pending over both levels
  std::vector<PackedBlas> blases;  // by index in pack_scene()'s list
  std::uint32_t bottom_end = 1;    // the top level's nodes other than the root start here

  std::span<const std::byte> node_bytes() const { return std::as_bytes(std::span(nodes)); }
  std::span<const std::byte> triangle_bytes() const { return std::as_bytes(std::span(blocks)); }
  std::span<const std::byte> instance_bytes() const { return instances; }
};

// Returns nothing when an instance names a hierarchy that is not in `blases`, a transform cannot be
// inverted, or a level's walk would keep more than kMaxStack children pending. An empty scene packs to
// a root of no children.
std::optional<PackedScene> pack_scene(std::span<const Blas> blases, std::span<const Instance> instances);
// The scene's top level (node 0, the nodes from bottom_end on) and its instance records made anew for
// `instances` over the hierarchies it holds, which stay where they are. False, the scene unchanged,
// where pack_scene() would fail.
bool repack_instances(PackedScene& scene, std::span<const Instance> instances);
// Hierarchy `index` rewritten in place from `blas`, which has as many nodes and blocks (a refit of it),
// and its bounds renewed; the top level is not (repack_instances() does that). False, the scene
// unchanged, when the counts differ or there is no such hierarchy.
bool replace_blas(PackedScene& scene, std::uint32_t index, const Blas& blas);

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
