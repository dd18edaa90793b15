// The first-person weapon and shield viewmodel over a small hero: which meshes are copied for which
// hand and when, the hand targets and the arm solver, and the hands camera.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/world/camera/camera.hpp"
#include "app/world/entity_index.hpp"
#include "app/world/first_person/joint_math.hpp"
#include "app/world/first_person_viewmodel/viewmodel.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/ui.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/visibility.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::first_person_viewmodel {
namespace {

using engine::Mesh;
using engine::Quat;
using engine::Vec3;
using Material = engine::MeshMaterial3d<engine::StandardMaterial>;

constexpr std::uint32_t kHeroId = 1;

// Two triangles on four vertices, with no joint attributes, so its copies come from an unskinned
// mesh. The triangle count is checked by a test.
Mesh box_mesh() {
  Mesh m(engine::PrimitiveTopology::TriangleList);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>{{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0.1f}});
  m.insert_indices(engine::Indices::u16({0, 1, 2, 0, 2, 3}));
  return m;
}

// Builds a hero with two arms and three held items. The bow and the shield hang on the same hand,
// so the weapon class has to decide between them. Tests change the class or the camera, run the
// builder and look the copies up by source mesh and side.
struct HeroWorld : ::testing::Test {
  ecs::World world;
  ecs::Entity hero, model, left_hand, right_hand, bow, shield, sword;
  engine::Handle<engine::StandardMaterial> material;

  void SetUp() override {
    world.insert_resource(ViewmodelState{});
    world.insert_resource(engine::Assets<Mesh>{});
    world.insert_resource(engine::Assets<engine::SkinnedMeshInverseBindposes>{});
    world.insert_resource(engine::Assets<engine::StandardMaterial>{});
    camera::CameraRig rig;
    rig.first_person = true;
    world.insert_resource(rig);
    SceneState scene;
    scene.camera_options.flags = 0x08;
    HostEntity entry{};
    entry.id = kHeroId;
    entry.flags = HostEntityFlagLocalHero;
    entry.variant = 4;  // bow
    entry.direction = 1;
    scene.entities = {entry};
    world.insert_resource(scene);
    hero = world.spawn(engine::Name("hero"), engine::Visibility::Inherited);
    entities::EntityIndex index;
    index.by_core_id[kHeroId] = hero;
    world.insert_resource(index);
    model = child("model", hero, {0, 0, 0});
    // The three items share this material, while each of them gets a mesh of its own.
    material = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(engine::StandardMaterial{});
    for (const char* side : {"Left", "Right"}) {
      // The first letter of the side gives the sign of x, which puts the left arm on the negative
      // side.
      const float x = side[0] == 'L' ? -1.0f : 1.0f;
      const ecs::Entity upper = child(std::string(side) + "Arm", model, {0.2f * x, 1.4f, 0});
      const ecs::Entity fore = child(std::string(side) + "ForeArm", upper, {0.45f * x, 1.4f, 0});
      // Arm, forearm and hand form a chain of parents, so a walk up from a held item passes the
      // hand first. The names carry the side and the segment.
      const ecs::Entity hand = child(std::string(side) + "Hand", fore, {0.7f * x, 1.4f, 0});
      (x < 0 ? left_hand : right_hand) = hand;
    }
    bow = item("bow", left_hand);
    shield = item("shield_round", left_hand);
    sword = item("sword_long", right_hand);
  }
  // The position is written as a global transform, so a child does not add its parent's offset.
  ecs::Entity child(const std::string& name, ecs::Entity parent, Vec3 at) {
    return world.spawn(engine::Name(name), engine::ChildOf{parent}, engine::GlobalTransform::from_translation(at),
                       engine::Visibility::Inherited);
  }
  // Puts the item exactly at its parent's global position; the parent must already have a global
  // transform.
  ecs::Entity item(const std::string& name, ecs::Entity parent) {
    const ecs::Entity e = child(name, parent, world.get<engine::GlobalTransform>(parent)->translation());
    world.insert(e, engine::Mesh3d(world.resource_mut<engine::Assets<Mesh>>().add(box_mesh())), Material(material));
    return e;
  }
  ViewmodelState& state() { return world.resource_mut<ViewmodelState>(); }
  // The weapon class is read from the entry's variant field.
  void set_class(std::uint32_t c) { world.resource_mut<SceneState>().entities[0].variant = c; }
  // Copies are kept by source entity and side together, so one mesh can have a copy for either
  // hand. A hidden copy is still found; nullopt means that none was built.
  std::optional<ecs::Entity> copy(ecs::Entity source, BodySide side) {
    const auto it = state().parts.find({source.bits, static_cast<std::uint8_t>(side)});
    if (it == state().parts.end()) return std::nullopt;
    return it->second.copy;
  }
  // A shown copy is set to Visible, not Inherited, so a hidden parent does not hide it.
  bool shown(ecs::Entity source, BodySide side) {
    const auto c = copy(source, side);
    return c && *world.get<engine::Visibility>(*c) == engine::Visibility::Visible;
  }
};

