// The crowd's clip bake and part bounds: the slot and clip layout, the frame and matrix limits, the
// failures of bad rigs and durations, the curve choice, the baked walk of the skinned walker fixture
// against an evaluation of its curves written here, and the walker drawn by its pose codes against its
// clips sampled at the same time, step curves and all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/crowd/crowd_gpu/bake.hpp"
#include "app/crowd/crowd_gpu/present.hpp"
#include "app/world/node_tables/node_tables.hpp"
#include "engine/gltf/gltf.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"

namespace skarvendel_host::app::crowd_gpu::bake {
namespace {

namespace fx = fixtures::gltf_scenes;

// A clip with a length but no curves: every node keeps its rest pose, which leaves only layout,
// limits and durations to be tested.
engine::AnimationClip clip_of(float duration) {
  engine::AnimationClip c;
  c.set_duration(duration);
  return c;
}

// `count` root nodes baked as rigid slots.
CrowdRig rigid_rig(std::size_t count) {
  // Each node gets one rigid slot and no parent, so the frame stride of the bake equals `count`.
  CrowdRig rig;
  rig.nodes.resize(count);
  for (std::size_t i = 0; i < count; ++i) rig.rigid_nodes.push_back(i);
  return rig;
}

// The map holds bare pointers, so the clips are owned one by one on the heap: growing `owned`
// moves the unique pointers but not the clips. The object has to outlive the bake that reads the
// map.
struct Clips {
  std::vector<std::unique_ptr<engine::AnimationClip>> owned;
  CrowdClips map;
  void add(std::string name, float duration) {
    owned.push_back(std::make_unique<engine::AnimationClip>(clip_of(duration)));
    map[std::move(name)] = owned.back().get();
  }
};

// Turns success into "ok", so that accepted and refused inputs can share one expected-text column
// in the tables below.
std::string_view error_of(const BakeResult& r) { return r ? std::string_view("ok") : r.error(); }

TEST(CrowdBake, ClipsAreLaidOutByNameEachFollowedByACopyOfItsLastFrame) {
  CrowdRig rig = rigid_rig(1);
  rig.nodes[0].translation = {1, 2, 3};
  Clips clips;
  // Added in reverse order on purpose: "a" must still come first in the baked frames.
  clips.add("b", 1.0f);
  clips.add("a", 0.0f);
  const BakeResult baked = bake_crowd_clips(rig, clips.map);
  ASSERT_TRUE(baked) << baked.error();
  EXPECT_EQ(baked->frame_stride, 1u);
  // "a" has frames 0 and 1 with its copy at 2, so "b" starts at 3, runs for 31 frames and has its
  // copy at 34, which makes 35 frames in all.
  EXPECT_EQ(baked->clips.at("a"), (BakedCrowdClip{0.0f, 0, 2}));
  EXPECT_EQ(baked->clips.at("b"), (BakedCrowdClip{1.0f, 3, 31}));
  EXPECT_EQ(baked->matrices.size(), 3u + 32u) << "2 + 1 and 31 + 1 frames";
  for (const engine::Mat4& m : baked->matrices) EXPECT_EQ(m.w_axis, (engine::Vec4{1, 2, 3, 1}));
  EXPECT_EQ(baked->rigid_slots.at(0), 0u);

  // The count is the duration times 30, rounded up, plus one for the closing frame, and at least
  // 2: half a second gives 15 + 1 = 16, zero seconds give 2.
  EXPECT_EQ(baked_frame_count(0.0f), 2u);
  EXPECT_EQ(baked_frame_count(1.0f), 31u);
  EXPECT_EQ(baked_frame_count(0.5f), 16u);
}

// 256 slots times 4096 frames is 1,048,576 matrices and still accepted. With 257 slots, 4080
// frames make 1,048,560 and pass, while 4081 make 1,048,817 and fail although the frame count
// alone is below 4096.
TEST(CrowdBake, TheFrameAndMatrixLimitsHoldExactly) {
  struct Case {
    std::size_t slots;
    std::vector<float> durations;
    std::uint64_t frames;  // each clip's sampled frames plus its copy
    bool accepted;
  };
  // 135 s takes 4052 frames, 134 s 4022, 1 s 32, 0.5 s 17 and 0 s 3; 135.01 s and 134.01 s one more.
  const Case cases[] = {
      {256, {135.0f, 1.0f, 0, 0, 0, 0}, 4096, true},
      {256, {135.01f, 1.0f, 0, 0, 0, 0}, 4097, false},
      {257, {134.0f, 1.0f, 0.5f, 0, 0, 0}, 4080, true},
      {257, {134.01f, 1.0f, 0.5f, 0, 0, 0}, 4081, false},
  };
  for (const Case& c : cases) {
    Clips clips;
    std::uint64_t frames = 0;
    for (std::size_t i = 0; i < c.durations.size(); ++i) {
      clips.add("clip" + std::to_string(i), c.durations[i]);
      // The one added is the copy of the last frame, which counts against the limits like a
      // sampled frame.
      frames += baked_frame_count(c.durations[i]) + 1;
    }
    // Checks the table against the frame count function first, so that a change of sampling shows
    // up here and not as a puzzling limit failure below.
    ASSERT_EQ(frames, c.frames) << "the case's own arithmetic";
    const BakeResult baked = bake_crowd_clips(rigid_rig(c.slots), clips.map);
    if (c.accepted) {
      ASSERT_TRUE(baked) << c.slots << " slots, " << c.frames << " frames: " << baked.error();
      EXPECT_EQ(baked->matrices.size(), c.frames * c.slots);
    } else {
      EXPECT_EQ(error_of(baked), "baked animation exceeds model memory limit") << c.slots << " slots, " << c.frames;
    }
  }
  Clips one;
  one.add("a", 1.0f);
  // 4097 slots times 32 frames is only 131,104 matrices, far below the matrix limit, so this
  // refusal comes from a bound on the stride itself.
  EXPECT_EQ(error_of(bake_crowd_clips(rigid_rig(4097), one.map)), "invalid frame stride");
  // One node but neither skins nor rigid nodes: the stride would be 0, which is refused as well.
  EXPECT_EQ(error_of(bake_crowd_clips(CrowdRig{{RigNode{}}, {}, {}}, one.map)), "invalid frame stride")
      << "no joints and no rigid nodes";
}

TEST(CrowdBake, BadRigsAndDurationsFailWithTheirText) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
  struct DurationCase {
    float duration;
    const char* want;
  };
  // Negative zero compares equal to zero and passes. The last two separate the checks: 136.53334 s
  // is accepted as a duration but needs too many frames, which with a single slot can only be the
  // frame limit; 136.6 s is already refused as a duration.
  const DurationCase durations[] = {{-0.0f, "ok"},
                                    {kNaN, "invalid clip duration"},
                                    {kInf, "invalid clip duration"},
                                    {-kInf, "invalid clip duration"},
                                    {-0.001f, "invalid clip duration"},
                                    {136.53334f, "baked animation exceeds model memory limit"},
                                    {136.6f, "invalid clip duration"}};
  for (const DurationCase& c : durations) {
    Clips clips;
    clips.add("a", c.duration);
    EXPECT_EQ(error_of(bake_crowd_clips(rigid_rig(1), clips.map)), c.want) << c.duration;
  }

