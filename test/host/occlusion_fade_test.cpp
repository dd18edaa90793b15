// The occlusion fade on the engine's Null back-end: the switch, the cover test (segments against boxes and
// triangles, the hold and the fade), the twins and their materials, and the swap of render layers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "app/world/camera/camera.hpp"
#include "app/world/level/level.hpp"
#include "app/look/occlusion_fade/cover_test.hpp"
#include "app/look/occlusion_fade/occlusion_fade.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/env_switch.hpp"
#include "log_capture.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::occlusion_fade {
namespace {

using namespace engine;

// Follows the fade from its inputs to the render layers it sets. The first tests call the parts
// directly: the switch text, the geometry test that decides whether a wall hides the hero, and the
// timing of hold and fade. The later ones run the plugin in a small app, where an update tests the
// cover, steps the strength in FadeState and swaps wall and twin between layers. They change a
// component, resource or asset and must update the app before they read the result.
TEST(OcclusionFadeSwitch, OnlyOffInAnyCaseOrZeroTurnsItOff) {
  struct Case {
    const char* value;
    bool on;
  };
  // The text is compared whole, without trimming: " off" and "00" leave the fade on, and so do an
  // unset variable and bytes that are not valid UTF-8.
  const Case cases[] = {{nullptr, true}, {"OFF", false},  {"Off", false},    {"off", false},
                        {"0", false},    {"false", true}, {" off", true},    {"off ", true},
                        {"00", true},    {"", true},      {"\xff\xfe", true}};
  for (const Case& c : cases) EXPECT_EQ(switch_not_off(c.value), c.on) << (c.value ? c.value : "(unset)");
}

// A quad in the local x-y plane, x and y from -1..1 and 0..2, facing +z.
Mesh wall_quad(float half_width = 1.0f, float height = 2.0f) {
  Mesh m(PrimitiveTopology::TriangleList);
  m.insert_attribute(
      Mesh::ATTRIBUTE_POSITION,
      std::vector<Vec3>{{-half_width, 0, 0}, {half_width, 0, 0}, {half_width, height, 0}, {-half_width, height, 0}});
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
  // Two triangles share the diagonal from corner 0 to corner 2, which gives the count of two that
  // the cover test expects.
  m.insert_indices(Indices::u32({0, 1, 2, 0, 2, 3}));
  return m;
}

// The camera level with the hero's centre, 10 in front of her along +z, looking along -z.
CoverView level_view() {
  CoverView v;
  // Camera and hero centre share the height 0.75, so the view runs exactly along -z and a wall's z
  // is also its distance in front of the hero.
  v.camera = {0, 0.75f, 10};
  v.forward = {0, 0, -1};
  v.hero_position = {0, 0, 0};
  v.hero_centre = {0, 0.75f, 0};
  v.hero_floor = 0.25f;
  return v;
}

TEST(OcclusionCoverTest, AHitCountsOnlyMoreThanTheGuardInFrontOfTheHeroAndAboveHerFloor) {
  const auto shape = build_occluder_shape(wall_quad());
  ASSERT_TRUE(shape);
  ASSERT_EQ(shape->triangles.size(), 2u);
  struct Case {
    float wall_z, wall_y;
    bool covers;
  };
  // A wall at z lies z in front of the hero along the view. Raised by 1.3 it is crossed by none of the
  // three segments; lowered to 2 below her feet only its part under the floor height is crossed.
  const Case cases[] = {{0.02f, 0, false}, {0.04f, 0, true},    {3.0f, 0, true},
                        {-0.5f, 0, false}, {3.0f, 1.3f, false}, {3.0f, -1.8f, false}};
  for (const Case& c : cases) {
    const GlobalTransform at = GlobalTransform::from_translation({0, c.wall_y, c.wall_z});
    // The box is in the wall's local space and has no depth; the transform carries box and
    // triangles to their place in the world.
    const Aabb box = Aabb::from_min_max({-1, 0, 0}, {1, 2, 0});
    EXPECT_EQ(source_covers(level_view(), box, at, [&] { return shape.get(); }), c.covers)
        << "wall at z " << c.wall_z << " y " << c.wall_y;
  }
}

TEST(OcclusionCoverTest, WithoutAShapeTheBoxDecidesByItsTop) {
  const Aabb box = Aabb::from_min_max({-1, 0, -0.1f}, {1, 2, 0.1f});
  // The cast makes the lambda return a null shape pointer instead of nullptr_t. A null shape is
  // what leaves the decision to the box.
  auto none = [] { return static_cast<const OccluderShape*>(nullptr); };
  EXPECT_TRUE(source_covers(level_view(), box, GlobalTransform::from_translation({0, 0, 3}), none));
  // The box's top at 0.2 is below the hero's floor (0.25) though the lowest segment crosses it grown.
  const Aabb low = Aabb::from_min_max({-1, 0, -0.1f}, {1, 0.2f, 0.1f});
  EXPECT_FALSE(source_covers(level_view(), low, GlobalTransform::from_translation({0, 0, 3}), none));
}

TEST(OcclusionCoverTest, AHugeQuadWhoseTrianglesSpanMoreThan4096CellsNeverCoversByThem) {
  // 200 x 200 in x and z: cells of 200 / 64, and each triangle's range holds 65 x 65 cells.
  Mesh big(PrimitiveTopology::TriangleList);
  big.insert_attribute(Mesh::ATTRIBUTE_POSITION,
                       std::vector<Vec3>{{-100, 0, -100}, {100, 0, -100}, {100, 0, 100}, {-100, 0, 100}});
  big.insert_indices(Indices::u32({0, 1, 2, 0, 2, 3}));
  const auto shape = build_occluder_shape(big);
  ASSERT_TRUE(shape);
  // The longer side is divided by 64, so a cell is 3.125 wide. A triangle reaching from -100 to
  // 100 touches cells 0 to 64 on each axis, and 65 x 65 = 4225 is over the limit of 4096, so
  // neither triangle enters the grid.
  EXPECT_FLOAT_EQ(shape->cell, 200.0f / 64.0f);
  EXPECT_TRUE(shape->grid.empty());
  // Raised to 1.0, above the hero's floor, between her and a camera above: the box alone would cover.
  CoverView v = level_view();
  // The level view would run parallel to this horizontal quad. From height 6 the segment to the
  // hero's centre falls through y = 1 about half a unit in front of her, and the forward direction
  // is recomputed to match.
  v.camera = {0, 6, 10};
  v.forward = (v.hero_centre - v.camera).normalize_or_zero();
  const GlobalTransform at = GlobalTransform::from_translation({0, 1.0f, 0});
  const Aabb box = Aabb::from_min_max({-100, 0, -100}, {100, 0, 100});
  // A shape overrules the box even when its grid is empty. The same view and box give the opposite
  // answer below, where no shape is supplied.
  EXPECT_FALSE(source_covers(v, box, at, [&] { return shape.get(); }));
  EXPECT_TRUE(source_covers(v, box, at, [] { return static_cast<const OccluderShape*>(nullptr); }));
}

TEST(OcclusionCoverTest, ShapesDropBadTrianglesAndRefuseOtherTopologies) {
  Mesh m(PrimitiveTopology::TriangleList);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {nan, 0, 0}});
  // With four vertices, only 0, 1, 2 is usable: vertex 3 holds the NaN, index 9 does not exist,
  // and the last two indices make no triangle.
  m.insert_indices(Indices::u16({0, 1, 2, 0, 1, 3, 0, 1, 9, 0, 1}));
  const auto shape = build_occluder_shape(m);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->triangles.size(), 1u) << "a NaN corner, an index past the vertices and a final pair dropped";
  // Dividing an extent of 1 by 64 would give about 0.016, so 0.25 shows that the cell size has a
  // lower limit.
  EXPECT_FLOAT_EQ(shape->cell, 0.25f);
  EXPECT_FALSE(build_occluder_shape(Mesh(PrimitiveTopology::LineList)));
  EXPECT_FALSE(build_occluder_shape(Mesh(PrimitiveTopology::TriangleList))) << "no positions";
}