TEST_F(HeroWorld, HeldItemsAreCopiedForTheirHandWhileTheWeaponClassAllowsThem) {
  build_weapon_viewmodel(world);
  EXPECT_TRUE(shown(bow, BodySide::Left)) << "class 4: the bow, copied whole for the left hand";
  EXPECT_FALSE(copy(bow, BodySide::Right)) << "never for the right hand";
  EXPECT_FALSE(copy(shield, BodySide::Left)) << "not for this weapon class: nothing is built";
  EXPECT_FALSE(copy(sword, BodySide::Right));
  EXPECT_TRUE(state().ready);
  // The count also proves that no other item was copied: the shield or the sword would have added
  // two more.
  EXPECT_EQ(state().triangles, 2u) << "the bow's two triangles";
  const ecs::Entity bow_copy = *copy(bow, BodySide::Left);
  EXPECT_EQ(world.get<engine::Name>(bow_copy)->value, "Left first-person geometry");
  EXPECT_EQ(*world.get<engine::RenderLayers>(bow_copy), engine::RenderLayers::layer(kHandsLayer));

  // Sword and shield: the shield shows, the bow is hidden, not despawned.
  set_class(3);
  build_weapon_viewmodel(world);
  EXPECT_TRUE(shown(shield, BodySide::Left));
  EXPECT_TRUE(shown(sword, BodySide::Right));
  // Changing to another weapon class keeps the bow's copy, so changing back needs no new one.
  EXPECT_EQ(copy(bow, BodySide::Left), bow_copy);
  EXPECT_FALSE(shown(bow, BodySide::Left));

  // Sword alone: a shield under class 2 is hidden and kept.
  set_class(2);
  // Taken before the run, to compare the entity afterwards: the shield was built under class 3 and
  // is only hidden under class 2.
  const ecs::Entity shield_copy = *copy(shield, BodySide::Left);
  build_weapon_viewmodel(world);
  EXPECT_EQ(copy(shield, BodySide::Left), shield_copy);
  EXPECT_TRUE(world.is_alive(shield_copy));
  EXPECT_FALSE(shown(shield, BodySide::Left));
}

TEST_F(HeroWorld, AWeaponSwitchReplacesTheCopyInTheSameRun) {
  set_class(2);
  build_weapon_viewmodel(world);
  const ecs::Entity old_copy = *copy(sword, BodySide::Right);
  // A new mesh on the same entity. The copy's key does not change, so the builder has to notice
  // the other mesh and replace the copy.
  world.insert(sword, engine::Mesh3d(world.resource_mut<engine::Assets<Mesh>>().add(box_mesh())));
  set_class(5);
  // The name has to change along with the class, as the item's name takes part in deciding which
  // class it fits.
  world.insert(sword, engine::Name("axe_big"));
  build_weapon_viewmodel(world);
  // The old copy is gone after a single run, so the two weapons are never seen together.
  EXPECT_FALSE(world.is_alive(old_copy));
  ASSERT_TRUE(copy(sword, BodySide::Right));
  EXPECT_TRUE(shown(sword, BodySide::Right));
  EXPECT_TRUE(state().rest[1]) << "rest rotations were captured anew from the new pose";
}

