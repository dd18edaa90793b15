// The first-person lower body over a small hero: when it shows, what it builds once and poses every
// frame, the parking of the hero's own model on the shadow-only layer and the turn toward the camera,
// and the restore at the start of the next frame.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/entity_index.hpp"
#include "app/world/first_person/body_report.hpp"
#include "app/world/first_person/joint_math.hpp"
#include "app/world/first_person/lower_body.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/visibility.hpp"

namespace skarvendel_host::app::first_person {
namespace {

using engine::Mesh;
using engine::Vec3;
using engine::Visibility;
using Material = engine::MeshMaterial3d<engine::StandardMaterial>;

// The same id is the hero's host entry id and the key in the entity index; a mismatch between the
// two would leave the hero's entry without its entity.
constexpr std::uint32_t kHeroId = 0x00000001;

// A tube around the Y axis of 8 quads per band, rings at the given heights, each ring skinned to one joint.
Mesh torso_mesh(const std::vector<std::pair<float, std::uint16_t>>& rings) {
  std::vector<Vec3> positions;
  std::vector<std::array<std::uint16_t, 4>> joints;
  std::vector<std::array<float, 4>> weights;
  std::vector<std::uint32_t> indices;
  for (const auto& [y, joint] : rings)
    for (int k = 0; k < 8; ++k) {
      // Eight steps of 45 degrees; the last ring vertex sits at 315 degrees and no vertex repeats
      // the first, so the seam has to be closed by the indices. For k = 2 the vertex lies at about
      // x = 0, z = 0.2.
      const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / 8.0f;
      positions.push_back({0.2f * std::cos(a), y, 0.2f * std::sin(a)});
      joints.push_back({joint, 0, 0, 0});
      // The whole weight is in the first slot. The other three slots name joint 0 with weight 0,
      // so they must not count as influences.
      weights.push_back({1, 0, 0, 0});
    }
  // Written as r + 1 < size because size() - 1 would wrap around for an empty list; with no rings
  // or a single one the mesh gets no triangles.
  for (std::uint32_t r = 0; r + 1 < rings.size(); ++r)
    for (std::uint32_t k = 0; k < 8; ++k) {
      // The modulo joins the last quad of a band to its first vertex: for r = 0, k = 7 it gives a
      // = 7, b = 0, c = 15, d = 8.
      const std::uint32_t a = r * 8 + k, b = r * 8 + (k + 1) % 8, c = a + 8, d = b + 8;
      // With rings listed from low to high, this winding makes the triangles face outward: at k =
      // 0, up crossed with the step toward +z points along +x.
      indices.insert(indices.end(), {a, c, b, b, c, d});
    }
  Mesh m(engine::PrimitiveTopology::TriangleList);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX, joints);
  m.insert_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT, weights);
  m.insert_indices(engine::Indices::u32(indices));
  return m;
}

// Joints 0 Hips, 1 Spine, 2 Spine1, 3 Neck, 4-6 left thigh, calf, foot, 7-9 the right ones.
const std::vector<std::pair<float, std::uint16_t>> kBodyRings = {{0.0f, 5}, {0.5f, 0}, {0.9f, 0},
                                                                 {1.2f, 2}, {1.6f, 2}, {2.0f, 3}};

// Builds a ten-joint hero with one skinned mesh, looking down far enough for the lower body to
// show. Tests change one input through the accessors below, run frame() and look at the resulting
// components. The resources go in first because the later spawns add their meshes and materials to
// them.
struct BodyWorld : ::testing::Test {
  ecs::World world;
  ecs::Entity hero, model, body;
  // In the order of the skin's joint list, so joints[4] here is joint index 4 in the mesh and in
  // the palette.
  std::vector<ecs::Entity> joints;
  // Kept so that a test can change the bind matrices in place when it shortens the joint list.
  engine::Handle<engine::SkinnedMeshInverseBindposes> binds;

