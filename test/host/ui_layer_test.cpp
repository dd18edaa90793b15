// The interface layer on the engine's Null back-end: staging the core's changed pixels with the display
// brightness, and their upload into one image on the main camera, keeping its aspect.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <functional>

#include "app/world/audio/audio.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/entity_index.hpp"
#include "app/world/first_person/body_state.hpp"
#include "app/host/host_plugin.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/brightness_calibration.hpp"
#include "app/look/look_view/look_view.hpp"
#include "engine/core_pipeline/post.hpp"
#include "nerith_look/brightness.hpp"
#include "nerith_look/grade_pass.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/screen_space_occlusion.hpp"
#include "app/frame/look/look_presets.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/tools/script/script.hpp"
#include "app/frame/time_travel/time_travel.hpp"
#include "app/interface/ui_overlay/ui_overlay.hpp"
#include "app/host/program/core_args.hpp"
#include "engine/render/render.hpp"
#include "engine/render/world_query.hpp"
#include "engine/window/window.hpp"
#include "fake_core.hpp"
#include "headless_app.hpp"
#include "log_capture.hpp"
#include "fake_core_app.hpp"
#include "app/frame/log.hpp"
#include "app/host/program/runner.hpp"
#include "varnel/realtime/settings.hpp"
#include "app_modules_fixture.hpp"

namespace skarvendel_host::app {
namespace {

using engine::Vec3;

using namespace app_modules_fixture;

// The frame borrows the pixels through a raw pointer, so the vector must outlive it and must not
// be resized meanwhile. The rectangle is turned from corners into origin and size: {2,1} to {5,3}
// becomes 2, 1, 3, 2.
HostFrame ui_frame(std::vector<std::uint8_t>& pixels, std::uint32_t w, std::uint32_t h, engine::URect dirty) {
  HostFrame f{};
  f.version = 7;
  f.uiWidth = w;
  f.uiHeight = h;
  f.uiPixels = pixels.data();
  f.uiDirtyX = dirty.min.x;
  f.uiDirtyY = dirty.min.y;
  f.uiDirtyWidth = dirty.width();
  f.uiDirtyHeight = dirty.height();
  return f;
}

// Because 7 is odd, the bytes repeat only after 256 steps. An 8 by 4 layer has 128 bytes, all
// different, so a copy from the wrong row or column cannot pass by chance.
std::vector<std::uint8_t> numbered(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return px;
}

TEST(StageUiLayerTest, CopiesTheChangedRectangleClippedToTheLayer) {
  struct Case {
    const char* name;
    engine::URect dirty;
    engine::URect staged;
  };
  // The layer is 8 by 4. The second rectangle is cut from {20,9} to {8,4}, and the third starts at
  // x 9, beyond the right edge, so nothing of it is left.
  const Case cases[] = {
      {"inside", {{2, 1}, {5, 3}}, {{2, 1}, {5, 3}}},
      {"past the right and bottom edges", {{6, 2}, {20, 9}}, {{6, 2}, {8, 4}}},
      {"outside", {{9, 0}, {12, 2}}, {}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto px = numbered(8, 4, 1);
    ui_overlay::UiUpload up;
    ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{0, 0}, {8, 4}})));
    // Without this the case's rectangle would be joined to the untaken whole layer, and the dirty
    // area would stay 8 by 4 in every case.
    up.pending = false;  // the first, whole layer was taken
    // The result is true for the outside and empty rectangles too. It says that the frame could be
    // used, while pending says whether there are pixels to upload.
    ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, c.dirty)));
    EXPECT_EQ(up.dirty, c.staged);
    EXPECT_EQ(up.pending, c.staged.width() > 0);
    if (c.staged.width() == 0) continue;
    // The staged pixels are packed without gaps, with rows as wide as the rectangle and not as the
    // layer.
    ASSERT_EQ(up.rgba.size(), std::size_t{c.staged.width()} * c.staged.height() * 4);
    // For the inside case the first staged byte is source byte (1 * 8 + 2) * 4 = 40. The next
    // staged row starts at byte 3 * 4 = 12 and comes from source byte (2 * 8 + 2) * 4 = 72.
    for (std::uint32_t y = 0; y < c.staged.height(); ++y)
      for (std::uint32_t x = 0; x < c.staged.width() * 4; ++x)
        ASSERT_EQ(up.rgba[y * c.staged.width() * 4 + x], px[((c.staged.min.y + y) * 8 + c.staged.min.x) * 4 + x]);
  }
}

