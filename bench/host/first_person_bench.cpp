// The first-person body and viewmodel per frame on a hero of a 4,096-triangle skinned body with arm
// sleeves and a bow: a lower-body frame with a current body (pose only) against the first frame's cut and
// cap, and the viewmodel's posing of its copies against the rebuild of the copies; time per frame.
//   host_first_person_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "app/world/camera/camera.hpp"
#include "app/world/entity_index.hpp"
#include "app/world/first_person/joint_math.hpp"
#include "app/world/first_person/lower_body.hpp"
#include "app/world/first_person_viewmodel/viewmodel.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/mesh/skinning.hpp"

namespace {

namespace app = skarvendel_host::app;
namespace fp = skarvendel_host::app::first_person;
namespace vm = skarvendel_host::app::first_person_viewmodel;
using engine::Mesh;
using engine::Vec3;
using Material = engine::MeshMaterial3d<engine::StandardMaterial>;

// Builds a small synthetic hero world and times four ways of updating its first-person body and
// viewmodel. Each benchmark owns a fresh Hero, whose constructor fills the world with resources, a
// joint chain and three tube meshes. From then on, control passes through the world's resources:
// FirstPersonBodyState and ViewmodelState carry over between iterations, so a benchmark picks the
// reuse or the rebuild path by what it leaves in them. Warm-up builds sit before the timed loop.
constexpr std::uint32_t kSegments = 64, kRings = 33;  // 64 x 32 quads

// Joints: 0 Hips, 1 Spine, 2 Spine1, 3 Neck, 4-6 left leg, 7-9 right leg, 10-12 left arm, 13-15 right arm.
struct Hero {
  ecs::World world;
  ecs::Entity hero, body;
  // Order matters: the joint indices in the meshes and the inverse bind matrices both refer to
  // positions in this list.
  std::vector<ecs::Entity> joints;

  Hero() {
    world.insert_resource(fp::FirstPersonBodyState{});
    world.insert_resource(vm::ViewmodelState{});
    // The asset stores have to exist before the binds, material and meshes are added to them
    // below.
    world.insert_resource(engine::Assets<Mesh>{});
    world.insert_resource(engine::Assets<engine::SkinnedMeshInverseBindposes>{});
    world.insert_resource(engine::Assets<engine::StandardMaterial>{});
    world.insert_resource(engine::Assets<engine::Image>{});
    app::camera::CameraRig rig;
    rig.first_person = true;
    rig.look_pitch = -0.6f;
    world.insert_resource(rig);
    app::SceneState scene;
    scene.in_game = 1;
    scene.camera_options.flags = 0x0A;
    HostEntity entry{};
    // Must equal the key given to by_core_id below, which ties this scene entry to the spawned
    // hero entity.
    entry.id = 1;
    entry.flags = HostEntityFlagLocalHero;
    entry.variant = 4;
    scene.entities = {entry};
    world.insert_resource(scene);
    hero = world.spawn(engine::Name("hero"), engine::Visibility::Inherited);
    app::entities::EntityIndex index;
    index.by_core_id[1] = hero;
    world.insert_resource(index);
    const ecs::Entity model = world.spawn(engine::Name("model"), engine::ChildOf{hero});

    // Positions are in model space, not offsets from the parent joint.
    const std::pair<const char*, Vec3> rig_joints[] = {
        {"Hips", {0, 0.8f, 0}},         {"Spine", {0, 1.0f, 0}},         {"Spine1", {0, 1.3f, 0}},
        {"Neck", {0, 1.8f, 0}},         {"LeftUpLeg", {-0.1f, 0.8f, 0}}, {"LeftLeg", {-0.1f, 0.4f, 0.02f}},
        {"LeftFoot", {-0.1f, 0, 0}},    {"RightUpLeg", {0.1f, 0.8f, 0}}, {"RightLeg", {0.1f, 0.4f, 0.02f}},
        {"RightFoot", {0.1f, 0, 0}},    {"LeftArm", {-0.2f, 1.5f, 0}},   {"LeftForeArm", {-0.45f, 1.5f, 0}},
        {"LeftHand", {-0.7f, 1.5f, 0}}, {"RightArm", {0.2f, 1.5f, 0}},   {"RightForeArm", {0.45f, 1.5f, 0}},
        {"RightHand", {0.7f, 1.5f, 0}}};
    // A parent's index has to be lower than its child's, since the loop looks it up among joints
    // already spawned; -1 hangs Hips from the model. LeftHand, 12, goes through 11 and 10 to
    // Spine1, 2.
    const int parents[] = {-1, 0, 1, 2, 0, 4, 5, 0, 7, 8, 2, 10, 11, 2, 13, 14};
    std::vector<engine::Mat4> inverse;
    for (int j = 0; j < 16; ++j) {
      const ecs::Entity parent = parents[j] < 0 ? model : joints[static_cast<std::size_t>(parents[j])];
      joints.push_back(world.spawn(engine::Name(rig_joints[j].first), engine::ChildOf{parent},
                                   engine::GlobalTransform::from_translation(rig_joints[j].second)));
      // The bind pose has no rotation or scale, so negating the translation inverts it: Hips at y
      // 0.8 gets -0.8, and the two cancel at rest.
      inverse.push_back(fp::translation_matrix(-rig_joints[j].second));
    }
    const auto binds = world.resource_mut<engine::Assets<engine::SkinnedMeshInverseBindposes>>().add({inverse});
    const auto material = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add({});
    auto& meshes = world.resource_mut<engine::Assets<Mesh>>();
    body = world.spawn(engine::Name("body"), engine::ChildOf{model}, engine::Mesh3d(meshes.add(body_mesh())),
                       Material(material), engine::SkinnedMesh{binds, joints}, engine::Visibility::Inherited);
    // Shares the body's binds and joint list, so its vertices index the full skeleton rather than
    // an arm of its own.
    world.spawn(engine::Name("sleeves"), engine::ChildOf{model}, engine::Mesh3d(meshes.add(sleeve_mesh())),
                Material(material), engine::SkinnedMesh{binds, joints}, engine::Visibility::Inherited);
    // Hangs from the LeftHand joint and has no SkinnedMesh, so it follows as a rigid child
    // although its mesh carries joint attributes.
    world.spawn(engine::Name("bow"), engine::ChildOf{joints[12]}, engine::Mesh3d(meshes.add(sleeve_mesh())),
                Material(material), engine::GlobalTransform::from_translation({-0.7f, 1.5f, 0}),
                engine::Visibility::Inherited);
  }