  void SetUp() override {
    world.insert_resource(FirstPersonBodyState{});
    world.insert_resource(camera::FirstPersonShownHeroes{});
    world.insert_resource(engine::Assets<Mesh>{});
    world.insert_resource(engine::Assets<engine::SkinnedMeshInverseBindposes>{});
    world.insert_resource(engine::Assets<engine::StandardMaterial>{});
    world.insert_resource(engine::Assets<engine::Image>{});
    camera::CameraRig rig;
    rig.first_person = true;
    // Well below the -0.45 at which the body starts to show, so a plain frame() shows it.
    rig.look_pitch = -0.6f;
    rig.heading = 0.0f;
    world.insert_resource(rig);
    SceneState scene;
    scene.in_game = 1;
    scene.camera_options.flags = 0x02;
    HostEntity monster{};
    monster.id = 0x01000001;
    HostEntity entry{};
    entry.id = kHeroId;
    entry.flags = HostEntityFlagLocalHero;
    entry.direction = 1;
    // The hero comes second, so code that took the first entry for the hero would pick the
    // monster. entry() relies on this position.
    scene.entities = {monster, entry};
    world.insert_resource(scene);

    hero = world.spawn(engine::Name("hero"), engine::Transform{}, Visibility::Inherited);
    // The offset of 0.5 along z makes a turn about the hero's origin visible in the model's
    // translation as well as in its rotation.
    model = world.spawn(engine::Name("model"), engine::Transform::from_xyz(0, 0, 0.5f), Visibility::Inherited,
                        engine::ChildOf{hero});
    entities::Visual visual;
    visual.model_root = model;
    world.insert(hero, std::move(visual));
    entities::EntityIndex index;
    index.by_core_id[kHeroId] = hero;
    world.insert_resource(index);

    // These positions go straight into GlobalTransform, so they are not relative to the parent
    // joint: the left foot is at height 0, not 0.4 below the calf.
    const std::pair<const char*, Vec3> rig_joints[] = {
        {"rig:Hips", {0, 0.8f, 0}},      {"rig:Spine", {0, 1.0f, 0}},         {"rig:Spine1", {0, 1.3f, 0}},
        {"rig:Neck", {0, 1.8f, 0}},      {"rig:LeftUpLeg", {-0.1f, 0.8f, 0}}, {"rig:LeftLeg", {-0.1f, 0.4f, 0}},
        {"rig:LeftFoot", {-0.1f, 0, 0}}, {"rig:RightUpLeg", {0.1f, 0.8f, 0}}, {"rig:RightLeg", {0.1f, 0.4f, 0}},
        {"rig:RightFoot", {0.1f, 0, 0}}};
    // A parent's index is smaller than its child's, so joints[parent] already exists when the
    // child is spawned; -1 hangs the hips on the model.
    const int parents[] = {-1, 0, 1, 2, 0, 4, 5, 0, 7, 8};
    std::vector<engine::Mat4> inverse;
    for (int j = 0; j < 10; ++j) {
      const ecs::Entity parent = parents[j] < 0 ? model : joints[static_cast<std::size_t>(parents[j])];
      joints.push_back(world.spawn(engine::Name(rig_joints[j].first), engine::ChildOf{parent},
                                   engine::GlobalTransform::from_translation(rig_joints[j].second)));
      // The inverse of the joint's rest placement. Global times inverse bind is therefore the
      // identity at rest, and any movement of a skinned point comes from the pose: for the hips,
      // up 0.8 after down 0.8 cancels out.
      inverse.push_back(translation_matrix(-rig_joints[j].second));
    }
    binds = world.resource_mut<engine::Assets<engine::SkinnedMeshInverseBindposes>>().add({inverse});
    engine::StandardMaterial skin_material;
    // There is no texture, so the closed waist has to take its colour from this value; a test
    // compares the red part, 0.4.
    skin_material.base_color = engine::Color::linear_rgba(0.4f, 0.3f, 0.2f);
    const auto material = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(skin_material);
    body = world.spawn(engine::Name("body"), engine::ChildOf{model}, engine::Mesh3d(add_mesh(kBodyRings)),
                       Material(material), engine::SkinnedMesh{binds, joints}, Visibility::Inherited);
  }

