/*
 * Samples the clips of a rig into one flat array of matrices and derives from it a box for each
 * part that holds over the whole bake. Slots are given to skin joints first and rigid nodes after
 * them, and a frame is one matrix per slot. The sizes are checked against the limits before the
 * array is filled with the clips' samples, followed by extra frame pairs around step jumps. The
 * bounds function finds its matrices through the slot offsets stored by the bake, so both must
 * agree on the slot order. Failures return one of the messages below.
 */
#include "app/crowd/crowd_gpu/bake.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "app/world/entities/clips.hpp"
#include "app/world/node_tables/node_tables.hpp"

namespace skarvendel_host::app::crowd_gpu::bake {

namespace {

constexpr std::string_view kEmpty = "empty rig or clips";
constexpr std::string_view kInvalidSkin = "invalid skin";
constexpr std::string_view kTooManySlots = "too many slots";
constexpr std::string_view kInvalidRigid = "invalid rigid node";
constexpr std::string_view kInvalidStride = "invalid frame stride";
constexpr std::string_view kInvalidDuration = "invalid clip duration";
constexpr std::string_view kTooManyFrames = "too many frames";
constexpr std::string_view kOverLimit = "baked animation exceeds model memory limit";
constexpr std::string_view kInvalidParent = "invalid parent";
constexpr std::string_view kCycle = "cycle in node hierarchy";
constexpr std::string_view kNonFinitePose = "non-finite pose matrix";
constexpr std::string_view kNonFiniteSkin = "non-finite skin matrix";
constexpr std::string_view kMissingFrame = "missing frame";
constexpr std::string_view kMissingRigid = "missing rigid bounds";
constexpr std::string_view kMissingSkin = "missing skin bounds";
constexpr std::string_view kSlotRange = "bounds slot out of range";
constexpr std::string_view kInvalidBounds = "invalid animated bounds";

constexpr float kMaxDuration = 4096.0f / 30.0f;  // 136.53334 s
// The largest value a 32-bit slot start can hold; starts are tested against it before they are
// narrowed.
constexpr std::uint64_t kMaxSlotStart = 4'294'967'295ull;

bool finite(const engine::Mat4& m) {
  for (float v : m.to_cols_array())
    if (!std::isfinite(v)) return false;
  return true;
}

bool valid_duration(float d) { return d >= 0.0f && d <= kMaxDuration; }  // NaN fails both; -0 passes

// Scale, then rotation (the quaternion's matrix, not normalised), then translation.
engine::Mat4 local_matrix(const engine::Transform& t) {
  const engine::Quat q = t.rotation;
  const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
  const float xx = q.x * x2, xy = q.x * y2, xz = q.x * z2;
  const float yy = q.y * y2, yz = q.y * z2, zz = q.z * z2;
  const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
  // Scale multiplies whole columns, so it acts before the rotation. With the identity quaternion
  // and scale (2, 3, 4) the columns are (2, 0, 0), (0, 3, 0) and (0, 0, 4).
  const engine::Vec4 cx{(1.0f - (yy + zz)) * t.scale.x, (xy + wz) * t.scale.x, (xz - wy) * t.scale.x, 0};
  const engine::Vec4 cy{(xy - wz) * t.scale.y, (1.0f - (xx + zz)) * t.scale.y, (yz + wx) * t.scale.y, 0};
  const engine::Vec4 cz{(xz + wy) * t.scale.z, (yz - wx) * t.scale.z, (1.0f - (xx + yy)) * t.scale.z, 0};
  return {cx, cy, cz, {t.translation.x, t.translation.y, t.translation.z, 1}};
}

// Minimum and maximum that keep a NaN, so that a box with one fails the finiteness test.
float keep_min(float acc, float v) { return (v < acc || v != v) ? v : acc; }
// Only a NaN differs from itself, so v != v lets one in. Once acc is NaN the comparison with a
// finite v is false and acc is kept, so later values cannot hide it.
float keep_max(float acc, float v) { return (v > acc || v != v) ? v : acc; }

float entry(const engine::Mat4& m, int row, int col) {
  const engine::Vec4 c = m.col(col);
  return row == 0 ? c.x : row == 1 ? c.y : row == 2 ? c.z : c.w;
}

// The times within the clip at which a step curve that the bake samples (the first valid curve of its
// property on a node, as animated_local takes it) jumps to its next key's value, ascending, each once.
std::vector<float> step_jumps(const CrowdRig& rig, const engine::AnimationClip& clip) {
  std::vector<float> out;
  for (const RigNode& node : rig.nodes) {
    const auto* curves = node.target ? clip.curves_for_target(*node.target) : nullptr;
    if (!curves) continue;
    bool taken[3] = {false, false, false};
    for (const engine::VariableCurve& c : *curves) {
      if (!c.is_valid()) continue;
      bool& property = taken[static_cast<int>(c.property)];
      if (property) continue;
      // Marked before the interpolation is looked at, so a valid linear curve that comes first
      // also hides a later step curve of the same property.
      property = true;
      if (c.interpolation != engine::Interpolation::Step) continue;
      // Starts at the second key, since the first has no earlier value to jump from. With a
      // duration of 1 and keys at 0, 0.4 and 1.2 only 0.4 is taken.
      for (std::size_t k = 1; k < c.times.size(); ++k)
        if (c.times[k] > 0.0f && c.times[k] <= clip.duration()) out.push_back(c.times[k]);
    }
  }
  // std::unique removes only equal neighbours, hence the sort. Two nodes that jump at 0.4 leave
  // one entry.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

std::uint64_t baked_frame_count(float duration) { return entities::clip_frame_count(duration, kBakeFramesPerSecond); }

// Computes the world matrix of one node and of its ancestors that still lack one. A state is 0 for
// untouched, 1 for on the chain being walked and 2 for done, with a valid entry in worlds. The
// caller zeroes the states for each new pose, passes a node within range and gives all the spans
// one entry per node. After an error some states stay at 1, so they must be reset before reuse.
std::expected<engine::Mat4, std::string_view> rig_world_matrix(std::size_t node, std::span<const RigNode> nodes,
                                                               std::span<const engine::Mat4> locals,
                                                               std::span<std::uint8_t> states,
                                                               std::span<engine::Mat4> worlds) {
  // The chain of nodes not yet done, from `node` up to the first done ancestor or the root; walked
  // without recursion so that a deep hierarchy cannot exhaust the task's stack.
  thread_local std::vector<std::size_t> chain;
  // The buffer outlives the call to reuse its memory, so it still holds the nodes of the previous
  // one.
  chain.clear();
  std::size_t at = node;
  engine::Mat4 parent = engine::Mat4::identity();
  while (true) {
    if (states[at] == 2) {
      parent = worlds[at];
      break;
    }
    // Finished nodes are marked 2, so meeting a 1 means the walk has come back to its own chain,
    // as with node 3 under 5 and 5 under 3.
    if (states[at] == 1) return std::unexpected(kCycle);
    states[at] = 1;
    chain.push_back(at);
    const auto& p = nodes[at].parent;
    if (!p) break;
    // Checked before the index is used for states at the top of the loop.
    if (*p >= nodes.size()) return std::unexpected(kInvalidParent);
    at = *p;
  }
  // The chain was gathered from child to ancestor, so it is worked off backwards: for 4, 2, 0 node
  // 0 comes first and each matrix finds its parent's ready. An empty chain, when the node was
  // already done, skips the loop.
  for (std::size_t k = chain.size(); k-- > 0;) {
    const std::size_t n = chain[k];
    const engine::Mat4 world = parent * locals[n];
    if (!finite(world)) return std::unexpected(kNonFinitePose);
    worlds[n] = world;
    states[n] = 2;
    parent = world;
  }
  return worlds[node];
}

BakeResult bake_crowd_clips(const CrowdRig& rig, const CrowdClips& clips) {
  if (rig.nodes.empty() || clips.empty()) return std::unexpected(kEmpty);
  BakedCrowd out;
  const std::size_t node_count = rig.nodes.size();
  std::uint64_t slots = 0;
  out.skin_slot_offsets.reserve(rig.skins.size());
  // Each skin gets a run of slots as long as its joint list. Skins of 3 and 2 joints start at 0
  // and 3, and the first rigid node then takes slot 5.
  for (const RigSkin& skin : rig.skins) {
    if (skin.joints.size() != skin.inverse_bindings.size()) return std::unexpected(kInvalidSkin);
    for (std::size_t j : skin.joints)
      if (j >= node_count) return std::unexpected(kInvalidSkin);
    if (slots > kMaxSlotStart) return std::unexpected(kTooManySlots);
    out.skin_slot_offsets.push_back(static_cast<std::uint32_t>(slots));
    slots += skin.joints.size();
  }
  for (std::size_t n : rig.rigid_nodes) {
    // A node listed twice is refused, because the map holds one slot per node while the frames get
    // one matrix per list entry.
    if (n >= node_count || out.rigid_slots.contains(n)) return std::unexpected(kInvalidRigid);
    if (slots > kMaxSlotStart) return std::unexpected(kTooManySlots);
    out.rigid_slots.emplace(n, static_cast<std::uint32_t>(slots));
    ++slots;
  }
  // Also refuses a rig with neither joints nor rigid nodes; the stride is a divisor further down
  // and must not be zero.
  if (slots < 1 || slots > kMaxFrameStride) return std::unexpected(kInvalidStride);
  const std::uint64_t stride = slots;

  std::uint64_t total = 0;
  for (const auto& [name, clip] : clips) {
    // A null clip is given a NaN duration, which valid_duration refuses. The loops below can
    // therefore dereference every clip without a test.
    const float d = clip ? clip->duration() : std::numeric_limits<float>::quiet_NaN();
    if (!valid_duration(d)) return std::unexpected(kInvalidDuration);
    // One frame more than the samples, for the copy of the last one that closes each clip.
    const std::uint64_t take = baked_frame_count(d) + 1;
    if (total > std::numeric_limits<std::uint64_t>::max() - take) return std::unexpected(kTooManyFrames);
    total += take;
  }
  // The frame limit is tested first, so the product is formed only from a total that is within it.
  // Both tests come before the large reservation.
  if (total > kMaxBakedFrames || total * stride > kMaxBakedMatrices) return std::unexpected(kOverLimit);

  out.frame_stride = static_cast<std::uint32_t>(stride);
  out.matrices.reserve(total * stride);
  std::vector<engine::Mat4> locals(node_count), worlds(node_count);
  std::vector<std::uint8_t> states(node_count);
  // Appends the clip's pose at `time`: its slots' matrices.
  const auto emit = [&](const engine::AnimationClip& clip, float time) -> std::optional<std::string_view> {
    for (std::size_t k = 0; k < node_count; ++k) {
      const RigNode& node = rig.nodes[k];
      engine::Transform rest;
      rest.rotation = node.rotation;
      rest.translation = node.translation;
      rest.scale = node.scale;
      const auto* curves = node.target ? clip.curves_for_target(*node.target) : nullptr;
      locals[k] = local_matrix(node_tables::animated_local(rest, curves, time));
    }
    // The worlds still hold the previous pose, and a state left at 2 would make rig_world_matrix
    // return it.
    std::fill(states.begin(), states.end(), std::uint8_t{0});
    // Nodes without a slot are solved too, so a cycle or a bad parent anywhere in the rig fails
    // the bake.
    for (std::size_t k = 0; k < node_count; ++k)
      if (auto w = rig_world_matrix(k, rig.nodes, locals, states, worlds); !w) return w.error();
    for (const RigSkin& skin : rig.skins)
      for (std::size_t j = 0; j < skin.joints.size(); ++j) {
        // The inverse binding acts first and takes a vertex from the bind pose into the joint's
        // space; the joint's world matrix then places it. Both factors may be finite and the
        // product still overflow, hence the second test.
        const engine::Mat4 m = worlds[skin.joints[j]] * skin.inverse_bindings[j];
        if (!finite(m)) return kNonFiniteSkin;
        out.matrices.push_back(m);
      }
    // Pushed after the skins and in list order, which is how the slots were given out. These
    // matrices already passed the finiteness test when they were computed.
    for (std::size_t r : rig.rigid_nodes) out.matrices.push_back(worlds[r]);
    return std::nullopt;
  };
  std::uint64_t t = 0;
  for (const auto& [name, clip] : clips) {
    const float d = clip->duration();
    const std::uint64_t n = baked_frame_count(d);
    // The stored count leaves out the closing copy, but the start of the next clip counts it.
    // Clips of 3 and 2 samples start at frames 0 and 4, with copies at frames 3 and 6.
    out.clips.emplace(name, BakedCrowdClip{d, static_cast<std::uint16_t>(t), static_cast<std::uint16_t>(n)});
    t += n + 1;
    for (std::uint64_t i = 0; i < n; ++i)
      if (auto failed = emit(*clip, entities::clip_frame_time(i, d, n))) return std::unexpected(*failed);
    // Keeps the subtraction below from wrapping when no frame has been written yet.
    if (out.matrices.size() < stride) return std::unexpected(kMissingFrame);
    const std::size_t last = out.matrices.size() - stride;
    // With this copy the frame after a clip's last sample repeats its pose instead of showing the
    // first pose of the next clip.
    for (std::size_t s = 0; s < stride; ++s) out.matrices.push_back(out.matrices[last + s]);
  }

  // The split frames: a span from one sample to the next that a step curve jumps within (or at its end)
  // would blend the values before and after the jump, a pose the clip never takes.
  struct Stretch {
    // Points at the key in the caller's map, which stays unchanged during the bake.
    const std::string* name;
    const engine::AnimationClip* clip;
    BakedCrowdSplit split;
    bool ends_at_jump;
  };
  std::vector<Stretch> stretches;
  for (const auto& [name, clip] : clips) {
    const std::vector<float> jumps = step_jumps(rig, *clip);
    const float d = clip->duration();
    const std::uint64_t n = baked_frame_count(d);
    auto next = jumps.begin();
    // Written as i + 1 < n so that a count of zero cannot wrap; a clip with one sample has no span
    // to split.
    for (std::uint64_t i = 0; i + 1 < n && next != jumps.end(); ++i) {
      const float from = entities::clip_frame_time(i, d, n);
      const float to = entities::clip_frame_time(i + 1, d, n);
      while (next != jumps.end() && *next <= from) ++next;
      float start = from;
      // With samples at 0.1 and 0.2 and jumps at 0.13 and 0.17, this makes the stretches 0.1 to
      // 0.13 and 0.13 to 0.17, and the code after it adds 0.17 to 0.2. A jump exactly at 0.2
      // belongs to this span and is skipped by the next one.
      while (next != jumps.end() && *next <= to) {
        stretches.push_back({&name, clip, {static_cast<std::uint16_t>(i), 0, start, *next}, true});
        start = *next++;
      }
      // Adds the remainder only when the span had a jump and the last one was not at its very end,
      // so no stretch is empty.
      if (start > from && start < to)
        stretches.push_back({&name, clip, {static_cast<std::uint16_t>(i), 0, start, to}, false});
    }
  }
  const std::uint64_t with_splits = total + 2 * stretches.size();
  // Too many split frames do not fail the bake: the clips are returned without splits, as they are
  // when there is no jump.
  if (stretches.empty() || with_splits > kMaxBakedFrames || with_splits * stride > kMaxBakedMatrices) return out;
  for (Stretch& s : stretches) {
    // Taken before the pair is appended, so it names the frame of the start pose; the end pose is
    // the frame after it.
    s.split.frame = static_cast<std::uint16_t>(out.matrices.size() / stride);
    if (auto failed = emit(*s.clip, s.split.start)) return std::unexpected(*failed);
    // Just before a jump the step curve still holds its earlier value.
    const float end =
        s.ends_at_jump ? std::nextafter(s.split.end, -std::numeric_limits<float>::infinity()) : s.split.end;
    if (auto failed = emit(*s.clip, end)) return std::unexpected(*failed);
    // Stretches were collected clip by clip in rising time, so each clip's splits end up in time
    // order.
    out.clips.at(*s.name).splits.push_back(s.split);
  }
  return out;
}

// Returns one box per part, in the order of the parts given; the first part that fails ends the
// whole call.
std::expected<std::vector<PartBox>, std::string_view> bake_part_bounds(const BakedCrowd& baked,
                                                                       std::span<const CrowdPartShape> parts) {
  std::vector<PartBox> out;
  out.reserve(parts.size());
  const std::uint64_t stride = baked.frame_stride;
  const std::uint64_t frames = stride ? baked.matrices.size() / stride : 0;
  std::vector<JointBox> one(1);
  for (const CrowdPartShape& part : parts) {
    std::span<const JointBox> boxes;
    std::uint64_t base = 0;
    if (const auto* rigid = std::get_if<RigidBounds>(&part)) {
      const auto it = baked.rigid_slots.find(rigid->node);
      if (it == baked.rigid_slots.end()) return std::unexpected(kMissingRigid);
      // A rigid part is treated as a skin with a single joint box at slot 0, with the node's own
      // slot as the base, so one loop serves both kinds.
      one[0] = JointBox{0, rigid->box.center, rigid->box.half_extents};
      boxes = one;
      base = it->second;
    } else {
      const auto& skinned = std::get<JointBounds>(part);
      if (skinned.skin >= baked.skin_slot_offsets.size()) return std::unexpected(kMissingSkin);
      boxes = skinned.boxes;
      base = baked.skin_slot_offsets[skinned.skin];
    }
    constexpr float kInf = std::numeric_limits<float>::infinity();
    engine::Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    for (std::uint64_t f = 0; f < frames; ++f)
      for (const JointBox& box : boxes) {
        // The box's own slot is bounded before it is added to the base, then the sum is tested
        // against the frame so that the read stays within it.
        if (box.slot >= stride || base + box.slot >= stride) return std::unexpected(kSlotRange);
        const engine::Mat4& m = baked.matrices[f * stride + base + box.slot];
        const engine::Vec4 c4 = m * engine::Vec4{box.center.x, box.center.y, box.center.z, 1};
        const float c[3] = {c4.x, c4.y, c4.z};
        const float h[3] = {box.half_extents.x, box.half_extents.y, box.half_extents.z};
        // The half extents of the upright box around the transformed one, found from the absolute
        // matrix entries without visiting eight corners. A quarter turn about z makes (1, 2, 3)
        // into (2, 1, 3).
        float e[3];
        for (int r = 0; r < 3; ++r)
          e[r] = std::fabs(entry(m, r, 0)) * h[0] + std::fabs(entry(m, r, 1)) * h[1] + std::fabs(entry(m, r, 2)) * h[2];
        lo = {keep_min(lo.x, c[0] - e[0]), keep_min(lo.y, c[1] - e[1]), keep_min(lo.z, c[2] - e[2])};
        hi = {keep_max(hi.x, c[0] + e[0]), keep_max(hi.y, c[1] + e[1]), keep_max(hi.z, c[2] + e[2])};
      }
    // Besides NaN and overflow this catches a part with no boxes and a bake with no frames, where
    // the limits are still at their infinite starting values.
    for (float v : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z})
      if (!std::isfinite(v)) return std::unexpected(kInvalidBounds);
    // Widens each side by a thousandth of the larger magnitude plus 0.02. For -1 to 3 the margin
    // is 0.023, giving -1.023 to 3.023, that is centre 1 and half extent 2.023.
    const auto margin = [](float a, float b) { return std::max(std::fabs(a), std::fabs(b)) * 0.001f + 0.02f; };
    const engine::Vec3 m{margin(lo.x, hi.x), margin(lo.y, hi.y), margin(lo.z, hi.z)};
    const engine::Vec3 a{lo.x - m.x, lo.y - m.y, lo.z - m.z}, b{hi.x + m.x, hi.y + m.y, hi.z + m.z};
    out.push_back(PartBox{{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2},
                          {(b.x - a.x) / 2, (b.y - a.y) / 2, (b.z - a.z) / 2}});
  }
  return out;
}

}  // namespace skarvendel_host::app::crowd_gpu::bake
