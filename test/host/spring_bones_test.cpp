// The spring bones of placement meshes: the block's reading, one chain's step, and the chains of a placed
// model file swinging on its spawned joints.
#include "app/world/world_extras/spring_bones.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/world/world_extras/world_extras.hpp"
#include "engine/render/world_query.hpp"
#include "engine/scene/scene.hpp"
#include "fake_core.hpp"
#include "fake_core_app.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::world_extras {
namespace {

using engine::Quat;
using engine::Vec3;

// A joint object of the block with the given stiffness, gravity, drag and, when not negative, angle limit.
std::string joint(int node, float stiffness, float gravity, float drag, float max_angle = -1, float hit = 0) {
  // std::to_string writes a float with six decimals, so 0.5 becomes 0.500000 and anything much
  // smaller than a millionth becomes zero.
  std::string s = "{\"node\":" + std::to_string(node) + ",\"hitRadius\":" + std::to_string(hit) +
                  ",\"stiffness\":" + std::to_string(stiffness) + ",\"gravityPower\":" + std::to_string(gravity) +
                  ",\"dragForce\":" + std::to_string(drag);
  if (max_angle >= 0) s += ",\"maxAngle\":" + std::to_string(max_angle);
  return s + "}";
}
// `extra` is pasted in after the springs array but inside the block's object, so it must bring its
// own leading comma, as in ,"floor":0.5. An empty `springs` gives a valid empty array.
std::string block(const std::string& springs, const std::string& extra = "") {
  return "{\"SKARVENDEL_springBone\":{\"colliders\":[],\"colliderGroups\":[],\"springs\":[" + springs + "]" + extra +
         "}}";
}
// `joints` is the inside of a JSON array: the callers put the commas between joints themselves.
// The parent is fixed to node 0.
std::string spring(const std::string& joints) {
  return "{\"parentNode\":0,\"joints\":[" + joints + "],\"colliderGroups\":[]}";
}

TEST(SpringBones, TheBlockIsReadOrRefusedWithItsFault) {
  // Nothing to read.
  for (const char* text : {"", "[]", "{}", "{\"other\":1}"}) {
    // The second argument bounds the node numbers: with 4, nodes 1 and 2 are accepted below and
    // node 4 is refused.
    const auto r = read_spring_bones(text, 4);
    ASSERT_TRUE(r) << text;
    // The result has two levels. An error means a faulty text, while a success holding nothing
    // means that the extras have no such block, which is no fault.
    EXPECT_FALSE(*r) << text;
  }
  EXPECT_EQ(read_spring_bones("{", 4).error(), "the extras are not valid JSON");

  // The second joint gives neither stiffness, gravity, drag nor hit radius and is still accepted,
  // since it is the last of its spring. The same omission in a joint before the last is one of the
  // faults below.
  const auto good = read_spring_bones(
      block(spring(joint(1, 0.5f, 2, 0.25f, 90) + "," + "{\"node\":2,\"gravityDir\":[0,-2,0]}"), ",\"floor\":0.5"), 4);
  ASSERT_TRUE(good && *good) << (good ? "" : good.error());
  const SpringBoneSpec& s = **good;
  EXPECT_EQ(s.floor, 0.5f);
  ASSERT_EQ(s.springs.size(), 1u);
  ASSERT_EQ(s.springs[0].joints.size(), 2u);
  const SpringJointSpec& j = s.springs[0].joints[0];
  EXPECT_EQ(j.node, 1u);
  EXPECT_FLOAT_EQ(j.stiffness, 0.5f);
  EXPECT_FLOAT_EQ(j.gravity_power, 2);
  EXPECT_FLOAT_EQ(j.drag, 0.25f);
  // The limit is kept as a cosine: 90 degrees becomes 0. It is compared with a tolerance because a
  // float cosine of 90 degrees need not come out as exactly zero.
  EXPECT_NEAR(j.max_angle_cos, 0, 1e-6f);
  // A cosine of -1 stands for 180 degrees, which restricts nothing.
  EXPECT_EQ(s.springs[0].joints[1].max_angle_cos, -1) << "the tail keeps its defaults";

  struct Case {
    std::string text, fault;
  };
  // Each text has one fault, so the message can only come from that rule. The angle of 181 is just
  // past its range, and the floor of 1e39 is valid JSON but greater than the largest float, about
  // 3.4e38.
  const std::vector<Case> faults = {
      {block(spring(joint(1, 1, 0, 0.5f))), "spring 0 needs a parentNode and at least two joints"},
      {block(spring(joint(1, 1, 0, 0.5f) + ",{\"node\":4}")), "spring 0 has a joint without a valid node"},
      {block(spring("{\"node\":1},{\"node\":2}")),
       "spring 0 has a joint without hitRadius, stiffness, gravityPower and dragForce"},
      {block(spring(joint(1, 1, 0, 0.5f, 181) + ",{\"node\":2}")), "spring 0 has a maxAngle outside 0..180"},
      {block("", ",\"floor\":1e39"), "the floor is not a number"},
      {"{\"SKARVENDEL_springBone\":{\"colliders\":[{\"node\":0,\"shape\":{\"capsule\":{\"offset\":[0,0,0],"
       "\"tail\":[0,1,0],\"radius\":-0.1}}}],\"colliderGroups\":[],\"springs\":[]}}",
       "collider 0 is not a capsule on a node"},
  };
  for (const Case& c : faults) {
    const auto r = read_spring_bones(c.text, 4);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), "SKARVENDEL_springBone: " + c.fault) << c.text;
  }
}