TEST(OcclusionCoverTest, ASegmentParallelToAFaceOutsideTheSlabMisses) {
  // The segment has no extent in y and stays at 3, above the box's top of 2. No crossing can be
  // computed on that axis, so the miss must come from comparing the position itself.
  EXPECT_FALSE(clip_segment({0, 3, 0}, {0, 3, 10}, {-1, 0, 2}, {1, 2, 4}));
  const auto inside = clip_segment({0, 1, 0}, {0, 1, 10}, {-1, 0, 2}, {1, 2, 4});
  ASSERT_TRUE(inside);
  // The results are fractions of the segment, not distances: the box spans z 2 to 4 on a segment
  // of length 10.
  EXPECT_FLOAT_EQ(inside->first, 0.2f);
  EXPECT_FLOAT_EQ(inside->second, 0.4f);
}

TEST(OcclusionCoverTest, OneFrameOfCoverHoldsFor012SecondsThenFadesOutAtTheSameRate) {
  FadeState s;
  const float dt = 0.03125f;  // exact in binary: the hold ends in the frame that reaches 0.125
  step_fade(s, true, dt);
  EXPECT_TRUE(s.covered);
  // One covered step adds dt / 0.2, that is 0.03125 / 0.2 = 0.15625.
  EXPECT_FLOAT_EQ(s.strength, 0.15625f);
  int held = 0;
  // Uncovered time adds up to 0.03125, 0.0625 and 0.09375, all under 0.12, which makes three held
  // frames; the fourth reaches 0.125 and ends the hold. The limit of 100 stops the loop if the
  // cover is never released.
  while (s.covered && held < 100) {
    step_fade(s, false, dt);
    if (s.covered) {
      ++held;
      EXPECT_FLOAT_EQ(s.strength, 0.15625f) << "held while the cover is held";
    }
  }
  EXPECT_EQ(held, 3) << "0.094 s held, uncovered in the frame that reaches 0.12 s";
  // The time is capped at the hold length, so it reads exactly 0.12 and not the 0.125 that was
  // summed.
  EXPECT_EQ(s.clear_time, 0.12f);
  // The strength already falls in the frame that ends the hold, and one step of 0.15625 takes back
  // all that the single covered step added.
  EXPECT_FLOAT_EQ(s.strength, 0.0f) << "falls by dt / 0.2 once uncovered";
}

