// Animation of the walker's bones: poses sampled by the engine against a CPU evaluation of the clips'
// keys written here from the glTF sampler formulas (linear, step, cubic spline), blending, and the
// player's clock (speed, repeat, pause, seek).
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "scene_app.hpp"

namespace {

using namespace engine;
namespace fx = fixtures::gltf_scenes;

// ---- the reference: glTF's interpolation, in double precision

using Value4 = std::array<double, 4>;

// Reads n components of one key; unused ones stay 0. A cubic spline stores three values per key,
// the in-tangent, the value and the out-tangent, chosen by part 0, 1 or 2. The other samplers
// store one and ignore part. For key 2, part 1 and n = 3 in a cubic curve, reading starts at (2 *
// 3 + 1) * 3 = 21.
Value4 load(const fx::Curve& c, std::size_t key, int part, int n) {
  const std::size_t per_key = c.sampler == fx::Sampler::CubicSpline ? 3 : 1;
  const std::size_t slot = c.sampler == fx::Sampler::CubicSpline ? static_cast<std::size_t>(part) : 0;
  Value4 v{0, 0, 0, 0};
  for (int i = 0; i < n; ++i) v[i] = c.values[(key * per_key + slot) * n + i];
  return v;
}

// Divides by the length, so q must not be all zero.
Value4 normalized(Value4 q) {
  const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (auto& x : q) x /= l;
  return q;
}

Value4 slerp(Value4 a, Value4 b, double t) {
  double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // A negative dot product means that b lies on the far side. Its negation is the same rotation,
  // and using it makes the blend take the shorter arc.
  if (d < 0) {
    for (auto& x : b) x = -x;
    d = -d;
  }
  // Rounding can push the dot product of unit quaternions slightly above 1, where acos gives NaN.
  // For nearly equal rotations sin(theta) goes to zero, so a is returned before the division.
  const double theta = std::acos(std::min(d, 1.0));
  if (theta < 1e-9) return a;
  const double wa = std::sin((1 - t) * theta) / std::sin(theta), wb = std::sin(t * theta) / std::sin(theta);
  return normalized({wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2], wa * a[3] + wb * b[3]});
}

// Value of one curve at time t, held at the first key before the start and at the last key after
// the end. Rotations have four components, other properties three.
Value4 evaluate(const fx::Curve& c, double t) {
  const int n = c.property == "rotation" ? 4 : 3;
  const auto& k = c.times;
  // Part 1 is the key's value for a cubic spline too; the tangents play no role outside the keys.
  if (t <= k.front()) return load(c, 0, 1, n);
  if (t >= k.back()) return load(c, k.size() - 1, 1, n);
  // The two returns above leave t strictly between the first and last key, so the search ends
  // inside the array. Intervals include their start and exclude their end, so a step curve takes
  // its new value exactly at the key.
  std::size_t i = 0;
  while (!(t >= k[i] && t < k[i + 1])) ++i;
  // td is the interval's length in seconds and s the position within it, from 0 up to but not
  // including 1.
  const double td = k[i + 1] - k[i], s = (t - k[i]) / td;
  const Value4 a = load(c, i, 1, n), b = load(c, i + 1, 1, n);
  switch (c.sampler) {
    case fx::Sampler::Step: return a;
    case fx::Sampler::Linear: {
      if (n == 4) return slerp(a, b, s);
      Value4 v{};
      for (int j = 0; j < 3; ++j) v[j] = a[j] + (b[j] - a[j]) * s;
      return v;
    }
    case fx::Sampler::CubicSpline: {
      // The segment leaves key i along its out-tangent and reaches key i + 1 along its in-tangent;
      // the other two tangents belong to the neighbouring segments.
      const Value4 out_tangent = load(c, i, 2, n), in_tangent = load(c, i + 1, 0, n);
      // Tangents are per second, so the sum below scales them by td. Halfway, at s = 0.5, the
      // weights are 0.5 for each value, 0.125 * td for the out-tangent and -0.125 * td for the
      // in-tangent.
      const double s2 = s * s, s3 = s2 * s;
      Value4 v{};
      for (int j = 0; j < n; ++j)
        v[j] = (2 * s3 - 3 * s2 + 1) * a[j] + td * (s3 - 2 * s2 + s) * out_tangent[j] + (-2 * s3 + 3 * s2) * b[j] +
               td * (s3 - s2) * in_tangent[j];
      // Summing the components does not keep a quaternion at unit length, so rotations are
      // normalised again.
      return n == 4 ? normalized(v) : v;
    }
  }
  return a;
}