// A chain of `bones` bones of unit length along +x, the first joint at the parent's origin.
struct Chain {
  // The two lists run in parallel: joints[i] is the moving state of spec.joints[i]. Both are one
  // longer than the number of bones, because a bone lies between two neighbouring joints.
  SpringChainSpec spec;
  std::vector<SpringJointState> joints;
  explicit Chain(std::size_t bones, SpringJointSpec params) {
    for (std::size_t i = 0; i <= bones; ++i) {
      // Three bones make four joints. The last one only marks the end of the third bone, so it
      // keeps the default parameters.
      SpringJointSpec j = i < bones ? params : SpringJointSpec{};
      // Nodes count from 1, as 0 is the parent.
      j.node = static_cast<std::uint32_t>(i + 1);
      spec.joints.push_back(j);
      SpringJointState s;
      s.rest.translation = i == 0 ? Vec3{0, 0, 0} : Vec3{1, 0, 0};
      joints.push_back(s);
    }
    // A joint's bone is the offset to the next joint, so this needs the finished list. The last
    // joint has no next one and its bone stays at the default.
    for (std::size_t i = 0; i + 1 < joints.size(); ++i) joints[i].bone = joints[i + 1].rest.translation;
  }
  // Steps `frames` frames of 1/60 s and returns the world position of each joint.
  std::vector<Vec3> run(int frames, std::span<const WorldCapsule> colliders = {},
                        float floor = -std::numeric_limits<float>::infinity()) {
    // Takes at least one frame: with none, the list stays empty and the loop below would read past
    // its end. A further call goes on from the state the joints have reached, not from rest.
    std::vector<Quat> rotations;
    for (int f = 0; f < frames; ++f)
      rotations = step_spring_chain(spec, joints, engine::Affine3::identity(), colliders, floor, 1.0f / 60);
    std::vector<Vec3> out;
    engine::Affine3 at = engine::Affine3::identity();
    for (std::size_t i = 0; i < joints.size(); ++i) {
      // Each joint's transform is applied on top of the one before, so a turn carries along
      // everything further down the chain. With the first joint turned by -90 degrees about z, the
      // second, one unit along +x, ends up at (0, -1, 0).
      at = at * engine::Affine3::from_scale_rotation_translation({1, 1, 1}, rotations[i], joints[i].rest.translation);
      out.push_back(at.transform_point({0, 0, 0}));
    }
    return out;
  }
};

// The defaults switch off the angle limit and the hit radius, so a test names only the forces it
// is about.
SpringJointSpec params(float stiffness, float gravity, float drag, float max_angle_cos = -1, float hit = 0) {
  SpringJointSpec j;
  j.stiffness = stiffness, j.gravity_power = gravity, j.drag = drag, j.max_angle_cos = max_angle_cos;
  j.hit_radius = hit;
  return j;
}

