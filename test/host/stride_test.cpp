// The walk-cycle measurement: the foot filters, the sample count, and whole measurements of a small
// synthetic walk (two feet under the hips) that plants, drifts, slides backwards or lifts a foot.
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "app/world/entities/clips.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/foot_slip.hpp"
#include "app/world/stride/stride.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::stride {
namespace {

// A foot at height 0.079 counts as on the floor and one at 0.08 does not, so the limit for these
// arguments lies just there and excludes its own value. The empty track, index 2, is no contact
// either.
TEST(StrideFeet, FloorContactsSwingsAndTheCommonAncestor) {
  const std::vector<Track> tracks = {{{0, 0.079f, 0}}, {{0, 0.08f, 0}}, {}, {{0, 0, 0}, {0.7f, 0, 0}}};
  EXPECT_EQ(select_floor_contacts({0, 1, 2}, tracks, 0.0f, 1.0f), (std::vector<std::size_t>{0}));
  EXPECT_EQ(select_swinging_feet({0, 3}, tracks, 2.0f), (std::vector<std::size_t>{3})) << "0.7 of 2.0 passes";
  // A chain starts with the foot itself and climbs to the root. These two share 3 and 0, and the
  // answer must be the nearer one, 3.
  const std::vector<std::size_t> left = {10, 11, 12, 3, 0}, right = {20, 21, 22, 3, 0};
  const std::vector<std::size_t> feet = {10, 20};
  using Chains = std::vector<std::vector<std::size_t>>;
  EXPECT_EQ(find_feet_common_ancestor(left, feet, Chains{right}), 3u) << "the hips";
  // One foot is the other's parent: it is skipped and the search goes on above it.
  const std::vector<std::size_t> lower = {5, 4, 3, 0}, upper = {4, 3, 0};
  EXPECT_EQ(find_feet_common_ancestor(lower, std::vector<std::size_t>{5, 4}, Chains{upper}), 3u);
  // A chain that holds only the foot shares no node with the left one, so the result is empty and
  // not the root.
  EXPECT_FALSE(find_feet_common_ancestor(left, feet, Chains{{20}}));

  // The count does not simply scale with the duration: a quarter of the 121 expected for 2.0 would
  // be about 30, yet 0.5 expects 48.
  EXPECT_EQ(stride_sample_count(0.5f), 48u);
  EXPECT_EQ(stride_sample_count(2.0f), 121u);
}

// The defaults describe a walk that must be accepted. Each rejected case further down changes one
// field, so the reason for its rejection is known.
struct Walk {
  float slide = 0.6f;        // how far a planted foot slides back per step
  float sideways = 0.0f;     // how far it drifts sideways per step
  bool hips_move = true;     // the hips have a curve of their own
  bool right_lifts = false;  // the right foot never comes down to the floor
};

// The order is fixed, since walk_clip and the tests address nodes by index: 1 the hips, 2 and 3
// the feet, 4 the head. A parent is an index into this same list.
std::vector<StrideNode> walk_nodes() {
  const auto node = [](std::optional<std::size_t> parent, const char* name, std::vector<std::string> path) {
    StrideNode n;
    n.parent = parent;
    n.name = name;
    // The target is built from the whole path of names, and walk_clip files its curves under the
    // same target, which is how curve and node find each other.
    n.target = engine::AnimationTargetId::from_names(path);
    return n;
  };
  return {node(std::nullopt, "Root", {"Root"}), node(0, "Hips", {"Root", "Hips"}),
          node(1, "L_Foot", {"Root", "Hips", "L_Foot"}), node(1, "R_Foot", {"Root", "Hips", "R_Foot"}),
          node(1, "Head", {"Root", "Hips", "Head"})};
}

// Builds one cycle lasting 1 second. The two feet run through the same path half a cycle apart, so
// one is planted while the other swings.
engine::AnimationClip walk_clip(const Walk& w) {
  engine::AnimationClip clip;
  const auto nodes = walk_nodes();
  // The values are flat, three floats for each time: two times need six values.
  const auto curve = [](std::vector<float> times, std::vector<float> values) {
    engine::VariableCurve c;
    c.property = engine::AnimatedProperty::Translation;
    c.times = std::move(times);
    c.values = std::move(values);
    return c;
  };
  // Both keys are equal, so the hips are animated without moving. Leaving the curve out makes them
  // unanimated, which is the other case measured below.
  if (w.hips_move) clip.add_curve_to_target(*nodes[1].target, curve({0, 1}, {0, 1, 0, 0, 1, 0}));
  // The head stands still too, but its curve counts as an animated node. Without the hips' curve
  // it brings the clip to three, where the two feet alone are refused.
  clip.add_curve_to_target(*nodes[4].target, curve({0, 1}, {0, 0.5f, 0, 0, 0.5f, 0}));
  for (int foot = 0; foot < 2; ++foot) {
    std::vector<float> times, values;
    // The loop runs to 64 inclusive, giving 65 keys from 0 to 1. The last key repeats the first
    // pose, so the cycle closes.
    for (int k = 0; k <= 64; ++k) {
      const float t = static_cast<float>(k) / 64.0f;
      const float p = std::fmod(t + (foot ? 0.5f : 0.0f), 1.0f);
      float x, y, z;
      // First half of the phase: the foot is down at y -1 and moves back evenly. With slide 0.6, z
      // goes from 0.3 at p 0 to -0.3 as p nears 0.5.
      if (p < 0.5f) {
        z = w.slide / 2 - w.slide * 2 * p;
        x = -w.sideways * 2 * p;
        y = -1;
      } else {
        // Second half: q runs from 0 to 1 and takes the foot back to where it was planted. It
        // starts at the z and x the first half ends on, so the curve has no jump, and y rises by
        // 0.2 at q 0.5.
        const float q = (p - 0.5f) * 2;
        z = -w.slide / 2 + w.slide * q;
        x = -w.sideways + w.sideways * q;
        y = -1 + 0.2f * std::sin(std::numbers::pi_v<float> * q);
      }
      // The whole curve is raised, the planted half included, so the right foot's lowest point is
      // -0.5 against the left foot's -1.
      if (foot == 1 && w.right_lifts) y += 0.5f;
      times.push_back(t);
      values.insert(values.end(), {x, y, z});
    }
    clip.add_curve_to_target(*nodes[2 + foot].target, curve(std::move(times), std::move(values)));
  }
  return clip;
}

// Listens to the module's logger through a sink of its own, since a refused measurement gives its
// reason only as a log line.
class StrideMeasureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
    auto logger = module_logger("skarvendel_host::app::stride");
    logger->sinks().push_back(sink);
    // The level is kept before it is changed, as TearDown has to put it back: the logger is shared
    // by name and lives on after the test.
    level = logger->level();
    logger->set_level(spdlog::level::debug);
  }
  void TearDown() override {
    auto logger = module_logger("skarvendel_host::app::stride");
    auto& sinks = logger->sinks();
    // Takes out just this test's sink by comparing pointers. Left in place, it would go on
    // collecting the messages of later tests.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    logger->set_level(level);
  }
  // Starts an empty log by swapping in a new sink. The old one comes off the logger first, and the
  // member is set to the new one because lines() and TearDown work through it.
  void reset_log() {
    auto& sinks = module_logger("skarvendel_host::app::stride")->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
    sinks.push_back(sink);
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    // The payload is the message text without time or level, so a test can compare a whole line
    // exactly. The ring holds the last 32 messages.
    for (const auto& m : sink->last_raw()) out.emplace_back(m.payload.data(), m.payload.size());
    return out;
  }
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
  spdlog::level::level_enum level{};
};

