// The frame-rate label: the half-second windows of the counter, its text, and its visibility from "--fps" and,
// once the core is attached, the core's own option.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace skarvendel_host::app::fps