TEST(SpringBones, GravityBendsAChainThatKeepsItsBoneLengthsAndStiffnessHoldsItsRest) {
  Chain hanging(3, params(0, 4, 0.4f));
  // 400 frames of 1/60 s are about 6.7 seconds, time for the swing to die down under the drag. The
  // checks are on the chain at rest, not on its way there.
  const auto p = hanging.run(400);
  for (std::size_t i = 1; i < p.size(); ++i) EXPECT_NEAR((p[i] - p[i - 1]).length(), 1.0f, 1e-4f) << i;
  EXPECT_LT(p[1].y, -0.95f) << "the first bone hangs straight down";
  // Three unit bones hanging straight down would reach -3. The bound leaves a little room for
  // motion that is left.
  EXPECT_LT(p.back().y, -2.8f);

  Chain stiff(3, params(40, 0, 0.4f));
  const auto q = stiff.run(400);
  EXPECT_NEAR(q.back().x, 3, 1e-3f) << "no gravity: the chain stays in its rest line";
  EXPECT_NEAR(q.back().y, 0, 1e-3f);

  // Stiffness against gravity: the chain sags less than without it.
  Chain both(3, params(40, 4, 0.4f));
  const auto r = both.run(400);
  // The two bounds enclose the mixed case: at least half a unit higher than with gravity alone,
  // yet visibly below the rest line, so neither force cancels the other.
  EXPECT_GT(r.back().y, p.back().y + 0.5f);
  EXPECT_LT(r.back().y, -0.01f);
}

TEST(SpringBones, TheAngleLimitTheCollidersAndTheFloorHoldTheBonesBack) {
  // 30 degrees from the rest direction at most.
  const float limit = std::cos(30 * 3.14159265f / 180);
  Chain limited(1, params(0, 4, 0.4f, limit));
  const auto p = limited.run(400);
  // At 30 degrees below +x, the end of the unit bone lies at (cos 30, -sin 30), about (0.866,
  // -0.5).
  EXPECT_NEAR(p[1].x, limit, 1e-3f);
  EXPECT_NEAR(p[1].y, -0.5f, 1e-3f);

  // A capsule under the joint (radius 0.5 around the segment from (0, -1, -1) to (0, -1, 1)) and the bone's
  // hit radius of 0.1: the end comes to rest 0.6 from the segment, short of hanging straight down.
  const WorldCapsule capsule{{0, -1, -1}, {0, -1, 1}, 0.5f};
  Chain blocked(1, params(0, 4, 0.4f, -1, 0.1f));
  const auto q = blocked.run(400, std::span(&capsule, 1));
  // The capsule runs along z and the bone moves in the plane z = 0, so the distance in x and y is
  // enough. On the unit circle, the point 0.6 from (0, -1) is about (0.57, -0.82), which the next
  // two bounds allow for.
  EXPECT_GE(std::hypot(q[1].x, q[1].y + 1), 0.59f);
  EXPECT_GT(q[1].x, 0.5f);
  EXPECT_LT(q[1].y, -0.7f) << "it still bends down to the capsule";

  Chain floored(1, params(0, 4, 0.4f, -1, 0.1f));
  const auto f = floored.run(400, {}, -0.5f);
  // The floor at -0.5 plus the hit radius of 0.1 gives -0.4.
  EXPECT_NEAR(f[1].y, -0.4f, 1e-3f) << "the end rests on the floor by its hit radius";
}

// A model file of nodes only: body (0) at the origin, a chain of joints 1 -> 2 -> 3 of bones along +x under
// it, its extras text as given.
void write_chain_model(const std::filesystem::path& path, const std::string& extras) {
  // `extras` goes in as raw JSON, so it has to be a complete value. The translations add up to
  // world positions of (0, 1, 0), (1, 1, 0) and (2, 1, 0) for hair0 to hair2 at rest. The stream
  // closes on return, so the file is complete before the app is started on it.
  std::ofstream out(path);
  out << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[)"
      << R"({"name":"body","children":[1]},)"
      << R"({"name":"hair0","translation":[0,1,0],"children":[2]},)"
      << R"({"name":"hair1","translation":[1,0,0],"children":[3]},)"
      << R"({"name":"hair2","translation":[1,0,0]}],"extras":)" << extras << "}";
}

