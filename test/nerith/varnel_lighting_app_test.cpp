// A lit camera inside an app: the engine's render and PBR plugins and VarnelPlugins, one emissive quad
// (the scene's only light) in front of an HDR camera with VarnelLighting. On lavapipe with the
// validation layers on, once the lighting's pipelines have compiled the frame carries the lighting pass
// and the camera's image shows the quad as the traced path sees it (its emission times the exposure; the
// quad cannot light itself) and the background in the camera's clear colour, although the raster
// shading would add the ambient light to the white quad. On the Null back-end the lighting is refused
// and the frame is the raster frame, as without the plugins, for this scene and the lit house.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/core_pipeline/post.hpp"
#include "lit_house_scene.hpp"
#include "render_fixture.hpp"
#include "varnel/plugins.hpp"
#include "engine/render/world_query.hpp"
#include "varnel/realtime/frame.hpp"
#include "varnel/realtime/settings.hpp"
#include "varnel/scene/types.hpp"
#include "mesh_shapes.hpp"

namespace {

using namespace varnel::realtime;

constexpr std::uint32_t kWidth = 32, kHeight = 18;
const engine::Color kClear = engine::Color::linear_rgba(0.05f, 0.1f, 0.2f);

// A 2 x 2 quad in the z = 0 plane facing +z.
engine::Mesh facing_quad() {
  return traced_quad({engine::Vec3{-1, -1, 0}, engine::Vec3{1, -1, 0}, engine::Vec3{1, 1, 0}, engine::Vec3{-1, 1, 0}},
                     {0, 0, 1});
}

// The scene in `t`; returns the camera's image target. The emission times the exposure (1 / 1.2 at
// EV100 0) is (0.6, 0.3, 0.15).
// Without `emissive` the quad is plain white and the scene has no light source.
engine::Handle<engine::Image> spawn_scene(RenderTestApp& t, bool emissive = true) {
  const auto mesh = t.meshes().add(facing_quad());
  engine::StandardMaterial glow;
  glow.base_color = engine::Color::white();
  if (emissive) glow.emissive = engine::Color::linear_rgba(0.72f, 0.36f, 0.18f);
  const auto material = t.materials().add(glow);
  t.world().spawn(engine::Mesh3d(mesh), varnel::scene::RaytracingMesh3d(mesh),
                  engine::MeshMaterial3d<engine::StandardMaterial>(material), engine::Transform{});
  auto target =
      t.images().add(engine::Image::new_render_target(kWidth, kHeight, engine::TextureFormat::Rgba8UnormSrgb));
  engine::Camera cam;
  cam.target = engine::RenderTarget::image(target);
  cam.clear_color = engine::ClearColorConfig::custom(kClear);
  VarnelLighting lighting;
  lighting.max_bounces = 1;
  t.world().spawn(engine::Camera3d{}, std::move(cam), engine::Hdr{}, engine::Tonemapping::None, engine::Exposure{0.0f},
                  engine::Transform::from_xyz(0, 0, 2.5f), std::move(lighting));
  return target;
}

ecs::Entity spawned_camera(RenderTestApp& t) {
  ecs::Entity out{};
  engine::render::detail::for_each<ecs::Entity, const VarnelLighting&>(t.world(),
                                                                       [&](auto item) { out = std::get<0>(item); });
  return out;
}

int level(float linear) {
  return static_cast<int>(std::clamp(engine::Color::linear_to_srgb(linear) * 255.0f + 0.5f, 0.0f, 255.0f));
}

TEST(VarnelLightingApp, OnLavapipeALitCameraShowsTheTracedImageOfItsEmissiveQuad) {
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  auto* rd = t.renderer();
  if (!rd || rd->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(varnel::VarnelPlugins::group());
  const auto target = spawn_scene(t);
  auto& render = t.app.render_app()->world();
  // The lighting pass is added once every pipeline of the path has compiled and the scene is bound.
  t.app.update();
  for (int frame = 0; frame < 50 && render.resource<VarnelLightingFrameObjects>().lit_views == 0; ++frame) {
    rd->wait_for_pipelines();
    t.app.update();
  }
  t.expect_no_errors();
  ASSERT_EQ(render.resource<VarnelLightingFrameObjects>().lit_views, 1u) << "the lighting pass was never added";
  const auto image = t.capture(target);
  ASSERT_TRUE(image && image->data);
  ASSERT_EQ(render.resource<VarnelLightingFrameObjects>().lit_views, 1u);
  const auto& texels = *image->data;
  ASSERT_EQ(texels.size(), std::size_t{kWidth} * kHeight * 4);
  const std::array<int, 3> quad{level(0.6f), level(0.3f), level(0.15f)};
  const std::array<int, 3> background{level(0.05f), level(0.1f), level(0.2f)};
  // The middle pixel sees the quad, the corners the background.
  std::size_t quad_pixels = 0, background_pixels = 0, other = 0;
  for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
    const std::uint8_t* p = &texels[i * 4];
    auto near = [&](const std::array<int, 3>& want) {
      for (int k = 0; k < 3; ++k)
        if (std::abs(int(p[k]) - want[k]) > 2) return false;
      return true;
    };
    if (near(quad))
      ++quad_pixels;
    else if (near(background))
      ++background_pixels;
    else
      ++other;
  }
  const std::uint8_t* middle = &texels[(kHeight / 2 * kWidth + kWidth / 2) * 4];
  EXPECT_NEAR(middle[0], quad[0], 2);
  EXPECT_NEAR(middle[1], quad[1], 2);
  EXPECT_NEAR(middle[2], quad[2], 2);
  EXPECT_NEAR(texels[0], background[0], 2);
  EXPECT_NEAR(texels[2], background[2], 2);
  EXPECT_GT(quad_pixels, std::size_t{kWidth} * kHeight / 10);
  EXPECT_GT(background_pixels, std::size_t{kWidth} * kHeight / 10);
  // Only the quad's edges, where the traced and the rastered coverage meet, may be neither.
  EXPECT_LE(other * 10, quad_pixels) << other << " pixels are neither quad nor background";
  // The world cache's active-cell count comes back a frame or more later.
  auto& held = render.resource<VarnelLightingFrameObjects>();
  for (int frame = 0; frame < 20 && !held.active_cells.values.contains(spawned_camera(t).bits); ++frame) t.app.update();
  ASSERT_TRUE(held.active_cells.values.contains(spawned_camera(t).bits));
  // Every bounce off the lone quad escapes, so no cell is ever made.
  EXPECT_EQ(held.active_cells.values.at(spawned_camera(t).bits), 0u);
  t.expect_no_errors();
}

// A lit camera whose scene has no light source is never lit (the scene has no bind group), so the main
// pass draws its G-buffer's meshes as the raster frame does: the quad shows in its raster shading, not
// in the clear colour the lit camera's main pass would otherwise leave.
TEST(VarnelLightingApp, OnLavapipeALitCameraThatIsNotLitYetKeepsItsRasterDraws) {
  const auto frame_of = [](bool with_lighting) -> std::optional<std::array<std::uint8_t, 4>> {
    RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
    auto* rd = t.renderer();
    if (!rd || rd->backend() != gpu::Backend::Vulkan) return std::nullopt;
    if (with_lighting) t.app.add_plugins(varnel::VarnelPlugins::group());
    const auto target = spawn_scene(t, false);
    for (int frame = 0; frame < 5; ++frame) {
      rd->wait_for_pipelines();
      t.app.update();
    }
    rd->wait_for_pipelines();
    const auto image = t.capture(target);
    t.expect_no_errors();
    if (!image || !image->data) return std::array<std::uint8_t, 4>{};
    if (with_lighting) {
      EXPECT_EQ(t.app.render_app()->world().resource<VarnelLightingFrameObjects>().lit_views, 0u);
    }
    std::array<std::uint8_t, 4> middle;
    std::memcpy(middle.data(), &(*image->data)[(kHeight / 2 * kWidth + kWidth / 2) * 4], 4);
    return middle;
  };
  const auto lit = frame_of(true);
  if (!lit) GTEST_SKIP() << "no Vulkan adapter";
  const auto raster = frame_of(false);
  ASSERT_TRUE(raster);
  const std::array<int, 3> background{level(0.05f), level(0.1f), level(0.2f)};
  EXPECT_GT(std::abs(int((*raster)[0]) - background[0]), 20) << "the raster frame shows no quad";
  for (int k = 0; k < 3; ++k) EXPECT_NEAR((*lit)[k], (*raster)[k], 2) << "channel " << k;
}

// Both scenes: the lone emissive quad, and the lit house of the end-to-end image test.
TEST(VarnelLightingApp, OnTheNullBackEndTheLightingIsRefusedAndTheFrameIsTheRasterFrame) {
  const auto house = lit_house::build_scene();
  ASSERT_TRUE(house);
  // Each camera carries VarnelLighting (and so its prepasses) with and without the plugins.
  struct Case {
    const char* name;
    std::function<void(RenderTestApp&)> spawn;
    std::size_t meshes;
  };
  const Case scenes[] = {
      {"quad", [](RenderTestApp& t) { spawn_scene(t); }, 1},
      {"house", [&](RenderTestApp& t) { lit_house::spawn(t.app, *house, true); }, 3},
  };
  for (const auto& [name, spawn, meshes] : scenes) {
    SCOPED_TRACE(name);
    auto frame_of = [&](bool with_lighting) {
      RenderTestApp t(gpu::Backends::null(), false, true, true);
      if (with_lighting) t.app.add_plugins(varnel::VarnelPlugins::group());
      spawn(t);
      t.app.update();
      t.app.update();
      std::vector<std::string> labels;
      for (const auto& p : t.null()->frames().back().passes) labels.push_back(p.label);
      const gpu::RenderPass main = t.main_pass();
      return std::pair{labels, main};
    };
    const auto [lit_labels, lit_main] = frame_of(true);
    const auto [raster_labels, raster_main] = frame_of(false);
    EXPECT_EQ(std::count(lit_labels.begin(), lit_labels.end(), "varnel_lighting"), 0);
    EXPECT_EQ(std::count(lit_labels.begin(), lit_labels.end(), "varnel_lighting_clear"), 0);
    EXPECT_EQ(lit_labels, raster_labels);
    EXPECT_TRUE(lit_main.clear);
    EXPECT_EQ(lit_main.draws.size(), raster_main.draws.size());
    EXPECT_EQ(lit_main.draws.size(), meshes);
    EXPECT_EQ(lit_main.clear, raster_main.clear);
  }
}

}  // namespace