TEST(StageUiLayerTest, NewSizesGoUpWholeAndUntakenUploadsGrow) {
  auto px = numbered(8, 4, 3);
  ui_overlay::UiUpload up;
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{1, 1}, {2, 2}})));
  EXPECT_EQ(up.dirty, (engine::URect{{0, 0}, {8, 4}})) << "a layer of a new size is staged whole";
  up.pending = false;
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{1, 1}, {2, 2}})));
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{5, 0}, {6, 3}})));
  // The two rectangles are joined into their bounding box, which also covers columns 2 to 4 that
  // neither frame marked. Keeping only the latest one would lose the first change.
  EXPECT_EQ(up.dirty, (engine::URect{{1, 0}, {6, 3}}));

  HostFrame broken = ui_frame(px, 8, 4, {});
  broken.uiPixels = nullptr;
  EXPECT_FALSE(ui_overlay::stage_ui_layer(up, broken));
  // The frame is built anew with a valid pointer, so the zero width is the only reason left to
  // refuse it.
  broken = ui_frame(px, 0, 4, {});
  EXPECT_FALSE(ui_overlay::stage_ui_layer(up, broken));
}

// The display brightness reaches the classic interface layer on the CPU with the look library's curve; a
// new brightness stages the whole layer again, and staged pixels are brightened once.
TEST(StageUiLayerTest, TheDisplayBrightnessIsAppliedOnceToTheStagedPixels) {
  std::vector<std::uint8_t> px(8 * 4 * 4, 64);
  ui_overlay::UiUpload up;
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{1, 1}, {2, 2}})));
  // With no brightness passed, the pixels are staged as they are.
  EXPECT_EQ(up.rgba[0], 64);
  up.pending = false;
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{1, 1}, {2, 2}}), 1.0f));
  EXPECT_EQ(up.dirty, (engine::URect{{0, 0}, {8, 4}})) << "a new brightness stages the whole layer";
  // The curve runs on a copy, because px has to stay the plain source for the later stagings.
  std::vector<std::uint8_t> expected(px.begin(), px.end());
  nerith_look::apply_brightness_rgba(expected, 1.0f);
  EXPECT_EQ(up.rgba, expected);
  // This fixes one number apart from the library call, so an error shared by both sides of the
  // comparison above would still show: 64 becomes 128 at brightness 1.
  EXPECT_EQ(up.rgba[0], 128);
  // Nothing new to stage while the upload is pending: the pixels stay brightened once.
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {}), 1.0f));
  // An empty rectangle at an unchanged brightness must leave the waiting buffer alone. Running the
  // curve over it again would work on bytes that are already brightened.
  EXPECT_EQ(up.rgba, expected);
  // The whole layer counts as taken from here on, so the next staging reports its own rectangle
  // and not a join with the earlier one.
  up.pending = false;
  ASSERT_TRUE(ui_overlay::stage_ui_layer(up, ui_frame(px, 8, 4, {{1, 1}, {2, 2}}), 1.0f));
  EXPECT_EQ(up.dirty, (engine::URect{{1, 1}, {2, 2}})) << "the same brightness stages the changed part";
}