TEST_F(StrideMeasureTest, AWalkPlantingItsFeetGivesItsStrideAndTheRestNone) {
  const auto nodes = walk_nodes();
  const StrideMeasure walk = measure_stride(nodes, walk_clip(Walk{}));
  // An empty optional means that no stride was found, so it must be checked before the names are
  // read.
  ASSERT_TRUE(walk.feet);
  EXPECT_EQ(*walk.feet, (std::vector<std::string>{"L_Foot", "R_Foot"}));
  EXPECT_NEAR(walk.stride, 1.2f, 0.1f) << "two steps of 0.6";
  EXPECT_FLOAT_EQ(walk.duration, 1.0f);

  Walk still_hips;
  // Without the hips' curve the feet have no moving body to be measured against, and the stride
  // must still come out the same.
  still_hips.hips_move = false;
  const StrideMeasure origin = measure_stride(nodes, walk_clip(still_hips));
  ASSERT_TRUE(origin.feet) << "an unanimated body measures against the model origin";
  EXPECT_NEAR(origin.stride, 1.2f, 0.1f);

  struct Case {
    const char* what;
    Walk walk;
    const char* line;
  };
  Walk drift, back, one_foot;
  // The planted foot now moves 1.0 sideways for 0.6 backwards.
  drift.sideways = 1.0f;
  // A negative slide reverses the planted half: z runs from -0.3 to 0.3.
  back.slide = -0.6f;
  one_foot.right_lifts = true;
  const Case rejected[] = {
      {"sideways drift", drift, "stride: forward "},
      {"the foot slides forwards", back, "stride: no foot slides back under the body"},
      {"one foot reaches the floor", one_foot, "stride: 1 feet reach the floor"},
  };
  for (const Case& c : rejected) {
    // Each case starts with an empty log, or a line left by the case before could satisfy the
    // check.
    reset_log();
    const StrideMeasure m = measure_stride(nodes, walk_clip(c.walk));
    EXPECT_FALSE(m.feet) << c.what;
    const auto log = lines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(c.line); }))
        << c.what;
  }
}

