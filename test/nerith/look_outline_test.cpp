// The outline materials on the Null back-end: the plugin registers its shaders and both kinds once; a
// model outline in a camera with a depth prepass draws with the prepass depth (copied after the
// prepass, read under DEPTH_PREPASS), and nothing of it runs in a camera without one or in a frame
// without outlines. The vertex stage's widening on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/asset/embedded.hpp"
#include "gpu/shader.hpp"
#include "mesh_shapes.hpp"
#include "nerith_look/outline.hpp"
#include "render_fixture.hpp"

namespace nerith_look::outline {
namespace {

using namespace engine;

TEST(OutlinePlugin, RegistersItsShadersAndRefusesASecondCopy) {
  RenderTestApp t(gpu::Backends::null(), false, true, true);
  t.app.add_plugins(OutlineMaterialPlugin{});
  for (auto path : {kModelOutlineVertexShader, kModelOutlineFragmentShader, kSpriteOutlineFragmentShader}) {
    EXPECT_TRUE(gpu::ShaderRegistry::global().contains(path)) << path;
    EXPECT_TRUE(t.world().resource<EmbeddedAssets>().contains(path)) << path;
  }
  EXPECT_TRUE(t.world().contains_resource<Assets<ModelOutlineMaterial>>());
  EXPECT_TRUE(t.world().contains_resource<Assets<SpriteOutlineMaterial>>());
  EXPECT_THROW(t.app.add_plugins(OutlineMaterialPlugin{}), std::logic_error);
}

TEST(OutlinePlugin, NeedsTheEmbeddedAssetRegistry) {
  App app;
  EXPECT_THROW(app.add_plugins(OutlineMaterialPlugin{}), std::logic_error);
}

struct NullScene {
  RenderTestApp t{gpu::Backends::null(), false, true, true};
  Handle<Image> target = t.images().add(Image::new_render_target(64, 64, TextureFormat::Rgba8UnormSrgb));
  ecs::Entity camera{};
  NullScene() { t.app.add_plugins(OutlineMaterialPlugin{}); }
  void spawn_camera(bool prepass) {
    Camera cam;
    cam.target = RenderTarget::image(target);
    camera = t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.8f, 1.0f, 0.1f, 100.0f),
                             Transform::from_xyz(0, 0, 4));
    if (prepass) t.world().insert(camera, DepthPrepass{});
  }
  void spawn_sphere(bool outlined) {
    auto mesh = t.meshes().add(sphere_mesh(0.5f, 16, 8));
    const ecs::Entity model =
        t.world().spawn(Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{t.materials().add(StandardMaterial{})},
                        Transform::from_xyz(0, 0, 0));
    if (!outlined) return;
    auto m = t.world().resource_mut<Assets<ModelOutlineMaterial>>().add(
        ModelOutlineMaterial{{1, 0, 0, 1}, {2, 0.05f, 0, 0}});
    const ecs::Entity shell = t.world().spawn(Mesh3d{mesh}, MeshMaterial3d<ModelOutlineMaterial>{m}, Transform{});
    t.world().insert(shell, ChildOf{model});
  }
  const gpu::NullRenderer::RecordedFrame& frame() {
    for (int i = 0; i < 2; ++i) t.app.update();
    return t.null()->frames().back();
  }
  // The main-pass draws of the last frame whose pipeline's fragment shader is `path`.
  std::vector<const gpu::RenderPipelineDesc*> draws_of(const gpu::NullRenderer::RecordedFrame& f,
                                                       std::string_view path) {
    std::vector<const gpu::RenderPipelineDesc*> out;
    for (const gpu::RenderPass* p : main_passes(f))
      for (const gpu::MeshDraw& d : p->draws)
        if (const auto* desc = t.null()->pipeline(d.pipeline); desc && desc->fragment_shader == path)
          out.push_back(desc);
    return out;
  }
};

std::size_t passes_labelled(const gpu::NullRenderer::RecordedFrame& f, std::string_view label) {
  return static_cast<std::size_t>(
      std::count_if(f.passes.begin(), f.passes.end(), [&](const gpu::RenderPass& p) { return p.label == label; }));
}

bool defines(const gpu::RenderPipelineDesc& d, std::string_view name) {
  return std::any_of(d.defines.begin(), d.defines.end(), [&](auto& kv) { return kv.first == name; });
}

