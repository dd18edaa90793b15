/*
 * Walks a loaded glTF document in a fixed order of steps, where each step leans on what the
 * earlier ones proved, and stops at the first that fails. The position of a node in the document
 * is the shared key: the parent table, the visit states, the captured records and the joint lists
 * all use it. The node walk writes animation targets into records made just before it, the skins
 * come before the meshes because vertex checks need their joint counts, and the clips come last
 * because they are matched against those targets. Two small adapters then reshape the captured
 * model for the bake, one by copying and one by pointing into it.
 */
#include "app/crowd/crowd_gpu/capture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "ecs/hierarchy.hpp"
#include "ecs/query.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::crowd_gpu::capture {

namespace {

using engine::AssetId;
using engine::GltfNode;

// Views of string literals, which live as long as the program, so a Rejected can carry one without
// owning any text.
constexpr std::string_view kCount = "unsupported scene/animation count";
constexpr std::string_view kMissingChildNode = "missing child node";
constexpr std::string_view kMultipleParents = "node has multiple parents";
constexpr std::string_view kAmbiguousNames = "ambiguous node names";
constexpr std::string_view kSceneRoots = "unsupported scene roots";
constexpr std::string_view kRootTransform = "unsupported scene root transform";
constexpr std::string_view kUnnamedRoot = "unnamed scene root";
constexpr std::string_view kExcludesNodes = "scene excludes nodes";
constexpr std::string_view kCycleOrDuplicate = "cycle or duplicated node";
constexpr std::string_view kMissingChild = "missing child";
constexpr std::string_view kCyclic = "cyclic node hierarchy";
constexpr std::string_view kMissingJoint = "missing joint";
constexpr std::string_view kJointBindMismatch = "joint/bind mismatch";
constexpr std::string_view kMissingSkin = "missing skin";
constexpr std::string_view kMorphTargets = "morph targets unsupported";
constexpr std::string_view kMeshData = "mesh data unavailable";
constexpr std::string_view kAttributeMismatch = "mesh skin attributes mismatch";
constexpr std::string_view kSkinWeights = "unsupported skin weights";
constexpr std::string_view kJointIndices = "unsupported joint indices";
constexpr std::string_view kJointRange = "joint index out of range";
constexpr std::string_view kNotNormalised = "skin weights are not normalized";
constexpr std::string_view kSkinBounds = "skin bounds unavailable";
constexpr std::string_view kJointBounds = "invalid joint bounds";
constexpr std::string_view kRigidBounds = "rigid bounds unavailable";
constexpr std::string_view kEmptyModel = "empty model";
constexpr std::string_view kNoClips = "no named clips";
constexpr std::string_view kUnmappedTarget = "unmapped animation target";
constexpr std::string_view kNonTransform = "non-transform animation";
constexpr std::string_view kDuplicateChannel = "duplicate animation channel";
constexpr std::string_view kCoverage = "clip channel coverage differs";

using NodeIndex = std::unordered_map<AssetId<GltfNode>, std::size_t>;

// Exact equality, so that a NaN or a scale of 1.0001 fails.
bool is_identity(const engine::Transform& t) {
  // Negative zero compares equal to zero and passes. The quaternion (0, 0, 0, -1) turns nothing
  // either, yet fails here because w must be exactly 1.
  return t.translation.x == 0.0f && t.translation.y == 0.0f && t.translation.z == 0.0f && t.rotation.x == 0.0f &&
         t.rotation.y == 0.0f && t.rotation.z == 0.0f && t.rotation.w == 1.0f && t.scale.x == 1.0f &&
         t.scale.y == 1.0f && t.scale.z == 1.0f;
}

// Takes a pointer so that a root without a Transform can be logged too. The doubled braces in the
// format string print as single ones.
std::string transform_text(const engine::Transform* t) {
  if (!t) return "none";
  return fmt::format("Transform {{ translation: ({}, {}, {}), rotation: ({}, {}, {}, {}), scale: ({}, {}, {}) }}",
                     t->translation.x, t->translation.y, t->translation.z, t->rotation.x, t->rotation.y, t->rotation.z,
                     t->rotation.w, t->scale.x, t->scale.y, t->scale.z);
}

// One bit per channel, so the channels of a target add up in a single byte: translation and scale
// give 1 | 4 = 5.
std::uint8_t channel_bit(engine::AnimatedProperty p) {
  switch (p) {
    case engine::AnimatedProperty::Translation: return 1;
    case engine::AnimatedProperty::Rotation: return 2;
    case engine::AnimatedProperty::Scale: return 4;
  }
  return 0;  // any other property is not a transform channel
}

// The checks of one skinned primitive's vertex data against its skin's joint count, then its per-joint
// boxes.
std::variant<PrimitiveBounds, std::string_view> skinned_bounds(const engine::Mesh& mesh, std::uint64_t skin,
                                                               std::size_t joint_count) {
  const auto* weights = mesh.attribute(engine::Mesh::ATTRIBUTE_JOINT_WEIGHT);
  // The formats are tested first because the typed reads below are dereferenced without a check of
  // their own.
  if (!weights || weights->attribute.format != engine::VertexFormat::Float32x4) return kSkinWeights;
  const auto* joints = mesh.attribute(engine::Mesh::ATTRIBUTE_JOINT_INDEX);
  if (!joints || joints->attribute.format != engine::VertexFormat::Uint16x4) return kJointIndices;
  const auto w = *mesh.attribute_values<std::array<float, 4>>(engine::Mesh::ATTRIBUTE_JOINT_WEIGHT);
  const auto j = *mesh.attribute_values<std::array<std::uint16_t, 4>>(engine::Mesh::ATTRIBUTE_JOINT_INDEX);
  if (w.size() != j.size()) return kJointRange;
  // With 5 joints, a vertex with indices (0, 0, 0, 9) and weights (1, 0, 0, 0) is refused,
  // although its last index moves nothing.
  for (const auto& v : j)  // also the indices whose weight is 0
    for (std::uint16_t i : v)
      if (i >= joint_count) return kJointRange;
  for (const auto& v : w)
    if (!weights_normalised(v)) return kNotNormalised;
  // The sizes must agree because the loop below uses one vertex number for positions, weights and
  // indices alike.
  const auto positions = mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  if (!positions || positions->size() != w.size()) return kSkinBounds;
  // Per joint that moves vertices (a weight above 0), the box of their bind-pose positions.
  std::map<std::uint16_t, std::pair<engine::Vec3, engine::Vec3>> boxes;
  for (std::size_t v = 0; v < positions->size(); ++v) {
    const engine::Vec3 p = (*positions)[v];
    for (int k = 0; k < 4; ++k) {
      // A joint with weight 0 does not move this vertex, so the vertex must not enlarge that
      // joint's box.
      if (!(w[v][k] > 0.0f)) continue;
      // The first vertex of a joint starts its box as the single point p, with nothing to widen
      // yet; later vertices stretch the corners.
      auto [it, fresh] = boxes.try_emplace(j[v][k], p, p);
      if (fresh) continue;
      auto& [lo, hi] = it->second;
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  // Weights that passed the check sum to about 1, so each vertex has at least one above 0. The map
  // is therefore empty only for a mesh without vertices.
  if (boxes.empty()) return kJointBounds;
  bake::JointBounds shape{static_cast<std::size_t>(skin), {}};
  for (const auto& [joint, b] : boxes) {
    if (joint >= joint_count) return kJointBounds;
    // Corners become centre and half size: x from 1 to 3 gives centre 2 and half extent 1. The map
    // hands the joints over in ascending order.
    shape.boxes.push_back({joint, (b.first + b.second) * 0.5f, (b.second - b.first) * 0.5f});
  }
  return PrimitiveBounds(std::move(shape));
}

}  // namespace

bool weights_normalised(const std::array<float, 4>& w) {
  for (float v : w)
    if (!std::isfinite(v) || v < 0.0f) return false;  // -0.0 is not below 0
  // Weights (0.5, 0.25, 0.25, 0) pass; with 0.01 as the last one the sum is 1.01 and they fail.
  // Finite weights so large that the sum overflows to infinity fail as well.
  const float sum = ((w[0] + w[1]) + w[2]) + w[3];
  return std::fabs(sum - 1.0f) <= 0.001f;
}

// `path` holds the names from the topmost animation root down to the current node. With an
// untracked "Scene" above the animation root "Rig" and its child "Hip", the id of "Hip" is made
// from Rig, Hip. After a failure `path` and `states` stay as they were at that point, so they are
// not fit for another walk.
std::optional<std::string_view> visit_capture_node(std::size_t node, bool parent_tracked,
                                                   std::span<const GltfNode* const> nodes, const NodeIndex& index_of,
                                                   std::span<CapturedNode> records, std::span<std::uint8_t> states,
                                                   std::vector<std::string>& path) {
  // State 1 means the walk came back to one of its own ancestors, state 2 that a finished node was
  // reached a second time.
  if (states[node] != 0) return kCycleOrDuplicate;
  states[node] = 1;
  const GltfNode& n = *nodes[node];
  // Tracking passes down to all descendants. A second animation root below the first does not
  // restart the path; its name is simply added.
  const bool tracked = parent_tracked || n.is_animation_root;
  if (tracked) {
    path.push_back(engine::gltf_node_name(n));
    records[node].target = engine::AnimationTargetId::from_names(path);
  }
  for (const auto& child : n.children) {
    const auto it = index_of.find(child.id());
    if (it == index_of.end()) return kMissingChild;
    if (auto err = visit_capture_node(it->second, tracked, nodes, index_of, records, states, path)) return err;
  }
  // Undoes the push above, so that the next sibling starts from the parent's path.
  if (tracked) path.pop_back();
  states[node] = 2;
  return std::nullopt;
}

// The result is built in a local and returned only at the end, so an early return hands out
// nothing partial. Which outcome the caller sees depends on the order of steps: a model can be
// NotReady on one call and Rejected on a later one, once the missing asset lets the checks go
// further.
CaptureOutcome capture_model(const engine::Gltf& doc, const CaptureStores& s) {
  // 1. One scene, some nodes, some clips.
  if (doc.scenes.size() != 1 || doc.nodes.empty() || doc.animations.empty()) return Rejected{kCount};

  // 2, 3. The nodes and their document indices.
  std::vector<const GltfNode*> nodes;
  // Borrowed pointers into the node store, so the store must not change while the capture runs.
  nodes.reserve(doc.nodes.size());
  NodeIndex index_of;
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    const GltfNode* n = s.nodes.get(doc.nodes[i]);
    if (!n) return NotReady{};
    nodes.push_back(n);
    // A handle listed twice keeps its first index. Both entries then have the same name, so the
    // model is refused by the unique name check at the latest.
    index_of.emplace(doc.nodes[i].id(), i);
  }

  // 4. Parents: each node is the child of one node at most.
  std::vector<std::optional<std::size_t>> parents(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i)
    for (const auto& child : nodes[i]->children) {
      const auto it = index_of.find(child.id());
      if (it == index_of.end()) return Rejected{kMissingChildNode};
      // Also catches one parent that lists the same child twice, since the first mention has
      // already filled the entry.
      if (parents[it->second]) return Rejected{kMultipleParents};
      parents[it->second] = i;
    }

  // 5. Unique names (the display names the scene entities and animation targets use).
  {
    std::unordered_set<std::string> names;
    for (const GltfNode* n : nodes) names.insert(engine::gltf_node_name(*n));
    // The set drops repeats, so it is smaller than the node list exactly when two nodes share a
    // name. The comparison of scene roots below relies on names being unique.
    if (names.size() < nodes.size()) return Rejected{kAmbiguousNames};
  }

  // 6-11. The scene: its world's entities without a parent are the scene's top-level nodes; the crowd
  // takes exactly one, with the identity transform, and it must be the document's only top-level node.
  const engine::Scene* scene = s.scenes.get(doc.scenes[0]);
  if (!scene) return NotReady{};
  std::vector<ecs::Entity> roots;
  {
    ecs::World& w = *scene->world;
    ecs::QueryState<ecs::Entity, const engine::Transform&, ecs::Without<ecs::ChildOf>> qs(w);
    ecs::Query<ecs::Entity, const engine::Transform&, ecs::Without<ecs::ChildOf>> q(w, qs, 0, w.current_tick());
    for (auto [e, t] : q) roots.push_back(e);
  }
  // No root at all is refused too, and the logged list is then empty.
  if (roots.size() != 1) {
    // Each entity prints as the low 32 bits, "v" and the high 32 bits: 0x0000000200000007 reads
    // 7v2.
    std::string list;
    for (ecs::Entity e : roots)
      list += fmt::format("{}{}v{}", list.empty() ? "" : ", ", e.bits & 0xFFFFFFFFu, e.bits >> 32);
    module_logger(kLog)->warn("GPU crowd scene has {} unparented entities: [{}]", roots.size(), list);
    return Rejected{kSceneRoots};
  }
  // This transform is only compared, never copied: the captured rest poses come from the
  // document's nodes.
  const auto* root_transform = scene->world->get<engine::Transform>(roots[0]);
  if (!root_transform || !is_identity(*root_transform)) {
    module_logger(kLog)->warn("GPU crowd scene root transform: {}", transform_text(root_transform));
    return Rejected{kRootTransform};
  }
  std::vector<std::string> root_names;
  for (ecs::Entity e : roots) {
    const auto* name = scene->world->get<ecs::Name>(e);
    if (!name) return Rejected{kUnnamedRoot};
    root_names.push_back(name->value);
  }
  {
    std::vector<std::string> top;
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (!parents[i]) top.push_back(engine::gltf_node_name(*nodes[i]));
    // One root is certain by now, so the document must have exactly one node without a parent.
    // With top-level nodes "Rig" and "Lamp" the counts are 2 and 1 and the model is refused; if
    // every node lies on a cycle they are 0 and 1.
    if (top.size() != root_names.size()) return Rejected{kExcludesNodes};
    for (const auto& name : top)
      if (std::find(root_names.begin(), root_names.end(), name) == root_names.end()) return Rejected{kExcludesNodes};
  }

  // 12. The node walk from every top-level node; a node no walk reaches lies on a cycle.
  CapturedModel out;
  // Sized before the walk, which writes the target ids into these records by node index.
  out.nodes.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    auto& r = out.nodes[i];
    r.parent = parents[i];
    r.rotation = nodes[i]->transform.rotation;
    r.translation = nodes[i]->transform.translation;
    r.scale = nodes[i]->transform.scale;
  }
  {
    // Shared by all walks, so that a node reached from two starting points would be noticed.
    std::vector<std::uint8_t> states(nodes.size(), 0);
    std::vector<std::string> path;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (parents[i]) continue;
      if (auto err = visit_capture_node(i, false, nodes, index_of, out.nodes, states, path)) return Rejected{*err};
    }
    // If A and B are each other's child, both have a parent, no walk starts at either, and their
    // states stay 0.
    for (std::uint8_t st : states)
      if (st != 2) return Rejected{kCyclic};
  }

  // 13. Skins.
  std::unordered_map<AssetId<engine::GltfSkin>, std::size_t> skin_index;
  for (const auto& handle : doc.skins) {
    const engine::GltfSkin* skin = s.skins.get(handle);
    if (!skin) return NotReady{};
    const auto* binds = s.inverse_binds.get(skin->inverse_bind_matrices);
    if (!binds) return NotReady{};
    CapturedSkin captured;
    for (const auto& joint : skin->joints) {
      const auto it = index_of.find(joint.id());
      if (it == index_of.end()) return Rejected{kMissingJoint};
      captured.joints.push_back(it->second);
    }
    // Entry k of both lists belongs together, and the joint indices in the vertex data count
    // through the same list.
    if (captured.joints.size() != binds->matrices.size()) return Rejected{kJointBindMismatch};
    captured.inverse_bindings = binds->matrices;
    // The size before the push is the index the new skin is about to get, so these two lines must
    // keep their order.
    skin_index.emplace(handle.id(), out.skins.size());
    out.skins.push_back(std::move(captured));
  }

  // 14. Mesh nodes and their primitives.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const GltfNode& node = *nodes[i];
    // A node without a mesh adds no primitive but stays in the rig, where it may be a parent or a
    // joint.
    if (!node.mesh) continue;
    const engine::GltfMesh* gltf_mesh = s.gltf_meshes.get(*node.mesh);
    if (!gltf_mesh) return NotReady{};
    std::optional<std::size_t> skin;
    if (!node.skin) {
      // Added once per node, outside the primitive loop, so that the several primitives of a mesh
      // share one baked slot.
      out.rigid_nodes.push_back(i);
    } else {
      const auto it = skin_index.find(node.skin->id());
      if (it == skin_index.end()) return Rejected{kMissingSkin};
      skin = it->second;
    }
    for (std::size_t pi = 0; pi < gltf_mesh->primitives.size(); ++pi) {
      const engine::GltfPrimitive& primitive = gltf_mesh->primitives[pi];
      const engine::Mesh* mesh = s.meshes.get(primitive.mesh);
      if (!mesh) return NotReady{};
      if (primitive.morph_target_count > 0) return Rejected{kMorphTargets};
      if (mesh->data_released()) return Rejected{kMeshData};  // the checks and bounds need the CPU copy
      const bool has_indices = mesh->contains_attribute(engine::Mesh::ATTRIBUTE_JOINT_INDEX);
      const bool has_weights = mesh->contains_attribute(engine::Mesh::ATTRIBUTE_JOINT_WEIGHT);
      // A node with a skin needs both joint indices and weights on its mesh. Without a skin, a
      // mesh that carries both is refused, while one that carries just one of them passes as
      // rigid.
      if (has_indices ? skin.has_value() != has_weights : skin.has_value()) return Rejected{kAttributeMismatch};
      CapturedPrimitive p;
      p.skinned = skin.has_value();
      // The 0 of a rigid primitive is a filler; `skinned` must be read before it.
      p.skin = skin.value_or(0);
      p.mesh = primitive.mesh;
      p.material = primitive.material;
      p.node = i;
      p.entity_name = engine::gltf_primitive_name(gltf_mesh->name, gltf_mesh->index, pi, gltf_mesh->primitives.size());
      if (skin) {
        // The index count is checked against this skin's own joints, which is why step 13 has to
        // be complete first.
        auto bounds = skinned_bounds(*mesh, *skin, out.skins[*skin].joints.size());
        if (auto* err = std::get_if<std::string_view>(&bounds)) return Rejected{*err};
        p.bounds = std::get<PrimitiveBounds>(std::move(bounds));
      } else {
        const auto box = mesh->compute_aabb();
        if (!box) return Rejected{kRigidBounds};
        p.bounds = bake::RigidBounds{i, {box->center, box->half_extents}};
      }
      out.primitives.push_back(std::move(p));
    }
  }
  if (out.primitives.empty()) return Rejected{kEmptyModel};

  // 16. Named clips, copied.
  for (const auto& [name, handle] : doc.named_animations) {
    // The clip is copied out of the store, so the captured model keeps its animation whatever
    // later happens to the asset.
    const engine::AnimationClip* clip = s.clips.get(handle);
    if (!clip) return NotReady{};
    out.clips.emplace(name, *clip);
  }
  // Step 1 made sure the document has animations, but they may all be unnamed, which ends here.
  if (out.clips.empty()) return Rejected{kNoClips};

  // 17. Every clip moves only transform channels of captured nodes, and all clips cover the same ones.
  std::unordered_map<engine::AnimationTargetId, std::size_t, engine::AnimationTargetIdHash> target_nodes;
  for (std::size_t i = 0; i < out.nodes.size(); ++i)
    if (out.nodes[i].target) target_nodes.emplace(*out.nodes[i].target, i);
  // Comparing each clip with the one before it is enough: the first difference returns, so all
  // clips seen so far are equal.
  std::optional<std::map<engine::AnimationTargetId, std::uint8_t>> previous;
  for (const auto& [name, clip] : out.clips) {
    std::map<engine::AnimationTargetId, std::uint8_t> coverage;
    for (const auto& [target, curves] : clip.curves()) {
      if (!target_nodes.contains(target)) return Rejected{kUnmappedTarget};
      std::uint8_t bits = 0;
      for (const auto& curve : curves) {
        const std::uint8_t bit = channel_bit(curve.property);
        if (bit == 0) return Rejected{kNonTransform};
        if (bits & bit) return Rejected{kDuplicateChannel};
        bits |= bit;
      }
      // Stored even when the target has no curves, so such an entry counts in the comparison with
      // the value 0.
      coverage[target] = bits;
    }
    // If one clip moves a joint's translation and rotation (3) and the next only its rotation (2),
    // the model is refused, as it is when a target is absent from one of them.
    if (previous && *previous != coverage) return Rejected{kCoverage};
    previous = std::move(coverage);
  }

  // 18. Node names.
  for (const auto& [name, handle] : doc.named_nodes) out.node_names.emplace(handle.id(), name);
  return out;
}

// The result points at the clips inside `model`, which must outlive it and keep those clips in
// place.
bake::CrowdClips crowd_clips(const CapturedModel& model) {
  bake::CrowdClips clips;
  for (const auto& [name, clip] : model.clips) clips.emplace(name, &clip);
  return clips;
}

bake::CrowdRig crowd_rig(const CapturedModel& model) {
  bake::CrowdRig rig;
  rig.nodes = model.nodes;
  rig.skins = model.skins;
  // The element types differ (64-bit integers to std::size_t), hence a range copy. The order is
  // kept, and it is the order in which the bake lays out the rigid slots.
  rig.rigid_nodes.assign(model.rigid_nodes.begin(), model.rigid_nodes.end());
  return rig;
}

}  // namespace skarvendel_host::app::crowd_gpu::capture