// An app on the Null back-end with the fade, a level root holding one wall, the main camera and a hero.
struct FadeApp {
  RenderTestApp t{gpu::Backends::null(), false, true, true};
  ecs::Entity root{}, wall{}, camera{};
  Handle<StandardMaterial> material;

  // With the hero at the origin and the camera at z 10, the default puts the wall between them; a
  // negative wall_z puts it behind her, where it cannot cover.
  explicit FadeApp(float wall_z = 3.0f) {
    t.app.add_plugins(OcclusionFadePlugin{});
    // A fixed 20 ms per update makes the timing independent of the machine: the strength moves by
    // 0.02 / 0.2 = 0.1 in each update.
    t.app.insert_resource(TimeUpdateStrategy::manual(std::chrono::milliseconds(20)));
    SceneState scene;
    scene.in_game = 1;
    HostEntity hero{};
    hero.flags = HostEntityFlagLocalHero;
    scene.entities.push_back(hero);
    t.app.insert_resource(std::move(scene));
    material = t.materials().add(StandardMaterial{});
    // The root must exist before the wall, because add_mesh makes every mesh its child.
    root = t.world().spawn(level::LevelMesh{}, Transform{}, Visibility::Inherited);
    wall = add_mesh(t.meshes().add(wall_quad()), material, Transform::from_xyz(0, 0, wall_z));
    camera = t.world().spawn(camera::MainCamera{}, Transform::from_xyz(0, 0.75f, 10), Visibility::Inherited);
  }
  ecs::Entity add_mesh(Handle<Mesh> mesh, Handle<StandardMaterial> m, Transform at = {}) {
    return t.world().spawn(Mesh3d{std::move(mesh)}, MeshMaterial3d<StandardMaterial>{std::move(m)}, std::move(at),
                           Visibility::Inherited, ecs::ChildOf{root});
  }
  FadeState& fade() { return t.world().resource_mut<FadeState>(); }
  RenderLayers layers(ecs::Entity e) {
    // An entity without the component reports the default layers, which the tests compare with
    // layer 0.
    const auto* l = t.world().get<RenderLayers>(e);
    return l ? *l : RenderLayers{};
  }
  // Valid only once an update has given the source its OccluderSource; the pointer is not checked.
  ecs::Entity twin(ecs::Entity source) { return t.world().get<OccluderSource>(source)->twin; }
};

