#pragma once
// Animation graphs: a tree of nodes, each a clip or a blend of its children, with a weight. The weight
// a clip plays with is its own times every ancestor's (times its ActiveAnimation weight).
//   auto [graph, nodes] = AnimationGraph::from_clips({walk, run});
//   commands.entity(player).insert(AnimationGraphHandle{graphs.add(std::move(graph))});
//   player.play(nodes[0]).repeat();
// Node 0 is the root, a blend node.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/animation/clip.hpp"
#include "engine/asset/handle.hpp"

namespace engine::inline animation {

struct AnimationNodeIndex {
  std::uint32_t value = 0;
  friend bool operator==(const AnimationNodeIndex&, const AnimationNodeIndex&) = default;
  friend auto operator<=>(const AnimationNodeIndex&, const AnimationNodeIndex&) = default;
};

struct AnimationGraphNode {
  std::optional<Handle<AnimationClip>> clip;  // none: a blend node
  float weight = 1.0f;
  std::optional<AnimationNodeIndex> parent;
  std::vector<AnimationNodeIndex> children;
  friend bool operator==(const AnimationGraphNode&, const AnimationGraphNode&) = default;
};

class AnimationGraph {
 public:
  AnimationGraph();
  static std::pair<AnimationGraph, AnimationNodeIndex> from_clip(Handle<AnimationClip> clip);
  static std::pair<AnimationGraph, std::vector<AnimationNodeIndex>> from_clips(
      std::vector<Handle<AnimationClip>> clips);
  AnimationNodeIndex root() const { return {0}; }
  // New nodes under `parent`; an index that is not a blend node of this graph is taken as the root.
  AnimationNodeIndex add_clip(Handle<AnimationClip> clip, float weight, AnimationNodeIndex parent);
  AnimationNodeIndex add_blend(float weight, AnimationNodeIndex parent);
  const AnimationGraphNode* get(AnimationNodeIndex i) const {
    return i.value < nodes_.size() ? &nodes_[i.value] : nullptr;
  }
  AnimationGraphNode* get_mut(AnimationNodeIndex i) { return i.value < nodes_.size() ? &nodes_[i.value] : nullptr; }
  std::size_t size() const { return nodes_.size(); }
  // The node's weight times its ancestors'; 0 for a node not in the graph.
  float path_weight(AnimationNodeIndex i) const;
  friend bool operator==(const AnimationGraph&, const AnimationGraph&) = default;

 private:
  AnimationNodeIndex add(AnimationGraphNode node, AnimationNodeIndex parent);
  std::vector<AnimationGraphNode> nodes_;
};

// The graph an AnimationPlayer entity plays from.
struct AnimationGraphHandle {
  Handle<AnimationGraph> handle;
  friend bool operator==(const AnimationGraphHandle&, const AnimationGraphHandle&) = default;
};

}  // namespace engine::inline animation
