// The --profile window: the wall time per frame over its frames, and the GPU times of each timed frame
// counted once however often the renderer hands the same frame back, averaged per pass; the longest frame.
#include <gtest/gtest.h>

#include "app/tools/profile/profile.hpp"

namespace {

using skarvendel_host::app::profile::ProfileWindow;

gpu::FrameTimings timed(std::uint64_t frame, double main_ms, double quads_ms) {
  return {frame, main_ms + quads_ms, {{"main", main_ms}, {"main quads", quads_ms}}};
}

TEST(ProfileWindow, AveragesEachTimedFrameOnceAndKeepsTheLastFrameAcrossWindows) {
  ProfileWindow w;
  for (double ms : {10.0, 20.0, 30.0}) w.add_frame(ms);
  w.add_timings(timed(7, 8, 2));
  w.add_timings(timed(7, 8, 2));  // the same frame again, before a newer one finished
  w.add_timings(timed(8, 12, 2));
  EXPECT_EQ(w.frames(), 3u);
  EXPECT_EQ(w.summary(true), "20.00 ms a frame; GPU 12.00 ms over 2 frames: main 10.00, main quads 2.00");
  EXPECT_EQ(w.summary(false), "20.00 ms a frame; GPU not timed (the device has no timestamps)");
  EXPECT_EQ(w.longest_ms(), 30.0);
  w.reset();
  w.add_frame(5);
  EXPECT_EQ(w.longest_ms(), 5.0) << "each window has its own longest frame";
  w.add_timings(timed(8, 12, 2));  // counted in the window before
  EXPECT_EQ(w.summary(true), "5.00 ms a frame; GPU: no timed frame finished");
  w.add_timings(timed(9, 1, 0.5));
  EXPECT_EQ(w.summary(true), "5.00 ms a frame; GPU 1.50 ms over 1 frames: main 1.00, main quads 0.50");
}

TEST(ProfileWindow, CpuStagesAreAveragedOverTheWindowsFramesAndStartAgainWithTheNext) {
  ProfileWindow w;
  EXPECT_EQ(w.cpu_summary(), "");
  for (double ms : {1.0, 3.0}) {
    w.add_frame(10);
    w.add_cpu("top level", ms);
    w.add_cpu("refits", 0.5);
  }
  EXPECT_EQ(w.cpu_summary(), "top level 2.00, refits 0.50");
  w.reset();
  EXPECT_EQ(w.cpu_summary(), "");
}

}  // namespace
