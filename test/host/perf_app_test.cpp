// The performance reports in the host app over the fake core: "--profile" or "--rt-perf" give the
// report resources and time every core tick; neither gives none.
#include <gtest/gtest.h>

#include "app/host_plugin.hpp"
#include "app/raytrace/perf.hpp"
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
    engine::App& app = build(options);
    for (int i = 0; i < 4; ++i) app.update();
    auto& w = app.world();
    EXPECT_EQ(w.contains_resource<GpuWaitSamples>(), resources);
    EXPECT_EQ(w.contains_resource<MeshTriangleInventory>(), resources);
    ASSERT_EQ(w.contains_resource<CoreTimings>(), resources);
    if (!resources) return;
    const auto ticks = w.resource<skarvendel_host::app::CoreDriver>().ticks;
    EXPECT_GT(ticks, 0u);
    EXPECT_EQ(w.resource<CoreTimings>().tick.size(), ticks);
  }
};

TEST_F(PerfAppTest, NeitherOptionGivesNoReports) { run(false, false, false); }
TEST_F(PerfAppTest, ProfileTimesEveryCoreTick) { run(true, false, true); }
TEST_F(PerfAppTest, RtPerfTimesEveryCoreTick) { run(false, true, true); }

}  // namespace
