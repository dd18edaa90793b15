// The per-node tables of the crowd capture and the stride check.
#include <gtest/gtest.h>

#include "app/world/node_tables/node_tables.hpp"
#include "ecs/hierarchy.hpp"

namespace skarvendel_host::app::node_tables {
namespace {

// Checks the helpers that turn scene roots, glTF nodes and joints into flat tables. Most take
// lists that belong together by position, and the tests look at what happens when these do not
// match. A child without a name voids the whole name list, while a list that is too short or a
// position past the end costs only the elements concerned.
TEST(NodeTables, SceneRootChildNamesNeedEveryChildNamed) {
  ecs::World world;
  const ecs::Entity a = world.spawn(ecs::Name{"Armature"}), b = world.spawn(ecs::Name{"Body"}),
                    c = world.spawn(ecs::Name{"Cape"});
  const ecs::Entity unnamed = world.spawn();
  const ecs::Entity gone = world.spawn(ecs::Name{"Gone"});
  // The id in gone now refers to no living entity, which is a different case from a living entity
  // without a name.
  world.despawn(gone);
  const ecs::Entity three[] = {a, b, c};
  EXPECT_EQ(scene_root_child_names(three, world), (std::vector<std::string>{"Armature", "Body", "Cape"}));
  // One unnamed child in the middle gives no result at all, not a list of the two names that
  // exist.
  const ecs::Entity with_unnamed[] = {a, unnamed, c};
  EXPECT_FALSE(scene_root_child_names(with_unnamed, world));
  const ecs::Entity with_gone[] = {a, gone};
  EXPECT_FALSE(scene_root_child_names(with_gone, world));

  // The scene must name every root node, and no more.
  const std::vector<std::string> roots = {"Armature", "Body"};
  // The order of the names does not matter. The next case has the right count but lacks "Body", so
  // comparing sizes alone would not do.
  EXPECT_TRUE(scene_names_cover_roots(std::vector<std::string>{"Body", "Armature"}, roots));
  EXPECT_FALSE(scene_names_cover_roots(std::vector<std::string>{"Armature", "Light"}, roots)) << "scene excludes nodes";
  EXPECT_FALSE(scene_names_cover_roots(std::vector<std::string>{"Armature", "Body", "Cape"}, roots));
}

TEST(NodeTables, EntriesPairsStacksAndPicks) {
  engine::GltfNode first, second;
  first.name = "Root";
  first.transform.translation = {1, 2, 3};
  // The second node is left without a name, so the stride table must make one from its index: 1
  // gives "GltfNode1".
  second.index = 1;
  second.transform.scale = {2, 2, 2};
  const engine::GltfNode* const nodes[] = {&first, &second};
  // Entry i is the parent of node i, given as a position in the node list; nullopt marks a root.
  const std::optional<std::size_t> parents[] = {std::nullopt, 0};
  const auto capture = capture_node_entries(nodes, parents);
  ASSERT_EQ(capture.size(), 2u);
  EXPECT_EQ(capture[0].parent, std::nullopt);
  EXPECT_EQ(capture[1].parent, 0u);
  EXPECT_EQ(capture[0].local, first.transform);
  EXPECT_EQ(capture[1].local, second.transform);
  EXPECT_FALSE(capture[0].target || capture[1].target);
  // A parent list that ends early: the node without a parent entry is skipped.
  EXPECT_EQ(capture_node_entries(nodes, std::span(parents).first(1)).size(), 1u);

  const auto stride = stride_node_entries(nodes);
  ASSERT_EQ(stride.size(), 2u);
  EXPECT_EQ(stride[0].name, "Root");
  EXPECT_EQ(stride[1].name, "GltfNode1");
  EXPECT_EQ(stride[1].rest, second.transform);
  // Stride entries start without a parent, unlike the capture entries above, which take theirs
  // from the parent list.
  EXPECT_FALSE(stride[0].parent || stride[0].target);

  const std::uint16_t joints[] = {0, 3, 7, 9};
  const JointBox boxes[] = {JointBox{0, 0, 0, 1, 1, 1}, JointBox{1, 1, 1, 2, 2, 2}, JointBox{2, 2, 2, 3, 3, 3}};
  // Joint and box are paired by position, and the pair stores the joint's value: the third pair is
  // joint 7 with boxes[2], not joint 2.
  const auto pairs = joint_bounds_pairs(std::span(joints).first(3), boxes);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], (JointBoundsPair{0, boxes[0]}));
  EXPECT_EQ(pairs[1], (JointBoundsPair{3, boxes[1]}));
  EXPECT_EQ(pairs[2], (JointBoundsPair{7, boxes[2]}));
  EXPECT_EQ(joint_bounds_pairs(joints, boxes).size(), 3u) << "four joints with three boxes";

  // Each root gets its own stack element with an empty path, in the order given.
  const auto stack = stride_root_stack({0, 4});
  ASSERT_EQ(stack.size(), 2u);
  EXPECT_TRUE(stack[0].path.empty() && stack[1].path.empty());
  EXPECT_EQ(stack[0].node, 0u);
  EXPECT_EQ(stack[1].node, 4u);
  EXPECT_FALSE(stack[0].inside || stack[1].inside);

  const std::size_t candidates[] = {5, 9, 11};
  // The positions index the candidates and set the order of the result: 2 gives 11, then 0 gives
  // 5.
  EXPECT_EQ(pick_by_positions(std::vector<std::size_t>{2, 0}, candidates), (std::vector<std::size_t>{11, 5}));
  EXPECT_EQ(pick_by_positions(std::vector<std::size_t>{1, 3}, candidates), (std::vector<std::size_t>{9}))
      << "a position past the list is skipped";
}

}  // namespace
}  // namespace skarvendel_host::app::node_tables