// The view is 64 by 32 and the layer 8 by 4, both twice as wide as high, so the node can fill the
// view without bars. Staging only fills the upload resource; the image and its node are looked at
// after the next app update.
TEST(UiOverlayTest, UploadsIntoOneFullViewImageNodeOnTheMainCamera) {
  HostOptions o;
  o.offscreen = true;
  o.window_width = 64;
  o.window_height = 32;
  auto app = module_app(o);
  app->update();
  auto px = numbered(8, 4, 5);
  auto& w = app->world();
  ui_overlay::stage_ui_layer(w.resource_mut<ui_overlay::UiUpload>(), ui_frame(px, 8, 4, {{0, 0}, {8, 4}}));
  app->update();
  const auto& ov = w.resource<ui_overlay::UiOverlay>();
  // Both handles are optional and are dereferenced below, so the test has to stop here if either
  // is unset.
  ASSERT_TRUE(ov.image && ov.node);
  EXPECT_EQ(ov.bytes_last_frame, 8u * 4 * 4);
  const engine::Image* image = w.resource<engine::Assets<engine::Image>>().get(*ov.image);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->format, engine::TextureFormat::Rgba8UnormSrgb);
  // The bytes arrive unconverted; the sRGB format only tells how they are to be read.
  EXPECT_EQ(*image->data, px);
  EXPECT_EQ(w.get<engine::UiTargetCamera>(*ov.node)->camera, main_camera(*app));
  EXPECT_EQ(w.get<engine::GlobalZIndex>(*ov.node)->value, ui_overlay::kOverlayZIndex);
  const auto* computed = w.get<engine::ComputedNode>(*ov.node);
  ASSERT_NE(computed, nullptr);
  EXPECT_EQ(computed->size, (engine::Vec2{64, 32})) << "a layer of the view's aspect covers the whole view";

  // A two-pixel change uploads eight bytes and changes only those texels.
  px[(2 * 8 + 3) * 4] = 0xAB;
  px[(2 * 8 + 4) * 4 + 3] = 0xCD;
  // The two changed bytes lie in texels 3 and 4 of row 2, at offsets 76 and 83. The rectangle is
  // two texels wide and one high, which makes 2 * 4 = 8 bytes.
  ui_overlay::stage_ui_layer(w.resource_mut<ui_overlay::UiUpload>(), ui_frame(px, 8, 4, {{3, 2}, {5, 3}}));
  app->update();
  EXPECT_EQ(w.resource<ui_overlay::UiOverlay>().bytes_last_frame, 8u);
  // The whole image is compared, so a write outside the two texels, or an image replaced by just
  // the small patch, would fail.
  EXPECT_EQ(*w.resource<engine::Assets<engine::Image>>().get(*ov.image)->data, px);
  // Nothing is staged before this update. The byte count belongs to a single frame and has to fall
  // back to zero rather than keep the last value.
  app->update();
  EXPECT_EQ(w.resource<ui_overlay::UiOverlay>().bytes_last_frame, 0u) << "nothing changed, nothing uploaded";
}

// The layer keeps its aspect in a view of another one, centred, at a whole scale with integer scaling.
TEST(UiOverlayTest, TheLayerKeepsItsAspectAndScalesWholeWithIntegerScaling) {
  struct Case {
    const char* name;
    std::uint32_t view_w, view_h;
    bool integer;
    engine::Vec2 offset, size;
  };
  // The layer is 640 by 480 and the scale is the smaller of the two ratios. At 960 by 480 that is
  // min(1.5, 1) = 1, with bars of (960 - 640) / 2 = 160. At 1920 by 1080 it is min(3, 2.25) =
  // 2.25, or 2 when rounded down to a whole number, which leaves (1920 - 1280) / 2 = 320 and (1080
  // - 960) / 2 = 60.
  const Case cases[] = {
      {"a 960 x 480 view: bars left and right", 960, 480, false, {160, 0}, {640, 480}},
      {"a 1920 x 1080 view, fitted: scale 2.25", 1920, 1080, false, {240, 0}, {1440, 1080}},
      {"a 1920 x 1080 view, integer: scale 2", 1920, 1080, true, {320, 60}, {1280, 960}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostOptions o;
    o.offscreen = true;
    o.window_width = c.view_w;
    o.window_height = c.view_h;
    auto app = module_app(o, [&](engine::App& a) {
      // The setting's value runs against the flag: 0 asks for whole scales and 1 for the fitted
      // one.
      a.insert_resource(render_mode::ClassicScaling{static_cast<std::uint8_t>(c.integer ? 0 : 1)});
    });
    app->update();
    std::vector<std::uint8_t> px(640 * 480 * 4, 7);
    auto& w = app->world();
    ui_overlay::stage_ui_layer(w.resource_mut<ui_overlay::UiUpload>(), ui_frame(px, 640, 480, {{0, 0}, {640, 480}}));
    app->update();
    app->update();
    const auto& ov = w.resource<ui_overlay::UiOverlay>();
    ASSERT_TRUE(ov.node);
    const auto* computed = w.get<engine::ComputedNode>(*ov.node);
    ASSERT_NE(computed, nullptr);
    EXPECT_EQ(computed->size, c.size);
    // The offset is the top left corner of the node, so together with the size it also fixes the
    // bars on the far sides.
    EXPECT_EQ(computed->rect().min, c.offset);
  }
}

}  // namespace
}  // namespace skarvendel_host::app
