// The post-processing chain's passes: a camera that does not clear drawing over another's picture, and on
// the Null back-end the recorded order of fullscreen materials, FXAA, SMAA, sharpening and the last copy.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>
#include <thread>

#include "engine/core_pipeline/post.hpp"
#include "engine/render/compile_wait.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/render_graph.hpp"
#include "gpu/shader.hpp"
#include "lut_image.hpp"
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"
#include "post_scene.hpp"

namespace {

using namespace engine;
using namespace post_scene;

// A second camera on the same target that does not clear draws over the first one's picture, even with
// post-processing of its own: only its own drawing shows, blended by its alpha.
TEST(PostProcessing, ACameraThatDoesNotClearDrawsOverTheEarlierCamerasPicture) {
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  if (!t.renderer() || t.renderer()->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  const Handle<Image> target = t.images().add(Image::new_render_target(kSize, kSize, TextureFormat::Rgba8UnormSrgb));
  Camera under;
  under.target = RenderTarget::image(target);
  under.clear_color = ClearColorConfig::custom(Color::linear_rgba(0.5f, 0.0f, 0.0f, 1.0f));
  t.world().spawn(Camera3d{}, std::move(under), Projection::perspective(0.785398163f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(0, 0, 3), Tonemapping::None);
  // A green quad a fifth of the view wide, seen only by the camera on top.
  StandardMaterial green;
  green.unlit = true;
  green.base_color = Color::linear_rgba(0.0f, 1.0f, 0.0f, 1.0f);
  t.world().spawn(Mesh3d{t.meshes().add(quad_mesh(0.25f))}, MeshMaterial3d<StandardMaterial>{t.materials().add(green)},
                  RenderLayers::layer(1));
  Camera over;
  over.order = 1;
  over.target = RenderTarget::image(target);
  over.clear_color = ClearColorConfig::none();
  t.world().spawn(Camera3d{}, std::move(over), Projection::perspective(0.785398163f, 1.0f, 0.1f, 100.0f),
                  Transform::from_xyz(0, 0, 3), Tonemapping::Reinhard, RenderLayers::layer(1));
  for (int i = 0; i < 2; ++i) t.app.update();
  const auto shot = t.capture(target);
  ASSERT_TRUE(shot);
  const V3 corner = shot_px(*shot, 2, 2), centre = shot_px(*shot, kSize / 2, kSize / 2);
  // The first camera's clear colour (linear 0.5 is level 188) stays where the second drew nothing.
  EXPECT_NEAR(corner.r, 188.0f, 2.0f);
  EXPECT_LE(corner.g, 1.0f);
  // The quad, tone mapped by the second camera (Reinhard: 1 / 2, level 188), covers the centre.
  EXPECT_LE(centre.r, 1.0f);
  EXPECT_NEAR(centre.g, 188.0f, 2.0f);
  t.expect_no_errors();
}

std::vector<std::string> labels_after_main(const gpu::NullRenderer::RecordedFrame& f) {
  std::vector<std::string> out;
  bool seen = false;
  for (auto& p : f.passes) {
    if (seen && p.label.rfind("bloom_", 0) != 0) out.push_back(p.label);
    seen = seen || p.label == "main";
  }
  return out;
}

TEST(PostProcessing, AFullscreenMaterialAfterToneMappingRunsBetweenItAndFxaa) {
  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  s.add(Tonemapping::AgX, Bloom{}, Fxaa{}, Outline{}, ContrastAdaptiveSharpening{});
  s.t->app.update();
  auto order = view_graph_of(s.t->app).order();
  const std::string outline(ecs::detail::type_name<Outline>());
  const auto at = std::find(order.begin(), order.end(), outline);
  ASSERT_NE(at, order.end());
  // The engine's own vignette sits after tone mapping too, added first.
  const std::string vignette(ecs::detail::type_name<Vignette>());
  EXPECT_EQ(*(at - 2), "tonemapping");
  EXPECT_EQ(*(at - 1), vignette);
  EXPECT_EQ(*(at + 1), "fxaa");
  EXPECT_EQ(labels_after_main(s.t->null()->frames().back()),
            (std::vector<std::string>{"tonemapping", outline, "fxaa", "contrast_adaptive_sharpening"}))
      << "tone mapping composites bloom in its own pass";
  // Without tone mapping, bloom's composite is a pass of its own.
  s.t->world().insert(s.camera, Tonemapping::None);
  s.t->app.update();
  EXPECT_EQ(labels_after_main(s.t->null()->frames().back()),
            (std::vector<std::string>{"bloom", outline, "fxaa", "contrast_adaptive_sharpening"}));
  s.t->world().insert(s.camera, Tonemapping::AgX);
  // The material declared depth: the main pass draws into a depth texture it can read.
  const auto* main = main_passes(s.t->null()->frames().back()).at(0);
  EXPECT_TRUE(main->depth.has_value());
  // Without post components the camera draws straight into its target.
  s.t->world().remove<Tonemapping>(s.camera);
  s.t->world().remove<Bloom>(s.camera);
  s.t->world().remove<Fxaa>(s.camera);
  s.t->world().remove<ContrastAdaptiveSharpening>(s.camera);
  s.t->world().remove<Outline>(s.camera);
  s.t->world().remove<Hdr>(s.camera);
  s.t->app.update();
  EXPECT_TRUE(labels_after_main(s.t->null()->frames().back()).empty());
  s.t->expect_no_errors();
}

// The chain's last pass writes the camera's target itself, with the interface drawn over it there, when it
// writes the view opaque; the copy into the target stays after a pass that keeps the alpha, for a camera
// that draws over its target, and where the chain has no pass.
TEST(PostProcessing, TheLastOpaquePassWritesTheCameraTargetInPlaceOfTheCopy) {
  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  s.t->world().spawn(Node{.position_type = PositionType::Absolute, .width = Val::px(8), .height = Val::px(8)},
                     BackgroundColor{Color::linear_rgba(1, 0, 0, 1)});
  const auto output = [&] {
    const auto* image = s.t->app.render_app()->world().resource<GpuImages>().get(s.target.id());
    return image ? image->texture : gpu::TextureId{0};
  };
  struct Case {
    const char* what;
    std::function<void()> set;
    std::vector<std::string> after_main;
  };
  const std::vector<Case> cases{
      {"tone mapping", [&] { s.add(Tonemapping::Reinhard); }, {"tonemapping"}},
      {"sharpening last",
       [&] { s.add(ContrastAdaptiveSharpening{}); },
       {"tonemapping", "contrast_adaptive_sharpening"}},
      {"SMAA last",
       [&] {
         s.t->world().remove<ContrastAdaptiveSharpening>(s.camera);
         s.add(SmaaSettings{SmaaPreset::High});
       },
       {"tonemapping", "smaa_edges", "smaa_weights", "smaa"}},
      {"bloom's composite without tone mapping",
       [&] {
         s.t->world().remove<SmaaSettings>(s.camera);
         s.add(Tonemapping::None, Bloom{});
       },
       {"bloom"}},
      {"no pass: HDR alone", [&] { s.t->world().remove<Bloom>(s.camera); }, {"upscale"}},
      {"a material that keeps the alpha last",
       [&] { s.add(Tonemapping::Reinhard, Outline{}); },
       {"tonemapping", std::string(ecs::detail::type_name<Outline>()), "upscale"}},
      {"a camera that draws over its target",
       [&] {
         s.t->world().remove<Outline>(s.camera);
         s.t->world().get_mut<Camera>(s.camera)->clear_color = ClearColorConfig::none();
       },
       {"tonemapping", "upscale"}},
  };
  for (const auto& c : cases) {
    c.set();
    s.t->app.update();
    const auto& passes = s.t->null()->frames().back().passes;
    EXPECT_EQ(labels_after_main(s.t->null()->frames().back()), c.after_main) << c.what;
    ASSERT_FALSE(passes.empty());
    EXPECT_EQ(passes.back().target.texture, output()) << c.what << ": the last pass writes the camera's target";
    EXPECT_FALSE(passes.back().quads.empty()) << c.what << ": the interface is drawn over the picture";
    std::size_t quads = 0;
    for (const auto& p : passes) quads += p.quads.size();
    EXPECT_EQ(quads, passes.back().quads.size()) << c.what << ": and in no other pass";
  }
  s.t->expect_no_errors();
}

// A pointwise material right after the tone mapping pass adds no pass: tone mapping evaluates it, with its
// pipeline and bind group kept from frame to frame, and as the chain's last pass writes the camera's target
// (alpha 1, as the copy). A pass between them, a kept alpha or no tone mapping pass leaves it a pass of its
// own, as is a material that is not pointwise.
TEST(PostProcessing, APointwiseMaterialRightAfterToneMappingIsDrawnInItsPass) {
  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  s.t->app.add_plugins(FullscreenMaterialPlugin<Tint<true>>{}, FullscreenMaterialPlugin<Tint<false>>{});
  const std::string tint(ecs::detail::type_name<Tint<true>>()), other(ecs::detail::type_name<Tint<false>>()),
      outline(ecs::detail::type_name<Outline>());
  const auto tonemapping_draw = [&]() -> std::optional<gpu::MeshDraw> {
    for (const auto& p : s.t->null()->frames().back().passes)
      if (p.label == "tonemapping") return p.draws.at(0);
    return std::nullopt;
  };
  s.add(Tonemapping::Reinhard);
  s.t->app.update();
  const auto alone = tonemapping_draw();
  ASSERT_TRUE(alone);
  struct Case {
    const char* what;
    std::function<void()> set;
    std::vector<std::string> after_main;
  };
  const std::vector<Case> cases{
      {"last: it writes the camera's target itself, in place of the copy",
       [&] { s.add(Tint<true>{}); },
       {"tonemapping"}},
      {"before FXAA", [&] { s.add(Fxaa{}); }, {"tonemapping", "fxaa"}},
      {"with bloom composited by tone mapping", [&] { s.add(Bloom{}); }, {"tonemapping", "fxaa"}},
      {"a material between them", [&] { s.add(Outline{}); }, {"tonemapping", outline, tint, "fxaa"}},
      {"a material that is not pointwise",
       [&] {
         s.t->world().remove<Outline>(s.camera);
         s.t->world().remove<Tint<true>>(s.camera);
         s.add(Tint<false>{});
       },
       {"tonemapping", other, "fxaa"}},
      {"bloom's composite pass and no tone mapping",
       [&] {
         s.t->world().remove<Tint<false>>(s.camera);
         s.add(Tint<true>{}, Tonemapping::None);
       },
       {"bloom", tint, "fxaa"}},
      {"no pass before it", [&] { s.t->world().remove<Bloom>(s.camera); }, {tint, "fxaa"}},
      {"a camera that draws over its target",
       [&] {
         s.add(Tonemapping::Reinhard);
         s.t->world().get_mut<Camera>(s.camera)->clear_color = ClearColorConfig::none();
       },
       {"tonemapping", tint, "fxaa", "upscale"}},
  };
  for (const auto& c : cases) {
    c.set();
    s.t->app.update();
    EXPECT_EQ(labels_after_main(s.t->null()->frames().back()), c.after_main) << c.what;
  }
  // Folded: another pipeline than tone mapping's own, the same one and the same bind group every frame.
  s.t->world().get_mut<Camera>(s.camera)->clear_color = ClearColorConfig::custom(Color::black());
  s.t->world().remove<Fxaa>(s.camera);
  s.t->app.update();
  const auto first = tonemapping_draw();
  s.t->app.update();
  const auto second = tonemapping_draw();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->pipeline, alone->pipeline);
  EXPECT_EQ(first->pipeline, second->pipeline);
  EXPECT_EQ(first->bind_groups[0], second->bind_groups[0]);
  EXPECT_EQ(labels_after_main(s.t->null()->frames().back()), (std::vector<std::string>{"tonemapping"}));
  s.t->expect_no_errors();
}

// SMAA runs its three passes between FXAA and sharpening; a preset outside the range is refused, once, with
// an error naming the field, and the camera keeps the settings it had (none when it had none).
TEST(PostProcessing, SmaaPassesSitBetweenFxaaAndSharpeningAndABadPresetIsRefused) {
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  sink->set_pattern("%v");
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  s.add(Fxaa{}, SmaaSettings{SmaaPreset::Ultra}, ContrastAdaptiveSharpening{});
  s.t->app.update();
  const std::vector<std::string> chain{"fxaa", "smaa_edges", "smaa_weights", "smaa", "contrast_adaptive_sharpening"};
  EXPECT_EQ(labels_after_main(s.t->null()->frames().back()), chain);
  // Fullscreen materials placed after FXAA or SMAA run before the pass that follows in the chain.
  EXPECT_EQ(core_pipeline::detail::next_post_label(post_labels::kFxaa), post_labels::kSmaa);
  EXPECT_EQ(core_pipeline::detail::next_post_label(post_labels::kSmaa), post_labels::kContrastAdaptiveSharpening);
  auto edge_threshold = [&] {
    for (auto& p : s.t->null()->frames().back().passes)
      if (p.label == "smaa_edges") {
        float v;
        std::memcpy(&v, p.draws.at(0).push_constants.data(), sizeof v);
        return v;
      }
    return -1.0f;
  };
  EXPECT_EQ(edge_threshold(), 0.05f) << "Ultra";
  s.t->world().get_mut<SmaaSettings>(s.camera)->preset = static_cast<SmaaPreset>(9);
  s.t->app.update();
  s.t->app.update();
  EXPECT_EQ(labels_after_main(s.t->null()->frames().back()), chain) << "the previous settings stay";
  EXPECT_EQ(edge_threshold(), 0.05f);
  const std::string text = log.str();
  EXPECT_NE(text.find("SmaaSettings::preset 9"), std::string::npos) << text;
  EXPECT_EQ(text.find("SmaaSettings::preset"), text.rfind("SmaaSettings::preset")) << "reported once";
  // A camera whose first settings are refused has no SMAA.
  s.t->world().remove<SmaaSettings>(s.camera);
  s.t->app.update();
  s.t->world().insert(s.camera, SmaaSettings{static_cast<SmaaPreset>(7)});
  s.t->app.update();
  EXPECT_EQ(labels_after_main(s.t->null()->frames().back()),
            (std::vector<std::string>{"fxaa", "contrast_adaptive_sharpening"}));
  spdlog::set_default_logger(previous);
  s.t->expect_no_errors();
}

}  // namespace