  // Adds a new asset on every call, so even equal rings give a mesh that counts in meshes().
  engine::Handle<Mesh> add_mesh(const std::vector<std::pair<float, std::uint16_t>>& rings) {
    return world.resource_mut<engine::Assets<Mesh>>().add(torso_mesh(rings));
  }
  FirstPersonBodyState& state() { return world.resource_mut<FirstPersonBodyState>(); }
  camera::CameraRig& rig() { return world.resource_mut<camera::CameraRig>(); }
  // Index 1 is the hero in the list that SetUp fills. The reference points into that vector and
  // ends with a change to its size.
  HostEntity& entry() { return world.resource_mut<SceneState>().entities[1]; }
  std::size_t meshes() { return world.resource<engine::Assets<Mesh>>().len(); }
  // One frame in the order the routines depend on. The restore runs first, so that the turn and
  // the parking start from the hero's own transform and layers instead of the last frame's. The
  // visibility step comes last, when it is settled which meshes are parked.
  void frame() {
    restore_first_person_body(world);
    turn_hero_model_to_camera(world);
    build_first_person_lower_body(world);
    keep_parked_meshes_visible(world);
  }
  // Looks the body up by the bits of the source mesh's entity. A hidden body is still returned;
  // nullopt means that there is no entry, for example because the mesh was rejected.
  std::optional<ecs::Entity> lower_body() {
    const auto it = state().bodies.find(body.bits);
    if (it == state().bodies.end()) return std::nullopt;
    return it->second.body_entity;
  }
  // Tells a hidden body from a shown one, which lower_body() does not. The && keeps the Visibility
  // lookup from running without an entity.
  bool shown() {
    const auto e = lower_body();
    return e && *world.get<Visibility>(*e) == Visibility::Inherited;
  }
};

