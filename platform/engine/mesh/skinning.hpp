#pragma once
// Skinned meshes: a mesh whose vertices follow joints (entities) by the mesh's joint index and weight
// attributes.
//   SkinnedMeshInverseBindposes: per joint, the matrix from the mesh's space to the joint's space in the
//   bind pose (an asset, shared by every instance of a skin).
//   SkinnedMesh{inverse_bindposes, joints}: on an entity with Mesh3d; joint i is joints[i].
// joint_matrices gives the palette a skinned mesh is drawn with: joint i's world transform times its
// inverse bind pose, for the first min(joints, inverse bind poses) joints; a joint that is gone or has no
// GlobalTransform counts as the identity. skinned_positions poses a mesh's vertices on the CPU. MeshPlugin
// keeps the Aabb of skinned mesh entities around the posed mesh (in PostUpdate, set CalculateBounds, after
// the plain boxes), so that culling follows the joints rather than the bind pose; the palette it poses the
// box with stays on the entity as SkinPalette, which the renderer draws with and ray casts test against: one
// palette per frame.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ecs/world.hpp"
#include "engine/asset/handle.hpp"
#include "engine/math/math.hpp"

namespace engine::inline mesh {

class Mesh;

struct SkinnedMeshInverseBindposes {
  std::vector<Mat4> matrices;
  friend bool operator==(const SkinnedMeshInverseBindposes&, const SkinnedMeshInverseBindposes&) = default;
};

struct SkinnedMesh {
  Handle<SkinnedMeshInverseBindposes> inverse_bindposes;
  std::vector<ecs::Entity> joints;
  // Used when a scene is copied into a world: every joint is replaced by its copy.
  template <class F>
  void map_entities(F&& map) {
    for (auto& j : joints) j = map(j);
  }
  friend bool operator==(const SkinnedMesh&, const SkinnedMesh&) = default;
};

std::vector<Mat4> joint_matrices(const ecs::World& world, const SkinnedMesh& skin,
                                 const SkinnedMeshInverseBindposes& poses);

// This frame's joint_matrices of a SkinnedMesh entity, written by the bounds pass (only when they change);
// absent while the skin's inverse bind poses are not loaded.
struct SkinPalette {
  std::vector<Mat4> matrices;
  friend bool operator==(const SkinPalette&, const SkinPalette&) = default;
};

// The mesh's positions moved by the palette as the vertex shader moves them (each vertex by its joints'
// matrices times their weights; an index past the palette takes its last joint); none when the mesh has
// no joint indices and weights for every vertex or the palette is empty.
std::optional<std::vector<Vec3>> skinned_positions(const Mesh& mesh, std::span<const Mat4> palette);

namespace detail {
void update_skinned_bounds(ecs::World& world);
}

}  // namespace engine::inline mesh
