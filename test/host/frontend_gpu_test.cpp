// The front end drawn on the Vulkan back-end (lavapipe in the test run, validation layers on) by the host
// app over the fake core: a hero list's frame shows the stage (its torch region brighter than the same
// view with the stage hidden) and the menu's focused row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <optional>

#include "app/world/camera/camera.hpp"
#include "app/interface/frontend/frontend.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/screenshot.hpp"
#include "fake_core_app.hpp"
#include "app/frame/options/host_options.hpp"
#include "log_capture.hpp"
#include "offscreen_capture.hpp"
#include "stdout_capture.hpp"

namespace skarvendel_host::app::frontend {
namespace {

constexpr std::uint32_t kWidth = 320, kHeight = 180;

void hero_list() {
  ::FrontendState r{};
  r.version = FrontendStateVersion;
  r.screenKind = FrontendScreenHeroSelection;
  r.serial = 3;
  r.entryCount = 3;
  std::strcpy(r.heroName, "Aldric");
  const char* labels[] = {"Aldric", "Mira", "New Hero"};
  for (int i = 0; i < 3; ++i) {
    std::strcpy(r.entries[i].text, labels[i]);
    r.entries[i].enabled = 1;
  }
  auto& bytes = fake_core::state().frontend;
  bytes.resize(sizeof r);
  std::memcpy(bytes.data(), &r, sizeof r);
}

class FrontendGpuTest : public FakeCoreAppTest {
 protected:
  void SetUp() override {
    FakeCoreAppTest::SetUp();
    setenv("SKARVENDEL_GPU_BACKEND", "vulkan", 1);
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    setenv("SKARVENDEL_SKIP_INTRO", "1", 1);
  }
  void TearDown() override {
    FakeCoreAppTest::TearDown();
    unsetenv("VK_INSTANCE_LAYERS");
    unsetenv("SKARVENDEL_SKIP_INTRO");
  }
  engine::Image capture(engine::App& app) { return capture_next_frame(app); }
};

// Mean of red, green and blue over a rectangle of an 8-bit RGBA image.
std::array<float, 3> mean(const engine::Image& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                          std::uint32_t y1) {
  std::array<float, 3> sum{};
  std::uint32_t n = 0;
  const auto& data = *image.data;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += data[(std::size_t{y} * image.size.width + x) * 4 + c];
  for (float& s : sum) s /= static_cast<float>(n);
  return sum;
}

TEST_F(FrontendGpuTest, TheHeroListShowsTheStageAndTheMenu) {
  hero_list();
  // The fake core's interface layer is see-through, so that only the game's own view shows without the stage.
  auto& ui = fake_core::state().ui_pixels;
  std::fill(ui.begin(), ui.end(), std::uint8_t{0});
  LogCapture log;
  StdoutCapture out(std::filesystem::temp_directory_path() /
                    ("skarvendel-frontend-gpu-" + std::to_string(::getpid()) + ".stdout"));
  // The legacy look: the torch light is measured at its exposure.
  HostOptions options = offscreen(kWidth, kHeight, kWidth, kHeight);
  options.look_preset = look::LookPreset::Legacy;
  engine::App& app = build(options);
  for (int i = 0; i < 10; ++i) app.update();
  ASSERT_TRUE(app.world().resource<FrontendState>().mirrored);
  const engine::Image shown = capture(app);
  ASSERT_TRUE(shown.data && shown.size.width == kWidth && shown.size.height == kHeight);

  // The same view with the stage hidden: the front end steps aside for the VR switch.
  app.world().resource_mut<HostOptions>().vr = true;
  for (int i = 0; i < 3; ++i) app.update();
  ASSERT_FALSE(app.world().resource<FrontendState>().active);
  const engine::Image hidden = capture(app);
  ASSERT_TRUE(hidden.data);

  if (const char* keep = std::getenv("SKARVENDEL_TEST_KEEP_SHOTS")) {
    (void)engine::save_png(shown, std::string(keep) + "/frontend_shown.png");
    (void)engine::save_png(hidden, std::string(keep) + "/frontend_hidden.png");
  }
  // The right torch's flames stand round (276, 100) in this view.
  const auto torch = mean(shown, 262, 80, 292, 118), dark = mean(hidden, 262, 80, 292, 118);
  EXPECT_GT(torch[0], dark[0] + 20) << "torch " << torch[0] << " vs " << dark[0];
  // The focused row (canvas 117..623 x 336..372 at scale 0.2) in its warm colour, above the next row's.
  const auto focused = mean(shown, 24, 68, 124, 74), next = mean(shown, 24, 78, 124, 84);
  EXPECT_GT(focused[0], focused[2] + 10);
  EXPECT_GT(focused[0] + focused[1] + focused[2], next[0] + next[1] + next[2]);
  EXPECT_FALSE(has_validation_message(log.text()) || has_validation_message(out.text())) << "no validation message";
}

}  // namespace
}  // namespace skarvendel_host::app::frontend