TEST_F(StrideMeasureTest, TooFewAnimatedNodesOrNoDurationGiveNoStride) {
  auto nodes = walk_nodes();
  engine::AnimationClip two;
  const engine::AnimationClip walk = walk_clip(Walk{});
  // Copies only the curves of the two feet, so neither hips nor head is animated in this clip.
  for (int k : {2, 3}) {
    for (const auto& c : *walk.curves_for_target(*nodes[k].target)) two.add_curve_to_target(*nodes[k].target, c);
  }
  EXPECT_FALSE(measure_stride(nodes, two).feet);
  const auto log = lines();
  EXPECT_NE(std::find(log.begin(), log.end(), "stride: 2 animated nodes"), log.end());
  EXPECT_FALSE(measure_stride(nodes, engine::AnimationClip{}).feet);

  EXPECT_EQ(ancestor_chain(nodes, 2), (std::vector<std::size_t>{2, 1, 0}));
  // The root now points back to the left foot, so climbing goes 2, 1, 0, 2 and on without end. The
  // chain stops at the number of nodes, 5. The change comes last because the measurements above
  // need a proper tree.
  nodes[0].parent = 2;  // a loop: the chain still ends
  EXPECT_EQ(ancestor_chain(nodes, 2).size(), nodes.size());
}

TEST_F(StrideMeasureTest, TheFootSlipAuditReportsAStretchOfPlantedWalking) {
  ecs::World world;
  // The first number, 16777216 + 1, is the id that the report prints as 16777217.
  const ecs::Entity root = world.spawn(entities::GameEntity{(1u << 24) | 1, 1, 0}, engine::GlobalTransform{});
  entities::WantedClip clip;
  clip.model = "walker.glb";
  clip.clip = entities::ClipRef::named("walk");
  clip.mode = entities::ClipMode::Walk;
  clip.player = root;
  // These names must equal the Name of the entities spawned under the model below.
  clip.feet = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"L_Foot", "R_Foot"});
  clip.stride = 1.2f;
  const ecs::Entity model = world.spawn(engine::GlobalTransform{}, std::move(clip));
  world.insert(model, ecs::ChildOf{root});
  const ecs::Entity left = world.spawn(ecs::Name("L_Foot"), engine::GlobalTransform{});
  const ecs::Entity right = world.spawn(ecs::Name("R_Foot"), engine::GlobalTransform{});
  world.insert(left, ecs::ChildOf{model});
  world.insert(right, ecs::ChildOf{model});
  // The report has to come through at info level, which drops debug messages.
  module_logger("skarvendel_host::app::stride")->set_level(spdlog::level::info);
  const auto report_count = [&] {
    const auto log = lines();
    return std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("foot slip"); });
  };
  // The first frame has nothing to compare with, so 31 frames make 30 steps. The body moves 30 x
  // 0.02 = 0.6 and the planted foot 30 x 0.002 = 0.06, hence the 10.0 % in the report.
  for (int frame = 0; frame < 31; ++frame) {
    const float z = 0.02f * static_cast<float>(frame);
    *world.get_mut<engine::GlobalTransform>(root) = engine::GlobalTransform::from_translation({0, 0, z});
    // The left foot stays planted, slipping 0.002 forwards a frame; the right swings above the floor.
    *world.get_mut<engine::GlobalTransform>(left) = engine::GlobalTransform::from_translation({0, 0, 0.002f * frame});
    *world.get_mut<engine::GlobalTransform>(right) = engine::GlobalTransform::from_translation({0, 0.2f, z});
    entities::audit_foot_slip(world);
    if (frame == 29) {
      EXPECT_EQ(report_count(), 0) << "29 summed frames are not enough";
    }
  }
  // Exactly one report, and a fatal check: the search below dereferences its result at once.
  ASSERT_EQ(report_count(), 1);
  const auto log = lines();
  const std::string line =
      *std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("foot slip"); });
  EXPECT_EQ(line,
            "foot slip Monster 16777217 walker.glb Named(\"walk\") (stride Some(1.2) world units per cycle, matching "
            "true): body moved 0.600, planted foot slid 0.060 (10.0 %, along the walk +10.0 %) over 30 frames on the "
            "floor");

  // A jump of a level change adds nothing, nor does one of exactly 1.5 units; the next short step does.
  const auto floor_frames = [&] {
    return world.resource<entities::FootSlipTracks>().by_entity.at(root.bits).floor_frames;
  };
  *world.get_mut<engine::GlobalTransform>(root) = engine::GlobalTransform::from_translation({0, 0, 40});
  // The body jumps from 0.6 to 40. The count is 0 afterwards, so the 30 frames already reported
  // are not carried on either.
  entities::audit_foot_slip(world);
  EXPECT_EQ(floor_frames(), 0u);
  *world.get_mut<engine::GlobalTransform>(root) = engine::GlobalTransform::from_translation({0, 0, 41.5f});
  entities::audit_foot_slip(world);
  EXPECT_EQ(floor_frames(), 0u) << "a 1.5 unit jump";
  *world.get_mut<engine::GlobalTransform>(root) = engine::GlobalTransform::from_translation({0, 0, 41.52f});
  // Counting this step shows that a jump, though not summed, still becomes the new starting
  // position. Measured from 40 the move would be 1.52 and would be left out as well.
  entities::audit_foot_slip(world);
  EXPECT_EQ(floor_frames(), 1u) << "a step of 0.02";
}

