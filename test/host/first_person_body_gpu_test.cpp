// The first-person lower body on the Vulkan back-end (lavapipe in the test run), offscreen, with the
// validation layers on: a hero whose skinned body spans both halves, seen from its eyes looking down
// 0.6 rad. The picture of the posed lower body and its closed waist covers the same pixels (98 % of them
// at least) as the same meshes skinned on the CPU with the body's joint matrices and drawn as plain meshes;
// the hero's complete model, parked on the shadow-only layer, adds no pixel. SK_DUMP_DIR=folder writes both
// pictures there (posed, reference, shadowed and bare .png).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

#include "app/world/camera/camera.hpp"
#include "app/world/entity_index.hpp"
#include "app/world/first_person/joint_math.hpp"
#include "app/world/first_person/lower_body.hpp"
#include "app/frame/scene_state.hpp"
#include "mesh_shapes.hpp"
#include "pbr_reference.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::first_person {
namespace {

using namespace engine;

constexpr std::uint32_t kWidth = 96, kHeight = 96;

Mesh torso_mesh() {
  const std::pair<float, std::uint16_t> rings[] = {{0.0f, 5}, {0.5f, 0}, {0.9f, 0}, {1.2f, 2}, {1.6f, 2}, {2.0f, 3}};
  std::vector<Vec3> positions, normals;
  std::vector<std::array<std::uint16_t, 4>> joints;
  std::vector<std::array<float, 4>> weights;
  std::vector<std::uint32_t> indices;
  constexpr std::uint32_t kSegments = 24;
  for (const auto& [y, joint] : rings)
    for (std::uint32_t k = 0; k < kSegments; ++k) {
      const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / kSegments;
      positions.push_back({0.25f * std::cos(a), y, 0.25f * std::sin(a)});
      normals.push_back({std::cos(a), 0, std::sin(a)});
      joints.push_back({joint, 0, 0, 0});
      weights.push_back({1, 0, 0, 0});
    }
  for (std::uint32_t r = 0; r + 1 < std::size(rings); ++r)
    for (std::uint32_t k = 0; k < kSegments; ++k) {
      const std::uint32_t a = r * kSegments + k, b = r * kSegments + (k + 1) % kSegments;
      indices.insert(indices.end(), {a, a + kSegments, b, b, a + kSegments, b + kSegments});
    }
  Mesh m(PrimitiveTopology::TriangleList);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, normals);
  m.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX, joints);
  m.insert_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT, weights);
  m.insert_indices(Indices::u32(indices));
  return m;
}

// The mesh's vertices moved by the weighted sum of their joints' matrices (normals by its cofactors), as
// the vertex shader moves them; attributes the mesh lacks are left out.
Mesh skinned_on_cpu(const Mesh& mesh, const std::vector<Mat4>& palette) {
  const auto positions = *mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
  const auto normals = mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_NORMAL);
  const auto joints = *mesh.attribute_values<std::array<std::uint16_t, 4>>(Mesh::ATTRIBUTE_JOINT_INDEX);
  const auto weights = *mesh.attribute_values<std::array<float, 4>>(Mesh::ATTRIBUTE_JOINT_WEIGHT);
  std::vector<Vec3> moved, turned;
  for (std::size_t v = 0; v < positions.size(); ++v) {
    Vec4 c0{0, 0, 0, 0}, c1 = c0, c2 = c0, c3 = c0;
    for (std::size_t k = 0; k < 4; ++k) {
      const Mat4& m = palette[std::min<std::size_t>(joints[v][k], palette.size() - 1)];
      c0 = c0 + m.x_axis * weights[v][k];
      c1 = c1 + m.y_axis * weights[v][k];
      c2 = c2 + m.z_axis * weights[v][k];
      c3 = c3 + m.w_axis * weights[v][k];
    }
    const Vec3 p = positions[v];
    moved.push_back((c0 * p.x + c1 * p.y + c2 * p.z + c3).truncate());
    if (normals) {
      const Vec3 x = c0.truncate(), y = c1.truncate(), z = c2.truncate(), n = (*normals)[v];
      turned.push_back((y.cross(z) * n.x + z.cross(x) * n.y + x.cross(y) * n.z).normalize_or_zero());
    }
  }
  Mesh out;
  out.insert_attribute(Mesh::ATTRIBUTE_POSITION, moved);
  if (normals) out.insert_attribute(Mesh::ATTRIBUTE_NORMAL, turned);
  if (const auto uvs = mesh.attribute_values<Vec2>(Mesh::ATTRIBUTE_UV_0))
    out.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<Vec2>(uvs->begin(), uvs->end()));
  out.insert_indices(*mesh.indices());
  return out;
}