  // A tube from the feet to the neck, each ring skinned by height.
  static Mesh tube(float radius, Vec3 from, Vec3 to, std::uint16_t (*joint_of)(float)) {
    std::vector<Vec3> positions;
    std::vector<std::array<std::uint16_t, 4>> joint_indices;
    std::vector<std::array<float, 4>> weights;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t r = 0; r < kRings; ++r) {
      // Dividing by kRings - 1 puts the last ring exactly on the end point: ring 16 gives 0.5 and
      // ring 32 gives 1.
      const float t = static_cast<float>(r) / (kRings - 1);
      const Vec3 c = Vec3::lerp(from, to, t);
      for (std::uint32_t k = 0; k < kSegments; ++k) {
        const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / kSegments;
        positions.push_back(c + Vec3{radius * std::cos(a), radius * std::sin(a) * (from.y == to.y),
                                     radius * std::sin(a) * (from.y != to.y)});
        // Binds the vertex rigidly to one joint; the other three slots have zero weight, so their
        // index 0 has no effect.
        joint_indices.push_back({joint_of(t), 0, 0, 0});
        weights.push_back({1, 0, 0, 0});
      }
    }
    for (std::uint32_t r = 0; r + 1 < kRings; ++r)
      for (std::uint32_t k = 0; k < kSegments; ++k) {
        // The modulo closes the ring without duplicate seam vertices: in ring 0, k = 63 pairs
        // vertex 63 with vertex 0, giving triangles (63, 127, 0) and (0, 127, 64).
        const std::uint32_t a = r * kSegments + k, b = r * kSegments + (k + 1) % kSegments;
        indices.insert(indices.end(), {a, a + kSegments, b, b, a + kSegments, b + kSegments});
      }
    Mesh m(engine::PrimitiveTopology::TriangleList);
    m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
    m.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX, joint_indices);
    m.insert_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT, weights);
    m.insert_indices(engine::Indices::u32(indices));
    return m;
  }
  static Mesh body_mesh() {
    // With t = r / 32, rings 0-9 follow LeftLeg, 10-16 Hips, 17-28 Spine1 and 29-32 Neck. Quads
    // between two groups span two joints.
    return tube(0.2f, {0, 0, 0}, {0, 1.8f, 0}, [](float t) -> std::uint16_t {
      return t < 0.3f ? 5 : t < 0.52f ? 0 : t < 0.9f ? 2 : 3;
    });
  }
  static Mesh sleeve_mesh() {
    // The switch at t = 0.5 falls at x = -0.45, where the forearm joint sits; only rings 31 and 32
    // follow the hand.
    return tube(0.05f, {-0.2f, 1.5f, 0}, {-0.7f, 1.5f, 0}, [](float t) -> std::uint16_t {
      return t < 0.5f ? 10 : t < 0.95f ? 11 : 12;
    });
  }
};

void BM_LowerBodyPoseOnly(benchmark::State& state) {
  Hero h;
  // Runs untimed, so the loop starts with the bodies this call leaves in the state.
  fp::build_first_person_lower_body(h.world);
  for (auto _ : state) {
    fp::restore_first_person_body(h.world);
    fp::build_first_person_lower_body(h.world);
  }
  state.counters["bodies"] = static_cast<double>(h.world.resource<fp::FirstPersonBodyState>().bodies.size());
}
BENCHMARK(BM_LowerBodyPoseOnly)->Unit(benchmark::kMicrosecond);

void BM_LowerBodyCutAndCap(benchmark::State& state) {
  Hero h;
  for (auto _ : state) {
    auto& bodies = h.world.resource_mut<fp::FirstPersonBodyState>().bodies;
    // Despawn before clearing: the map holds the entity handles, and dropping them first would
    // leave the old bodies in the world, one more set per iteration. This cleanup is part of the
    // measured time.
    for (auto& [source, entry] : bodies) h.world.despawn(entry.body_entity);
    bodies.clear();
    fp::restore_first_person_body(h.world);
    fp::build_first_person_lower_body(h.world);
  }
}
BENCHMARK(BM_LowerBodyCutAndCap)->Unit(benchmark::kMicrosecond);

void BM_ViewmodelPosing(benchmark::State& state) {
  Hero h;
  // Keeps the first build of the copies out of the measurement.
  vm::build_weapon_viewmodel(h.world);
  for (auto _ : state) vm::build_weapon_viewmodel(h.world);
  state.counters["copies"] = static_cast<double>(h.world.resource<vm::ViewmodelState>().parts.size());
}
BENCHMARK(BM_ViewmodelPosing)->Unit(benchmark::kMicrosecond);

void BM_ViewmodelRebuild(benchmark::State& state) {
  Hero h;
  for (auto _ : state) {
    h.world.resource_mut<vm::ViewmodelState>().hero.reset();  // a new hero: every copy is rebuilt
    vm::build_weapon_viewmodel(h.world);
  }
}
BENCHMARK(BM_ViewmodelRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
