/*
 * Turns glTF nodes, joints and spawned scene children into flat lists that a later tree walk can
 * complete, and samples a node's pose from its animation curves. The functions share no state and
 * don't call each other; each reads its arguments and returns a new value. The two node tables
 * leave the animation target empty, and the stride table leaves the parent empty too, for the
 * caller to fill in.
 */
#include "app/world/node_tables/node_tables.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ecs/hierarchy.hpp"

namespace skarvendel_host::app::node_tables {

// One missing or unnamed child discards the whole list. No children at all gives an empty list,
// which is a different answer from none.
std::optional<std::vector<std::string>> scene_root_child_names(std::span<const ecs::Entity> children,
                                                               const ecs::World& world) {
  std::vector<std::string> names;
  for (const ecs::Entity child : children) {
    if (!world.contains(child)) return std::nullopt;
    const ecs::Name* name = world.get<ecs::Name>(child);
    if (!name) return std::nullopt;
    names.push_back(name->value);
  }
  return names;
}

bool scene_names_cover_roots(std::span<const std::string> names, std::span<const std::string> root_names) {
  // With the sizes equal, only membership is tested, so order is free: {b, a} covers {a, b}, while
  // {a, b, c} fails on its size.
  if (names.size() != root_names.size()) return false;
  return std::ranges::all_of(root_names,
                             [&](const std::string& root) { return std::ranges::find(names, root) != names.end(); });
}

std::vector<CaptureNodeEntry> capture_node_entries(std::span<const engine::GltfNode* const> nodes,
                                                   std::span<const std::optional<std::size_t>> parents,
                                                   std::size_t start) {
  std::vector<CaptureNodeEntry> out;
  out.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Skipped nodes leave no gap, so an entry's position can differ from its node's. With start 2,
    // four parents and three nodes, the third node would need parent 4 and is dropped.
    if (start + i >= parents.size() || !nodes[i]) continue;
    out.push_back({parents[start + i], nodes[i]->transform, std::nullopt});
  }
  return out;
}

std::vector<JointBoundsPair> joint_bounds_pairs(std::span<const std::uint16_t> joints,
                                                std::span<const JointBox> boxes) {
  const std::size_t n = std::min(joints.size(), boxes.size());
  std::vector<JointBoundsPair> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(joints[i], boxes[i]);
  return out;
}

// Every pointer must be non-null here, unlike in capture_node_entries, which skips null nodes.
std::vector<StrideNodeEntry> stride_node_entries(std::span<const engine::GltfNode* const> nodes) {
  std::vector<StrideNodeEntry> out;
  out.reserve(nodes.size());
  for (const engine::GltfNode* n : nodes)
    out.push_back(
        {std::nullopt, n->transform, n->name.empty() ? fmt::format("GltfNode{}", n->index) : n->name, std::nullopt});
  return out;
}

std::vector<StrideWalkEntry> stride_root_stack(std::vector<std::size_t> roots) {
  std::vector<StrideWalkEntry> out;
  out.reserve(roots.size());
  for (const std::size_t root : roots) out.push_back({{}, root, false});
  return out;
}

// The result follows the order of the positions and repeats duplicates: positions {2, 0, 9} in
// nodes {4, 5, 6} give {6, 4}.
std::vector<std::size_t> pick_by_positions(std::span<const std::size_t> positions, std::span<const std::size_t> nodes) {
  std::vector<std::size_t> out;
  out.reserve(positions.size());
  for (const std::size_t p : positions)
    if (p < nodes.size()) out.push_back(nodes[p]);
  return out;
}

engine::Transform animated_local(const engine::Transform& rest, const std::vector<engine::VariableCurve>* curves,
                                 float time) {
  engine::Transform local = rest;
  if (!curves) return local;
  bool translation = false, rotation = false, scale = false;
  for (const engine::VariableCurve& c : *curves) {
    // An invalid curve is passed over before its flag is set, so a later valid curve can still
    // supply that property.
    if (!c.is_valid()) continue;
    switch (c.property) {
      case engine::AnimatedProperty::Translation:
        if (!translation) local.translation = c.sample_vec3(time);
        translation = true;
        break;
      case engine::AnimatedProperty::Rotation:
        if (!rotation) local.rotation = c.sample_quat(time);
        rotation = true;
        break;
      case engine::AnimatedProperty::Scale:
        if (!scale) local.scale = c.sample_vec3(time);
        scale = true;
        break;
    }
  }
  return local;
}

}  // namespace skarvendel_host::app::node_tables