// Rotations are stored as x, y, z, w with identity as the default. Translation and scale leave the
// fourth component at 0.
struct Pose {
  Value4 translation{0, 0, 0, 0}, rotation{0, 0, 0, 1}, scale{1, 1, 1, 0};
};

// The bone's rest pose with each property the clip animates replaced by its value at t.
Pose clip_pose(const fx::Clip& clip, const std::string& bone, double t) {
  Pose p;
  // The rest pose is written out by hand: the hip at the origin and each other bone one unit up
  // from its parent. It has to agree with the model, or properties that no clip moves would
  // compare wrongly.
  if (bone != "hip") p.translation = {0, 1, 0, 0};
  for (auto& c : clip.curves) {
    if (c.node != bone) continue;
    const auto v = evaluate(c, t);
    (c.property == "translation" ? p.translation : c.property == "rotation" ? p.rotation : p.scale) = v;
  }
  return p;
}

// Tells a property the clip moves from one that clip_pose merely filled in from the rest pose;
// blending treats the two differently.
bool animates(const fx::Clip& clip, const std::string& bone, const std::string& property) {
  for (auto& c : clip.curves)
    if (c.node == bone && c.property == property) return true;
  return false;
}

// Compares the engine's float transform with the double reference to within 1e-5; the trace names
// the clip, bone and time of a mismatch.
void expect_pose(const Transform& t, const Pose& p, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(t.translation.x, p.translation[0], 1e-5);
  EXPECT_NEAR(t.translation.y, p.translation[1], 1e-5);
  EXPECT_NEAR(t.translation.z, p.translation[2], 1e-5);
  // q and -q are one rotation.
  const double sign = t.rotation.x * p.rotation[0] + t.rotation.y * p.rotation[1] + t.rotation.z * p.rotation[2] +
                                  t.rotation.w * p.rotation[3] <
                              0
                          ? -1
                          : 1;
  EXPECT_NEAR(t.rotation.x, sign * p.rotation[0], 1e-5);
  EXPECT_NEAR(t.rotation.y, sign * p.rotation[1], 1e-5);
  EXPECT_NEAR(t.rotation.z, sign * p.rotation[2], 1e-5);
  EXPECT_NEAR(t.rotation.w, sign * p.rotation[3], 1e-5);
  EXPECT_NEAR(t.scale.x, p.scale[0], 1e-5);
  EXPECT_NEAR(t.scale.y, p.scale[1], 1e-5);
  EXPECT_NEAR(t.scale.z, p.scale[2], 1e-5);
}

// Loads the walker, builds a graph with both of its clips and spawns the scene, leaving a player
// with nothing playing. Tests start clips, run frames and compare the three bones with the
// reference.
class WalkerAnimation : public ::testing::Test {
 protected:
  void SetUp() override {
    t.add_file("walker.glb", fx::walker_glb());
    gltf = t.server().load<Gltf>("embedded://walker.glb");
    ASSERT_TRUE(t.settle(gltf.untyped_id()).is_loaded());
    const Gltf* g = t.get(gltf);
    ASSERT_EQ(g->named_animations.size(), 2u);
    // The nodes come back in the order of the clips given. Walk first and wave second must also
    // match the order of clips, since tests use one index for both.
    auto [graph, nodes] = AnimationGraph::from_clips({g->named_animations.at("walk"), g->named_animations.at("wave")});
    walk = nodes[0];
    wave = nodes[1];
    graph_handle = t.world().resource_mut<Assets<AnimationGraph>>().add(std::move(graph));
    root = t.world().spawn(SceneRoot(*g->default_scene));
    // Spawning the root is not enough: this frame brings the scene's entities into being, and the
    // lookups below need them.
    t.app.update();
    walker = *t.child_named(root, "walker");
    bones = {*t.child_named(walker, "hip")};
    bones.push_back(*t.child_named(bones[0], "knee"));
    bones.push_back(*t.child_named(bones[1], "ankle"));
    t.world().insert(walker, AnimationGraphHandle{graph_handle});
    // Taken while nothing is playing, so these are the bones' untouched rest transforms.
    for (auto b : bones) rest.push_back(*t.world().get<Transform>(b));
  }
  AnimationPlayer& player() { return *t.world().get_mut<AnimationPlayer>(walker); }
  const Transform& bone(std::size_t i) { return *t.world().get<Transform>(bones[i]); }