  Clips clips;
  clips.add("a", 0.5f);
  CrowdRig self = rigid_rig(2);
  // A node that is its own parent is the shortest cycle; `loop` below is the one over two nodes.
  self.nodes[1].parent = 1;
  CrowdRig loop = rigid_rig(2);
  loop.nodes[0].parent = 1;
  loop.nodes[1].parent = 0;
  CrowdRig past = rigid_rig(2);
  // With two nodes the valid parents are 0 and 1, so 2 is the first index past the end.
  past.nodes[0].parent = 2;
  CrowdRig twice = rigid_rig(2);
  twice.rigid_nodes = {0, 1, 0};
  CrowdRig outside = rigid_rig(2);
  outside.rigid_nodes = {2};
  CrowdRig uneven = rigid_rig(2);
  // Two joints with one inverse binding: the lists run in parallel and must have the same length.
  uneven.skins.push_back(RigSkin{{0, 1}, {engine::Mat4::identity()}});
  CrowdRig far_joint = rigid_rig(2);
  far_joint.skins.push_back(RigSkin{{5}, {engine::Mat4::identity()}});
  CrowdRig huge = rigid_rig(1);
  // Both nodes' own values are finite. The overflow appears only in the child's world matrix,
  // where the largest float is multiplied by 4, so checking the inputs alone would miss it.
  huge.nodes[0].scale = {std::numeric_limits<float>::max(), 1, 1};
  huge.nodes.push_back(RigNode{0, {0, 0, 0, 1}, {0, 0, 0}, {4, 1, 1}, std::nullopt});
  huge.rigid_nodes = {1};
  CrowdRig huge_skin = rigid_rig(1);
  engine::Mat4 big = engine::Mat4::identity();
  // Here the joint's world matrix, scaled by 4, is finite and the product with the inverse binding
  // overflows, which is why the error names the skin matrix instead of the pose.
  big.x_axis.x = std::numeric_limits<float>::max();
  huge_skin.nodes[0].scale = {4, 1, 1};
  huge_skin.skins.push_back(RigSkin{{0}, {big}});
  const std::pair<const CrowdRig*, const char*> rigs[] = {
      {&self, "cycle in node hierarchy"}, {&loop, "cycle in node hierarchy"}, {&past, "invalid parent"},
      {&twice, "invalid rigid node"},     {&outside, "invalid rigid node"},   {&uneven, "invalid skin"},
      {&far_joint, "invalid skin"},       {&huge, "non-finite pose matrix"},  {&huge_skin, "non-finite skin matrix"},
  };
  for (const auto& [rig, want] : rigs) EXPECT_EQ(error_of(bake_crowd_clips(*rig, clips.map)), want) << want;
  EXPECT_EQ(error_of(bake_crowd_clips(CrowdRig{}, clips.map)), "empty rig or clips");
  EXPECT_EQ(error_of(bake_crowd_clips(rigid_rig(1), CrowdClips{})), "empty rig or clips");