TEST_F(HeroWorld, LeavingFirstPersonHidesTheCopiesAndKeepsThem) {
  build_weapon_viewmodel(world);
  const ecs::Entity bow_copy = *copy(bow, BodySide::Left);
  world.resource_mut<camera::CameraRig>().first_person = false;
  build_weapon_viewmodel(world);
  EXPECT_TRUE(world.is_alive(bow_copy));
  EXPECT_FALSE(shown(bow, BodySide::Left));
  // Readiness falls with the hidden copies; the hands camera depends on it.
  EXPECT_FALSE(state().ready);
  world.resource_mut<camera::CameraRig>().first_person = true;
  // First person is switched on again first, so the death flag alone accounts for the hidden copy.
  // The |= keeps the local hero flag, without which the entry would not be the hero's.
  world.resource_mut<SceneState>().entities[0].flags |= HostEntityFlagDead;
  build_weapon_viewmodel(world);
  EXPECT_FALSE(shown(bow, BodySide::Left)) << "a dying hero has no viewmodel";
}

TEST_F(HeroWorld, TheHandsCameraTurnsOnTheFrameAfterTheFirstPosedCopy) {
  spawn_hands_camera(world);
  std::optional<ecs::Entity> hands;
  // The spawn function is called for its effect, so the camera is found through its marker
  // component.
  engine::render::detail::for_each<ecs::Entity, const ViewmodelCamera&>(world,
                                                                        [&](auto item) { hands = std::get<0>(item); });
  ASSERT_TRUE(hands);
  // The active state is read between the two calls, because the update sees what the builder left
  // in the frame before.
  auto frame = [&] {  // the update before the builder, as in the frame's schedule
    update_first_person_viewmodel(world);
    const bool active = world.get<engine::Camera>(*hands)->is_active;
    build_weapon_viewmodel(world);
    return active;
  };
  // The update still finds ready false; the builder then sets it, and the next frame's update
  // turns the camera on.
  EXPECT_FALSE(frame()) << "the first frame poses the first copy";
  EXPECT_TRUE(frame());
  world.resource_mut<camera::CameraRig>().first_person = false;
  // The update looks at the camera rig itself here: ready is still true from the last frame, and
  // the builder clears it afterwards.
  EXPECT_FALSE(frame()) << "off as soon as the view leaves first person";
  world.resource_mut<camera::CameraRig>().first_person = true;
  // Back in first person, but ready was cleared in the frame before, so the camera waits one more
  // frame.
  EXPECT_FALSE(frame()) << "the builder posed nothing in the last frame";
  EXPECT_TRUE(frame());
}

TEST(ViewmodelHands, SpellRaisesBothHandsAndTilts) {
  HandMotion spell;
  spell.animation = 5;
  spell.frame = 9;
  spell.frame_count = 20;  // t = 0.45: the stroke's peak
  // A default motion gives the rest pose, and the checks measure the spell against it instead of
  // against fixed positions.
  HandMotion stand;
  for (const BodySide side : {BodySide::Left, BodySide::Right}) {
    const HandPose rest = hand_target_in_camera(side, stand, {}, 0);
    const HandPose raised = hand_target_in_camera(side, spell, {}, 0);
    EXPECT_NEAR(raised.offset.y - rest.offset.y, 0.025f, 1e-6f);
    EXPECT_NEAR(raised.offset.z - rest.offset.z, -0.06f, 1e-6f);
    // The sideways position does not change, so the gesture has the same offsets for both hands.
    EXPECT_NEAR(raised.offset.x, rest.offset.x, 1e-6f);
    const Quat tilt = Quat::from_axis_angle({1, 0, 0}, -0.25f);
    // A quaternion and its negative are the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::fabs(raised.rotation.dot(tilt)), 1.0f, 1e-6f);
  }
  // A bow attack swings nothing; a sword attack swings the right hand inward.
  HandMotion attack;
  attack.animation = 2;
  attack.frame = 9;
  attack.frame_count = 20;
  attack.weapon_class = 4;
  // Compared exactly: with the bow the attack must add nothing at all, not even a small offset.
  EXPECT_EQ(hand_target_in_camera(BodySide::Right, attack, {}, 0).offset,
            hand_target_in_camera(BodySide::Right, stand, {}, 0).offset);
  attack.weapon_class = 2;
  // The limit is -0.015, so at the peak of the stroke the right hand has crossed the middle of the
  // view.
  EXPECT_LT(hand_target_in_camera(BodySide::Right, attack, {}, 0).offset.x, 0.105f - 0.12f);
}