// The rows share one world and run in order, so a row also checks that the row before it was
// undone.
TEST_F(BodyWorld, ShowsOnlyLookingDownFarEnoughWithALiveHero) {
  struct Case {
    const char* name;
    float pitch;
    bool xr;
    std::uint8_t flags;
    std::uint32_t options;
    bool shown;
  };
  // The pitch limit includes -0.45 itself. An XR view passes without looking down, and a NaN pitch
  // must count as not looking down. The next two rows add one flag bit to the 0x08 of the rows
  // that show, and the last one swaps option 0x02 for 0x08.
  const Case cases[] = {
      {"pitch -0.44", -0.44f, false, 0x08, 0x02, false},
      {"pitch -0.45", -0.45f, false, 0x08, 0x02, true},
      {"XR view looking ahead", 0.0f, true, 0x08, 0x02, true},
      {"NaN pitch", std::numeric_limits<float>::quiet_NaN(), false, 0x08, 0x02, false},
      {"dying hero", -0.6f, false, 0x08 | 0x02, 0x02, false},
      {"hero out of view", -0.6f, false, 0x08 | 0x04, 0x02, false},
      {"option off", -0.6f, false, 0x08, 0x08, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All four inputs are set in every row; otherwise the XR setting or a flag would carry over
    // and decide the rows after it.
    rig().look_pitch = c.pitch;
    rig().xr_first_person = c.xr;
    entry().flags = c.flags;
    world.resource_mut<SceneState>().camera_options.flags = c.options;
    frame();
    EXPECT_EQ(shown(), c.shown);
    EXPECT_EQ(world.resource<camera::FirstPersonShownHeroes>().contains(hero), c.shown);
    // A null pointer means that the mesh has no layer component. The NaN row follows a shown one,
    // so there it proves that the restore removed what the XR row had added.
    const auto* layers = world.get<engine::RenderLayers>(body);
    EXPECT_EQ(layers != nullptr, c.shown) << "the hero's own mesh is parked only while the body shows";
    // The check above does not stop the test, so a missing component must not be dereferenced
    // here.
    if (layers) {
      EXPECT_EQ(*layers, engine::RenderLayers::layer(kParkingLayer));
    }
  }
}

TEST_F(BodyWorld, BuiltOnceWithAClosedWaistAndPosedEveryFrame) {
  frame();
  ASSERT_TRUE(shown());
  const ecs::Entity lower = *lower_body();
  // A reference, so the checks after the later frames read the live entry. It stays good only
  // while the entry is not erased, which holds here because the mesh does not change.
  const BodyEntry& entry = state().bodies.at(body.bits);
  EXPECT_EQ(world.get<engine::Name>(lower)->value, "First-person lower body");
  EXPECT_EQ(world.get<engine::ChildOf>(lower)->parent, body);
  EXPECT_TRUE(world.has<engine::NotShadowCaster>(lower));
  // An ASSERT, since the lines below dereference the cap.
  ASSERT_TRUE(entry.cap);
  EXPECT_EQ(world.get<engine::Name>(entry.cap->entity)->value, "First-person closed waist");
  EXPECT_EQ(*world.get<Visibility>(entry.cap->entity), Visibility::Inherited) << "the cap's colour is at hand";
  const auto* cap_material =
      world.resource<engine::Assets<engine::StandardMaterial>>().get(world.get<Material>(entry.cap->entity)->handle);
  ASSERT_TRUE(cap_material);
  EXPECT_FLOAT_EQ(cap_material->base_color.r, 0.4f) << "no texture: the base colour";
  const auto* body_material =
      world.resource<engine::Assets<engine::StandardMaterial>>().get(world.get<Material>(lower)->handle);
  ASSERT_TRUE(body_material);
  // Both sides are lit and neither is culled, so the inner surface of the legs is drawn too.
  EXPECT_TRUE(body_material->double_sided);
  EXPECT_FALSE(body_material->cull_mode);

  // The pose moves the pelvis forward along the view (yaw 0: +z) and down.
  const auto& posed =
      world.resource<engine::Assets<engine::SkinnedMeshInverseBindposes>>().get(entry.body_inverse_binds)->matrices;
  // Skins the hips' rest point by hand. The joint's global transform has not moved, and with the
  // original bind the result would be exactly (0, 0.8, 0); the pose sits in the body's own copy of
  // the bind matrices, so a difference comes from there.
  const Vec3 hips = (engine::Mat4::from_affine(world.get<engine::GlobalTransform>(joints[0])->affine) * posed[0])
                        .project_point3({0, 0.8f, 0});
  EXPECT_GT(hips.z, 0.05f);
  EXPECT_LT(hips.y, 0.8f);

  // Looking up and down again hides and shows the same entities; no mesh is added.
  const std::size_t count = meshes();
  rig().look_pitch = 0.0f;
  frame();
  EXPECT_FALSE(shown());
  // The cap is an entity of its own and has to be hidden along with the body.
  EXPECT_EQ(*world.get<Visibility>(entry.cap->entity), Visibility::Hidden);
  EXPECT_FALSE(world.has<engine::RenderLayers>(body)) << "the restore took the parking layer away again";
  rig().look_pitch = -0.6f;
  frame();
  EXPECT_TRUE(shown());
  // The same entity comes back, so looking up hides the body without despawning it.
  EXPECT_EQ(*lower_body(), lower);
  EXPECT_EQ(meshes(), count);
}

TEST_F(BodyWorld, NewArmourReplacesTheBodyInTheSameFrame) {
  frame();
  const ecs::Entity old_body = *lower_body();
  const ecs::Entity old_cap = state().bodies.at(body.bits).cap->entity;
  // A copy, as the shared rings are constant. Moving one ring from 0.5 to 0.4 keeps the mesh
  // spanning the waist, so it is still accepted.
  auto rings = kBodyRings;
  rings[1].first = 0.4f;
  // Replaces the mesh component on the same entity. The entry's key, the entity's bits, stays the
  // same, so the change has to be noticed from the mesh itself.
  world.insert(body, engine::Mesh3d(add_mesh(rings)));
  frame();
  // Body and cap are despawned here, not hidden as they are when the hero looks up.
  EXPECT_FALSE(world.is_alive(old_body));
  EXPECT_FALSE(world.is_alive(old_cap));
  ASSERT_TRUE(lower_body());
  EXPECT_NE(*lower_body(), old_body);
  EXPECT_TRUE(shown());
}

TEST_F(BodyWorld, MeshesThatDoNotSpanBothHalvesAreRejectedUntilTheirKeyChanges) {
  // Legs only: every joint below the waist.
  world.insert(body, engine::Mesh3d(add_mesh({{0.0f, 5}, {0.5f, 0}, {0.9f, 0}})));
  // A copy, because the joint list is edited before the component is put back.
  auto skin = *world.get<engine::SkinnedMesh>(body);
  // The mesh uses joint indices 0 and 5, so the list needs six entries. Index 0 is the hips and
  // index 5 the left calf; the rest are leg joints or the hips, which leaves nothing above the
  // waist.
  skin.joints = {joints[0], joints[4], joints[5], joints[6], joints[0], joints[5]};
  // Cuts the ten bind matrices to six, so that they match the joint list in length and the mesh is
  // not turned down for a mismatch instead.
  world.resource_mut<engine::Assets<engine::SkinnedMeshInverseBindposes>>().get_mut(binds)->matrices.resize(6);
  world.insert(body, std::move(skin));
  frame();
  // The rejection is remembered under the source mesh's bits, while the list of built bodies has
  // no entry for it.
  EXPECT_TRUE(state().rejected.count(body.bits));
  EXPECT_FALSE(lower_body());
  EXPECT_FALSE(world.resource<camera::FirstPersonShownHeroes>().contains(hero)) << "nothing shown, nothing parked";
  EXPECT_FALSE(world.has<engine::RenderLayers>(body));
}

TEST_F(BodyWorld, LightsWithShadowsSeeTheParkedModelForOneFrame) {
  const ecs::Entity shadowed = world.spawn(engine::PointLight{.shadows_enabled = true});
  const ecs::Entity unshadowed = world.spawn(engine::PointLight{});
  const ecs::Entity layered =
      world.spawn(engine::DirectionalLight{.shadows_enabled = true}, engine::RenderLayers::layer(3));
  frame();
  // This light had no layers of its own, so it gets the default ones plus the parking layer;
  // without the default it would stop lighting the ordinary scene.
  EXPECT_EQ(*world.get<engine::RenderLayers>(shadowed), engine::RenderLayers().with(kParkingLayer));
  EXPECT_FALSE(world.has<engine::RenderLayers>(unshadowed));
  // A light with its own layers keeps them: layer 3 stays and the parking layer is added.
  EXPECT_EQ(*world.get<engine::RenderLayers>(layered), engine::RenderLayers::layer(3).with(kParkingLayer));
  rig().look_pitch = 0.0f;
  frame();
  // The component is removed, not reset to the default value, because the light had none before.
  EXPECT_FALSE(world.has<engine::RenderLayers>(shadowed));
  EXPECT_EQ(*world.get<engine::RenderLayers>(layered), engine::RenderLayers::layer(3));
}

TEST_F(BodyWorld, TheModelTurnsToTheCameraAndBack) {
  const float pi = std::numbers::pi_v<float>;
  struct Case {
    std::uint8_t facing;
    float heading, theta;
  };
  // The rows fit theta = heading + (facing - 1) * pi / 4: facing 3 at heading 0.5 gives 0.5 + pi /
  // 2, and facing 1 at heading 0 gives no turn.
  for (const Case c : {Case{1, 0.0f, 0.0f}, Case{0, 0.0f, -pi / 4}, Case{3, 0.5f, 0.5f + pi / 2}}) {
    SCOPED_TRACE(static_cast<int>(c.facing));
    entry().direction = c.facing;
    rig().heading = c.heading;
    frame();
    const auto& t = *world.get<engine::Transform>(model);
    // A turn by theta about the y axis is the quaternion with y = sin(theta / 2) and w = cos(theta
    // / 2).
    EXPECT_NEAR(t.rotation.y, std::sin(c.theta / 2), 1e-5f);
    EXPECT_NEAR(t.rotation.w, std::cos(c.theta / 2), 1e-5f);
    // The model swings round the hero's origin instead of spinning in place: for theta = -pi / 4
    // its z goes from 0.5 to about 0.354.
    EXPECT_NEAR(t.translation.z, 0.5f * std::cos(c.theta), 1e-5f);
    // The next frame() restores once more with nothing left to undo, so a second restore must
    // change nothing.
    restore_first_person_body(world);
    // Compared exactly, without a tolerance, so the restore may not leave any rounding behind.
    EXPECT_EQ(*world.get<engine::Transform>(model), engine::Transform::from_xyz(0, 0, 0.5f));
  }
  // A dying hero's model still turns; no body shows.
  entry().flags = HostEntityFlagLocalHero | HostEntityFlagDead;
  // Facing 0 is needed here: facing 1 at heading 0 would give no turn, and the check below could
  // not tell a turned model from an untouched one.
  entry().direction = 0;
  rig().heading = 0;
  frame();
  EXPECT_NE(world.get<engine::Transform>(model)->rotation.y, 0.0f);
  EXPECT_FALSE(world.resource<camera::FirstPersonShownHeroes>().contains(hero));
}

TEST_F(BodyWorld, ParkedMeshesStayVisibleToViews) {
  // Sets the state of a mesh that no view has found visible; the last step of frame() has to turn
  // it back on.
  world.insert(body, engine::InheritedVisibility{true}, engine::ViewVisibility{false});
  frame();
  EXPECT_TRUE(world.get<engine::ViewVisibility>(body)->visible);
}

// The capture's report of the lower body: nothing before a body is built; then, per proxy that was drawn
// (it carries a palette), the palette and the mesh's rest vertices and triangles, and the main camera.
TEST_F(BodyWorld, TheCaptureReportCarriesWhatTheLowerBodyWasDrawnWith) {
  EXPECT_TRUE(lower_body_report(world).is_null());
  frame();
  ASSERT_TRUE(shown());
  // A copy this time, so the handles and entities stay at hand while components are inserted
  // below.
  const BodyEntry entry = state().bodies.at(body.bits);
  ASSERT_TRUE(entry.cap);
  auto report = lower_body_report(world);
  // The report is no longer null at this point: a built body gives it a list, which stays empty
  // until a proxy has a palette.
  EXPECT_TRUE(report["meshes"].empty()) << "no proxy has been drawn yet";
  EXPECT_TRUE(report["clip_from_world"].is_null()) << "no main camera";

  const auto camera_transform = engine::GlobalTransform::from_translation({0, 1.6f, -0.5f});
  const auto projection = engine::Projection::perspective(1.2f, 1.5f, 0.1f, 100.0f);
  world.spawn(camera::MainCamera{}, engine::Projection(projection), engine::GlobalTransform(camera_transform));
  // Computed from the body's posed bind matrices, not the hero's own, so it holds the palette for
  // the lower body's pose.
  const auto palette = engine::joint_matrices(
      world, engine::SkinnedMesh{entry.body_inverse_binds, entry.joints},
      *world.resource<engine::Assets<engine::SkinnedMeshInverseBindposes>>().get(entry.body_inverse_binds));
  // Putting the palette on the entity is what makes the report count it as drawn.
  world.insert(entry.body_entity, engine::SkinPalette{palette});
  world.insert(entry.cap->entity, engine::SkinPalette{palette});
  report = lower_body_report(world);
  ASSERT_EQ(report["meshes"].size(), 2u);
  const auto& meshes = world.resource<engine::Assets<Mesh>>();
  // The order is fixed: the body comes first and its cap second.
  for (const auto& [index, kind, handle] :
       {std::tuple{0, "lower body", entry.body_mesh}, std::tuple{1, "closed waist", entry.cap->mesh}}) {
    SCOPED_TRACE(kind);
    const auto& m = report["meshes"][index];
    const Mesh& mesh = *meshes.get(handle);
    EXPECT_EQ(m["kind"], kind);
    const auto positions = *mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
    ASSERT_EQ(m["positions"].size(), positions.size());
    EXPECT_EQ(m["positions"][1], nlohmann::json::array({positions[1].x, positions[1].y, positions[1].z}));
    EXPECT_EQ(m["joints"].size(), positions.size());
    EXPECT_EQ(m["weights"].size(), positions.size());
    // The indices form one flat list, three numbers to a triangle, while positions are nested
    // triples.
    EXPECT_EQ(m["indices"].size(), mesh.indices()->len());
    ASSERT_EQ(m["palette"].size(), palette.size());
    // Element 13 is column 3, row 1 (3 * 4 + 1); matrix 4 belongs to the left thigh.
    EXPECT_EQ(m["palette"][4][13], palette[4].w_axis.y) << "column-major: the translation's y";
  }
  const engine::Mat4 clip = engine::clip_from_world(projection, camera_transform);
  EXPECT_EQ(report["clip_from_world"][0], clip.x_axis.x);
  // Elements 11 and 14 catch a transposed matrix: in row-major order the two would trade places.
  EXPECT_EQ(report["clip_from_world"][11], clip.z_axis.w);
  EXPECT_EQ(report["clip_from_world"][14], clip.w_axis.z);
}

}  // namespace
}  // namespace skarvendel_host::app::first_person
