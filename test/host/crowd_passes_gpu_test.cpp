// The crowd forms of a model's two extra passes on the Vulkan back-end (lavapipe in the test run,
// validation layers on): a sphere drawn as a rigid crowd part, posed by its pose buffer, with the crowd
// forms of the edge light's rim pass and the occluded silhouette twin over it, looks as the same sphere
// drawn as a model placed by that pose with the model's own rim pass and twin, within 2 levels per
// channel; both passes add something to the frame (a wall in front hides part of the sphere, which the
// twin tints). Any render error fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "app/look/character_material/character_material.hpp"
#include "app/crowd/crowd_gpu/actor_passes.hpp"
#include "app/look/occluded_silhouette/occluded_silhouette.hpp"
#include "lod_sphere.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::crowd_gpu {
namespace {

using namespace engine;

constexpr std::uint32_t kSize = 64;

// A wall facing the camera at z = 4.5, a strip down the middle of the sphere's view.
Mesh wall_mesh() {
  Mesh m(PrimitiveTopology::TriangleList);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION,
                     std::vector<Vec3>{{-0.8f, -5, 4.5f}, {0.8f, -5, 4.5f}, {0.8f, 5, 4.5f}, {-0.8f, 5, 4.5f}});
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>(4, Vec3{0, 0, 1}));
  m.insert_indices(Indices::u32({0, 1, 2, 0, 2, 3}));
  return m;
}

// The pose: squeezed along x and turned about z, round the actor's origin.
const Vec3 kScale{0.7f, 1, 1};
const Quat kTurn = Quat::from_axis_angle({0, 0, 1}, 0.3f);

struct Drawn {
  bool ok = false;  // a Vulkan adapter
  std::optional<Image> shot;
};

