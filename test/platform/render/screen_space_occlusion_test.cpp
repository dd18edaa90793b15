// Screen-space ambient occlusion and contact shadows: on the Null back-end each pass is drawn only for a
// camera carrying its component, in its place before the fog, and the components bring their prepasses;
// on lavapipe (validation on) ambient occlusion darkens the crease where a wall meets the floor and
// leaves the open floor and wall as they were, and contact shadows darken the floor beside a small box
// lit by a directional light without a shadow map, and nowhere else.

#include <cmath>
#include <numbers>

#include "engine/pbr/screen_space_occlusion.hpp"
#include "engine/render/render_world.hpp"
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"

namespace {

using namespace engine;

constexpr std::uint32_t kSize = 64;
constexpr float kFov = 0.9f;

struct OcclusionScene {
  std::unique_ptr<RenderTestApp> t;
  Handle<Image> target;
  ecs::Entity camera{};
  bool start(gpu::Backends backends, float ambient) {
    t = std::make_unique<RenderTestApp>(backends, false, true, true);
    if (!t->renderer()) return false;
    if (backends == gpu::Backends::vulkan() && t->renderer()->backend() != gpu::Backend::Vulkan) return false;
    target = t->images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
    Camera cam;
    cam.target = RenderTarget::image(target);
    cam.clear_color = ClearColorConfig::custom(Color::black());
    camera = t->world().spawn(Camera3d{}, std::move(cam), Projection::perspective(kFov, 1.0f, 0.1f, 100.0f),
                              Transform{}, Exposure{0.0f}, AmbientLight{Color::white(), ambient});
    return true;
  }
  MeshMaterial3d<StandardMaterial> grey() {
    StandardMaterial m;
    m.base_color = Color::linear_rgba(0.5f, 0.5f, 0.5f);
    m.perceptual_roughness = 1.0f;
    return MeshMaterial3d<StandardMaterial>{t->materials().add(m)};
  }
  // A floor at height y, facing up.
  void floor(float y) {
    Transform at = Transform::from_xyz(0, y, -4);
    at.rotation = Quat::from_axis_angle({1, 0, 0}, -std::numbers::pi_v<float> / 2);
    t->world().spawn(Mesh3d{t->meshes().add(quad_mesh(4.0f))}, grey(), std::move(at));
  }
  std::vector<std::string> occlusion_labels() {
    std::vector<std::string> out;
    for (auto& pass : t->null()->frames().back().passes)
      if (pass.label == "ssao" || pass.label == "contact_shadows" || pass.label == "distance_fog")
        out.push_back(pass.label);
    return out;
  }
  std::optional<Image> frame() {
    for (int i = 0; i < 2; ++i) t->app.update();
    return t->capture(target);
  }
};

int red_at(const Image& img, std::uint32_t x, std::uint32_t y) { return (*img.data)[(std::size_t{y} * kSize + x) * 4]; }

TEST(ScreenSpaceOcclusion, EachPassIsDrawnOnlyForACameraWithItsComponentBeforeTheFog) {
  OcclusionScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null(), 1.0f));
  s.floor(-1.0f);
  s.t->app.update();
  EXPECT_TRUE(s.occlusion_labels().empty()) << "no pass without the components";
  EXPECT_FALSE(s.t->world().get<DepthPrepass>(s.camera));

  s.t->world().insert(s.camera, ScreenSpaceAmbientOcclusion{});
  s.t->app.update();
  EXPECT_EQ(s.occlusion_labels(), (std::vector<std::string>{"ssao"}));
  EXPECT_TRUE(s.t->world().get<DepthPrepass>(s.camera)) << "ambient occlusion brings the depth prepass";
  EXPECT_TRUE(s.t->world().get<NormalPrepass>(s.camera)) << "and the normal prepass";

  s.t->world().insert(s.camera, ContactShadows{}, DistanceFog{});
  s.t->app.update();
  EXPECT_EQ(s.occlusion_labels(), (std::vector<std::string>{"ssao", "contact_shadows", "distance_fog"}));

  s.t->world().remove<ScreenSpaceAmbientOcclusion>(s.camera);
  s.t->world().remove<DistanceFog>(s.camera);
  s.t->app.update();
  EXPECT_EQ(s.occlusion_labels(), (std::vector<std::string>{"contact_shadows"}));

  s.t->world().remove<ContactShadows>(s.camera);
  s.t->app.update();
  EXPECT_TRUE(s.occlusion_labels().empty());
  s.t->expect_no_errors();
}

