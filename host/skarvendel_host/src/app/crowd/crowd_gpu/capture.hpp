#pragma once
// The GPU crowd's capture of one loaded glTF document: checks that the model fits the crowd's narrow
// shape (one scene with one identity root holding every top-level node, unique node names, no cycles,
// skins whose meshes carry normalised Float32x4 weights and in-range Uint16x4 joint indices, no morph
// targets, named clips that animate only translations, rotations and scales and all cover the same
// channels) and copies what the bake needs: the flat rig, the skins, every mesh primitive with its
// rest-space bounds, the rigid mesh nodes and the named clips.
//   capture_model  all or nothing: the whole CapturedModel, NotReady (a referenced asset is not in its
//                  store yet: nothing is logged, try again on a later frame) or Rejected with one fixed
//                  error kind text.
// It reads asset stores only; it makes no asset and no GPU resource.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/crowd/crowd_gpu/bake.hpp"
#include "engine/animation/clip.hpp"
#include "engine/asset/assets.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/pbr/material.hpp"
#include "engine/scene/scene.hpp"

namespace skarvendel_host::app::crowd_gpu::capture {

inline constexpr std::string_view kLog = "skarvendel_host::app::crowd_gpu::capture";

// One per glTF node in document order: parent, rest transform and, at or below an animation root, the
// animation target id its clips address.
using CapturedNode = bake::RigNode;
// Joint node indices and their inverse bind matrices, one each.
using CapturedSkin = bake::RigSkin;
// RigidBounds (the node and the mesh's box) or JointBounds (the skin and one box per joint that
// moves vertices, in bind-pose space).
using PrimitiveBounds = bake::CrowdPartShape;

struct CapturedPrimitive {
  bool skinned = false;
  std::uint64_t skin = 0;  // into CapturedModel::skins when skinned
  PrimitiveBounds bounds;
  engine::Handle<engine::Mesh> mesh;
  std::optional<engine::Handle<engine::StandardMaterial>> material;
  std::uint64_t node = 0;
  // The name of the primitive's entity in a spawned scene of the document (the mesh's name, "Mesh{index}"
  // when unnamed, "{name}.{p}" when the mesh has several primitives): the character surface of a model
  // whose material has no name is chosen by it.
  std::string entity_name;
};

struct CapturedModel {
  std::vector<CapturedNode> nodes;
  std::vector<CapturedSkin> skins;
  std::vector<std::uint64_t> rigid_nodes;  // nodes with a mesh and no skin, in node order
  std::vector<CapturedPrimitive> primitives;
  std::map<std::string, engine::AnimationClip> clips;  // every named clip, by name
  std::unordered_map<engine::AssetId<engine::GltfNode>, std::string> node_names;
};

struct NotReady {
  friend bool operator==(const NotReady&, const NotReady&) = default;
};
struct Rejected {
  std::string_view kind;
  friend bool operator==(const Rejected&, const Rejected&) = default;
};
using CaptureOutcome = std::variant<CapturedModel, NotReady, Rejected>;

// The stores the capture reads.
struct CaptureStores {
  const engine::Assets<engine::GltfNode>& nodes;
  const engine::Assets<engine::GltfMesh>& gltf_meshes;
  const engine::Assets<engine::GltfSkin>& skins;
  const engine::Assets<engine::SkinnedMeshInverseBindposes>& inverse_binds;
  const engine::Assets<engine::Scene>& scenes;
  const engine::Assets<engine::Mesh>& meshes;
  const engine::Assets<engine::AnimationClip>& clips;
};

CaptureOutcome capture_model(const engine::Gltf& document, const CaptureStores& stores);

// The recursive node walk: marks `node` and its subtree visited (0 not yet, 1 on the current path, 2
// done) and gives every tracked node (at or below an animation root) the target id of its name path.
std::optional<std::string_view> visit_capture_node(
    std::size_t node, bool parent_tracked, std::span<const engine::GltfNode* const> nodes,
    const std::unordered_map<engine::AssetId<engine::GltfNode>, std::size_t>& index_of, std::span<CapturedNode> records,
    std::span<std::uint8_t> states, std::vector<std::string>& path);

// The captured clips as the bake takes them (pointers into `model`).
bake::CrowdClips crowd_clips(const CapturedModel& model);
// The captured rig as the bake takes it.
bake::CrowdRig crowd_rig(const CapturedModel& model);

// The per-vertex weight rule: four finite weights, none negative (-0 passes), whose sum
// ((w0 + w1) + w2) + w3 lies within 0.001 of 1.
bool weights_normalised(const std::array<float, 4>& w);

}  // namespace skarvendel_host::app::crowd_gpu::capture
