// The frame-rate label: the half-second windows of the counter, its text, and its visibility from "--fps" and,
// once the core is attached, the core's own option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/interface/fps/fps.hpp"
#include "engine/render/world_query.hpp"
#include "engine/text/text.hpp"
#include "fake_core_app.hpp"

namespace skarvendel_host::app::fps {
namespace {

TEST(FrameCounterTest, HalfSecondWindowsOfNormalFrameTimes) {
  FrameCounter counter;
  EXPECT_EQ(fps_label_text(counter), "FPS \u2026");
  for (int frame = 1; frame <= 31; ++frame) EXPECT_FALSE(count_frame(counter, 1.0 / 64)) << frame;
  EXPECT_EQ(fps_label_text(counter), "FPS \u2026") << "before half a second";
  EXPECT_TRUE(count_frame(counter, 1.0 / 64)) << "the 32nd frame fills the window exactly";
  EXPECT_EQ(fps_label_text(counter), "FPS 64");
  const FrameCounter before = counter;
  for (const double bad : {0.0, -0.1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::denorm_min()}) {
    EXPECT_FALSE(count_frame(counter, bad));
    EXPECT_EQ(counter.frames, before.frames);
    EXPECT_EQ(counter.elapsed, before.elapsed);
  }
}

class FpsAppTest : public FakeCoreAppTest {
 protected:
  // Each label: shown (its display) and its text.
  std::vector<std::pair<bool, std::string>> labels() {
    std::vector<std::pair<bool, std::string>> out;
    engine::render::detail::for_each<const engine::Node&, const engine::Text&, ecs::With<FpsLabel>>(
        app_->world(), [&](auto item) {
          auto& [n, t] = item;
          out.emplace_back(n.display != engine::Display::None, t.text);
        });
    return out;
  }
};

TEST_F(FpsAppTest, FpsOffHidesTheLabelUntilTheCoresOptionShowsIt) {
  HostOptions o = offscreen();
  o.fps = false;
  auto& app = build(o);
  app.update();
  ASSERT_EQ(labels().size(), 1u);
  EXPECT_FALSE(labels()[0].first) << "the core does not answer: the option holds";
  EXPECT_EQ(labels()[0].second, "FPS \u2026");
  fake_core::state().show_fps = 1;
  app.update();
  EXPECT_TRUE(labels()[0].first) << "the attached core's option shows it";
  fake_core::state().show_fps = 0;
  app.update();
  EXPECT_FALSE(labels()[0].first);
}

// Whole-frame checks of the host runs leave out the top right corner of 100 x 40 pixels, where the label's
// number differs from run to run: its box keeps to that corner at rates of up to four digits, right-aligned 8
// pixels from the window's edge however wide its text.
TEST_F(FpsAppTest, TheLabelKeepsToTheCornerThatFrameChecksLeaveOut) {
  constexpr float kWidth = 320, kCorner = 100, kCornerRows = 40;
  auto& app = build(offscreen(static_cast<std::uint32_t>(kWidth), 240));
  float narrowest = kWidth, widest = 0;
  for (const double rate : {7.0, 60.0, 144.0, 2400.0}) {
    // The first update lays the new text out, the next one places the box from its width.
    for (int frame = 0; frame < 2; ++frame) {
      FrameCounter& counter = app.world().resource_mut<FrameCounter>();
      counter = FrameCounter{};
      counter.fps = rate;
      counter.has_value = true;
      counter.elapsed = -3600;  // no window of the counter closes on a slow frame
      app.update();
    }
    engine::render::detail::for_each<const engine::Node&, const engine::ComputedNode&, const engine::Text&,
                                     ecs::With<FpsLabel>>(app.world(), [&](auto item) {
      auto& [node, computed, text] = item;
      ASSERT_EQ(text.text, fps_label_text(app.world().resource<FrameCounter>()));
      const float left = node.left.value, right = left + computed.size.x, bottom = node.top.value + computed.size.y;
      EXPECT_NEAR(right, kWidth - 8, 0.01f) << text.text;
      EXPECT_GE(left, kWidth - kCorner) << text.text;
      EXPECT_LE(bottom, kCornerRows) << text.text;
      narrowest = std::min(narrowest, computed.size.x);
      widest = std::max(widest, computed.size.x);
    });
  }
  EXPECT_GT(widest, narrowest + 20) << "the box follows its text's width";
}

}  // namespace
}  // namespace skarvendel_host::app::fps
