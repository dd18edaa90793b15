#pragma once
// The per-node work tables that the crowd capture and the stride check build from a loaded glTF model:
// one entry per node, in node order, before their walks of the node tree fill in parents and the
// animation targets below animation roots. Every operation is a pure function from lists to a new list
// in input order; an index that lies past the list it names is skipped.
//   scene_root_child_names   the names of the spawned scene root's children; none when one of them is
//                            gone or unnamed (the capture's "unnamed scene root")
//   scene_names_cover_roots  the names are as many as the root nodes and name each of them (else the
//                            capture's "scene excludes nodes")
//   capture_node_entries     parent (from the parent list at start + i) and local transform per node
//   joint_bounds_pairs       the i-th joint index with the i-th box, for the shorter of the two lists
//   stride_node_entries      local transform and name per node, no parent yet
//   stride_root_stack        one walk entry per root (empty path, not inside an animation root); the
//                            walk takes entries from the back
//   pick_by_positions        the node numbers at the given positions of a node list
//   animated_local           a node's local pose at a time: its rest pose with translation, rotation
//                            and scale each taken from the first of its curves that animates that
//                            property with values of the property's kind (the stride check and the
//                            crowd's clip bake sample clips through it)
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ecs/world.hpp"
#include "engine/animation/clip.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/transform/transform.hpp"

namespace skarvendel_host::app::node_tables {

struct CaptureNodeEntry {
  std::optional<std::size_t> parent;
  engine::Transform local;
  std::optional<engine::AnimationTargetId> target;
};

struct StrideNodeEntry {
  std::optional<std::size_t> parent;
  engine::Transform rest;
  std::string name;
  std::optional<engine::AnimationTargetId> target;  // only inside an animation root's subtree
};

struct StrideWalkEntry {
  std::vector<std::string> path;  // the names from the nearest animation root down
  std::size_t node = 0;
  bool inside = false;  // below (or at) an animation root
};

// A joint's box as the engine gives it: minimum x, y, z, then maximum x, y, z.
using JointBox = std::array<float, 6>;
using JointBoundsPair = std::pair<std::uint64_t, JointBox>;

std::optional<std::vector<std::string>> scene_root_child_names(std::span<const ecs::Entity> children,
                                                               const ecs::World& world);
bool scene_names_cover_roots(std::span<const std::string> names, std::span<const std::string> root_names);

std::vector<CaptureNodeEntry> capture_node_entries(std::span<const engine::GltfNode* const> nodes,
                                                   std::span<const std::optional<std::size_t>> parents,
                                                   std::size_t start = 0);
std::vector<JointBoundsPair> joint_bounds_pairs(std::span<const std::uint16_t> joints, std::span<const JointBox> boxes);

// Node names as the engine shows them ("GltfNode3" for an unnamed node 3).
std::vector<StrideNodeEntry> stride_node_entries(std::span<const engine::GltfNode* const> nodes);
std::vector<StrideWalkEntry> stride_root_stack(std::vector<std::size_t> roots);
engine::Transform animated_local(const engine::Transform& rest, const std::vector<engine::VariableCurve>* curves,
                                 float time);
std::vector<std::size_t> pick_by_positions(std::span<const std::size_t> positions, std::span<const std::size_t> nodes);

}  // namespace skarvendel_host::app::node_tables
