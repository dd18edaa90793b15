// The reduced-size 3D view without a GPU: the factor and internal size for each output and choice, the
// log line, the options that feed the settings, and the system's activation, resize, sharpness-only
// change and deactivation on the Null back-end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/look/render_scale/render_scale.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "headless_app.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::render_scale {
namespace {

// A row gives one output size and choice with the result expected for it. `factor` is checked in
// each row, while the internal sizes are compared only when `active` is true, so native rows fill
// them with 0.
struct ScaleCase {
  const char* name;
  RenderScaleChoice choice;
  std::uint32_t width, height;
  bool active;
  std::uint32_t internal_width, internal_height;  // when active
  float factor;
};

TEST(RenderScaleChoiceTable, FactorAndInternalSizeForEachOutput) {
  const auto fixed = RenderScaleChoice::fixed;
  const auto autom = RenderScaleChoice::automatic();
  // The automatic factor is the square root of 2048 x 1152 over the output's pixels: for 3840x2160
  // that is sqrt(2359296 / 8294400) = 0.5333. At 7680x4320 it would be 0.267, so the floor of 0.5
  // applies. The limit for staying native is inclusive: 2500 x 2000 is exactly 5,000,000, and
  // 1666667 x 3 is 5,000,001. A zero dimension overrides even a fixed 0.5 and gives factor 1.
  const std::vector<ScaleCase> cases = {
      {"auto 1080p stays native", autom, 1920, 1080, false, 0, 0, 1.0f},
      {"auto 4K aims at 2048x1152", autom, 3840, 2160, true, 2048, 1152, 0.53333336f},
      {"auto 8K is raised to one half", autom, 7680, 4320, true, 3840, 2160, 0.5f},
      {"auto exactly 5,000,000 pixels stays native", autom, 2500, 2000, false, 0, 0, 1.0f},
      {"auto one pixel more is reduced", autom, 1666667, 3, true, 1144867, 2, 0.68692f},
      {"fixed 0.9995 is native and kept as given", fixed(0.9995f), 1280, 720, false, 0, 0, 0.9995f},
      {"fixed 0.25 on 720p", fixed(0.25f), 1280, 720, true, 320, 180, 0.25f},
      {"a zero dimension is native", fixed(0.5f), 1280, 0, false, 0, 0, 1.0f},
      {"a tiny output keeps one pixel", fixed(0.25f), 1, 1, true, 1, 1, 0.25f},
  };
  for (const auto& c : cases) {
    RenderScaleSettings s;
    s.choice = c.choice;
    const ScaleChoice got = choose_render_scale(s, c.width, c.height, false);
    EXPECT_EQ(got.active, c.active) << c.name;
    // Compared for native rows too, since a view can be native with a factor other than 1, as
    // 0.9995 shows.
    EXPECT_NEAR(got.factor, c.factor, 1e-6) << c.name;
    if (c.active) {
      EXPECT_EQ(scaled_size(c.width, got.factor), c.internal_width) << c.name;
      EXPECT_EQ(scaled_size(c.height, got.factor), c.internal_height) << c.name;
    }
  }
  // `enabled` keeps its default at first, so the first check is native only because of the XR
  // argument. The second passes false there, which leaves `enabled` as the one reason.
  RenderScaleSettings off;
  off.choice = RenderScaleChoice::fixed(0.5f);
  EXPECT_FALSE(choose_render_scale(off, 3840, 2160, true).active) << "the XR view renders natively";
  off.enabled = false;
  EXPECT_FALSE(choose_render_scale(off, 3840, 2160, false).active) << "scaling switched off";
  // As a float 4294967295 becomes 4294967296, one more than 32 bits hold, so a result rounded that
  // way has to be clamped.
  EXPECT_EQ(scaled_size(4294967295u, 1.0f), 4294967295u) << "saturated";
  EXPECT_EQ(scaled_size(3, 0.1f), 1u) << "0.3 rounds to 0, raised to 1";
  // Rounding halves to even would give 2 here.
  EXPECT_EQ(scaled_size(5, 0.5f), 3u) << "2.5 rounds away from zero";
}

TEST(RenderScaleLine, NamesStateFilterAndChoice) {
  RenderScaleState s;
  s.active = false;
  s.scale = 0.9995f;
  s.internal_width = s.output_width = 1280;
  s.internal_height = s.output_height = 720;
  // The scale is printed with three decimals, so 0.9995 reads 1.000, while the choice keeps the
  // number as given. The filter isn't set above, so `fsr` is the state's default.
  EXPECT_EQ(render_scale_line(s, RenderScaleChoice::fixed(0.9995f)),
            "render-scale active=false scale=1.000 internal=1280x720 output=1280x720 filter=fsr choice=Fixed(0.9995)");
  s = {};
  s.active = true;
  s.scale = 0.53333336f;
  s.internal_width = 2048, s.internal_height = 1152, s.output_width = 3840, s.output_height = 2160;
  s.filter = UpscaleFilter::Bilinear;
  EXPECT_EQ(render_scale_line(s, RenderScaleChoice::automatic()),
            "render-scale active=true scale=0.533 internal=2048x1152 output=3840x2160 filter=bilinear choice=Auto");
}

TEST(RenderScaleOptions, CommandLineAndEnvironmentFeedTheSettings) {
  const auto parse = [](std::vector<std::string> args) { return parse_host_options(args); };
  auto o = parse({});
  ASSERT_TRUE(o);
  auto s = settings_from_options(&*o);
  EXPECT_EQ(s.choice, RenderScaleChoice::automatic());
  EXPECT_EQ(s.filter, UpscaleFilter::Fsr);
  EXPECT_FLOAT_EQ(s.sharpness, 0.8f);
  EXPECT_TRUE(s.enabled);

  o = parse({"--render-scale", "0.5", "--upscale-filter", "bilinear"});
  ASSERT_TRUE(o);
  s = settings_from_options(&*o);
  EXPECT_EQ(s.choice, RenderScaleChoice::fixed(0.5f));
  EXPECT_EQ(s.filter, UpscaleFilter::Bilinear);

  // Case and surrounding blanks don't matter for this word.
  o = parse({"--render-scale", " AUTO "});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->render_scale_auto);
  o = parse({"--vr"});
  ASSERT_TRUE(o);
  EXPECT_FALSE(settings_from_options(&*o).enabled) << "the VR view renders natively";

