// The generated sky cube as a camera's environment light in an app on lavapipe, validation on: rays that
// leave the scene return the cube's colour in their direction. A floor facing up (its rays mostly climb
// towards the zenith) and a wall facing the camera (its rays run along the horizon or drop to the ground)
// are lit by nothing but a blue zenith over a red horizon and a black ground (the one emitter the traced
// scene needs is a faint green square out of view), so the floor comes out much bluer than the wall.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/pbr/light.hpp"
#include "mesh_shapes.hpp"
#include "nerith_rt/lib.hpp"
#include "render_fixture.hpp"
#include "traced_mesh.hpp"
#include "varnel/plugins.hpp"
#include "varnel/realtime/frame.hpp"
#include "varnel/realtime/settings.hpp"
#include "varnel/scene/environment_light.hpp"
#include "varnel/scene/types.hpp"

namespace {

constexpr std::uint32_t kWidth = 64, kHeight = 36;

struct Colour {
  double r = 0, g = 0, b = 0;
};

TEST(RtSkyLightApp, OnLavapipeRaysThatMissTheSceneSeeTheSkyCubesColours) {
  RenderTestApp t{gpu::Backends::vulkan(), false, true, true};
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(varnel::VarnelPlugins::group());
  auto spawn = [&](engine::Mesh mesh, engine::StandardMaterial material) {
    spawn_traced_mesh(t, std::move(mesh), std::move(material));
  };
  engine::StandardMaterial white;
  white.base_color = engine::Color::linear_rgba(0.8f, 0.8f, 0.8f);
  white.perceptual_roughness = 1.0f;
  white.metallic = 0.0f;
  // The floor on the left (y = 0, facing up), the wall on the right (z = -1, facing the camera).
  spawn(traced_quad(
            {engine::Vec3{-6, 0, 3}, engine::Vec3{-0.3f, 0, 3}, engine::Vec3{-0.3f, 0, -6}, engine::Vec3{-6, 0, -6}},
            {0, 1, 0}),
        white);
  spawn(traced_quad(
            {engine::Vec3{0.3f, 0, -1}, engine::Vec3{6, 0, -1}, engine::Vec3{6, 3, -1}, engine::Vec3{0.3f, 3, -1}},
            {0, 0, 1}),
        white);
  engine::StandardMaterial faint;
  faint.base_color = engine::Color::linear_rgba(0, 0, 0);
  faint.emissive = engine::Color::linear_rgba(0, 0.02f, 0);
  spawn(traced_quad({engine::Vec3{-0.2f, 30, 0.2f}, engine::Vec3{0.2f, 30, 0.2f}, engine::Vec3{0.2f, 30, -0.2f},
                     engine::Vec3{-0.2f, 30, -0.2f}},
                    {0, -1, 0}, true),
        faint);

  const auto sky = t.images().add(nerith_rt::gradient_sky_cubemap(engine::Color::linear_rgba(0, 0, 1),
                                                                  engine::Color::linear_rgba(1, 0, 0),
                                                                  engine::Color::linear_rgba(0, 0, 0), 32));
  const auto target =
      t.images().add(engine::Image::new_render_target(kWidth, kHeight, engine::TextureFormat::Rgba8UnormSrgb));
  engine::Camera cam;
  cam.target = engine::RenderTarget::image(target);
  cam.clear_color = engine::ClearColorConfig::custom(engine::Color::linear_rgba(0, 0, 0));
  varnel::realtime::VarnelLighting lighting;
  lighting.max_bounces = 1;
  engine::EnvironmentMapLight environment;
  environment.diffuse_map = sky;
  environment.specular_map = sky;
  environment.intensity = 1.0f;
  t.world().spawn(engine::Camera3d{}, std::move(cam), engine::Hdr{}, engine::Tonemapping::None, engine::Exposure{0.0f},
                  engine::Transform::from_xyz(0, 1.2f, 4.0f), std::move(lighting), std::move(environment));

  // Frames until the lighting pass runs with the sky cube bound (waiting for the pipelines in between).
  auto& render = t.app.render_app()->world();
  bool lit = false;
  for (int frame = 0; frame < 60 && !lit; ++frame) {
    if (frame) t.renderer()->wait_for_pipelines();
    t.app.update();
    const auto* f = render.get_resource<varnel::realtime::VarnelLightingFrameObjects>();
    const auto& extracted = render.resource<varnel::scene::ExtractedEnvironmentMapLight>();
    lit = f && f->lit_views == 1 && extracted.light && extracted.light->image == sky.id();
  }
  ASSERT_TRUE(lit) << "the lighting pass never ran with the sky";

  // The image averaged over 16 frames, then the mean colour of the floor's and the wall's pixels.
  std::vector<double> sum(std::size_t{kWidth} * kHeight * 3, 0.0);
  constexpr int kFrames = 16;
  for (int frame = 0; frame < kFrames; ++frame) {
    const auto image = t.capture(target);
    ASSERT_TRUE(image && image->data);
    for (std::size_t i = 0; i < sum.size(); ++i)
      sum[i] += engine::Color::srgb_to_linear((*image->data)[i / 3 * 4 + i % 3] / 255.0f) / kFrames;
  }
  t.expect_no_errors();
  auto mean = [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
    Colour c;
    const double n = double(x1 - x0) * (y1 - y0);
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) {
        const std::size_t i = (std::size_t{y} * kWidth + x) * 3;
        c.r += sum[i] / n;
        c.g += sum[i + 1] / n;
        c.b += sum[i + 2] / n;
      }
    return c;
  };
  // The floor fills the bottom left, the wall the right from near the top to below the middle.
  const Colour floor = mean(2, kWidth * 35 / 100, kHeight * 85 / 100, kHeight);
  const Colour wall = mean(kWidth * 62 / 100, kWidth - 2, kHeight * 20 / 100, kHeight * 60 / 100);
  SCOPED_TRACE(testing::Message() << "floor " << floor.r << " " << floor.g << " " << floor.b << ", wall " << wall.r
                                  << " " << wall.g << " " << wall.b);
  EXPECT_GT(floor.r + floor.b, 0.05) << "the floor is black: its rays saw no sky";
  EXPECT_GT(wall.r + wall.b, 0.05) << "the wall is black: its rays saw no sky";
  // Facing up, the floor sees mostly the zenith (about 3/4 of its light blue); facing the horizon, the
  // wall sees the horizon and the zenith about equally.
  const double floor_blue = floor.b / (floor.r + floor.b), wall_blue = wall.b / (wall.r + wall.b);
  EXPECT_GT(floor_blue, 0.65);
  EXPECT_GT(floor_blue, wall_blue + 0.2);
  EXPECT_LT(floor.g, 0.02);
  EXPECT_LT(wall.g, 0.02);
}

}  // namespace