TEST(ScreenSpaceAmbientOcclusion, ACreaseDarkensAndOpenSurfacesDoNot) {
  OcclusionScene s;
  if (!s.start(gpu::Backends::vulkan(), 0.8f)) GTEST_SKIP() << "no Vulkan adapter";
  // The floor at y = -1 meets a wall at z = -4 facing the camera: the crease is seen near row 48, the
  // floor below it, the wall above.
  s.floor(-1.0f);
  s.t->world().spawn(Mesh3d{s.t->meshes().add(quad_mesh(4.0f))}, s.grey(), Transform::from_xyz(0, 0, -4));
  // Both prepasses on the bare frame too, so that only the pass differs.
  s.t->world().insert(s.camera, DepthPrepass{}, NormalPrepass{});
  const auto bare = s.frame();
  ASSERT_TRUE(bare);
  s.t->world().insert(s.camera,
                      ScreenSpaceAmbientOcclusion{.quality_level = ScreenSpaceAmbientOcclusionQualityLevel::Medium,
                                                  .radius = 0.9f,
                                                  .constant_object_thickness = 0.25f});
  const auto shot = s.frame();
  ASSERT_TRUE(shot);
  double crease_bare = 0, crease = 0;
  int open_changed = 0, open = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 8; x < kSize - 8; ++x) {
      const int a = red_at(*bare, x, y), b = red_at(*shot, x, y);
      ASSERT_LT(a, 250) << "the bare frame is not saturated";
      if (y >= 46 && y <= 51) {
        crease_bare += a;
        crease += b;
      } else if (y <= 30 || y >= 56) {
        ++open;
        open_changed += std::abs(a - b) > 1;
      }
    }
  EXPECT_LT(crease, crease_bare * 0.9) << "the crease darkens";
  EXPECT_EQ(open_changed, 0) << "of " << open << " pixels of open floor and wall";
  s.t->expect_no_errors();
}

TEST(ContactShadows, ASmallBoxShadowsTheFloorBesideItWithoutAShadowMap) {
  OcclusionScene s;
  if (!s.start(gpu::Backends::vulkan(), 0.1f)) GTEST_SKIP() << "no Vulkan adapter";
  s.floor(-0.5f);
  // A box of 0.2 resting on the floor 1.5 ahead, and a low sun from +X with no shadow map.
  s.t->world().spawn(Mesh3d{s.t->meshes().add(box_mesh({0.1f, 0.1f, 0.1f}))}, s.grey(),
                     Transform::from_xyz(0, -0.4f, -1.5f));
  const Vec3 towards = Vec3{1, 0.5f, 0}.normalize_or_zero();
  const Vec3 x{0, 0, -1}, y = towards.cross(x);
  s.t->world().spawn(DirectionalLight{.illuminance = 2.0f, .shadows_enabled = false},
                     Transform::from_rotation(Quat::from_mat3(x, y, towards)));
  s.t->world().insert(s.camera, DepthPrepass{});
  const auto bare = s.frame();
  ASSERT_TRUE(bare);
  s.t->world().insert(s.camera, ContactShadows{.linear_steps = 16, .thickness = 0.1f, .length = 0.3f});
  const auto shot = s.frame();
  ASSERT_TRUE(shot);
  // The box spans about columns 27 to 37 and rows 46 to 55; its shadow falls on the floor to its left.
  int shadowed = 0, elsewhere = 0;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const int a = red_at(*bare, x, y), b = red_at(*shot, x, y);
      ASSERT_LT(a, 250) << "the bare frame is not saturated";
      const bool beside = x >= 12 && x < 27 && y >= 50 && y <= 56;
      if (beside && b < a - 8) ++shadowed;
      if (!beside && x > 40 && std::abs(a - b) > 1) ++elsewhere;
    }
  EXPECT_GT(shadowed, 10) << "the floor beside the box darkens";
  EXPECT_EQ(elsewhere, 0) << "the floor on the lit side stays";
  s.t->expect_no_errors();
}

}  // namespace
