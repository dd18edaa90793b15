// The performance reports in the host app over the fake core: "--profile" or "--rt-perf" give the
// report resources and time every core tick, its snapshot copy and its runtime step while a level is shown
// (the settled frame-time window drops the timings of the frames it does not measure); neither gives none.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/host/host_plugin.hpp"
#include "app/tracing/raytrace/perf.hpp"
#include "fake_core_app.hpp"

namespace {

using skarvendel_host::app::raytrace::CoreTimings;
using skarvendel_host::app::raytrace::GpuWaitSamples;
using skarvendel_host::app::raytrace::MeshTriangleInventory;

class PerfAppTest : public FakeCoreAppTest {
 protected:
  // Four frames of the host app with the options; the report resources must exist exactly when `resources`.
  void run(bool profile, bool rt_perf, bool resources) {
    auto options = offscreen();
    options.profile = profile;
    options.rt_perf = rt_perf;
    // A level is shown, so the window measures from its third frame on and keeps those frames' timings.
    fake_core::state().tick_result.running = 1;
    fake_core::state().frame.levelRevision = 1;
    engine::App& app = build(options);
    for (int i = 0; i < 4; ++i) app.update();
    auto& w = app.world();
    // Frames until the core has ticked a few times past the settling frames (bounded).
    if (resources)
      for (int i = 0; i < 400 && w.resource<skarvendel_host::app::CoreDriver>().ticks < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        app.update();
      }
    EXPECT_EQ(w.contains_resource<GpuWaitSamples>(), resources);
    EXPECT_EQ(w.contains_resource<MeshTriangleInventory>(), resources);
    ASSERT_EQ(w.contains_resource<CoreTimings>(), resources);
    if (!resources) return;
    const auto ticks = w.resource<skarvendel_host::app::CoreDriver>().ticks;
    EXPECT_GT(ticks, 0u);
    const CoreTimings& timings = w.resource<CoreTimings>();
    const auto timed = timings.tick.size();
    EXPECT_GT(timed, 0u);
    EXPECT_LT(timed, ticks) << "the settling frames' timings were dropped";
    // The snapshot copy and the runtime step are timed in every frame of the driver that takes them (at
    // least each one that ran a tick).
    EXPECT_GE(timings.snapshot.size(), timed);
    EXPECT_GE(timings.checkpoint.size(), timed);
    for (const auto* list : {&timings.tick, &timings.snapshot, &timings.checkpoint})
      for (const double ms : *list) EXPECT_GE(ms, 0.0);
  }
};

TEST_F(PerfAppTest, NeitherOptionGivesNoReports) { run(false, false, false); }
TEST_F(PerfAppTest, ProfileTimesEveryCoreTick) { run(true, false, true); }
TEST_F(PerfAppTest, RtPerfTimesEveryCoreTick) { run(false, true, true); }

}  // namespace