  // A skin without joints takes no slots: its offset is the next skin's.
  CrowdRig skins = rigid_rig(2);
  skins.rigid_nodes = {};
  // The first skin takes slot 0, the empty one starts at 1 and takes nothing, and the third starts
  // at 1 too. The offsets therefore need not differ from skin to skin.
  skins.skins = {RigSkin{{0}, {engine::Mat4::identity()}}, RigSkin{}, RigSkin{{1}, {engine::Mat4::identity()}}};
  const BakeResult baked = bake_crowd_clips(skins, clips.map);
  ASSERT_TRUE(baked) << baked.error();
  EXPECT_EQ(baked->skin_slot_offsets, (std::vector<std::uint32_t>{0, 1, 1}));
  EXPECT_EQ(baked->frame_stride, 2u);
}

TEST(CrowdBake, TheFirstCurveOfTheRightKindMovesANodeAndOthersKeepTheirRest) {
  const auto target = engine::AnimationTargetId::from_name("arm");
  engine::AnimationClip clip;
  engine::VariableCurve flat;  // a "rotation" of three components: skipped
  flat.property = engine::AnimatedProperty::Rotation;
  flat.times = {0, 1};
  // Six values over two keys make three components per key, while a rotation needs four. The curve
  // is added first, so the bake has to pass over it to reach the valid one.
  flat.values = {1, 0, 0, 1, 0, 0};
  engine::VariableCurve quarter;
  quarter.property = engine::AnimatedProperty::Rotation;
  quarter.times = {0, 1};
  const float s = std::sqrt(0.5f);
  // The quaternion (0, s, 0, s) with s the root of one half is a turn of 90 degrees about y, which
  // takes the x axis to minus z; hence the -1 checked below. Both keys are equal, so every frame
  // shows the same turn.
  quarter.values = {0, s, 0, s, 0, s, 0, s};
  clip.add_curve_to_target(target, flat);
  clip.add_curve_to_target(target, quarter);
  CrowdRig rig = rigid_rig(2);
  rig.nodes[0].target = target;
  rig.nodes[1].translation = {0, 5, 0};
  rig.nodes[1].target = engine::AnimationTargetId::from_name("no curves");
  const BakeResult baked = bake_crowd_clips(rig, CrowdClips{{"turn", &clip}});
  ASSERT_TRUE(baked) << baked.error();
  // Two rigid nodes make a stride of 2, so the matrices of frame f are f * 2 and f * 2 + 1. The
  // loop runs over the copy of the last frame too.
  for (std::size_t f = 0; f < baked->matrices.size() / 2; ++f) {
    const engine::Mat4& arm = baked->matrices[f * 2];
    EXPECT_NEAR(arm.x_axis.z, -1.0f, 1e-6f) << "x turned a quarter about y, frame " << f;
    EXPECT_EQ(baked->matrices[f * 2 + 1].w_axis, (engine::Vec4{0, 5, 0, 1}));
  }
}

TEST(CrowdBake, PartBoundsHoldThePartInEveryFrameWithAMargin) {
  Clips clips;
  clips.add("a", 0.0f);
  CrowdRig rig = rigid_rig(2);
  // Replaces the list, so only node 1 is rigid; node 0 gets its slot as the joint of the skin. The
  // frame has two slots in all.
  rig.rigid_nodes = {1};
  rig.nodes[1].translation = {10, 0, 0};
  rig.skins.push_back(RigSkin{{0}, {engine::Mat4::identity()}});
  const BakeResult baked = bake_crowd_clips(rig, clips.map);
  ASSERT_TRUE(baked) << baked.error();

  // The first part is a single point at the origin; the second has centre (0, 1, 0) and half
  // extents (1, 2, 3), carried by the node that rests at x = 10.
  const std::vector<CrowdPartShape> parts = {
      JointBounds{0, {JointBox{0, {0, 0, 0}, {0, 0, 0}}}},
      RigidBounds{1, PartBox{{0, 1, 0}, {1, 2, 3}}},
  };
  const auto boxes = bake_part_bounds(*baked, parts);
  ASSERT_TRUE(boxes) << boxes.error();
  ASSERT_EQ(boxes->size(), 2u);
  EXPECT_EQ((*boxes)[0].center, (engine::Vec3{0, 0, 0}));
  // The point never leaves the origin, so the share of the margin that grows with distance is zero
  // and only the fixed 0.02 remains.
  EXPECT_FLOAT_EQ((*boxes)[0].half_extents.x, 0.02f);
  EXPECT_FLOAT_EQ((*boxes)[0].half_extents.z, 0.02f);
  // x from 9 to 11: margin 11 x 0.001 + 0.02 on each side.
  EXPECT_NEAR((*boxes)[1].center.x, 10.0f, 1e-5f);
  // 1 for the half width, 0.011 for a thousandth of the farthest coordinate 11, and 0.02 fixed.
  EXPECT_NEAR((*boxes)[1].half_extents.x, 1.031f, 1e-5f);
  EXPECT_NEAR((*boxes)[1].center.y, 1.0f, 1e-5f);

  // The bake has one skin, so skin 1 has no bounds to give, and two slots per frame, so slot 2 is
  // the first out of range. A NaN centre and an empty box list share one error.
  const std::pair<std::vector<CrowdPartShape>, const char*> failing[] = {
      {{JointBounds{0, {}}}, "invalid animated bounds"},
      {{RigidBounds{0, {}}}, "missing rigid bounds"},
      {{JointBounds{1, {JointBox{}}}}, "missing skin bounds"},
      {{JointBounds{0, {JointBox{1, {}, {}}, JointBox{2, {}, {}}}}}, "bounds slot out of range"},
      {{JointBounds{0, {JointBox{0, {std::numeric_limits<float>::quiet_NaN(), 0, 0}, {}}}}}, "invalid animated bounds"},
  };
  for (const auto& [shape, want] : failing) {
    const auto r = bake_part_bounds(*baked, shape);
    EXPECT_EQ(r ? std::string_view("ok") : r.error(), want) << want;
  }
}

// glTF interpolation of one fixture curve at t, written independently of the engine.
std::vector<float> sample_curve(const fx::Curve& c, float t) {
  // A rotation key has four components, a translation or scale key three.
  const std::size_t width = c.property == "rotation" ? 4 : 3;
  const bool cubic = c.sampler == fx::Sampler::CubicSpline;
  const auto value = [&](std::size_t k, std::size_t part) {
    // A cubic key stores three blocks: incoming tangent, value, outgoing tangent, chosen by `part`
    // 0, 1 and 2. The value of rotation key 1 thus starts at (1 * 3 + 1) * 4 = 16. Other samplers
    // store the value alone, so `part` is ignored for them.
    const std::size_t at = cubic ? (k * 3 + part) * width : k * width;
    return std::vector<float>(c.values.begin() + static_cast<std::ptrdiff_t>(at),
                              c.values.begin() + static_cast<std::ptrdiff_t>(at + width));
  };
  const std::size_t keys = c.times.size();
  // Times outside the keys hold the end values. The two returns also guarantee that key k + 1
  // exists below and that a curve with one key never reaches the interpolation.
  if (t <= c.times.front()) return value(0, 1);
  if (t >= c.times.back()) return value(keys - 1, 1);
  // The search ends on the last key whose time is not after t. At exactly a key's time that key
  // counts as reached, so a step curve gives its new value there and not the old one.
  std::size_t k = 0;
  while (k + 1 < keys && c.times[k + 1] <= t) ++k;
  if (c.sampler == fx::Sampler::Step) return value(k, 1);
  // `u` runs from 0 to 1 over the span; `td` is its length in seconds and scales the tangents,
  // which are given per second.
  const float td = c.times[k + 1] - c.times[k], u = (t - c.times[k]) / td;
  std::vector<float> out(width);
  if (cubic) {
    // The cubic span needs the outgoing tangent of its first key and the incoming tangent of its
    // second; the other two tangents belong to the neighbouring spans.
    const auto v0 = value(k, 1), b0 = value(k, 2), a1 = value(k + 1, 0), v1 = value(k + 1, 1);
    const float u2 = u * u, u3 = u2 * u;
    for (std::size_t i = 0; i < width; ++i)
      out[i] = (2 * u3 - 3 * u2 + 1) * v0[i] + (u3 - 2 * u2 + u) * td * b0[i] + (-2 * u3 + 3 * u2) * v1[i] +
               (u3 - u2) * td * a1[i];
  } else if (width == 4) {
    auto a = value(k, 1), b = value(k + 1, 1);
    double dot = 0;
    for (std::size_t i = 0; i < 4; ++i) dot += double(a[i]) * b[i];
    // A quaternion and its negative are the same rotation. Flipping one end when the dot product
    // is negative makes the blend take the shorter way round.
    if (dot < 0) {
      for (float& x : b) x = -x;
      dot = -dot;
    }
    // Rounding can push the dot product of two equal rotations slightly above 1, for which the arc
    // cosine would be NaN.
    const double theta = std::acos(std::min(dot, 1.0));
    // For nearly equal rotations the sine in the divisor goes to zero, so the weights fall back to
    // the plain linear ones.
    const double wa = theta < 1e-6 ? 1 - u : std::sin((1 - u) * theta) / std::sin(theta);
    const double wb = theta < 1e-6 ? u : std::sin(u * theta) / std::sin(theta);
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<float>(wa * a[i] + wb * b[i]);
  } else {
    const auto a = value(k, 1), b = value(k + 1, 1);
    for (std::size_t i = 0; i < width; ++i) out[i] = a[i] + (b[i] - a[i]) * u;
  }
  // The cubic blend works on each component separately and does not keep unit length, so rotations
  // are normalised before they are used.
  if (width == 4) {
    double n = 0;
    for (float x : out) n += double(x) * x;
    for (float& x : out) x = static_cast<float>(x / std::sqrt(n));
  }
  return out;
}

TEST(CrowdBake, TheWalkersBakedWalkAgreesWithItsCurves) {
  const auto bytes = fx::walker_glb(2);
  const auto parsed = engine::parse_gltf(bytes);
  ASSERT_TRUE(parsed) << parsed.error();
  CrowdRig rig;
  for (const engine::ParsedNode& n : parsed->nodes)
    rig.nodes.push_back(RigNode{n.parent ? std::optional<std::size_t>(*n.parent) : std::nullopt, n.transform.rotation,
                                n.transform.translation, n.transform.scale, n.target});
  for (const engine::ParsedSkin& s : parsed->skins)
    rig.skins.push_back(RigSkin{std::vector<std::size_t>(s.joints.begin(), s.joints.end()), s.inverse_bind_matrices});
  ASSERT_EQ(rig.skins.size(), 1u);
  CrowdClips clips;
  // The map takes addresses inside `parsed`, which therefore has to stay alive until the bake is
  // done.
  for (const engine::ParsedAnimation& a : parsed->animations) clips[a.name] = &a.clip;
  const BakeResult baked = bake_crowd_clips(rig, clips);
  ASSERT_TRUE(baked) << baked.error();
  const BakedCrowdClip walk = baked->clips.at("walk");
  ASSERT_EQ(walk.frame_count, 31u);

  // The expected values come from the fixture's own curve table and not from the parsed clip, so
  // an error in reading the curves would show up as a difference too.
  std::vector<fx::Curve> curves;
  for (const fx::Clip& c : fx::walker_curves())
    if (c.name == "walk") curves = c.curves;
  const auto local = [&](std::size_t k, float t) {
    // Starts from the node's rest transform, so that a channel without a curve in this clip keeps
    // its rest value.
    const engine::ParsedNode& n = parsed->nodes[k];
    engine::Transform x = n.transform;
    for (const std::string property : {"translation", "rotation", "scale"})
      for (const fx::Curve& c : curves)
        if (c.node == n.name && c.property == property) {
          const auto v = sample_curve(c, t);
          if (property == "rotation") x.rotation = {v[0], v[1], v[2], v[3]};
          if (property == "translation") x.translation = {v[0], v[1], v[2]};
          if (property == "scale") x.scale = {v[0], v[1], v[2]};
          break;
        }
    return engine::Mat4::from_affine(x.compute_affine());
  };
  const std::uint32_t stride = baked->frame_stride;
  const auto& skin = rig.skins[0];
  double worst = 0;
  for (std::uint32_t i = 0; i < walk.frame_count; ++i) {
    // Dividing by one less than the frame count puts the first frame at 0 and the last exactly on
    // the clip's end: frame 15 of 31 is half the duration.
    const float t = static_cast<float>(i) * walk.duration / static_cast<float>(walk.frame_count - 1);
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
      engine::Mat4 world = engine::Mat4::identity();
      std::vector<std::size_t> chain;
      // The chain is gathered from the joint up to the root and multiplied in reverse, because a
      // parent's matrix must stand to the left of its child's.
      for (std::optional<std::size_t> at = skin.joints[j]; at; at = rig.nodes[*at].parent) chain.push_back(*at);
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) world = world * local(*it, t);
      // World matrix times inverse binding is what the bake stores for a skin slot, so it can be
      // compared element by element.
      const auto want = (world * skin.inverse_bindings[j]).to_cols_array();
      const auto got =
          baked->matrices[(walk.first_frame + i) * stride + baked->skin_slot_offsets[0] + j].to_cols_array();
      for (std::size_t e = 0; e < 16; ++e) worst = std::max(worst, std::fabs(double(want[e]) - got[e]));
    }
  }
  EXPECT_LT(worst, 1e-5) << "largest difference of a baked walk matrix";
}