  SceneTestApp t;
  Handle<Gltf> gltf;
  Handle<AnimationGraph> graph_handle;
  AnimationNodeIndex walk, wave;
  ecs::Entity root, walker;
  std::vector<ecs::Entity> bones;
  std::vector<Transform> rest;
  const std::vector<fx::Clip> clips = fx::walker_curves();
};

TEST_F(WalkerAnimation, SampledPosesEqualTheClipsAtChosenTimes) {
  // Times before, on and between keys, and past the end of each clip.
  const double times[] = {0.0, 0.1, 0.25, 0.3, 0.4, 0.5, 0.62, 0.75, 0.99, 1.0, 1.3, 1.75, 2.0, 2.5};
  for (std::size_t c = 0; c < 2; ++c) {
    const auto node = c == 0 ? walk : wave;
    // A property no playing clip moves keeps its value: back to the rest pose between the clips.
    player().stop_all();
    for (std::size_t b = 0; b < 3; ++b) t.world().insert(bones[b], Transform(rest[b]));
    for (double time : times) {
      // Paused, the clip does not move on with the frame time, so the update samples exactly the
      // time that was sought.
      player().play(node).pause().seek_to(static_cast<float>(time));
      t.app.update();
      for (std::size_t b = 0; b < 3; ++b)
        expect_pose(bone(b), clip_pose(clips[c], fx::kBones[b], time),
                    clips[c].name + " " + fx::kBones[b] + " at " + std::to_string(time));
    }
  }
}

TEST_F(WalkerAnimation, TwoClipsBlendByTheirWeights) {
  // Each property is the weighted mean of the clips that animate it (weights normalised over those
  // clips; rotations by slerp from the first towards the second by its share).
  const double tw = 0.62, tv = 1.3, w_walk = 0.3, w_wave = 0.7;
  player().play(walk).pause().seek_to(static_cast<float>(tw)).set_weight(static_cast<float>(w_walk));
  player().play(wave).pause().seek_to(static_cast<float>(tv)).set_weight(static_cast<float>(w_wave));
  t.app.update();
  for (std::size_t b = 0; b < 3; ++b) {
    const std::string name = fx::kBones[b];
    const Pose a = clip_pose(clips[0], name, tw), v = clip_pose(clips[1], name, tv);
    // Starting from the walk pose covers two cases at once: properties that walk alone moves, and
    // those that neither clip moves and that stay at rest.
    Pose expected = a;
    auto mix = [&](const std::string& property, Value4 Pose::*field) {
      const bool in_a = animates(clips[0], name, property), in_v = animates(clips[1], name, property);
      if (in_a && in_v) {
        // The share is 0.7 / (0.3 + 0.7) = 0.7, so a rotation goes 70% of the way from walk to
        // wave.
        const double share = w_wave / (w_walk + w_wave);
        if (property == "rotation") {
          expected.*field = slerp(a.*field, v.*field, share);
        } else {
          for (int i = 0; i < 3; ++i)
            (expected.*field)[i] = (w_walk * (a.*field)[i] + w_wave * (v.*field)[i]) / (w_walk + w_wave);
        }
      } else if (in_v) {
        // A property only wave moves takes wave's value in full; its weight of 0.7 does not pull
        // it back towards the rest pose.
        expected.*field = v.*field;
      }
    };
    mix("translation", &Pose::translation);
    mix("rotation", &Pose::rotation);
    mix("scale", &Pose::scale);
    expect_pose(bone(b), expected, "blend " + name);
  }
  // The knee is the bone both clips move.
  ASSERT_TRUE(animates(clips[0], "knee", "rotation") && animates(clips[1], "knee", "rotation"));
}

