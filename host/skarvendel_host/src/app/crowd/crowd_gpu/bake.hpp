#pragma once
// The GPU crowd's pre-baked animation of one crowd model, and the boxes of its drawable parts.
//   bake_crowd_clips  checks the rig and its named clips, lays out one frame of matrices (the slots: the
//                     joints of every skin in skin order, then the rigid nodes) and samples every clip at
//                     30 frames a second, in ascending name order, each clip followed by a copy of its
//                     last frame; at most 4096 frames and 1,048,576 matrices (64 MiB) per model. After
//                     every clip's frames come the split frames: where a step curve jumps within the span
//                     from one sample to the next, the span is drawn from pairs of frames of its own, one
//                     pair per stretch between the jumps (left out when they would pass those limits)
//   bake_part_bounds  one box per drawable part that holds the part in every baked frame, with a margin
//   rig_world_matrix  a node's world matrix of the current sample, its parents' first (each node once)
// Pure computations, run on a background task of the crowd; they return their whole result or the
// fixed text of the first failure.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/animation/clip.hpp"
#include "engine/math/math.hpp"

namespace skarvendel_host::app::crowd_gpu::bake {

struct RigNode {
  std::optional<std::size_t> parent;
  engine::Quat rotation{0, 0, 0, 1};  // rest pose; used as it is, not normalised
  engine::Vec3 translation{0, 0, 0};
  engine::Vec3 scale{1, 1, 1};
  std::optional<engine::AnimationTargetId> target;  // none: never animated
};

struct RigSkin {
  std::vector<std::size_t> joints;
  std::vector<engine::Mat4> inverse_bindings;  // one per joint, in joint order
};

struct CrowdRig {
  std::vector<RigNode> nodes;
  std::vector<RigSkin> skins;            // their joints' slots in this order
  std::vector<std::size_t> rigid_nodes;  // nodes baked as slots of their own, after the joints
};

// A model's clips by name; the bake visits them in ascending byte order of the names.
using CrowdClips = std::map<std::string, const engine::AnimationClip*>;

// A stretch of the span from sample `span` to the next, `start` up to `end` seconds into the clip, between
// two jumps of a step curve (or a jump and the span's end): frame `frame` holds the pose at `start`, the
// frame after it the pose just before `end`, so that a blend of the two never mixes the values a step
// curve jumps between.
struct BakedCrowdSplit {
  std::uint16_t span = 0;
  std::uint16_t frame = 0;
  float start = 0, end = 0;
  friend bool operator==(const BakedCrowdSplit&, const BakedCrowdSplit&) = default;
};

struct BakedCrowdClip {
  float duration = 0;
  std::uint16_t first_frame = 0;
  std::uint16_t frame_count = 0;          // sampled frames; one copy of the last follows them in the buffer
  std::vector<BakedCrowdSplit> splits{};  // by span, then start
  friend bool operator==(const BakedCrowdClip&, const BakedCrowdClip&) = default;
};

struct BakedCrowd {
  std::vector<engine::Mat4> matrices;  // frame f's slot s is entry f * frame_stride + s
  std::vector<std::uint32_t> skin_slot_offsets;
  std::unordered_map<std::size_t, std::uint32_t> rigid_slots;
  std::map<std::string, BakedCrowdClip> clips;
  std::uint32_t frame_stride = 0;
};

struct PartBox {
  engine::Vec3 center{0, 0, 0}, half_extents{0, 0, 0};
};
// A box in the bind-pose space of a skinned mesh, moved by the joint `slot` of the part's skin.
struct JointBox {
  std::uint64_t slot = 0;
  engine::Vec3 center{0, 0, 0}, half_extents{0, 0, 0};
};
struct RigidBounds {
  std::size_t node = 0;
  PartBox box;  // in the node's space
};
struct JointBounds {
  std::size_t skin = 0;
  std::vector<JointBox> boxes;
};
using CrowdPartShape = std::variant<RigidBounds, JointBounds>;

// The limits of one model's bake.
inline constexpr std::uint32_t kMaxFrameStride = 4096;
inline constexpr std::uint64_t kMaxBakedFrames = 4096;
inline constexpr std::uint64_t kMaxBakedMatrices = 1'048'576;
inline constexpr float kBakeFramesPerSecond = 30.0f;

using BakeResult = std::expected<BakedCrowd, std::string_view>;
BakeResult bake_crowd_clips(const CrowdRig& rig, const CrowdClips& clips);

std::expected<std::vector<PartBox>, std::string_view> bake_part_bounds(const BakedCrowd& baked,
                                                                       std::span<const CrowdPartShape> parts);

// Visit states per node: 0 not yet, 1 in progress, 2 done (its world matrix stored).
std::expected<engine::Mat4, std::string_view> rig_world_matrix(std::size_t node, std::span<const RigNode> nodes,
                                                               std::span<const engine::Mat4> locals,
                                                               std::span<std::uint8_t> states,
                                                               std::span<engine::Mat4> worlds);

// The sampled frames of a clip of `duration` seconds: max(ceil(30 d) + 1, 2).
std::uint64_t baked_frame_count(float duration);

}  // namespace skarvendel_host::app::crowd_gpu::bake