TEST(ViewmodelHands, SwayFollowsTheTurnWithinItsClamp) {
  const float pi = std::numbers::pi_v<float>;
  EXPECT_NEAR(wrap_angle_difference(1.0f + 2 * pi, 1.0f), 0.0f, 1e-5f) << "a full turn is no turn";
  // With no time passed the blend factor 1 - exp(0) is 0, so even a large turn leaves the sway as
  // it was.
  EXPECT_EQ(step_sway({0.01f, 0.01f}, 1.0f, 1.0f, 0.0f), (engine::Vec2{0.01f, 0.01f})) << "dt 0 keeps the sway";
  // A turn of 1 in yaw and -1 in pitch is far past the clamps, so the sway heads for -0.025 and
  // -0.02. In 0.016 s it covers a fraction k of about 0.2, which gives roughly -0.005 and -0.004.
  const engine::Vec2 s = step_sway({}, 1.0f, -1.0f, 0.016f);
  const float k = 1.0f - std::exp(-14.0f * 0.016f);
  EXPECT_NEAR(s.x, -0.025f * k, 1e-7f);
  EXPECT_NEAR(s.y, -0.02f * k, 1e-7f);
}

TEST(ViewmodelHands, ATargetBeyondReachIsReachedAt98Percent) {
  ArmChain chain;
  // Shoulder, elbow and wrist at rest, with 0.3 between neighbours, so the arm reaches 0.6 at
  // most.
  chain.joints = {engine::GlobalTransform::from_translation({0, 0, 0}),
                  engine::GlobalTransform::from_translation({0.3f, 0, 0}),
                  engine::GlobalTransform::from_translation({0.6f, 0, 0})};
  // The target is 1.0 away from the shoulder, well past that reach.
  const Vec3 shoulder{0, 1, 0}, target{0, 1, -1.0f};
  const auto solved = solve_arm(chain, shoulder, {0, 0, 0}, target);
  ASSERT_TRUE(solved);
  // The solver returns one matrix for the upper arm and one for the forearm. They carry rest
  // positions to solved ones, so the elbow's rest point is put through the first and the wrist's
  // through the second.
  const Vec3 elbow = (*solved)[0].project_point3({0.3f, 0, 0});
  const Vec3 wrist = (*solved)[1].project_point3({0.6f, 0, 0});
  EXPECT_NEAR((elbow - shoulder).length(), 0.3f, 1e-4f);
  // The wrist stops at 0.588 instead of 0.6. That leaves a triangle with the elbow about 0.06 off
  // the straight line, so the direction of the bend stays defined.
  EXPECT_NEAR((wrist - shoulder).length(), 0.98f * 0.6f, 1e-4f);
  EXPECT_NEAR(wrist.x, 0.0f, 1e-4f);
  EXPECT_LT(wrist.z, 0.0f) << "toward the target";
  EXPECT_LT(elbow.y, 1.0f) << "the elbow bends toward the pole";

  ArmChain broken = chain;
  // A joint that is not finite gives no solution, so it cannot spread into the matrices.
  broken.joints[2] = engine::GlobalTransform::from_translation({std::numeric_limits<float>::infinity(), 0, 0});
  EXPECT_FALSE(solve_arm(broken, shoulder, {0, 0, 0}, target));
}

TEST(ViewmodelCopies, ArmCutKeepsTrianglesWeightedOnTheSide) {
  Mesh m(engine::PrimitiveTopology::TriangleList);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>(6, Vec3{}));
  m.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX,
                     std::vector<std::array<std::uint16_t, 4>>{
                         {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {9, 0, 0, 0}});
  m.insert_attribute(
      Mesh::ATTRIBUTE_JOINT_WEIGHT,
      std::vector<std::array<float, 4>>{
          {0.66f, 0.34f, 0, 0}, {0.7f, 0.3f, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}});
  // The first triangle belongs to the left forearm. The second uses joint 1, which has no tag, and
  // joint 9, which is past the tag list. The third names vertex 6, one past the end.
  m.insert_indices(engine::Indices::u32({0, 1, 2, 3, 4, 5, 0, 1, 6}));
  const std::vector<std::optional<first_person::ArmBone>> tags = {
      first_person::ArmBone{BodySide::Left, ArmSegment::Forearm}, std::nullopt};
  const auto left = build_copy_geometry(m, false, tags, BodySide::Left);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->indices, (std::vector<std::uint32_t>{0, 1, 2})) << "0.66 passes; an index past the vertices";
  // An empty cut gives no geometry at all instead of a copy without triangles.
  EXPECT_FALSE(build_copy_geometry(m, false, tags, BodySide::Right)) << "no right-arm joints";
  const auto whole = build_copy_geometry(m, true, tags, BodySide::Right);
  ASSERT_TRUE(whole);
  // Copying whole ignores tags and side, so the second triangle comes back, but the one with the
  // bad index is still dropped: two of three remain.
  EXPECT_EQ(whole->indices.size(), 6u);
}

