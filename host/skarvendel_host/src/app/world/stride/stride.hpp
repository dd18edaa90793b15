#pragma once
// The walk-cycle measurement of a character model: how far the model travels during one cycle of its
// walk clip while a foot is planted, and which nodes are its feet. `update_stride` samples the model's
// animated nodes over the clip in model space (y up, +z the walking direction), finds the feet (nodes
// that reach the floor and swing widely) and the body that carries them, and accepts a stride only when
// a planted foot slides back under the body far more than it drifts sideways. Everything here is pure
// computation on asset data; its diagnostics go to the debug log of this module.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/world/node_tables/node_tables.hpp"
#include "engine/animation/clip.hpp"
#include "engine/asset/assets.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/transform/transform.hpp"

namespace skarvendel_host::app::stride {

// A node of the model: its parent, rest pose, display name and, inside an animation root's subtree,
// its animation target.
using StrideNode = node_tables::StrideNodeEntry;

struct StrideMeasure {
  std::shared_ptr<const std::vector<std::string>> feet;  // none when no stride was accepted
  float stride = 0.0f;                                   // model units per cycle
  float duration = 0.0f;                                 // seconds
};

// One sampled position per sample of a node.
using Track = std::vector<engine::Vec3>;

// The node, its parent, the parent's parent ... up to a root; never more steps than there are nodes.
std::vector<std::size_t> ancestor_chain(std::span<const StrideNode> nodes, std::size_t node);

// The model's nodes with their parents and, below animation roots, the animation targets the engine's
// loader gives them; none when a node is not loaded, a child is not the model's, or a node is reached twice.
std::optional<std::vector<StrideNode>> stride_nodes(const std::vector<engine::Handle<engine::GltfNode>>& handles,
                                                    const engine::Assets<engine::GltfNode>& store);

// Samples taken over a clip: 60 a second and one more, at least 48.
std::size_t stride_sample_count(float duration);

// The measurement from the node records on; none is never returned here (the tree is already built).
StrideMeasure measure_stride(std::span<const StrideNode> nodes, const engine::AnimationClip& clip);

// The whole measurement of a model's walk clip; none while the tree cannot be built (the caller retries).
std::optional<StrideMeasure> update_stride(const engine::Gltf& gltf, const engine::Assets<engine::GltfNode>& store,
                                           const engine::AnimationClip& clip);

struct PlantedSums {
  float forward = 0.0f, lateral = 0.0f;
  std::uint64_t planted = 0;
};
// Over each pair of samples whose support foot (the lowest, or the only track) stays within the
// tolerance of the floor: the body's movement minus the foot's, forward (z) and sideways (x).
PlantedSums stride_planted_sums(std::span<const Track* const> support, const Track& body, float floor, float tolerance);

// Whether the feet's tracks under the body give a stride, and the stride.
std::pair<bool, float> validate_stride(std::span<const Track> feet, const Track& body, float height);

// Candidates whose lowest sample comes within 8 % of the body height of the lowest point.
std::vector<std::size_t> select_floor_contacts(std::vector<std::size_t> candidates, std::span<const Track> tracks,
                                               float lowest, float height);
// Nodes whose track's box diagonal is at least 35 % of the largest swing.
std::vector<std::size_t> select_swinging_feet(std::vector<std::size_t> nodes, std::span<const Track> tracks,
                                              float largest_swing);
// The first node of the first foot's chain that is no foot and lies on every other foot's chain.
std::optional<std::size_t> find_feet_common_ancestor(std::span<const std::size_t> first_chain,
                                                     std::span<const std::size_t> feet,
                                                     std::span<const std::vector<std::size_t>> other_chains);

}  // namespace skarvendel_host::app::stride