// With SK_DUMP_DIR set, writes the picture there as NAME.png.
void dump(const std::string& name, const Image& image) {
  const char* folder = std::getenv("SK_DUMP_DIR");
  if (!folder) return;
  if (auto png = encode_png(image))
    std::ofstream(std::string(folder) + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

std::vector<Mat4> palette_of(ecs::World& world, const SkinnedMesh& skin) {
  return joint_matrices(world, skin,
                        *world.resource<Assets<SkinnedMeshInverseBindposes>>().get(skin.inverse_bindposes));
}

class LowerBodyGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = std::make_unique<RenderTestApp>(gpu::Backends::vulkan(), false, true, true);
    if (!t_->renderer() || t_->renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
    ASSERT_TRUE(t_->renderer()->validation_enabled()) << "the validation layers are not installed";
    target_ = t_->images().add(Image::new_render_target(kWidth, kHeight, TextureFormat::Rgba8UnormSrgb));
  }
  void TearDown() override {
    if (t_) t_->expect_no_errors();
  }
  // Registers the lower body's systems and spawns the hero of one skinned body, a camera behind and above
  // its axis looking down, and the light; `hero` and `body` name the hero's entities.
  void spawn_scene(DirectionalLight light = DirectionalLight{Color::white(), 2.5f},
                   Vec3 to_light = {0.3f, 1.0f, -0.4f}) {
    auto& app = t_->app;
    auto& world = t_->world();
    app.add_systems(PreUpdate, &restore_first_person_body);
    app.add_systems(
        PostUpdate,
        ecs::system(&build_first_person_lower_body).after<TransformPropagate>().before<VisibilityPropagate>());
    app.add_systems(PostUpdate, ecs::system(&keep_parked_meshes_visible).after<CheckVisibility>());
    world.insert_resource(FirstPersonBodyState{});
    world.insert_resource(camera::FirstPersonShownHeroes{});
    camera::CameraRig rig;
    rig.first_person = true;
    rig.look_pitch = -0.6f;
    rig.heading = 0.0f;
    world.insert_resource(rig);
    SceneState scene;
    scene.in_game = 1;
    scene.camera_options.flags = 0x02;
    HostEntity entry{};
    entry.id = 1;
    entry.flags = HostEntityFlagLocalHero;
    scene.entities = {entry};
    world.insert_resource(scene);

    hero = world.spawn(Name("hero"), Transform{}, Visibility::Inherited);
    entities::EntityIndex index;
    index.by_core_id[1] = hero;
    world.insert_resource(index);
    const ecs::Entity model = world.spawn(Name("model"), Transform{}, Visibility::Inherited, ChildOf{hero});
    const std::pair<const char*, Vec3> rig_joints[] = {
        {"Hips", {0, 0.8f, 0}},      {"Spine", {0, 1.0f, 0}},         {"Spine1", {0, 1.3f, 0}},
        {"Neck", {0, 1.8f, 0}},      {"LeftUpLeg", {-0.1f, 0.8f, 0}}, {"LeftLeg", {-0.1f, 0.4f, 0.03f}},
        {"LeftFoot", {-0.1f, 0, 0}}, {"RightUpLeg", {0.1f, 0.8f, 0}}, {"RightLeg", {0.1f, 0.4f, 0.03f}},
        {"RightFoot", {0.1f, 0, 0}}};
    const int parents[] = {-1, 0, 1, 2, 0, 4, 5, 0, 7, 8};
    std::vector<ecs::Entity> joints;
    std::vector<Mat4> inverse;
    for (int j = 0; j < 10; ++j) {
      const bool root = parents[j] < 0;
      const Vec3 origin = root ? Vec3{} : rig_joints[parents[j]].second;
      joints.push_back(world.spawn(Name(rig_joints[j].first),
                                   Transform::from_translation(rig_joints[j].second - origin), Visibility::Inherited,
                                   ChildOf{root ? model : joints[static_cast<std::size_t>(parents[j])]}));
      inverse.push_back(translation_matrix(-rig_joints[j].second));
    }
    const auto binds = world.resource_mut<Assets<SkinnedMeshInverseBindposes>>().add({inverse});
    StandardMaterial skin_material;
    skin_material.base_color = Color::srgb(0.8f, 0.4f, 0.2f);
    const auto material = t_->materials().add(skin_material);
    body = world.spawn(Name("body"), Mesh3d(t_->meshes().add(torso_mesh())), MeshMaterial3d<StandardMaterial>(material),
                       SkinnedMesh{binds, joints}, Transform{}, Visibility::Inherited, ChildOf{model});

    // The eye a little behind the body's axis, so that the legs moved forward fill the lower half.
    const Vec3 eye{0, 1.6f, -0.45f};
    const Vec3 forward{0, std::sin(-0.8f), std::cos(-0.8f)};
    Camera cam;
    cam.target = RenderTarget::image(target_);
    cam.clear_color = ClearColorConfig::custom(Color::black());
    world.spawn(Camera3d{}, std::move(cam), Projection::perspective(1.2f, 1.0f, 0.05f, 100.0f),
                Transform::from_translation(eye).with_rotation(camera::look_rotation(eye, eye + forward)),
                Exposure{0.0f}, AmbientLight{Color::white(), 0.5f});
    world.spawn(std::move(light), Transform::from_rotation(pbr_reference::rotation_to(to_light)));
  }
  ecs::Entity hero, body;
  std::unique_ptr<RenderTestApp> t_;
  Handle<Image> target_;
};

TEST_F(LowerBodyGpu, PosedLegsCoverTheirCpuSkinnedPixels) {
  auto& app = t_->app;
  auto& world = t_->world();
  spawn_scene();
  app.update();
  app.update();
  const auto posed = t_->capture(target_);
  ASSERT_TRUE(posed);
  const auto& state = world.resource<FirstPersonBodyState>();
  ASSERT_TRUE(world.resource<camera::FirstPersonShownHeroes>().contains(hero)) << "the lower body shows";
  const BodyEntry entry_copy = state.bodies.at(body.bits);
  ASSERT_TRUE(entry_copy.cap);

  // The same body and cap skinned on the CPU with the lower body's own joint matrices.
  const SkinnedMesh body_skin{entry_copy.body_inverse_binds, entry_copy.joints};
  const auto palette = palette_of(world, body_skin);
  const Mesh reference_body = skinned_on_cpu(*t_->meshes().get(entry_copy.body_mesh), palette);
  const Mesh reference_cap = skinned_on_cpu(*t_->meshes().get(entry_copy.cap->mesh), palette);
  const auto body_material = world.get<MeshMaterial3d<StandardMaterial>>(entry_copy.body_entity)->handle;
  const auto cap_material = world.get<MeshMaterial3d<StandardMaterial>>(entry_copy.cap->entity)->handle;
  world.despawn(hero);
  world.spawn(Mesh3d{t_->meshes().add(reference_body)}, MeshMaterial3d<StandardMaterial>{body_material});
  world.spawn(Mesh3d{t_->meshes().add(reference_cap)}, MeshMaterial3d<StandardMaterial>{cap_material});
  app.update();
  const auto reference = t_->capture(target_);
  ASSERT_TRUE(reference);

  dump("posed", *posed);
  dump("reference", *reference);
  const auto& a = *posed->data;
  const auto& b = *reference->data;
  ASSERT_EQ(a.size(), std::size_t{kWidth} * kHeight * 4);
  int both = 0, either = 0;
  for (std::size_t p = 0; p < a.size(); p += 4) {
    const bool in_a = a[p] || a[p + 1] || a[p + 2], in_b = b[p] || b[p + 1] || b[p + 2];
    both += in_a && in_b;
    either += in_a || in_b;
  }
  EXPECT_GT(either, 500) << "the legs cover part of the picture";
  EXPECT_GE(both, 0.98 * either) << both << " of " << either << " pixels agree";
}

// The lower body casts no shadow; the hero's complete model, parked where the camera does not draw it, still
// does: the floor in front of the legs lies in the shadow of the whole body, against the floor alone.
TEST_F(LowerBodyGpu, TheParkedModelKeepsItsShadow) {
  auto& app = t_->app;
  auto& world = t_->world();
  StandardMaterial floor;
  floor.base_color = Color::srgb(0.1f, 0.2f, 0.9f);
  world.spawn(Mesh3d{t_->meshes().add(ground_mesh(6.0f))}, MeshMaterial3d<StandardMaterial>{t_->materials().add(floor)},
              Transform{});
  // Light from behind and above: the body's shadow falls forward, into the view.
  spawn_scene(DirectionalLight{.color = Color::white(), .illuminance = 3.0f, .shadows_enabled = true},
              {0.0f, 0.6f, -1.0f});
  app.update();
  app.update();
  const auto shadowed = t_->capture(target_);
  ASSERT_TRUE(shadowed);
  ASSERT_TRUE(world.resource<camera::FirstPersonShownHeroes>().contains(hero));
  world.despawn(hero);
  app.update();
  const auto bare = t_->capture(target_);
  ASSERT_TRUE(bare);
  dump("shadowed", *shadowed);
  dump("bare", *bare);
  const auto& a = *shadowed->data;
  const auto& b = *bare->data;
  int floor_in_shadow = 0;
  for (std::size_t p = 0; p < a.size(); p += 4) {
    const bool floor_colour = a[p] < 40 && a[p + 2] > a[p + 1];  // blue floor, not the orange body
    if (floor_colour && b[p + 2] > a[p + 2] + 20) ++floor_in_shadow;
  }
  EXPECT_GT(floor_in_shadow, 100) << "the floor shows the whole body's shadow";
}

}  // namespace
}  // namespace skarvendel_host::app::first_person