TEST(ViewmodelSelection, NamesDecideTheHandAndTheWeaponClass) {
  struct Row {
    const char* parent;
    const char* name;
    bool skinned;
    std::optional<BodySide> held, region;
    std::uint32_t weapon_class;
    SideVerdict left, right;
  };
  using V = SideVerdict;
  const auto L = BodySide::Left, R = BodySide::Right;
  // The parent hand wins over the name: sword_left under RightHand is held right. elbow_pad counts
  // as held left by its name, but no arm region confirms it, so neither side takes it. The two
  // scabbard rows differ in skinning alone: unskinned it belongs to no side, skinned it is turned
  // down for the weapon.
  const Row rows[] = {
      {"LeftHand", "bow_long", false, L, L, 4, V::Accepted, V::NotForThisSide},
      {"LeftHand", "bow_long", false, L, L, 2, V::WrongWeapon, V::NotForThisSide},
      {"RightHand", "sword_left", false, R, R, 2, V::NotForThisSide, V::Accepted},
      {"model", "elbow_pad", false, L, std::nullopt, 4, V::NotForThisSide, V::NotForThisSide},
      {"model", "cape_twohanded", true, R, std::nullopt, 0, V::NotForThisSide, V::Accepted},
      {"model", "chest_armour", true, std::nullopt, std::nullopt, 0, V::Accepted, V::Accepted},
      {"LeftForeArm", "bracer", false, std::nullopt, L, 0, V::Accepted, V::NotForThisSide},
      {"model", "scabbard", false, std::nullopt, std::nullopt, 2, V::NotForThisSide, V::NotForThisSide},
      {"model", "scabbard", true, std::nullopt, std::nullopt, 2, V::WrongWeapon, V::WrongWeapon},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " under " + row.parent);
    // A new world for each row, so that no entity of an earlier row can affect the walk up the
    // parents.
    ecs::World world;
    const ecs::Entity root = world.spawn(engine::Name("hero"));
    const ecs::Entity parent = world.spawn(engine::Name(row.parent), engine::ChildOf{root});
    const ecs::Entity mesh = world.spawn(engine::Name(row.name), engine::ChildOf{parent});
    // The selection is made once per mesh without the weapon class, then judged for each side.
    const MeshSelection sel = select_mesh(world, mesh, root, row.skinned);
    EXPECT_EQ(sel.held_side, row.held);
    EXPECT_EQ(sel.arm_region, row.region);
    EXPECT_EQ(judge_side(world, mesh, root, sel, L, row.weapon_class), row.left);
    EXPECT_EQ(judge_side(world, mesh, root, sel, R, row.weapon_class), row.right);
  }
  // Hidden on the way up: the side is kept but not shown.
  ecs::World world;
  const ecs::Entity root = world.spawn(engine::Name("hero"));
  // The hidden entity is the hand above the sword. The sword has no visibility of its own, so the
  // verdict has to come from the walk to the root.
  const ecs::Entity hidden = world.spawn(engine::Name("RightHand"), engine::ChildOf{root}, engine::Visibility::Hidden);
  const ecs::Entity sword = world.spawn(engine::Name("sword"), engine::ChildOf{hidden});
  const MeshSelection sel = select_mesh(world, sword, root, false);
  EXPECT_EQ(judge_side(world, sword, root, sel, R, 2), SideVerdict::Hidden);
  // The arm bone is found from the names of the ancestors even where one of them is hidden.
  EXPECT_EQ(classify_entity_arm_by_ancestors(world, sword, root), (first_person::ArmBone{R, ArmSegment::Hand}));
}

