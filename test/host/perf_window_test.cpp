// The settled frame-time windows of --rt-perf and --profile: settling after each change, the visibility
// lines, the window lengths and the report's figures and lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tracing/raytrace/perf_window.hpp"

namespace skarvendel_host::app::raytrace {
namespace {

PerfFrameInput shown(double delta) {
  PerfFrameInput in;
  in.delta_seconds = delta;
  in.primary_windows = {{7, true}};
  in.scene_key = 3;
  in.in_level = true;
  in.width = 1280;
  in.height = 720;
  return in;
}

TEST(PerfWindowTest, MeasuringStartsOnTheThirdShownFrameAndVisibilityChangesAreTold) {
  PerfWindow w;
  PerfStep s = step_perf_window(w, shown(0.1));
  EXPECT_EQ(s.visibility_line, "rt-perf visibility=visible occluded=false sampling=settling");
  EXPECT_TRUE(s.discard);
  EXPECT_FALSE(step_perf_window(w, shown(0.1)).visibility_line);
  EXPECT_TRUE(w.frames.empty()) << "two settling frames";
  EXPECT_FALSE(step_perf_window(w, shown(0.1)).discard);
  EXPECT_EQ(w.frames, std::vector<double>{100.0}) << "the third frame is measured";

  // Covered: the line says so and measuring stops; uncovered: settling again.
  PerfFrameInput covered = shown(0.1);
  covered.occlusion_events = {{7, true}};
  EXPECT_EQ(step_perf_window(w, covered).visibility_line,
            "rt-perf visibility=occluded occluded=true sampling=suspended");
  EXPECT_TRUE(w.frames.empty());
  EXPECT_TRUE(step_perf_window(w, shown(0.1)).discard) << "still covered";
  PerfFrameInput uncovered = shown(0.1);
  uncovered.occlusion_events = {{7, false}};
  EXPECT_EQ(step_perf_window(w, uncovered).visibility_line,
            "rt-perf visibility=visible occluded=false sampling=settling");
  // An event for a window that is no primary window changes nothing.
  PerfFrameInput other = shown(0.1);
  other.occlusion_events = {{8, true}};
  EXPECT_FALSE(step_perf_window(w, other).visibility_line);

  PerfWindow off;
  PerfFrameInput offscreen = shown(0.1);
  offscreen.offscreen = true;
  offscreen.primary_windows.clear();
  EXPECT_EQ(step_perf_window(off, offscreen).visibility_line,
            "rt-perf visibility=offscreen occluded=false sampling=settling");
}

TEST(PerfWindowTest, ChangesRestartSilentlyLeavingALevelKeepsTheSamplesAndWindowsFillAtTwoSeconds) {
  PerfWindow w;
  for (int i = 0; i < 3; ++i) step_perf_window(w, shown(0.1));
  ASSERT_EQ(w.frames.size(), 1u);
  PerfFrameInput traced = shown(0.1);
  traced.rt_on = true;
  const PerfStep toggled = step_perf_window(w, traced);
  EXPECT_FALSE(toggled.visibility_line) << "a toggle restarts silently";
  EXPECT_TRUE(w.frames.empty());
  for (int i = 0; i < 3; ++i) step_perf_window(w, traced);
  ASSERT_EQ(w.frames.size(), 2u);
  PerfFrameInput away = traced;
  away.in_level = false;
  EXPECT_TRUE(step_perf_window(w, away).discard);
  EXPECT_EQ(w.frames.size(), 2u) << "leaving the level keeps what was measured";

  const auto frames_until_report = [](double delta) {
    PerfWindow fresh;
    for (int i = 0; i < 2; ++i) step_perf_window(fresh, shown(delta));
    for (int frame = 1; frame <= 100; ++frame)
      if (step_perf_window(fresh, shown(delta)).report) return frame;
    return 0;
  };
  EXPECT_EQ(frames_until_report(0.25), 8);
  EXPECT_EQ(frames_until_report(0.2), 11) << "ten 0.2 s deltas stay just below 2.0";
}

TEST(PerfWindowTest, FiguresAndTheReportLines) {
  const PerfFigures four = perf_figures({4, 1, 3, 2});
  EXPECT_DOUBLE_EQ(four.mean, 2.5);
  EXPECT_DOUBLE_EQ(four.p50, 3.0);
  EXPECT_DOUBLE_EQ(four.p95, 3.0);
  const PerfFigures one = perf_figures({7.5});
  EXPECT_EQ(one.mean, 7.5);
  EXPECT_EQ(one.p50, 7.5);
  EXPECT_EQ(one.p95, 7.5);
  // Two slow frames (the window's two seconds filled by them): the 95th percentile is the slower one, as the
  // median is, never the faster.
  const PerfFigures two = perf_figures({5965.9, 1923.3});
  EXPECT_DOUBLE_EQ(two.p50, 5965.9);
  EXPECT_DOUBLE_EQ(two.p95, 5965.9);
  for (std::size_t n = 1; n <= 41; ++n) {
    std::vector<double> falling(n);
    for (std::size_t i = 0; i < n; ++i) falling[i] = static_cast<double>(n - i);
    const PerfFigures f = perf_figures(falling);
    EXPECT_LE(f.p50, f.p95) << n << " samples";
    EXPECT_LE(f.p95, static_cast<double>(n)) << n << " samples";
  }
  const PerfFigures none = perf_figures({});
  EXPECT_EQ(none.mean + none.p50 + none.p95, 0.0);

  PerfReport r;
  r.frames = {1, 2, 3, 4};
  r.quality = 2;
  r.level = 1;
  r.level_type = 1;
  r.width = 640;
  r.height = 360;
  r.monsters = 5;
  const auto [profile, perf] = perf_report_lines(r);
  EXPECT_EQ(profile,
            "host-profile gpu_synchronized=false core_tick_ms p50=0.00 p95=0.00 snapshot_ms p50=0.00 p95=0.00 "
            "flecs_checkpoint_ms p50=0.00 p95=0.00 visibility=visible occluded=false");
  EXPECT_EQ(perf,
            "rt-perf rt=off quality=high level=1 type=1 res=640x360 frames=4 frame_ms mean=2.50 p50=3.00 p95=3.00 "
            "gpu_wait_ms mean=0.00 p50=0.00 p95=0.00 monsters=5 skinned_proxies=0/0 (0 verts) light_proxies=0 "
            "visibility=visible occluded=false");

  // Core stages that ran read at least 0.01 ms, however short (the snapshot copy takes microseconds); a stage
  // without samples reads 0.00, and longer ones keep their figures.
  r.core_tick = {1.234, 2.5};
  r.snapshot = {0.0031, 0.0007, 0.0049};
  r.checkpoint = {};
  EXPECT_EQ(perf_report_lines(r).first,
            "host-profile gpu_synchronized=false core_tick_ms p50=2.50 p95=2.50 snapshot_ms p50=0.01 p95=0.01 "
            "flecs_checkpoint_ms p50=0.00 p95=0.00 visibility=visible occluded=false");
}

}  // namespace
}  // namespace skarvendel_host::app::raytrace
