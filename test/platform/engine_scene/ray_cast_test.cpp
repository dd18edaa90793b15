// Mesh ray casts against a spawned scene: the nearest hit's entity, triangle and distance, misses, and
// the settings that filter entities and keep farther hits.
#include <gtest/gtest.h>

#include "engine/picking/ray_cast.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "scene_app.hpp"

namespace {

using namespace engine;
namespace fx = fixtures::gltf_scenes;

class PanelRayCast : public ::testing::Test {
 protected:
  void SetUp() override {
    t.add_file("panel.glb", fx::textured_glb());
    auto scene = t.server().load<Scene>("embedded://panel.glb#Scene0");
    ASSERT_TRUE(t.settle(scene.untyped_id()).is_loaded());
    // The copy sits 1 to the right: the panel spans x 0..2, y -1..1 at z -2; the lamp is at x 4.
    root = t.world().spawn(SceneRoot(scene), Transform::from_xyz(1, 0, 0));
    t.app.update();
    panel = *t.child_named(*t.child_named(root, "panel"), "panel_mesh");
    lamp = *t.child_named(*t.child_named(root, "lamp"), "lamp_mesh");
  }
  std::vector<std::pair<ecs::Entity, RayMeshHit>> cast(Vec3 origin, Vec3 towards, const MeshRayCastSettings& s = {}) {
    MeshRayCast rays(t.world());
    return rays.cast_ray(*Ray3d::from(origin, towards - origin), s);
  }
  SceneTestApp t;
  ecs::Entity root, panel, lamp;
};

TEST_F(PanelRayCast, HitsTheExpectedTriangleAtItsDistance) {
  struct Case {
    Vec3 towards;
    std::uint32_t triangle;
  };
  // Triangle 0 is (0, 1, 2): the lower right half of the quad; triangle 1 is (0, 2, 3).
  for (const Case& c : {Case{{1.5f, -0.5f, -2}, 0}, Case{{0.5f, 0.5f, -2}, 1}}) {
    auto hits = cast({0, 0, 0}, c.towards);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].first, panel);
    EXPECT_EQ(hits[0].second.triangle_index, c.triangle);
    EXPECT_NEAR(hits[0].second.distance, c.towards.length(), 1e-5);
    EXPECT_NEAR(hits[0].second.point.z, -2.0f, 1e-5);
    EXPECT_NEAR(hits[0].second.normal.z, 1.0f, 1e-5);
    const Vec3 b = hits[0].second.barycentric;
    EXPECT_NEAR(b.x + b.y + b.z, 1.0f, 1e-5);
  }
}

TEST_F(PanelRayCast, MissesWhenAimedPastIt) {
  EXPECT_TRUE(cast({0, 0, 0}, {2.5f, 0, -2}).empty()) << "between the panel and the lamp";
  EXPECT_TRUE(cast({0, 0, 0}, {1, 1.2f, -2}).empty()) << "above the panel";
  EXPECT_TRUE(cast({0, 0, 0}, {1, 0, 2}).empty()) << "away from it";
  EXPECT_FALSE(Ray3d::from({0, 0, 0}, {0, 0, 0}));
}