TEST(ViewmodelCopies, GloveCuffRisesFromElbowToWrist) {
  CopyGeometry glove;
  for (const float x : {0.0f, 0.1f, 0.2f}) {
    ViewmodelVertex v{};
    v.position = {x, 0, 0};
    v.joints = {0, 0, 0, 0};
    v.weights = {1, 0, 0, 0};
    glove.vertices.push_back(v);
  }
  const std::vector<std::optional<first_person::ArmBone>> tags = {
      first_person::ArmBone{BodySide::Left, ArmSegment::Forearm},
      first_person::ArmBone{BodySide::Left, ArmSegment::Hand}};
  // These are inverse binds, so the signs are turned round: the elbow rests at x = 0 and the wrist
  // at x = 0.3.
  const std::vector<engine::Mat4> binds = {first_person::translation_matrix({0, 0, 0}),
                                           first_person::translation_matrix({-0.3f, 0, 0})};
  // Copied before the first call, because that call writes the cuff values into the glove.
  CopyGeometry right = glove;
  apply_glove_cuff(glove, tags, binds, BodySide::Left);
  EXPECT_FLOAT_EQ(glove.vertices[0].cuff, 0.0f) << "the elbow end";
  EXPECT_FLOAT_EQ(glove.vertices[1].cuff, 0.5f);
  // The cuff is full at x = 0.2 although the wrist joint is at 0.3; a plain x / 0.3 would give
  // about 0.67 here.
  EXPECT_FLOAT_EQ(glove.vertices[2].cuff, 1.0f) << "the wrist end";
  apply_glove_cuff(right, tags, binds, BodySide::Right);
  EXPECT_EQ(right.vertices[2].cuff, 0.0f) << "no right forearm: no cuff";
}

TEST(HandsCamera, ActiveOneFrameAfterThePosedCopyAndOffWithXr) {
  ecs::World world;
  camera::CameraRig rig;
  rig.first_person = true;
  world.insert_resource(rig);
  SceneState scene;
  scene.camera_options.flags = 0x08;
  HostEntity entry{};
  entry.flags = HostEntityFlagLocalHero;
  scene.entities = {entry};
  world.insert_resource(scene);
  world.insert_resource(ViewmodelState{});
  // The transform and the exposure differ from the defaults, so the check below proves that the
  // hands camera took them over.
  const ecs::Entity main =
      world.spawn(camera::MainCamera{}, engine::Camera{}, engine::Transform::from_xyz(1, 2, 3), engine::Exposure{7.0f});
  spawn_hands_camera(world);
  ecs::Entity hands{};
  engine::render::detail::for_each<ecs::Entity, const ViewmodelCamera&>(world,
                                                                        [&](auto item) { hands = std::get<0>(item); });
  ASSERT_TRUE(world.is_alive(hands));
  const ecs::Entity* light_parent = nullptr;
  // Keeps a pointer into the light's parent component; it is read before anything changes the
  // world again.
  engine::render::detail::for_each<const engine::PointLight&, const engine::ChildOf&>(
      world, [&](auto item) { light_parent = &std::get<1>(item).parent; });
  ASSERT_TRUE(light_parent);
  EXPECT_EQ(*light_parent, hands) << "the key light travels with the camera";
  auto active = [&] { return world.get<engine::Camera>(hands)->is_active; };

  update_first_person_viewmodel(world);
  EXPECT_FALSE(active()) << "no copy posed yet";
  EXPECT_TRUE(world.has<engine::IsDefaultUiCamera>(main));
  // Sets by hand what the builder does after posing a copy, so this test needs neither a model nor
  // meshes.
  world.resource_mut<ViewmodelState>().ready = true;
  update_first_person_viewmodel(world);
  EXPECT_TRUE(active());
  // The mark for the default UI camera moves from one camera to the other; were it left on both,
  // the UI would have two candidates.
  EXPECT_FALSE(world.has<engine::IsDefaultUiCamera>(main));
  EXPECT_TRUE(world.has<engine::IsDefaultUiCamera>(hands));
  EXPECT_EQ(*world.get<engine::Transform>(hands), engine::Transform::from_xyz(1, 2, 3));
  EXPECT_EQ(world.get<engine::Exposure>(hands)->ev100, 7.0f);

  // Until now there was no XR resource in the world, so the update also has to work without one.
  xr::XrInput xr;
  xr.running = true;
  world.insert_resource(xr);
  update_first_person_viewmodel(world);
  // ready and first person are unchanged, so the running XR session alone turns the camera off and
  // gives the UI back to the main camera.
  EXPECT_FALSE(active());
  EXPECT_TRUE(world.has<engine::IsDefaultUiCamera>(main));
}

}  // namespace
}  // namespace skarvendel_host::app::first_person_viewmodel