// The crowd walker of the takeover runs (its clips covering the same channels) as the bake's rig and clips.
struct ParsedWalker {
  // `clips` points into `gltf`. A copy of this struct would still point at the animations of its
  // source, and the struct has to outlive any use of its clips.
  engine::ParsedGltf gltf;
  CrowdRig rig;
  CrowdClips clips;
};
ParsedWalker crowd_walker() {
  ParsedWalker w{*engine::parse_gltf(fx::walker_glb_with(6, fx::crowd_walker_curves())), {}, {}};
  for (const engine::ParsedNode& n : w.gltf.nodes)
    w.rig.nodes.push_back(RigNode{n.parent ? std::optional<std::size_t>(*n.parent) : std::nullopt, n.transform.rotation,
                                  n.transform.translation, n.transform.scale, n.target});
  for (const engine::ParsedSkin& s : w.gltf.skins)
    w.rig.skins.push_back(RigSkin{std::vector<std::size_t>(s.joints.begin(), s.joints.end()), s.inverse_bind_matrices});
  for (const engine::ParsedAnimation& a : w.gltf.animations) w.clips[a.name] = &a.clip;
  return w;
}

// The walk's hip translation steps at 0.25, 0.5 and 0.75 s (the first and last inside a 1/30 s span, the
// second on a sample), the wave's ankle scale at 1 s (on a sample): the crowd drew those spans as a blend
// of the values before and after the jump, the hip up to 0.1 away from where the engine's model puts it.
// Drawn by its pose codes as the vertex stage blends them, the walker now stays within a hundredth of a
// unit of the clip sampled at the same time (what remains is the blend between samples of the cubic
// knee), and the regular frames keep their layout.
TEST(CrowdBake, AStepCurveJumpsWhereTheClipDoesNotAcrossItsSpan) {
  const ParsedWalker w = crowd_walker();
  const BakeResult baked = bake_crowd_clips(w.rig, w.clips);
  ASSERT_TRUE(baked) << baked.error();
  const BakedCrowdClip& walk = baked->clips.at("walk");
  const BakedCrowdClip& wave = baked->clips.at("wave");
  EXPECT_EQ(walk.first_frame, 0u);
  EXPECT_EQ(walk.frame_count, 31u);
  EXPECT_EQ(wave.first_frame, 32u);
  EXPECT_EQ(wave.frame_count, 61u);
  // 32 frames for the walk and 62 for the wave, each including its copy: the first split frame is
  // 94.
  const std::uint16_t after = 32 + 62;  // the split frames follow every clip's own
  const float f7 = 7.0f / 30, f8 = 8.0f / 30, f14 = 14.0f / 30, f15 = 15.0f / 30, f22 = 22.0f / 30, f23 = 23.0f / 30;
  const float w29 = 29.0f * 2 / 60, w30 = 30.0f * 2 / 60;
  // Each entry is the regular frame whose span is split, the first of its two own frames, and the
  // start and end time of the piece. 0.25 s lies between 7/30 and 8/30, so span 7 becomes two
  // pieces; 0.5 s is sample 15 itself, so span 14 is one piece that must end on the value before
  // the jump.
  const std::vector<BakedCrowdSplit> walk_splits = {{7, after, f7, 0.25f},
                                                    {7, after + 2, 0.25f, f8},
                                                    {14, after + 4, f14, f15},
                                                    {22, after + 6, f22, 0.75f},
                                                    {22, after + 8, 0.75f, f23}};
  EXPECT_EQ(walk.splits, walk_splits);
  // The wave lasts 2 s over 60 spans, so its jump at 1 s falls on sample 30 and only span 29 needs
  // a piece.
  EXPECT_EQ(wave.splits, (std::vector<BakedCrowdSplit>{{29, after + 10, w29, w30}}));
  // Six pieces in the two clips at two frames each make the 12 frames behind the regular ones.
  EXPECT_EQ(baked->matrices.size(), std::size_t{after + 12} * baked->frame_stride);

  const engine::Mesh& mesh = w.gltf.meshes.at(0).primitives.at(0).mesh;
  const auto positions = *mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  const auto weights = *mesh.attribute_values<engine::Vec4>(engine::Mesh::ATTRIBUTE_JOINT_WEIGHT);
  // The joint indices are read as raw bytes: four 16-bit numbers per vertex, hence the 8 bytes per
  // vertex in the copy below.
  const auto& joint_bytes = mesh.attribute(engine::Mesh::ATTRIBUTE_JOINT_INDEX)->bytes;
  const RigSkin& skin = w.rig.skins[0];
  const std::uint32_t stride = baked->frame_stride;
  std::vector<engine::Mat4> locals(w.rig.nodes.size()), worlds(w.rig.nodes.size());
  std::vector<std::uint8_t> states(w.rig.nodes.size());
  for (const auto& [name, clip] : w.clips) {
    SCOPED_TRACE(name);
    const BakedCrowdClip& baked_clip = baked->clips.at(name);
    double worst = 0;
    float worst_phase = 0;
    // A walk span of 1/30 s holds about 33 of these phases, so both sides of each jump are visited
    // and not just the sample times.
    for (int k = 0; k <= 1000; ++k) {
      const float phase = static_cast<float>(k) / 1000.0f;
      // The engine's pose: the clip sampled at the time, as the model's animation player samples it.
      for (std::size_t n = 0; n < w.rig.nodes.size(); ++n) {
        const RigNode& node = w.rig.nodes[n];
        engine::Transform rest;
        rest.rotation = node.rotation;
        rest.translation = node.translation;
        rest.scale = node.scale;
        // A node without a target, or one this clip has no curves for, goes on with a null pointer
        // and keeps its rest pose.
        const auto* curves = node.target ? clip->curves_for_target(*node.target) : nullptr;
        locals[n] = engine::Mat4::from_affine(
            node_tables::animated_local(rest, curves, phase * clip->duration()).compute_affine());
      }
      // The locals change with every phase, so the marks that go with the world matrices are
      // cleared before the hierarchy is walked again.
      std::fill(states.begin(), states.end(), std::uint8_t{0});
      for (std::size_t n = 0; n < w.rig.nodes.size(); ++n)
        ASSERT_TRUE(rig_world_matrix(n, w.rig.nodes, locals, states, worlds));
      // The crowd's: the code's frame and the next, blended by its step.
      const std::uint16_t code = crowd_clip_code(baked_clip, phase);
      // The upper 12 bits of the code are the frame and the lower 4 the step towards the next one:
      // code 115 is frame 7, step 3, a blend of 0.2. Twelve bits reach frames 0 to 4095, which
      // split frames have to fit in as well.
      const std::uint32_t frame = code >> 4;
      // Dividing by 15 and not 16 lets the last step reach the next frame completely.
      const float t = static_cast<float>(code & 15u) / 15.0f;
      for (std::size_t v = 0; v < positions.size(); ++v) {
        std::uint16_t joints[4];
        std::memcpy(joints, joint_bytes.data() + v * 8, 8);
        const float weight[4] = {weights[v].x, weights[v].y, weights[v].z, weights[v].w};
        const engine::Vec4 p{positions[v].x, positions[v].y, positions[v].z, 1};
        engine::Vec3 exact{0, 0, 0}, crowd{0, 0, 0};
        for (int j = 0; j < 4; ++j) {
          const engine::Vec4 e = (worlds[skin.joints[joints[j]]] * skin.inverse_bindings[joints[j]]) * p;
          const engine::Vec4 a = baked->matrices[frame * stride + joints[j]] * p;
          // Reads one frame further than the code names. For a clip's last sampled frame that is
          // its copy, without which the blend would run into the first frame of the following
          // clip.
          const engine::Vec4 b = baked->matrices[(frame + 1) * stride + joints[j]] * p;
          exact = exact + engine::Vec3{e.x, e.y, e.z} * weight[j];
          // The blend between frames is done on the transformed point and then weighted by joint,
          // the same four joints as for the exact position, so any distance comes from the frames
          // alone.
          crowd = crowd + engine::Vec3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t} * weight[j];
        }
        const double off = (exact - crowd).length();
        if (off > worst) {
          // The phase is kept beside the distance so that a failure says where in the clip to
          // look.
          worst = off;
          worst_phase = phase;
        }
      }
    }
    EXPECT_LT(worst, 0.015) << "the walker drawn by its codes, farthest from the clip at phase " << worst_phase;
  }
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu::bake