class SpringBonesAppTest : public FakeCoreAppTest {
 protected:
  void SetUp() override {
    FakeCoreAppTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("skarvendel-springs-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // The base fixture is torn down first, so the model's folder is removed only after that.
    FakeCoreAppTest::TearDown();
    std::filesystem::remove_all(folder_);
  }
  // The entity of the spawned node named `name`, after as many frames (at most 400) as its scene takes.
  std::optional<ecs::Entity> spawned(const std::string& name) {
    // The scene may take several frames to load, so the search is repeated with an update between
    // tries, and the yield lets other threads run. The limit turns a node that never appears into
    // an empty result instead of an endless loop.
    for (int i = 0; i < 400; ++i) {
      std::optional<ecs::Entity> found;
      engine::render::detail::for_each<ecs::Entity, const engine::Name&>(app_->world(), [&](auto item) {
        if (std::get<1>(item).value == name) found = std::get<0>(item);
      });
      if (found) return found;
      app_->update();
      std::this_thread::yield();
    }
    return std::nullopt;
  }
  std::filesystem::path folder_;
  // The fake core is given plain pointers into these entries and into path_, so both are members
  // that outlive start(). Changing either one afterwards could leave those pointers dangling.
  std::vector<PlacementSnapshotEntry> entries_;
  std::string path_;
  engine::App& start(const std::string& extras) {
    write_chain_model(folder_ / "hair.gltf", extras);
    path_ = (folder_ / "hair.gltf").string();
    PlacementSnapshotEntry e{};
    e.meshId = 1;
    // The indices divisible by 5 (0, 5, 10 and 15) are the diagonal of a 4x4 matrix, so the model
    // is placed with the identity and its node positions are also its world positions.
    for (int i = 0; i < 16; ++i) e.matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    e.meshPath = e.resolvedPath = path_.c_str();
    entries_ = {e};
    auto& s = fake_core::state();
    s.placements.revision = 1;
    s.placements.placementCount = 1;
    s.placements.placements = entries_.data();
    auto& app = build(offscreen());
    // Each update advances the clock by a fixed 20 ms, so the swing does not depend on how fast
    // the machine runs the test.
    app.insert_resource(engine::TimeUpdateStrategy::manual(std::chrono::milliseconds(20)));
    return app;
  }
};

TEST_F(SpringBonesAppTest, APlacedModelsChainHangsUnderGravity) {
  auto& app = start(block(spring(joint(1, 0, 4, 0.4f) + "," + joint(2, 0, 4, 0.4f) + ",{\"node\":3}")));
  const auto tail = spawned("hair2");
  ASSERT_TRUE(tail);
  // 300 updates of 20 ms are 6 seconds for the chain to settle. The tail starts at (2, 1, 0) and,
  // two unit bones below the joint at y = 1, should come to rest at y = -1.
  for (int i = 0; i < 300; ++i) app.update();
  const auto* g = app.world().get<engine::GlobalTransform>(*tail);
  ASSERT_TRUE(g);
  const Vec3 end = g->transform_point({0, 0, 0});
  EXPECT_NEAR(end.x, 0, 0.05f) << "the chain hangs from the joint at (0, 1, 0)";
  EXPECT_NEAR(end.y, -1, 0.05f);
}

TEST_F(SpringBonesAppTest, ABlockWithAFaultLeavesTheModelStillAndIsLoggedOnce) {
  LogCapture log;
  // Nodes 1 and 3 both exist, but in the file node 3 hangs from node 2. The fault shows only when
  // the joints are compared with the model's node tree.
  auto& app = start(block(spring(joint(1, 0, 4, 0.4f) + ",{\"node\":3}")));
  const auto tail = spawned("hair2");
  ASSERT_TRUE(tail);
  // Several frames are run so that a message repeated each frame would be counted more than once.
  for (int i = 0; i < 30; ++i) app.update();
  EXPECT_EQ(log.count("spring bones: spring 0 of a placement mesh is left out: node 3 is not the child of the "
                      "joint before it"),
            1u)
      << log.text();
  const Vec3 end = app.world().get<engine::GlobalTransform>(*tail)->transform_point({0, 0, 0});
  EXPECT_NEAR(end.x, 2, 1e-4f);
  EXPECT_NEAR(end.y, 1, 1e-4f);
}

}  // namespace
}  // namespace skarvendel_host::app::world_extras