  EXPECT_EQ(parse({"--upscale-filter", "FSR"}).error().message, "unknown upscale filter 'FSR'; use fsr or bilinear");
  EXPECT_TRUE(parse({"--upscale", "bilinear"}).error().message.starts_with("--upscale bilinear: this build has no"))
      << "the platform's own upscaler stays refused";
  EXPECT_FALSE(parse({"--render-scale", "half"}));

  HostOptions env;
  // The reader returns the error, so a false result means that all three texts were accepted. They
  // come in the order scale, filter, sharpness, and `linear` is taken as another word for the
  // bilinear filter.
  ASSERT_FALSE(read_upscale_env(env, "0.25", "linear", "0"));
  EXPECT_FALSE(env.render_scale_auto);
  EXPECT_FLOAT_EQ(env.render_scale, 0.25f);
  EXPECT_EQ(env.upscale_filter, UpscaleFilter::Bilinear);
  EXPECT_FLOAT_EQ(env.upscale_sharpness, 0.0f);
  // Null stands for an unset variable, so the sharpness text is the only one that can fail. Text
  // that is no number and a number outside 0 to 1 get different messages.
  EXPECT_EQ(read_upscale_env(env, nullptr, nullptr, "sharp")->message, "bad SKARVENDEL_UPSCALE_SHARPNESS");
  EXPECT_EQ(read_upscale_env(env, nullptr, nullptr, "1.5")->message,
            "SKARVENDEL_UPSCALE_SHARPNESS must be between 0 and 1");
  EXPECT_EQ(settings_from_options(nullptr).choice, RenderScaleChoice::automatic());
}

// Sets up an app with the scaling plugin and a main camera that draws straight into a 1280x720
// image, the state from which each system test starts. The factor passed in is fixed, so internal
// sizes follow from it by plain multiplication.
struct ScaleApp {
  engine::App app;
  engine::Handle<engine::Image> output;
  ecs::Entity main{};
  explicit ScaleApp(float scale) {
    app.add_plugins(host_test::headless_plugins());
    HostOptions options;
    options.window_width = 1280;
    options.window_height = 720;
    options.render_scale = scale;
    // Without this the number above would give way to the automatic choice, and 1280x720 would
    // stay native.
    options.render_scale_auto = false;
    app.insert_resource(options);
    app.add_plugins(RenderScalePlugin{});
    output = images().add(engine::Image::new_render_target(1280, 720, engine::TextureFormat::Rgba8UnormSrgb));
    app.insert_resource(camera::MainViewTarget{engine::RenderTarget::image(output)});
    engine::Camera cam;
    cam.target = engine::RenderTarget::image(output);
    main = app.world().spawn(camera::MainCamera{}, engine::Camera3d{}, std::move(cam), engine::IsDefaultUiCamera{});
  }
  engine::Assets<engine::Image>& images() { return app.world().resource_mut<engine::Assets<engine::Image>>(); }
  engine::Assets<UpscaleMaterial>& materials() { return app.world().resource_mut<engine::Assets<UpscaleMaterial>>(); }
  const RenderScaleState& state() { return app.world().resource<RenderScaleState>(); }
  // The tests resize the view by writing the window size here; the `output` image itself keeps its
  // 1280x720.
  HostOptions& options() { return app.world().resource_mut<HostOptions>(); }
  const engine::RenderTarget& main_target() { return app.world().get<engine::Camera>(main)->target; }
};