TEST_F(WalkerAnimation, ThePlayerAdvancesByTheFrameTimeAndStopsAtTheEnd) {
  player().play(walk).set_speed(2.0f);
  // One frame runs before the first reading, so the difference covers exactly one running frame:
  // 0.016 s at double speed, or 0.032 s of clip time.
  t.app.update();
  const float before = player().animation(walk)->seek_time();
  t.app.update();
  EXPECT_NEAR(player().animation(walk)->seek_time() - before, 2.0f * 0.016f, 1e-6);
  // A still pose reports no change: a paused player leaves the bones' transforms unmarked.
  player().animation_mut(walk)->pause();
  // This frame lets any change from before the pause settle. The tick is read after it, so a bone
  // written by the next update would carry a later change tick and fail the check.
  t.app.update();
  const auto tick = t.world().current_tick();
  t.app.update();
  const auto ticks = t.world().cell<Transform>(bones[0]).ticks;
  EXPECT_LT(ticks->changed, tick);
  // Played to its end without repeating, the clip holds its last pose.
  player().animation_mut(walk)->resume().seek_to(0.99f);
  // From 0.99 at double speed the first frame already passes the end at 1.0; the others show that
  // the time stays there.
  for (int i = 0; i < 5; ++i) t.app.update();
  EXPECT_TRUE(player().animation(walk)->is_finished());
  EXPECT_FLOAT_EQ(player().animation(walk)->seek_time(), 1.0f);
  expect_pose(bone(0), clip_pose(clips[0], "hip", 1.0), "held at the end");
}

TEST(AnimationClock, RepeatPauseSpeedAndSeek) {
  struct Case {
    const char* what;
    RepeatAnimation repeat;
    float speed;
    std::vector<float> deltas;
    float seek_time;
    std::uint32_t completions;
    bool finished;
  };
  // The clip is 1 second long. Wrapping forever goes 0.6, then 1.2 becomes 0.2, then 0.8, with one
  // completion. Played twice, 0.75 is followed by 0.5 after the first wrap, and 1.25 then stops at
  // 1.0 with two. Backwards, 0 - 0.25 wraps to 0.75 and counts as a completion too.
  const Case cases[] = {
      {"once, to the end", RepeatAnimation::never(), 1.0f, {0.6f, 0.6f, 0.6f}, 1.0f, 1, true},
      {"forever wraps", RepeatAnimation::forever(), 1.0f, {0.6f, 0.6f, 0.6f}, 0.8f, 1, false},
      {"twice", RepeatAnimation::times(2), 1.0f, {0.75f, 0.75f, 0.75f}, 1.0f, 2, true},
      {"backwards wraps from the start", RepeatAnimation::forever(), -1.0f, {0.25f}, 0.75f, 1, false},
      {"double speed", RepeatAnimation::forever(), 2.0f, {0.2f}, 0.4f, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ActiveAnimation a;
    a.set_repeat(c.repeat).set_speed(c.speed);
    for (float d : c.deltas) a.update(d, 1.0f);
    EXPECT_NEAR(a.seek_time(), c.seek_time, 1e-6);
    EXPECT_EQ(a.completions(), c.completions);
    EXPECT_EQ(a.is_finished(), c.finished);
  }
  ActiveAnimation paused;
  // While paused, the 0.5 s counts neither towards the position nor towards the elapsed time.
  // After resuming, the same step gives 0.3 + 0.5 = 0.8.
  paused.seek_to(0.3f).pause().update(0.5f, 1.0f);
  EXPECT_FLOAT_EQ(paused.seek_time(), 0.3f);
  EXPECT_FLOAT_EQ(paused.elapsed(), 0.0f);
  paused.resume().update(0.5f, 1.0f);
  EXPECT_FLOAT_EQ(paused.seek_time(), 0.8f);
  EXPECT_FLOAT_EQ(paused.replay().seek_time(), 0.0f);
}

TEST(AnimationGraphs, NodeWeightsMultiplyDownTheTree) {
  AnimationGraph g;
  const auto blend = g.add_blend(0.5f, g.root());
  const auto clip = g.add_clip(Handle<AnimationClip>(), 0.4f, blend);
  // A clip node cannot hold children: the new node goes under the root.
  const auto stray = g.add_clip(Handle<AnimationClip>(), 0.9f, clip);
  // The clip's 0.4 times its parent's 0.5 gives 0.2. The stray node hangs from the root and keeps
  // its own 0.9, with no factor from the clip it was meant to go under.
  EXPECT_FLOAT_EQ(g.path_weight(clip), 0.2f);
  EXPECT_FLOAT_EQ(g.path_weight(stray), 0.9f);
  EXPECT_EQ(g.get(stray)->parent, g.root());
  // An index that is not in the graph weighs nothing.
  EXPECT_FLOAT_EQ(g.path_weight(AnimationNodeIndex{42}), 0.0f);
}

}  // namespace