TEST(FootSlipSwitch, TheAuditIsAddedOnlyWhenTheSwitchIsOn) {
  const char* before = std::getenv("SKARVENDEL_FOOT_SLIP");
  // The value is copied, because the pointer from getenv may not survive the setenv calls below.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  // Case and surrounding spaces do not matter, and a word that is not recognised counts as off.
  for (const auto& [value, on] :
       {std::pair{"on", true}, std::pair{" Yes ", true}, std::pair{"0", false}, std::pair{"maybe", false}}) {
    setenv("SKARVENDEL_FOOT_SLIP", value, 1);
    engine::App app;
    EXPECT_EQ(entities::register_foot_slip_audit(app), on) << value;
  }
  unsetenv("SKARVENDEL_FOOT_SLIP");
  engine::App unset;
  EXPECT_FALSE(entities::register_foot_slip_audit(unset)) << "off by default";
  // Puts the caller's value back. If there was none, the unsetenv above has already left the
  // variable as it was.
  if (saved) setenv("SKARVENDEL_FOOT_SLIP", saved->c_str(), 1);
}

TEST(StrideNodes, TheTreeAndItsTargetsFollowTheEnginesLoader) {
  engine::Assets<engine::GltfNode> store;
  // The handles exist before the nodes do, so a node can name its children in any order. The one
  // called unloaded never gets a node.
  const auto root = store.reserve_handle(), leg = store.reserve_handle(), leg2 = store.reserve_handle(),
             loose = store.reserve_handle(), unloaded = store.reserve_handle();
  // Inserting under the same handle replaces the node, which the refusals at the end use to change
  // leg2 and change it back.
  const auto put = [&](const engine::Handle<engine::GltfNode>& h, std::uint32_t index, const char* name, bool r,
                       std::vector<engine::Handle<engine::GltfNode>> kids) {
    engine::GltfNode n;
    n.index = index;
    n.name = name;
    n.is_animation_root = r;
    n.children = std::move(kids);
    store.insert(h.id(), std::move(n));
  };
  put(root, 0, "Root", true, {leg, leg2});
  put(leg, 1, "leg", false, {});
  put(leg2, 2, "leg", false, {});
  put(loose, 3, "", false, {});
  const auto nodes = stride_nodes({root, leg, leg2, loose}, store);
  ASSERT_TRUE(nodes);
  // The parent is a position in the list passed in, here 0 for the root.
  EXPECT_EQ((*nodes)[1].parent, 0u);
  EXPECT_EQ((*nodes)[1].target, engine::AnimationTargetId::from_names(std::vector<std::string>{"Root", "leg"}));
  EXPECT_EQ((*nodes)[2].target, engine::AnimationTargetId::from_names(std::vector<std::string>{"Root", "leg#1"}))
      << "namesakes are told apart";
  // A node without a name gets one from its own index, 3.
  EXPECT_EQ((*nodes)[3].name, "GltfNode3");
  EXPECT_FALSE((*nodes)[3].target) << "outside an animation root";

  // A node listed under two parents, a child that is not the model's, a node not loaded: no measurement.
  put(leg2, 2, "leg", false, {leg});
  // Both the root and leg2 now claim leg as a child.
  EXPECT_FALSE(stride_nodes({root, leg, leg2, loose}, store));
  put(leg2, 2, "leg", false, {});
  EXPECT_FALSE(stride_nodes({root, leg}, store)) << "the root's child leg2 is not the model's";
  EXPECT_FALSE(stride_nodes({root, leg, leg2, unloaded}, store));
}

}  // namespace
}  // namespace skarvendel_host::app::stride
