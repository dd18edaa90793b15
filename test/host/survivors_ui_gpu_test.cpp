// The Survivors draft drawn on the Vulkan back-end (lavapipe in the test run, validation layers on) by the
// host app over the fake core: once the core's record opens a draft, each of the three cards' rectangles
// differs from the frame before the draft, and no validation message is logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/world/camera/camera.hpp"
#include "app/interface/loading/loading.hpp"
#include "app/interface/survivors_ui/draft_input.hpp"
#include "app/interface/survivors_ui/survivors_ui.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/screenshot.hpp"
#include "fake_core_app.hpp"
#include "app/frame/options/host_options.hpp"
#include "log_capture.hpp"
#include "offscreen_capture.hpp"
#include "stdout_capture.hpp"
#include "survivors_draft_record.hpp"

namespace skarvendel_host::app::survivors_ui {
namespace {

constexpr std::uint32_t kWidth = 320, kHeight = 180;

class SurvivorsUiGpuTest : public FakeCoreAppTest {
 protected:
  void SetUp() override {
    FakeCoreAppTest::SetUp();
    setenv("SKARVENDEL_GPU_BACKEND", "vulkan", 1);
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
  }
  void TearDown() override {
    FakeCoreAppTest::TearDown();
    unsetenv("VK_INSTANCE_LAYERS");
  }
  engine::Image capture(engine::App& app) { return capture_next_frame(app); }
};

// Mean of red, green and blue over a rectangle of an 8-bit RGBA image.
float mean_level(const engine::Image& image, const std::array<float, 4>& r) {
  float sum = 0;
  std::uint32_t n = 0;
  const auto& data = *image.data;
  const auto x0 = static_cast<std::uint32_t>(r[0]) + 2, y0 = static_cast<std::uint32_t>(r[1]) + 2;
  const auto x1 = static_cast<std::uint32_t>(r[0] + r[2]) - 2, y1 = static_cast<std::uint32_t>(r[1] + r[3]) - 2;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum += data[(std::size_t{y} * image.size.width + x) * 4 + c];
  return n ? sum / static_cast<float>(3 * n) : 0;
}

TEST_F(SurvivorsUiGpuTest, TheDraftShowsThreeCards) {
  // A bright interface layer, so that the draft's dark cards stand out against the frame before it.
  auto& ui = fake_core::state().ui_pixels;
  std::fill(ui.begin(), ui.end(), std::uint8_t{220});
  fake_core::state().tick_result.running = 1;  // a level in play
  LogCapture log;
  StdoutCapture out(std::filesystem::temp_directory_path() /
                    ("skarvendel-survivors-ui-gpu-" + std::to_string(::getpid()) + ".stdout"));
  engine::App& app = build(offscreen(kWidth, kHeight, kWidth, kHeight));
  for (int i = 0; i < 6; ++i) app.update();
  // The picture before the draft is of the level in play: on a loaded machine the loading screen can still
  // cover the view after a few frames.
  for (int i = 0; i < 3000 && loading::loading_holds_core(app.world()); ++i) app.update();
  ASSERT_FALSE(loading::loading_holds_core(app.world())) << "the loading screen never lifted";
  ASSERT_FALSE(app.world().resource<SurvivorsUiState>().visible);
  const engine::Image before = capture(app);
  ASSERT_TRUE(before.data && before.size.width == kWidth && before.size.height == kHeight);

  core_draft({});
  for (int i = 0; i < 3; ++i) app.update();
  const auto& state = app.world().resource<SurvivorsUiState>();
  ASSERT_TRUE(state.visible);
  ASSERT_TRUE(state.draft_root);
  const engine::Image shown = capture(app);
  ASSERT_TRUE(shown.data);
  if (const char* keep = std::getenv("SKARVENDEL_TEST_KEEP_SHOTS")) {
    (void)engine::save_png(before, std::string(keep) + "/survivors_draft_before.png");
    (void)engine::save_png(shown, std::string(keep) + "/survivors_draft_shown.png");
  }
  const frontend::CanvasTransform canvas = draft_canvas({kWidth, kHeight});
  for (std::uint32_t i = 0; i < 3; ++i) {
    const auto card = frontend::map_canvas_rect(canvas, card_rect(i));
    const float was = mean_level(before, card), now = mean_level(shown, card);
    EXPECT_GT(was - now, 40) << "card " << i << ": " << was << " before, " << now << " with the draft";
  }
  EXPECT_FALSE(has_validation_message(log.text()) || has_validation_message(out.text())) << "no validation message";
}

}  // namespace
}  // namespace skarvendel_host::app::survivors_ui