Drawn draw(bool crowd, bool passes) {
  Drawn out;
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) return out;
  out.ok = true;
  t.app.add_plugins(character_material::CharacterMaterialPlugin{}, nerith_look::silhouette::SilhouetteMaterialPlugin{});
  add_crowd_material(t.app);
  add_crowd_passes(t.app);
  auto target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  const auto sphere = t.meshes().add(model_lod::lod_sphere_mesh(32, 64));

  StandardMaterial wall;
  wall.base_color = Color::linear_rgba(0.2f, 0.3f, 0.2f);
  t.world().spawn(Mesh3d{t.meshes().add(wall_mesh())}, MeshMaterial3d<StandardMaterial>{t.materials().add(wall)},
                  Transform{});
  // A dim sun along -z, onto the sphere from the camera's side, and no ambient light.
  t.world().spawn(DirectionalLight{Color::white(), 1.5f}, Transform{});

  StandardMaterial lit;
  lit.base_color = Color::linear_rgba(0.6f, 0.4f, 0.3f);
  // The rim pass with one source from the right, above and in front.
  character_material::RimMaterial rim =
      character_material::rim_material(lit, character_material::SurfaceClass::Other, 0.04f, {});
  rim.extension.edge_light.source0 = {3, 3, 3, 0};
  const Vec3 towards = Vec3{1, 0.5f, 0.5f}.normalize_or_zero();
  rim.extension.edge_light.direction0 = {towards.x, towards.y, towards.z, 0};
  // The twin's actor list: the sphere's feet below its origin.
  const std::array<float, 8> list{1, 0, 0, 0, 0, -3, 0, 0.5f};
  ShaderStorageBuffer actors = ShaderStorageBuffer::zeroed(sizeof(list), "actors");
  std::memcpy(actors.data.data(), list.data(), sizeof(list));
  auto& buffers = t.world().resource_mut<Assets<ShaderStorageBuffer>>();
  const occluded_silhouette::SilhouetteMaterial twin =
      occluded_silhouette::silhouette_material(lit, 1, 1.0f, buffers.add(std::move(actors)));

  const Affine3 pose = Affine3::from_scale_rotation_translation(kScale, kTurn, {0, 0, 0});
  ecs::Entity body;
  if (crowd) {
    // Slot 0 of two frames, both the pose.
    ShaderStorageBuffer poses;
    poses.data.resize(2 * 64);
    for (int f = 0; f < 2; ++f)
      std::memcpy(poses.data.data() + f * 64, Mat4::from_affine(pose).to_cols_array().data(), 64);
    CrowdMaterial skin{lit, {buffers.add(std::move(poses)), {1, 0, 0, 0}}};
    body = t.world().spawn(Mesh3d{sphere},
                           MeshMaterial3d<CrowdMaterial>{t.world().resource_mut<Assets<CrowdMaterial>>().add(skin)},
                           MeshTag{0}, Transform{});
    if (passes) {
      t.world().spawn(Mesh3d{sphere},
                      MeshMaterial3d<CrowdRimMaterial>{t.world().resource_mut<Assets<CrowdRimMaterial>>().add(
                          crowd_form(rim.base, rim.extension, skin))},
                      MeshTag{0}, Transform{}, ChildOf{body});
      t.world().spawn(
          Mesh3d{sphere},
          MeshMaterial3d<CrowdSilhouetteMaterial>{t.world().resource_mut<Assets<CrowdSilhouetteMaterial>>().add(
              crowd_form(twin.base, twin.extension, skin))},
          MeshTag{0}, Transform{}, ChildOf{body});
    }
  } else {
    Transform placed;
    pose.to_scale_rotation_translation(placed.scale, placed.rotation, placed.translation);
    body = t.world().spawn(Mesh3d{sphere}, MeshMaterial3d<StandardMaterial>{t.materials().add(lit)}, Transform{placed});
    if (passes) {
      t.world().spawn(Mesh3d{sphere},
                      MeshMaterial3d<character_material::RimMaterial>{
                          t.world().resource_mut<Assets<character_material::RimMaterial>>().add(rim)},
                      Transform{}, ChildOf{body});
      t.world().spawn(Mesh3d{sphere},
                      MeshMaterial3d<occluded_silhouette::SilhouetteMaterial>{
                          t.world().resource_mut<Assets<occluded_silhouette::SilhouetteMaterial>>().add(twin)},
                      Transform{}, ChildOf{body});
    }
  }

  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  t.world().spawn(Camera3d{}, std::move(cam), DepthPrepass{}, Projection::perspective(0.7f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(0, 0, 14), Exposure{0.0f}, AmbientLight{Color::white(), 0.0f});
  for (int i = 0; i < 3; ++i) t.app.update();
  out.shot = t.capture(target);
  t.expect_no_errors();
  return out;
}

// The largest channel difference and the count of pixels that differ by more than `by`.
std::pair<int, int> difference(const Image& a, const Image& b, int by) {
  int worst = 0, over = 0;
  for (std::size_t i = 0; i < a.data->size(); i += 4) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int((*a.data)[i + k]) - int((*b.data)[i + k])));
    worst = std::max(worst, d);
    if (d > by) ++over;
  }
  return {worst, over};
}

TEST(CrowdPassesGpu, TheCrowdFormsOfTheRimPassAndTheTwinDrawAsTheModels) {
  const Drawn model = draw(false, true);
  if (!model.ok) GTEST_SKIP() << "no Vulkan adapter";
  const Drawn crowd = draw(true, true);
  const Drawn bare = draw(false, false);
  const Drawn bare_crowd = draw(true, false);
  ASSERT_TRUE(model.shot && crowd.shot && bare.shot && bare_crowd.shot);
  const auto [base_worst, base_over] = difference(*bare_crowd.shot, *bare.shot, 2);
  EXPECT_LE(base_worst, 2) << "the crowd part alone is the model alone";
  const auto [added_worst, added_over] = difference(*model.shot, *bare.shot, 8);
  EXPECT_GT(added_over, 40) << "the model's passes add to the frame (at most " << added_worst << " levels)";
  const auto [worst, over] = difference(*crowd.shot, *model.shot, 2);
  EXPECT_LE(worst, 2) << over << " pixels differ by more than 2 levels";
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu
