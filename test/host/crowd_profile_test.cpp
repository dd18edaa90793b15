// The crowd systems' CPU profile: the window's report with its mean and maximum, the cadence of a
// system that runs rarely, and the variable that switches it on even when empty.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <cstdlib>
#include <sstream>

#include "app/crowd/crowd_gpu/profile.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::crowd_gpu {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Captures the crowd logger's output as plain text for one test. The logger comes from
// module_logger and may outlive the test, so the sink and the level are both put back at the end.
// The stream is declared before the sink, which writes into it.
struct CrowdLog {
  std::ostringstream out;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  std::shared_ptr<spdlog::logger> log = module_logger(kCrowdLog);
  // Member initialisers run before the constructor's body, so this holds the level from before the
  // test's own is set; log must stay declared above it.
  spdlog::level::level_enum before = log->level();
  explicit CrowdLog(spdlog::level::level_enum level = spdlog::level::info) {
    sink->set_pattern("%v");
    log->sinks().push_back(sink);
    log->set_level(level);
  }
  ~CrowdLog() {
    // Takes out only this object's sink. Left in place, it would write to a stream that is gone.
    std::erase(log->sinks(), sink);
    log->set_level(before);
  }
  std::string text() {
    log->flush();
    return out.str();
  }
};

TEST(CrowdCpuProfile, AWindowReportsItsSamplesMeanAndMaximum) {
  CrowdLog log;
  CrowdCpuProfile p;
  const auto t0 = CrowdClock::now();
  record_until(p, "prepare_models", t0, t0 + milliseconds(1));
  record_until(p, "prepare_models", t0 + seconds(1), t0 + seconds(1) + milliseconds(2));
  EXPECT_EQ(log.text(), "") << "the window is still open";
  // Ends 2.006 s after t0 and closes the window: (1 + 2 + 6) / 3 = 3 ms mean, 6 ms maximum.
  record_until(p, "prepare_models", t0 + seconds(2), t0 + seconds(2) + milliseconds(6));
  EXPECT_EQ(log.text(), "GPU crowd CPU: system=prepare_models samples=3 mean_ms=3.000 max_ms=6.000\n");
  EXPECT_EQ(p.samples, 0u);
  EXPECT_EQ(p.window_start, t0 + seconds(2) + milliseconds(6)) << "the next window opens at the report";
  record(p, "prepare_models", std::nullopt);
  EXPECT_EQ(p.samples, 0u) << "no start, no sample";
}

TEST(CrowdCpuProfile, ASystemRunningEveryThreeSecondsReportsFromItsSecondSampleOn) {
  CrowdLog log;
  CrowdCpuProfile p;
  const auto t0 = CrowdClock::now();
  for (int run = 0; run < 4; ++run) {
    // Runs end at 0.001, 3.001, 6.001 and 9.001 s: the second closes the first window with two
    // samples, and each later one closes a window alone.
    const auto start = t0 + seconds(3 * run);
    record_until(p, "gameplay_models", start, start + milliseconds(1));
  }
  EXPECT_EQ(log.text(),
            "GPU crowd CPU: system=gameplay_models samples=2 mean_ms=1.000 max_ms=1.000\n"
            "GPU crowd CPU: system=gameplay_models samples=1 mean_ms=1.000 max_ms=1.000\n"
            "GPU crowd CPU: system=gameplay_models samples=1 mean_ms=1.000 max_ms=1.000\n");
}

TEST(CrowdCpuProfile, AWindowClosesAlsoWhenInfoLinesAreFilteredOut) {
  CrowdLog log(spdlog::level::warn);
  CrowdCpuProfile p;
  const auto t0 = CrowdClock::now();
  record_until(p, "prepare_models", t0, t0 + milliseconds(1));
  // A sample of no length ending exactly 2 s after the first one's start is enough to close the
  // window.
  record_until(p, "prepare_models", t0 + seconds(2), t0 + seconds(2));
  EXPECT_EQ(log.text(), "");
  // The filtered log is empty either way, so the reset count is what shows that the window closed.
  EXPECT_EQ(p.samples, 0u);
}

TEST(CrowdCpuProfile, TheVariableTurnsItOnWhateverItsValueEvenEmpty) {
  // Presence alone counts, so "0" switches it on too.
  for (const char* value : {"", "0", "1"}) {
    ::setenv(kCrowdProfileVariable, value, 1);
    EXPECT_TRUE(crowd_profile_start()) << "'" << value << "'";
  }
  ::unsetenv(kCrowdProfileVariable);
  EXPECT_FALSE(crowd_profile_start());
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu
