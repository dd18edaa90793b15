// Screen-space ambient occlusion and contact shadows: on the Null back-end their passes run only for a
// camera carrying a component, between its prepass and its main pass, and the components bring their
// prepasses; on lavapipe (validation on) ambient occlusion darkens the crease where a wall meets the floor
// and leaves the open floor and wall as they were, takes only the ambient light's occluded share in the
// sun and in the shadow, and settles smooth in a still view; contact shadows darken the floor beside a
// small box lit by a directional light without a shadow map, and nowhere else, and take nothing more
// where the light's shadow map already shades.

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
  // The labels of the occlusion passes, the main pass and the distance fog, in their order.
  std::vector<std::string> occlusion_labels() {
    std::vector<std::string> out;
    bool any = false;
    for (auto& pass : t->null()->frames().back().passes) {
      const bool occlusion = pass.label.rfind("screen_occlusion", 0) == 0;
      any |= occlusion || pass.label == "distance_fog";
      if (occlusion || pass.label == "prepass" || pass.label == "main" || pass.label == "distance_fog")
        out.push_back(pass.label);
    }
    if (!any) return {};
    return out;
  }
  std::optional<Image> frame() {
    for (int i = 0; i < 2; ++i) t->app.update();
    return t->capture(target);
  }
};

int red_at(const Image& img, std::uint32_t x, std::uint32_t y) { return (*img.data)[(std::size_t{y} * kSize + x) * 4]; }

TEST(ScreenSpaceOcclusion, ItsPassesRunOnlyForACameraWithAComponentBetweenThePrepassAndTheMainPass) {
  OcclusionScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null(), 1.0f));
  s.floor(-1.0f);
  s.t->app.update();
  EXPECT_TRUE(s.occlusion_labels().empty()) << "no pass without the components";
  EXPECT_FALSE(s.t->world().get<DepthPrepass>(s.camera));

  // After the prepass, before the main pass: the raw occlusion, its blur, the filter over time and the
  // copy of its result as the next frame's history.
  const std::vector<std::string> passes{
      "prepass", "screen_occlusion", "screen_occlusion_blur", "screen_occlusion_temporal", "screen_occlusion_history",
      "main"};
  // They start in the frame after the one that first makes the camera's prepass textures.
  s.t->world().insert(s.camera, ScreenSpaceAmbientOcclusion{});
  s.t->app.update();
  EXPECT_TRUE(s.occlusion_labels().empty());
  s.t->app.update();
  EXPECT_EQ(s.occlusion_labels(), passes);
  EXPECT_TRUE(s.t->world().get<DepthPrepass>(s.camera)) << "ambient occlusion brings the depth prepass";
  EXPECT_TRUE(s.t->world().get<NormalPrepass>(s.camera)) << "and the normal prepass";

  s.t->world().insert(s.camera, ContactShadows{}, DistanceFog{});
  s.t->app.update();
  std::vector<std::string> with_fog = passes;
  with_fog.push_back("distance_fog");
  EXPECT_EQ(s.occlusion_labels(), with_fog) << "ambient occlusion and contact shadows share the passes";

  s.t->world().remove<ScreenSpaceAmbientOcclusion>(s.camera);
  s.t->world().remove<DistanceFog>(s.camera);
  s.t->app.update();
  EXPECT_EQ(s.occlusion_labels(), passes);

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

float linear_at(const Image& img, std::uint32_t x, std::uint32_t y) {
  return Color::srgb_to_linear(red_at(img, x, y) / 255.0f);
}

// A sun from behind the camera and above, with its shadow map, lights the crease where the floor meets the
// wall; a slab above the view shades the crease's left half from it. Four frames: with the sun and without
// (ambient light alone), each without and with ambient occlusion. In the shadow the occlusion takes the
// ambient light's occluded share and no more (the shadowed value times the share the ambient-only frames
// keep); in the sun it takes the same light away as from the ambient alone, the sun's light untouched.
TEST(ScreenSpaceAmbientOcclusion, ItTakesOnlyTheAmbientLightInTheSunAndInTheShadow) {
  std::optional<Image> shots[2][2];  // [sun][occlusion]
  for (const bool sun : {false, true})
    for (const bool ao : {false, true}) {
      OcclusionScene s;
      if (!s.start(gpu::Backends::vulkan(), 0.4f)) GTEST_SKIP() << "no Vulkan adapter";
      s.floor(-1.0f);
      s.t->world().spawn(Mesh3d{s.t->meshes().add(quad_mesh(4.0f))}, s.grey(), Transform::from_xyz(0, 0, -4));
      s.t->world().spawn(Mesh3d{s.t->meshes().add(box_mesh({2.0f, 0.5f, 1.0f}))}, s.grey(),
                         Transform::from_xyz(-2.0f, 2.0f, -1.0f));
      const Vec3 towards = Vec3{0, 1, 1}.normalize_or_zero();
      const Vec3 x{1, 0, 0}, y = towards.cross(x);
      s.t->world().spawn(DirectionalLight{.illuminance = sun ? 1.5f : 0.0f, .shadows_enabled = true},
                         Transform::from_rotation(Quat::from_mat3(x, y, towards)));
      s.t->world().insert(s.camera, DepthPrepass{}, NormalPrepass{});
      if (ao)
        s.t->world().insert(
            s.camera, ScreenSpaceAmbientOcclusion{.quality_level = ScreenSpaceAmbientOcclusionQualityLevel::Medium,
                                                  .radius = 0.9f,
                                                  .constant_object_thickness = 0.25f});
      // Each frame's pipelines made before the next, so that the four runs filter the same number of frames
      // of occlusion over time whatever the machine's load (the filter has not settled in so few).
      for (int i = 0; i < 6; ++i) {
        s.t->app.update();
        s.t->renderer()->wait_for_pipelines();
      }
      shots[sun][ao] = s.frame();
      ASSERT_TRUE(shots[sun][ao]);
      s.t->expect_no_errors();
    }
  // The crease's rows; columns left of 26 lie in the slab's shadow, right of 38 in the sun.
  int shaded = 0, lit = 0;
  double shaded_loss = 0, lit_loss = 0;
  for (std::uint32_t row = 46; row <= 51; ++row)
    for (std::uint32_t col = 8; col < kSize - 8; ++col) {
      if (col >= 26 && col <= 38) continue;
      const float plain = linear_at(*shots[1][0], col, row), occluded = linear_at(*shots[1][1], col, row);
      const float ambient = linear_at(*shots[0][0], col, row), ambient_occluded = linear_at(*shots[0][1], col, row);
      ASSERT_LT(red_at(*shots[1][0], col, row), 250) << "the sunlit frame is not saturated";
      ASSERT_GT(ambient, 0.0f);
      if (col < 26) {
        // In the shadow the pixel has the ambient light alone.
        EXPECT_NEAR(plain, ambient, 0.01f) << col << "," << row << " lies in the shadow";
        EXPECT_NEAR(occluded, plain * (ambient_occluded / ambient), 0.01f) << col << "," << row;
        shaded_loss += plain - occluded;
        ++shaded;
      } else {
        EXPECT_GT(plain, ambient + 0.02f) << col << "," << row << " lies in the sun";
        EXPECT_NEAR(plain - occluded, ambient - ambient_occluded, 0.01f) << col << "," << row;
        lit_loss += plain - occluded;
        ++lit;
      }
    }
  EXPECT_GT(shaded_loss / shaded, 0.005) << "the crease darkens in the shadow";
  EXPECT_GT(lit_loss / lit, 0.005) << "and in the sun";
}

// The occlusion of a still view settles over a few frames (two frames in a row alike within 3 levels),
// and the blur leaves no pixel-scale noise along the crease (neighbouring pixels within 4 levels).
TEST(ScreenSpaceAmbientOcclusion, AStillViewSettlesSmooth) {
  OcclusionScene s;
  if (!s.start(gpu::Backends::vulkan(), 0.8f)) GTEST_SKIP() << "no Vulkan adapter";
  s.floor(-1.0f);
  s.t->world().spawn(Mesh3d{s.t->meshes().add(quad_mesh(4.0f))}, s.grey(), Transform::from_xyz(0, 0, -4));
  s.t->world().insert(s.camera,
                      ScreenSpaceAmbientOcclusion{.quality_level = ScreenSpaceAmbientOcclusionQualityLevel::Low,
                                                  .radius = 0.9f,
                                                  .constant_object_thickness = 0.25f});
  for (int i = 0; i < 20; ++i) s.t->app.update();
  const auto a = s.frame(), b = s.frame();
  ASSERT_TRUE(a && b);
  int worst_change = 0, worst_step = 0;
  for (std::uint32_t row = 44; row <= 53; ++row)
    for (std::uint32_t col = 8; col < kSize - 8; ++col) {
      worst_change = std::max(worst_change, std::abs(red_at(*a, col, row) - red_at(*b, col, row)));
      worst_step = std::max(worst_step, std::abs(red_at(*b, col, row) - red_at(*b, col + 1, row)));
    }
  // Without the filter over time the samples' noise moves the crease by up to 9 levels a frame.
  EXPECT_LE(worst_change, 3);
  EXPECT_LE(worst_step, 4);
  s.t->expect_no_errors();
}

// A floor at -0.5, a box of 0.2 resting on it 1.5 ahead and a low sun from +X, with or without its shadow map.
void box_in_a_low_sun(OcclusionScene& s, bool shadow_map) {
  s.floor(-0.5f);
  s.t->world().spawn(Mesh3d{s.t->meshes().add(box_mesh({0.1f, 0.1f, 0.1f}))}, s.grey(),
                     Transform::from_xyz(0, -0.4f, -1.5f));
  const Vec3 towards = Vec3{1, 0.5f, 0}.normalize_or_zero();
  const Vec3 x{0, 0, -1}, y = towards.cross(x);
  s.t->world().spawn(DirectionalLight{.illuminance = 2.0f, .shadows_enabled = shadow_map},
                     Transform::from_rotation(Quat::from_mat3(x, y, towards)));
}

// A pixel that the sun's shadow map already shades loses nothing more to the contact shadows: beside a
// small box the map shades the floor, and the contact shadows there leave it as it was.
TEST(ContactShadows, APixelTheShadowMapShadesLosesNothingMore) {
  std::optional<Image> shots[2];
  for (const bool contact : {false, true}) {
    OcclusionScene s;
    if (!s.start(gpu::Backends::vulkan(), 0.1f)) GTEST_SKIP() << "no Vulkan adapter";
    box_in_a_low_sun(s, true);
    s.t->world().insert(s.camera, DepthPrepass{});
    if (contact) s.t->world().insert(s.camera, ContactShadows{.linear_steps = 16, .thickness = 0.1f, .length = 0.3f});
    for (int i = 0; i < 4; ++i) s.t->app.update();
    shots[contact] = s.frame();
    ASSERT_TRUE(shots[contact]);
    s.t->expect_no_errors();
  }
  // The box's shadow on the floor to its left, as the shadow map gives it: darker than the lit floor.
  int shadowed = 0, darker = 0;
  const int lit_floor = red_at(*shots[0], 50, 54);
  for (std::uint32_t y = 50; y <= 56; ++y)
    for (std::uint32_t x = 12; x < 27; ++x) {
      if (red_at(*shots[0], x, y) >= lit_floor - 8) continue;
      ++shadowed;
      darker += red_at(*shots[1], x, y) < red_at(*shots[0], x, y) - 1;
    }
  EXPECT_GT(shadowed, 10) << "the shadow map shades the floor beside the box";
  EXPECT_EQ(darker, 0) << "of " << shadowed << " pixels in the map's shadow";
}

TEST(ContactShadows, ASmallBoxShadowsTheFloorBesideItWithoutAShadowMap) {
  OcclusionScene s;
  if (!s.start(gpu::Backends::vulkan(), 0.1f)) GTEST_SKIP() << "no Vulkan adapter";
  box_in_a_low_sun(s, false);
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
