// The occluded-actor silhouette material on the Null back-end: the plugin registers its shader and kind
// once; a copy in a camera with a depth prepass draws in the main pass only, blended, with the depth
// test behind, no depth write, back faces culled whatever its base asks, and the prepass depth read;
// its bindings are the 48-byte uniform at 100 and the actor list at 101.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/asset/embedded.hpp"
#include "gpu/shader.hpp"
#include "mesh_shapes.hpp"
#include "nerith_look/silhouette.hpp"
#include "render_fixture.hpp"

namespace nerith_look::silhouette {
namespace {

using namespace engine;

TEST(SilhouettePlugin, RegistersItsShaderAndRefusesASecondCopy) {
  RenderTestApp t(gpu::Backends::null(), false, true, true);
  t.app.add_plugins(SilhouetteMaterialPlugin{});
  EXPECT_TRUE(gpu::ShaderRegistry::global().contains(kSilhouetteFragmentShader));
  EXPECT_TRUE(t.world().resource<EmbeddedAssets>().contains(kSilhouetteFragmentShader));
  EXPECT_TRUE(t.world().contains_resource<Assets<SilhouetteMaterial>>());
  EXPECT_THROW(t.app.add_plugins(SilhouetteMaterialPlugin{}), std::logic_error);
}

TEST(SilhouettePlugin, NeedsTheEmbeddedAssetRegistry) {
  App app;
  EXPECT_THROW(app.add_plugins(SilhouetteMaterialPlugin{}), std::logic_error);
}

TEST(SilhouetteMaterial, WritesItsUniformAndTheActorList) {
  const SilhouetteUniform u{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  SilhouetteMaterial m{StandardMaterial{}, SilhouetteExtension{u, Handle<ShaderStorageBuffer>{}}};
  MaterialBindings b;
  m.write_bindings(b);
  const auto uniform = std::find_if(b.uniforms().begin(), b.uniforms().end(), [](auto& x) { return x.binding == 100; });
  ASSERT_NE(uniform, b.uniforms().end());
  ASSERT_EQ(uniform->bytes.size(), 48u);
  float values[12];
  std::memcpy(values, uniform->bytes.data(), sizeof values);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(values[i], float(i + 1));
  ASSERT_EQ(b.storages().size(), 1u);
  EXPECT_EQ(b.storages()[0].binding, 101u);
}

struct NullScene {
  RenderTestApp t{gpu::Backends::null(), false, true, true};
  Handle<Image> target = t.images().add(Image::new_render_target(64, 64, TextureFormat::Rgba8UnormSrgb));
  NullScene() { t.app.add_plugins(SilhouetteMaterialPlugin{}); }
  void spawn_camera(bool prepass) {
    Camera cam;
    cam.target = RenderTarget::image(target);
    const ecs::Entity camera = t.world().spawn(
        Camera3d{}, std::move(cam), Projection::perspective(0.8f, 1.0f, 0.1f, 100.0f), Transform::from_xyz(0, 0, 4));
    if (prepass) t.world().insert(camera, DepthPrepass{});
  }
  // A sphere and its silhouette copy over a double-sided blended base.
  ecs::Entity spawn_actor(Vec3 at = {}) {
    auto mesh = t.meshes().add(sphere_mesh(0.5f, 16, 8));
    const ecs::Entity actor =
        t.world().spawn(Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{t.materials().add(StandardMaterial{})},
                        Transform::from_translation(at));
    StandardMaterial base;
    base.alpha_mode = AlphaMode::blend();
    base.double_sided = true;
    base.cull_mode = std::nullopt;
    auto actors = t.world().resource_mut<Assets<ShaderStorageBuffer>>().add(ShaderStorageBuffer::zeroed(16, "actors"));
    auto m = t.world().resource_mut<Assets<SilhouetteMaterial>>().add(
        SilhouetteMaterial{base, SilhouetteExtension{{{1, 0, 0, 1}, {0.3f, 0.3f, 0.55f, 0}, {}}, actors}});
    const ecs::Entity twin = t.world().spawn(Mesh3d{mesh}, MeshMaterial3d<SilhouetteMaterial>{m}, Transform{});
    t.world().insert(twin, ChildOf{actor});
    return actor;
  }
  const gpu::NullRenderer::RecordedFrame& frame() {
    for (int i = 0; i < 2; ++i) t.app.update();
    return t.null()->frames().back();
  }
  std::vector<const gpu::RenderPipelineDesc*> draws_of(const gpu::NullRenderer::RecordedFrame& f,
                                                       std::string_view label) {
    std::vector<const gpu::RenderPipelineDesc*> out;
    for (const gpu::RenderPass& p : f.passes)
      if (p.label == label)
        for (const gpu::MeshDraw& d : p.draws)
          if (const auto* desc = t.null()->pipeline(d.pipeline);
              desc && desc->fragment_shader == kSilhouetteFragmentShader)
            out.push_back(desc);
    return out;
  }
};

bool defines(const gpu::RenderPipelineDesc& d, std::string_view name) {
  return std::any_of(d.defines.begin(), d.defines.end(), [&](auto& kv) { return kv.first == name; });
}

TEST(SilhouetteDraws, ACopyDrawsBehindInTheMainPassOnlyWithThePrepassDepth) {
  NullScene s;
  s.spawn_camera(true);
  s.spawn_actor();
  const auto& f = s.frame();
  const auto main = s.draws_of(f, "main");
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0]->depth_compare, gpu::DepthCompare::Behind);
  EXPECT_FALSE(main[0]->depth_write);
  EXPECT_TRUE(main[0]->depth_test);
  EXPECT_EQ(main[0]->cull, gpu::CullMode::Back) << "back faces culled over a double-sided base";
  EXPECT_EQ(main[0]->blend, gpu::BlendMode::Alpha);
  EXPECT_TRUE(defines(*main[0], "DEPTH_PREPASS"));
  EXPECT_EQ(main[0]->bind_group_layouts[0].back().binding, 7u) << "the depth copy at set 0 binding 7";
  for (const gpu::RenderPass& p : f.passes) {
    if (p.label != "main") {
      EXPECT_TRUE(s.draws_of(f, p.label).empty()) << "no copy in " << p.label;
    }
  }
  // The actor's own mesh keeps the usual test.
  for (const gpu::RenderPass* p : main_passes(f))
    for (const gpu::MeshDraw& d : p->draws) {
      const auto* desc = s.t.null()->pipeline(d.pipeline);
      if (desc->fragment_shader != kSilhouetteFragmentShader) {
        EXPECT_NE(desc->depth_compare, gpu::DepthCompare::Behind);
      }
    }
  s.t.expect_no_errors();
}

// The copy reads the prepass depth only at its own fragments' pixels, so the depth is copied only within
// the pixels its box covers: a sphere of 0.5 m 4 m away in a 64 x 64 view spans some 20 pixels about the
// centre, and the copied pixels follow it when it moves.
TEST(SilhouetteDraws, ThePrepassDepthIsCopiedOnlyWhereACopyCanDraw) {
  NullScene s;
  s.spawn_camera(true);
  const ecs::Entity actor = s.spawn_actor();
  const auto copied = [&]() -> gpu::QuadDraw {
    const auto& f = s.frame();
    for (const gpu::RenderPass& p : f.passes)
      if (p.label == "prepass depth copy" && p.quads.size() == 1) return p.quads[0];
    ADD_FAILURE() << "no copy of one quad";
    return {};
  };
  const gpu::QuadDraw centre = copied();
  EXPECT_LE(centre.x0, 21.0f);
  EXPECT_GE(centre.x1, 43.0f);
  EXPECT_LE(centre.y0, 21.0f);
  EXPECT_GE(centre.y1, 43.0f);
  EXPECT_GT(centre.x0, 12.0f);
  EXPECT_LT(centre.x1, 52.0f);
  EXPECT_GT(centre.y0, 12.0f);
  EXPECT_LT(centre.y1, 52.0f);
  s.t.world().insert(actor, Transform::from_xyz(1, 0, 0));
  const gpu::QuadDraw right = copied();
  EXPECT_GT(right.x0, centre.x0 + 10.0f);
  EXPECT_NEAR(right.y0, centre.y0, 1.0f);
  s.t.expect_no_errors();
}

TEST(SilhouetteDraws, WithoutAPrepassTheCopyIsCompiledToDrawNothing) {
  NullScene s;
  s.spawn_camera(false);
  s.spawn_actor();
  const auto main = s.draws_of(s.frame(), "main");
  ASSERT_EQ(main.size(), 1u);
  EXPECT_FALSE(defines(*main[0], "DEPTH_PREPASS")) << "its shader then discards every fragment";
}

}  // namespace
}  // namespace nerith_look::silhouette