// One app goes through the whole life of the reduced view, each step starting from what the last
// one left, so the steps can't be reordered or run alone.
TEST(RenderScaleSystem, ActivatesResizesKeepsTheMaterialForSharpnessAndFreesEverythingWhenNative) {
  ScaleApp t(0.25f);
  t.app.update();
  const RenderScaleState& s = t.state();
  ASSERT_TRUE(s.active);
  EXPECT_EQ(s.internal_width, 320u);
  EXPECT_EQ(s.internal_height, 180u);
  ASSERT_TRUE(s.image && s.material && s.composite_camera && s.quad);
  // Ids are copied because `s` refers to the live state, whose handles change at the resize and
  // are gone at the end.
  const auto image = s.image->id();
  const auto material = s.material->id();
  const ecs::Entity composite = *s.composite_camera;
  EXPECT_EQ(t.main_target(), engine::RenderTarget::image(*s.image, 1.0f)) << "the main camera draws the reduced view";
  EXPECT_FALSE(t.app.world().has<engine::IsDefaultUiCamera>(t.main)) << "only the composite draws the interface";
  EXPECT_TRUE(t.app.world().has<engine::IsDefaultUiCamera>(composite));
  const auto* cam = t.app.world().get<engine::Camera>(composite);
  EXPECT_EQ(cam->order, 30);
  EXPECT_EQ(cam->target, engine::RenderTarget::image(t.output));
  // One above the lowest 32-bit signed value, which puts the quad below interface nodes with
  // ordinary indices.
  EXPECT_EQ(t.app.world().get<engine::GlobalZIndex>(*s.quad)->value, -2147483647);
  EXPECT_EQ(t.app.world().get<engine::Pickable>(*s.quad)->is_hoverable, false);
  const UpscaleMaterial* m = t.materials().get(material);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->params.settings, (std::array<float, 4>{1.0f, 0.8f, 0, 0}));
  ASSERT_NE(t.images().get(image), nullptr);
  EXPECT_EQ(t.images().get(image)->size.width, 320u);

  // The composite follows the main camera's active flag.
  t.app.world().get_mut<engine::Camera>(t.main)->is_active = false;
  t.app.update();
  EXPECT_FALSE(t.app.world().get<engine::Camera>(composite)->is_active);
  t.app.world().get_mut<engine::Camera>(t.main)->is_active = true;

  // A sharpness change alone rebuilds nothing.
  t.app.world().resource_mut<RenderScaleSettings>().sharpness = 0.2f;
  t.app.update();
  EXPECT_EQ(t.state().image->id(), image);
  EXPECT_EQ(t.state().material->id(), material);
  // The second number is the sharpness, and it still has the old 0.8. The new 0.2 is written with
  // the resize below.
  EXPECT_FLOAT_EQ(t.materials().get(material)->params.settings[1], 0.8f);

  // A resize makes a new image, updates the material in place and frees the old image.
  t.options().window_width = 640;
  t.options().window_height = 360;
  t.app.update();
  EXPECT_EQ(t.state().internal_width, 160u);
  EXPECT_EQ(t.state().internal_height, 90u);
  EXPECT_NE(t.state().image->id(), image);
  EXPECT_EQ(t.images().get(image), nullptr) << "the old image is removed";
  EXPECT_EQ(t.state().material->id(), material);
  EXPECT_EQ(t.materials().get(material)->image.id(), t.state().image->id());
  EXPECT_FLOAT_EQ(t.materials().get(material)->params.settings[1], 0.2f);
  EXPECT_EQ(*t.state().composite_camera, composite) << "the composite camera is kept";

  // A zero dimension turns the view native and frees the image, material and both entities.
  const auto second = t.state().image->id();
  const ecs::Entity quad = *t.state().quad;
  t.options().window_height = 0;
  t.app.update();
  EXPECT_FALSE(t.state().active);
  EXPECT_FALSE(t.state().image || t.state().material || t.state().composite_camera || t.state().quad);
  EXPECT_EQ(t.images().get(second), nullptr);
  EXPECT_EQ(t.materials().get(material), nullptr);
  EXPECT_FALSE(t.app.world().is_alive(composite));
  EXPECT_FALSE(t.app.world().is_alive(quad));
  EXPECT_EQ(t.main_target(), engine::RenderTarget::image(t.output)) << "the main camera draws the output again";
}

TEST(RenderScaleSystem, NothingHappensWithoutAMainViewTargetOrWhileTheXrViewRuns) {
  ScaleApp t(0.5f);
  t.app.world().remove_resource<camera::MainViewTarget>();
  t.app.update();
  EXPECT_FALSE(t.state().active);
  // `applied` tells the two native cases apart: it stays false when the system had no target to
  // work on, and is true below once it has run and chosen the native size.
  EXPECT_FALSE(t.state().applied);
  t.app.insert_resource(camera::MainViewTarget{engine::RenderTarget::image(t.output)});
  xr::XrInput xr;
  xr.running = true;
  t.app.insert_resource(xr);
  t.app.update();
  EXPECT_FALSE(t.state().active);
  EXPECT_TRUE(t.state().applied);
  // With the XR view running the internal width is the output's 1280, not the 640 that a factor of
  // 0.5 gives.
  EXPECT_EQ(t.state().internal_width, 1280u);
  EXPECT_TRUE(t.app.world().has<engine::IsDefaultUiCamera>(t.main)) << "untouched while native";
}

}  // namespace
}  // namespace skarvendel_host::app::render_scale
