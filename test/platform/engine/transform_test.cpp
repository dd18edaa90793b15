// Transform and visibility propagation, and change detection of a still scene.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine.hpp"

namespace {

using namespace engine;
using ecs::Entity;

// Spawns small scenes in an App with a fixed 16 ms step, lets updates carry transforms and
// visibility down the ChildOf links, and checks the derived components. Those are read after
// app.update(), since that is when they are brought up to date. The last test counts changed
// entities in Last, where the same frame's propagation is already visible.
void setup(App& app) {
  app.add_plugins(default_plugins());
  app.insert_resource(TimeUpdateStrategy::manual(std::chrono::milliseconds(16)));
}

TEST(EngineTransformPropagation, ChildrenComposeWithTheirParents) {
  App app;
  setup(app);
  auto& w = app.world();
  Entity root = w.spawn(Transform::from_xyz(1, 0, 0).with_rotation(Quat::from_rotation_y(float(M_PI) / 2)));
  // The scale acts on what hangs below the child, not on the child's own offset, which stays one
  // unit long.
  Entity child = w.spawn(Transform::from_xyz(0, 0, 1).with_scale(Vec3::splat(2)), ecs::ChildOf{root});
  Entity grandchild = w.spawn(Transform::from_xyz(0, 1, 0), ecs::ChildOf{child});
  Entity bare_child = w.spawn(ecs::ChildOf{root});  // no transform: ends its branch
  Entity under_bare = w.spawn(Transform::from_xyz(5, 5, 5), ecs::ChildOf{bare_child});
  ASSERT_TRUE(w.has<GlobalTransform>(child));  // required by Transform
  app.update();
  // The quarter turn goes through float rounding, so positions are compared with a tolerance.
  auto near = [](Vec3 a, Vec3 b) {
    return std::abs(a.x - b.x) < 1e-5f && std::abs(a.y - b.y) < 1e-5f && std::abs(a.z - b.z) < 1e-5f;
  };
  EXPECT_TRUE(near(w.get<GlobalTransform>(root)->translation(), {1, 0, 0}));
  // Rotated a quarter turn about y, the child's +z offset points along +x.
  EXPECT_TRUE(near(w.get<GlobalTransform>(child)->translation(), {2, 0, 0}));
  // The child's scale of 2 doubles the grandchild's offset.
  EXPECT_TRUE(near(w.get<GlobalTransform>(grandchild)->translation(), {2, 2, 0}));
  // The entity between has no transform, so neither the root's position nor the entity's own (5,
  // 5, 5) arrives here; the global keeps its default.
  EXPECT_EQ(*w.get<GlobalTransform>(under_bare), GlobalTransform{});

  // Only the root's Transform is written, yet the grandchild two levels down must follow, from (2,
  // 2, 0) to (1, 2, 0).
  w.get_mut<Transform>(root)->translation = {0, 0, 0};
  app.update();
  EXPECT_TRUE(near(w.get<GlobalTransform>(grandchild)->translation(), {1, 2, 0}));
}

TEST(EngineVisibilityPropagation, HiddenParentsHideInheritingChildren) {
  App app;
  setup(app);
  auto& w = app.world();
  Entity root = w.spawn(Visibility::Hidden);
  Entity inherits = w.spawn(Visibility::Inherited, ecs::ChildOf{root});
  Entity forced = w.spawn(Visibility::Visible, ecs::ChildOf{root});
  // Inherited looks to the direct parent's result, so this entity is shown through forced although
  // the root above is hidden.
  Entity under_forced = w.spawn(Visibility::Inherited, ecs::ChildOf{forced});
  Entity shown_root = w.spawn(Visibility::Inherited);
  app.update();
  EXPECT_FALSE(w.get<InheritedVisibility>(root)->get());
  EXPECT_FALSE(w.get<InheritedVisibility>(inherits)->get());
  EXPECT_TRUE(w.get<InheritedVisibility>(forced)->get());
  EXPECT_TRUE(w.get<InheritedVisibility>(under_forced)->get());
  EXPECT_TRUE(w.get<InheritedVisibility>(shown_root)->get());
  *w.get_mut<Visibility>(root) = Visibility::Inherited;
  app.update();
  EXPECT_TRUE(w.get<InheritedVisibility>(inherits)->get());
}

// Counts, in Last, the entities whose spatial or visibility components changed since the last frame.
struct ChangeCount {
  // These count entities, not components: one with several changed components adds 1 to any.
  std::size_t transforms = 0, globals = 0, any = 0;
};
void count_changes(
    ecs::Query<Entity, ecs::Changed<Transform>> t, ecs::Query<Entity, ecs::Changed<GlobalTransform>> g,
    ecs::Query<Entity, ecs::Or<ecs::Changed<Transform>, ecs::Changed<GlobalTransform>, ecs::Changed<Visibility>,
                               ecs::Changed<InheritedVisibility>, ecs::Changed<ViewVisibility>,
                               ecs::Changed<ecs::ChildOf>, ecs::Changed<ecs::Children>>>
        any,
    ecs::ResMut<ChangeCount> out) {
  // Overwrites all three counts, so each frame stands alone. The Changed filters compare with this
  // system's previous run, which is one frame back because Last runs in every update.
  out.get_mut() = {t.count(), g.count(), any.count()};
}

TEST(EngineChangeDetection, StillSceneReportsNothingAndOneSetIfNeqReportsOne) {
  App app;
  setup(app);
  // count_changes takes this as ResMut, so it has to exist before the first update.
  app.init_resource<ChangeCount>();
  app.add_systems(Last, system(count_changes));
  auto& w = app.world();
  std::vector<Entity> all;
  // Each root is followed by its nine children in all, which makes 100 * 10 = 1000 entities.
  for (int i = 0; i < 100; ++i) {
    Entity root = w.spawn(Transform::from_xyz(float(i), 0, 0), Visibility::Inherited);
    all.push_back(root);
    for (int k = 0; k < 9; ++k)
      all.push_back(w.spawn(Transform::from_xyz(0, float(k), 0), Visibility::Inherited, ecs::ChildOf{root}));
  }
  ASSERT_EQ(all.size(), 1000u);
  app.update();
  EXPECT_EQ(w.resource<ChangeCount>().any, 1000u);  // everything is new in the first frame
  // Mutable access marks a component even if its value stays the same, so propagation that rewrote
  // unchanged results would show up here.
  for (int frame = 0; frame < 10; ++frame) {
    app.update();
    EXPECT_EQ(w.resource<ChangeCount>().any, 0u) << "frame " << frame;
  }

  // The same value again changes nothing; a new value marks exactly that one transform.
  const Entity target = all[37];
  // A copy rather than the pointer, so both systems below work from the value before any write.
  const Transform current = *w.get<Transform>(target);
  // Run directly on the world between two updates, so the write falls after the counter's last run
  // and the next update can report it.
  ecs::Schedule once(ScheduleLabel::custom("Once"));
  once.add_systems(system([&](ecs::Query<ecs::Mut<Transform>> q) { q.get(target)->set_if_neq(current); }));
  once.run(w);
  app.update();
  EXPECT_EQ(w.resource<ChangeCount>().any, 0u);

  ecs::Schedule move(ScheduleLabel::custom("Move"));
  move.add_systems(system([&](ecs::Query<ecs::Mut<Transform>> q) {
    // Only the translation differs from the current value, which is enough for set_if_neq to write
    // and mark it.
    q.get(target)->set_if_neq(current.with_translation({9, 9, 9}));
  }));
  move.run(w);
  app.update();
  EXPECT_EQ(w.resource<ChangeCount>().transforms, 1u);
  EXPECT_EQ(w.resource<ChangeCount>().globals, 1u);  // a leaf: only its own global moved
  // A change is reported once: the counter has run since the move, so the next frame is quiet
  // again.
  app.update();
  EXPECT_EQ(w.resource<ChangeCount>().any, 0u);
}

}  // namespace