TEST(OcclusionFadeApp, ACoveredHeroSwapsTheNearSourceForItsTwinAndBackOnceInTheOpen) {
  FadeApp a;
  // A single update is enough to create the twin, find the cover and swap the layers.
  a.t.app.update();
  ASSERT_TRUE(a.t.world().get<OccluderSource>(a.wall));
  const ecs::Entity twin = a.twin(a.wall);
  EXPECT_TRUE(a.t.world().get<OccluderTwin>(twin));
  EXPECT_EQ(a.t.world().get<ecs::ChildOf>(twin)->parent, a.wall);
  EXPECT_EQ(a.t.world().get<ecs::Name>(twin)->value, "Occluder (fading)");
  EXPECT_TRUE(a.fade().covered);
  EXPECT_EQ(a.fade().active, 1u);
  EXPECT_EQ(a.layers(a.wall), RenderLayers::layer(kHiddenLayer));
  EXPECT_EQ(a.layers(twin), RenderLayers::layer(0));
  // The source is hidden by its layer alone and still counts as visible in view.
  EXPECT_TRUE(a.t.world().get<ViewVisibility>(a.wall)->visible) << "kept visible in view on layer 29";
  const auto u = a.fade().uniform;
  // By the CPU rule of the cutout, hero[3] is the world width that sets the ellipse's radius,
  // shape[0] the height below which nothing is cut, and shape[1] the coverage left in the middle
  // at full strength.
  EXPECT_FLOAT_EQ(u.hero[3], 1.15f);
  EXPECT_FLOAT_EQ(u.shape[0], 0.25f);
  EXPECT_FLOAT_EQ(u.shape[1], 0.3f);
  EXPECT_FLOAT_EQ(u.camera[2], 10.0f);
  // The wall moves behind the hero: the cover is held 0.12 s, then the strength falls to zero.
  a.t.world().get_mut<Transform>(a.wall)->translation.z = -3;
  // The hold takes six or seven updates at 20 ms and even a full fade only about ten more, so 40
  // ends the loop only when something is stuck.
  for (int i = 0; i < 40 && (a.fade().covered || a.fade().strength > 0); ++i) a.t.app.update();
  EXPECT_FALSE(a.fade().covered);
  EXPECT_EQ(a.fade().strength, 0.0f);
  // The loop stops as soon as the state is clear; one more update lets the layers be set from that
  // state.
  a.t.app.update();
  EXPECT_EQ(a.layers(a.wall), RenderLayers::layer(0)) << "back on its own layers";
  EXPECT_EQ(a.layers(twin), RenderLayers::layer(kHiddenLayer));
}