TEST(OutlineDraws, AShellInAPrepassCameraReadsTheCopiedDepth) {
  NullScene s;
  s.spawn_camera(true);
  s.spawn_sphere(true);
  const auto& f = s.frame();
  const auto shells = s.draws_of(f, kModelOutlineFragmentShader);
  ASSERT_EQ(shells.size(), 1u);
  EXPECT_TRUE(defines(*shells[0], "DEPTH_PREPASS"));
  EXPECT_EQ(shells[0]->vertex_shader, kModelOutlineVertexShader);
  EXPECT_EQ(shells[0]->cull, gpu::CullMode::None) << "both faces of the shell draw";
  EXPECT_FALSE(shells[0]->depth_write);
  EXPECT_EQ(shells[0]->blend, gpu::BlendMode::Opaque);
  ASSERT_EQ(shells[0]->bind_group_layouts.size(), 2u);
  EXPECT_EQ(shells[0]->bind_group_layouts[0].back().binding, 7u) << "the depth copy at set 0 binding 7";
  // The copy comes after the prepass and before the main pass, and only the shell is left out of the prepass.
  std::vector<std::string> order;
  for (auto& p : f.passes)
    if (p.label == "prepass" || p.label == "prepass depth copy" || p.label == "main") order.push_back(p.label);
  EXPECT_EQ(order, (std::vector<std::string>{"prepass", "prepass depth copy", "main"}));
  // The shell's vertex stage widens it past its box: the whole view's depth is copied.
  for (auto& p : f.passes)
    if (p.label == "prepass depth copy") {
      ASSERT_EQ(p.quads.size(), 1u);
      EXPECT_EQ(p.quads[0].x0, 0.0f);
      EXPECT_EQ(p.quads[0].y0, 0.0f);
      EXPECT_EQ(p.quads[0].x1, 64.0f);
      EXPECT_EQ(p.quads[0].y1, 64.0f);
    }
  for (auto& p : f.passes) {
    if (p.label != "prepass") continue;
    for (auto& d : p.draws) EXPECT_NE(s.t.null()->pipeline(d.pipeline)->vertex_shader, kModelOutlineVertexShader);
  }
}

TEST(OutlineDraws, NothingRunsWithoutAPrepassOrWithoutAShell) {
  {
    NullScene s;
    s.spawn_camera(false);
    s.spawn_sphere(true);
    const auto& f = s.frame();
    const auto shells = s.draws_of(f, kModelOutlineFragmentShader);
    ASSERT_EQ(shells.size(), 1u) << "drawn, and its shader discards every fragment";
    EXPECT_FALSE(defines(*shells[0], "DEPTH_PREPASS"));
    EXPECT_EQ(passes_labelled(f, "prepass depth copy"), 0u);
  }
  {
    NullScene s;
    s.spawn_camera(true);
    s.spawn_sphere(false);
    const auto& f = s.frame();
    EXPECT_EQ(passes_labelled(f, "prepass"), 1u);
    EXPECT_EQ(passes_labelled(f, "prepass depth copy"), 0u) << "no copy in frames without a reader";
  }
}

TEST(OutlineWidening, MovesTheVertexTheWidthOnScreenAtItsOwnDepth) {
  struct Case {
    const char* what;
    std::array<float, 4> clip, n;
    float width;
    float moved_px;  // how far the projection moves, in pixels of a 320 x 180 viewport
  };
  const Case cases[] = {
      {"sideways normal", {0.2f, 0.1f, 0.5f, 2.0f}, {1, 0, 0, 0}, 3.0f, 3.0f},
      {"upward normal, far away", {0.0f, 0.3f, 0.01f, 40.0f}, {0, 1, 0, 0}, 1.5f, 1.5f},
      {"zero width", {0.2f, 0.1f, 0.5f, 2.0f}, {1, 0, 0, 0}, 0.0f, 0.0f},
      {"normal at the camera, centred", {0.0f, 0.0f, 0.5f, 2.0f}, {0, 0, 0.3f, -1}, 3.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = outline_clip_position(c.clip, c.n, 320, 180, c.width);
    const float dx = (out[0] / out[3] - c.clip[0] / c.clip[3]) * 160,
                dy = (out[1] / out[3] - c.clip[1] / c.clip[3]) * 90;
    EXPECT_NEAR(std::hypot(dx, dy), c.moved_px, 1e-3);
    EXPECT_EQ(out[2], c.clip[2]);
    EXPECT_EQ(out[3], c.clip[3]);
  }
  // A normal pointing almost at the camera moves the vertex by less than the width.
  const auto out = outline_clip_position({0, 0, 0.5f, 2}, {1e-9f, 0, 0.3f, -1}, 320, 180, 3.0f);
  EXPECT_LT(std::abs(out[0] / out[3]) * 160, 3.0f);
}

}  // namespace
}  // namespace nerith_look::outline