TEST_F(PanelRayCast, SettingsFilterEntitiesAndKeepFartherHits) {
  // From behind the lamp towards the panel's row: the lamp (unlit quad) is in the way at x 4.
  const Vec3 origin{4, 0, 0};
  auto nearest = cast(origin, {4, 0, -2});
  ASSERT_EQ(nearest.size(), 1u);
  EXPECT_EQ(nearest[0].first, lamp);
  MeshRayCastSettings skip_lamp;
  skip_lamp.filter = [&](ecs::Entity e) { return e != lamp; };
  EXPECT_TRUE(cast(origin, {4, 0, -2}, skip_lamp).empty());
  // Hidden entities are left out unless asked for.
  t.world().insert(*t.child_named(root, "lamp"), Visibility::Hidden);
  t.app.update();
  EXPECT_TRUE(cast(origin, {4, 0, -2}).empty());
  MeshRayCastSettings any;
  any.visibility = RayCastVisibility::Any;
  EXPECT_EQ(cast(origin, {4, 0, -2}, any).size(), 1u);
  // Back faces: from behind, the panel is hit unless they are culled.
  MeshRayCastSettings cull;
  cull.backfaces = Backfaces::Cull;
  EXPECT_EQ(cast({1, 0, -4}, {1, 0, -2}).size(), 1u);
  EXPECT_TRUE(cast({1, 0, -4}, {1, 0, -2}, cull).empty());
  // Every hit along the ray when nothing stops it, nearest first.
  t.world().insert(*t.child_named(root, "lamp"), Visibility::Inherited);
  t.world().insert(*t.child_named(root, "lamp"), Transform::from_xyz(0.5f, 0, -1));
  t.app.update();
  MeshRayCastSettings all;
  all.early_exit_test = [](ecs::Entity) { return false; };
  auto both = cast({1.5f, 0, 0}, {1.5f, 0, -2}, all);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].first, lamp);
  EXPECT_EQ(both[1].first, panel);
  EXPECT_LT(both[0].second.distance, both[1].second.distance);
}

// A skinned mesh is hit where its joints have put it, not where its bind pose lies: the walker's walk
// clip bends the column to the left about z, so the ring at the ankle's height sits around the ankle
// joint with its front face still at z 0.2.
TEST(SkinnedRayCast, HitsThePosedWalkerAndMissesItsBindPose) {
  SceneTestApp t;
  t.add_file("walker.glb", fx::walker_glb());
  auto gltf = t.server().load<Gltf>("embedded://walker.glb");
  ASSERT_TRUE(t.settle(gltf.untyped_id()).is_loaded());
  const Gltf* g = t.get(gltf);
  auto [graph, walk] = AnimationGraph::from_clip(g->named_animations.at("walk"));
  const auto root = t.world().spawn(SceneRoot(*g->default_scene));
  t.app.update();
  const auto walker = *t.child_named(root, "walker");
  const auto body = *t.child_named(*t.child_named(walker, "body"), "body_mesh");
  const auto ankle = *t.child_named(*t.child_named(*t.child_named(walker, "hip"), "knee"), "ankle");
  t.world().insert(walker,
                   AnimationGraphHandle{t.world().resource_mut<Assets<AnimationGraph>>().add(std::move(graph))});
  t.world().get_mut<AnimationPlayer>(walker)->play(walk).pause().seek_to(0.4f);
  t.app.update();
  t.app.update();
  const Vec3 joint = t.world().get<GlobalTransform>(ankle)->translation();
  ASSERT_LT(joint.x, -0.5f) << "the pose moves the ankle well away from its bind position";

  MeshRayCast rays(t.world());
  auto hits = rays.cast_ray(*Ray3d::from({joint.x, joint.y, 5}, {0, 0, -1}));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].first, body);
  EXPECT_NEAR(hits[0].second.distance, 4.8f, 1e-4);
  EXPECT_NEAR(hits[0].second.normal.z, 1.0f, 1e-4);
  EXPECT_TRUE(rays.cast_ray(*Ray3d::from({0, 2, 5}, {0, 0, -1})).empty()) << "where the bind pose had the ankle";

  // The ray meets the mesh as it is drawn: by the palette the skinning pass left on it, not by the joints
  // again. Without that palette the mesh is drawn, and hit, in its bind pose.
  ASSERT_NE(t.world().get<SkinPalette>(body), nullptr);
  t.world().remove<SkinPalette>(body);
  EXPECT_TRUE(rays.cast_ray(*Ray3d::from({joint.x, joint.y, 5}, {0, 0, -1})).empty()) << "the pose is not drawn";
  auto bind = rays.cast_ray(*Ray3d::from({0, 2, 5}, {0, 0, -1}));
  ASSERT_EQ(bind.size(), 1u);
  EXPECT_EQ(bind[0].first, body);
}

}  // namespace