TEST(OcclusionFadeApp, TwoMainCamerasCountAsNoneAndFirstPersonResetsAtOnce) {
  FadeApp a;
  a.t.app.update();
  a.t.app.update();
  ASSERT_GT(a.fade().strength, 0.0f);
  LogCapture log;
  camera::CameraRig first_person;
  first_person.first_person = true;
  a.t.app.insert_resource(first_person);
  // One update must clear everything. An ordinary loss of cover would first hold for 0.12 s and
  // then lower the strength by only 0.1 per update.
  a.t.app.update();
  EXPECT_EQ(a.fade().active, 0u);
  EXPECT_EQ(a.fade().strength, 0.0f);
  EXPECT_FALSE(a.fade().covered);
  EXPECT_FALSE(log.contains("in the open")) << "a reset writes no log line";
  // Without a CameraRig resource the fade works as in third person, which is how FadeApp starts.
  a.t.world().remove_resource<camera::CameraRig>();
  a.t.app.update();
  EXPECT_EQ(a.fade().active, 1u);
  a.t.world().spawn(camera::MainCamera{}, Transform::from_xyz(5, 5, 5));
  a.t.app.update();
  EXPECT_EQ(a.fade().active, 0u);
  // With two main cameras there is no single view to take, so even the position is zero. A missing
  // hero, by contrast, still leaves the camera's position in place.
  EXPECT_EQ(a.fade().uniform.camera, (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(OcclusionFadeApp, NoHeroLeavesTheCameraPositionWithStrengthZero) {
  FadeApp a;
  // The hero is removed before the first update, so no earlier cover or strength can linger in the
  // result.
  a.t.world().resource_mut<SceneState>().entities.clear();
  a.t.app.update();
  EXPECT_EQ(a.fade().active, 0u);
  EXPECT_EQ(a.fade().uniform.camera, (std::array<float, 4>{0, 0.75f, 10, 0}));
  EXPECT_EQ(a.layers(a.wall), RenderLayers::layer(0));
}

TEST(OcclusionFadeApp, OneMaterialSharesOneFadeMaterialAndOpaqueBecomesMask) {
  FadeApp a;
  const ecs::Entity second = a.add_mesh(a.t.meshes().add(wall_quad(0.5f)), a.material, Transform::from_xyz(4, 0, -5));
  StandardMaterial blended;
  blended.alpha_mode = AlphaMode::blend();
  const ecs::Entity glass =
      a.add_mesh(a.t.meshes().add(wall_quad()), a.t.materials().add(blended), Transform::from_xyz(-4, 0, -5));
  const ecs::Entity morph = a.add_mesh(a.t.meshes().add(wall_quad()), a.material, Transform::from_xyz(0, 0, -8));
  // The weights are added before the first update, so the mesh already has them when sources are
  // picked.
  a.t.world().insert(morph, MeshMorphWeights{{0.5f}});
  a.t.app.update();
  auto fade_of = [&](ecs::Entity e) {
    return a.t.world().get<MeshMaterial3d<OcclusionFadeMaterial>>(a.twin(e))->handle.id();
  };
  // Fade materials go by source material, not by mesh: the wall and the second quad share one and
  // the glass has its own, which gives the two cutouts counted below.
  EXPECT_EQ(fade_of(a.wall), fade_of(second));
  EXPECT_NE(fade_of(a.wall), fade_of(glass));
  EXPECT_FALSE(a.t.world().get<OccluderSource>(morph)) << "a mesh with morph targets gets no twin";
  const auto& fades = a.t.world().resource<Assets<OcclusionFadeMaterial>>();
  EXPECT_EQ(fades.get(fade_of(a.wall))->base.alpha_mode, AlphaMode::mask(1.0f / 512.0f));
  EXPECT_EQ(fades.get(fade_of(glass))->base.alpha_mode, AlphaMode::blend());
  EXPECT_EQ(a.fade().cutouts.size(), 2u);
  // A change of the source material reaches the shared fade material.
  a.t.materials().get_mut(a.material.id())->base_color = Color::srgb(1, 0, 0);
  // Two updates give the edited asset time to reach the copy; the test does not require it within
  // the same frame.
  a.t.app.update();
  a.t.app.update();
  EXPECT_EQ(a.t.world().resource<Assets<OcclusionFadeMaterial>>().get(fade_of(second))->base.base_color,
            Color::srgb(1, 0, 0));
}

TEST(OcclusionFadeApp, ANewSourceMaterialReachesTheTwinAndALostTwinIsMadeAgain) {
  FadeApp a(-3.0f);
  const ecs::Entity own = a.add_mesh(a.t.meshes().add(wall_quad()), a.material, Transform::from_xyz(6, 0, -6));
  a.t.world().insert(own, RenderLayers::layer(3));
  a.t.app.update();
  StandardMaterial red;
  red.base_color = Color::srgb(1, 0, 0);
  const auto other = a.t.materials().add(red);
  // Here the component is pointed at another material, whereas the test before edited the asset
  // behind an unchanged handle. Both kinds of change must reach the twin.
  a.t.world().get_mut<MeshMaterial3d<StandardMaterial>>(own)->handle = other;
  a.t.app.update();
  const auto& fades = a.t.world().resource<Assets<OcclusionFadeMaterial>>();
  const auto* twin_material = a.t.world().get<MeshMaterial3d<OcclusionFadeMaterial>>(a.twin(own));
  EXPECT_EQ(fades.get(twin_material->handle)->base.base_color, Color::srgb(1, 0, 0));
  const ecs::Entity lost = a.twin(own);
  // The source still stores the id of the despawned twin, so the next update has to notice that it
  // is dead and spawn another.
  a.t.world().despawn(lost);
  a.t.app.update();
  EXPECT_NE(a.twin(own), lost);
  EXPECT_TRUE(a.t.world().get<OccluderTwin>(a.twin(own)));
  // These are the layers the source returns to after a fade. Making a new twin must not overwrite
  // them with the default or the hidden layer.
  EXPECT_EQ(a.t.world().get<OccluderSource>(own)->layers, RenderLayers::layer(3)) << "the source keeps its layers";
}

TEST(OcclusionFadeApp, WithNothingCoveredEverySourceIsOnItsLayersAndEveryTwinOn29) {
  FadeApp a(-3.0f);
  const ecs::Entity own = a.add_mesh(a.t.meshes().add(wall_quad()), a.material, Transform::from_xyz(6, 0, -6));
  a.t.world().insert(own, RenderLayers::layer(3));
  // Several updates show that the resting state is stable and not just the result of the first
  // frame.
  for (int i = 0; i < 3; ++i) a.t.app.update();
  EXPECT_FALSE(a.fade().covered);
  EXPECT_EQ(a.layers(a.wall), RenderLayers::layer(0));
  EXPECT_EQ(a.layers(own), RenderLayers::layer(3));
  EXPECT_EQ(a.layers(a.twin(a.wall)), RenderLayers::layer(kHiddenLayer));
  EXPECT_EQ(a.layers(a.twin(own)), RenderLayers::layer(kHiddenLayer));
  // While the town art cross-fades every source is replaced by its twin.
  a.fade().town_share = 0.5f;
  a.t.app.update();
  EXPECT_EQ(a.layers(a.wall), RenderLayers::layer(kHiddenLayer));
  // The twin is shown on layer 0 although its source has layer 3.
  EXPECT_EQ(a.layers(a.twin(own)), RenderLayers::layer(0));
}

}  // namespace
}  // namespace skarvendel_host::app::occlusion_fade
