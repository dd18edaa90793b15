// The flail's chain: frames longer than 0.25 s snap and pre-roll, short frames run whole 1/60 s steps and
// carry the rest, a model scaled by 2 swings exactly twice as far, the finder links the five named nodes
// or warns about the first missing one, and the update writes local transforms that put the nodes where
// the simulation has them.
#include <gtest/gtest.h>

#include <cmath>

#include "app/world/flail/chain.hpp"
#include "app/world/flail/flail_plugin.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::flail {
namespace {

// A chain hanging sideways from the origin, each link `s` x 0.2 along +x.
std::array<engine::Vec3, 5> sideways(float s) {
  // The height is multiplied by `s` as well as the link length, so sideways(2) is exactly twice
  // sideways(1) in every coordinate. The scaling test below depends on that.
  std::array<engine::Vec3, 5> a;
  for (int i = 0; i < 5; ++i) a[i] = {0.2f * s * i, 1.0f * s, 0.0f};
  return a;
}

TEST(FlailChain, LongFramesSnapAndPreRollShortOnesRunWholeSteps) {
  FlailChain c;
  // A default chain is not initialised yet, so even a 0.01 s frame takes the pre-roll path and
  // returns its 30 steps. That frame's time is not banked, which is why the accumulator stays at
  // 0.
  EXPECT_EQ(advance_flail_chain(c, sideways(1), 1.0f, 0.01f), 30) << "the first update pre-rolls";
  EXPECT_TRUE(c.initialised);
  EXPECT_FLOAT_EQ(c.accumulator, 0.0f);
  // 0.01 s is less than one step of 1/60 s (about 0.0167 s), so nothing runs and the time is
  // carried. The next 0.01 s brings it to 0.02 s, which pays for one step and leaves about 0.0033
  // s.
  EXPECT_EQ(advance_flail_chain(c, sideways(1), 1.0f, 0.01f), 0);
  EXPECT_FLOAT_EQ(c.accumulator, 0.01f);
  EXPECT_EQ(advance_flail_chain(c, sideways(1), 1.0f, 0.01f), 1);
  EXPECT_NEAR(c.accumulator, 0.02f - 1.0f / 60.0f, 1e-6);
  EXPECT_NEAR(c.accumulator, 0.0033f, 1e-4);
  // The snap also discards the 0.0033 s carried so far, so the accumulator must read exactly 0
  // afterwards.
  EXPECT_EQ(advance_flail_chain(c, sideways(1), 1.0f, 0.3f), 30) << "a 0.3 s frame snaps instead of 18 steps";
  EXPECT_FLOAT_EQ(c.accumulator, 0.0f);
}

TEST(FlailChain, TheChainFallsKeepingItsLengthsAndScalesWithTheModel) {
  FlailChain one, two;
  advance_flail_chain(one, sideways(1), 1.0f, 1.0f);
  advance_flail_chain(two, sideways(2), 2.0f, 1.0f);
  // Each 0.05 s frame is under the 0.25 s limit, so these run as ordinary steps on top of the
  // pre-roll from the first update.
  for (int k = 0; k < 5; ++k) {
    advance_flail_chain(one, sideways(1), 1.0f, 0.05f);
    advance_flail_chain(two, sideways(2), 2.0f, 0.05f);
  }
  // `points` holds the four moving nodes without the anchored first one, so the first link is
  // measured from the anchor itself.
  engine::Vec3 q = sideways(1)[0];
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR((one.points[i] - q).length(), 0.2f, 1e-5) << "link " << i << " keeps its length";
    q = one.points[i];
    for (int axis = 0; axis < 3; ++axis) {
      // Indexing from the address of `x` relies on Vec3 keeping x, y and z as consecutive floats.
      const float a = (&one.points[i].x)[axis], b = (&two.points[i].x)[axis];
      EXPECT_NEAR(b, 2.0f * a, 1e-4) << "point " << i << " axis " << axis;
    }
  }
  EXPECT_LT(one.points[3].y, 0.9f) << "the ball has dropped";
}

TEST(FlailChain, TheFinderLinksTheNamedNodesOrWarnsAboutTheFirstMissing) {
  for (const bool complete : {true, false}) {
    SCOPED_TRACE(complete ? "complete" : "without Flail_Chain_02");
    ecs::World world;
    LogCapture log;
    std::vector<ecs::Entity> nodes;
    ecs::Entity parent = world.spawn(ecs::Name("Weapon"));
    for (const char* name : kChainNodeNames) {
      // `parent` does not move on when a node is skipped, so the next named node hangs directly
      // under Flail_Chain_01. The finder must not accept it in place of the missing link.
      if (!complete && std::string_view(name) == "Flail_Chain_02") continue;
      const ecs::Entity e = world.spawn(ecs::Name(name));
      world.insert(e, ecs::ChildOf{parent});
      nodes.push_back(e);
      parent = e;
    }
    world.increment_change_tick();
    find_flail_chains(world);
    const auto* chain = world.get<FlailChain>(nodes[0]);
    if (complete) {
      ASSERT_NE(chain, nullptr);
      for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(chain->entities[i], nodes[i]);
      EXPECT_FALSE(log.contains("flail chain"));
    } else {
      EXPECT_EQ(chain, nullptr);
      EXPECT_EQ(log.count("flail chain: Flail_Chain_01 has no child Flail_Chain_02"), 1u) << log.text();
    }
    // A second run over the same world must not repeat the warning. The bound is "at most one"
    // because the complete chain logs none.
    find_flail_chains(world);
    EXPECT_LE(log.count("flail chain:"), 1u) << "only newly named entities are looked at";
  }
}

TEST(FlailChain, TheUpdatePutsTheNodesWhereTheSimulationHasThem) {
  ecs::World world;
  std::vector<ecs::Entity> nodes;
  std::optional<ecs::Entity> parent;
  const auto anchors = sideways(1);
  for (int i = 0; i < 5; ++i) {
    // The nodes carry translations and no rotation, so a child's local position is simply the
    // difference of two anchors, (0.2, 0, 0) for each link after the first.
    const engine::Vec3 local = i == 0 ? anchors[0] : anchors[i] - anchors[i - 1];
    const ecs::Entity e =
        world.spawn(engine::Transform::from_translation(local), engine::GlobalTransform::from_translation(anchors[i]),
                    ecs::Name(kChainNodeNames[i]));
    if (parent) world.insert(e, ecs::ChildOf{*parent});
    nodes.push_back(e);
    parent = e;
  }
  world.increment_change_tick();
  find_flail_chains(world);
  update_flail_chains(world);
  const FlailChain& chain = *world.get<FlailChain>(nodes[0]);
  // No transform propagation runs in this world, so the test multiplies the local transforms down
  // the chain itself. Node i is compared with points[i - 1] because node 0 is the fixed anchor.
  engine::Affine3 world_of = world.get<engine::Transform>(nodes[0])->compute_affine();
  EXPECT_NEAR((world_of.translation - anchors[0]).length(), 0.0f, 1e-5) << "link 00 stays";
  for (std::size_t i = 1; i < 5; ++i) {
    world_of = world_of * world.get<engine::Transform>(nodes[i])->compute_affine();
    EXPECT_NEAR((world_of.translation - chain.points[i - 1]).length(), 0.0f, 1e-4) << "node " << i;
  }
}

}  // namespace
}  // namespace skarvendel_host::app::flail
