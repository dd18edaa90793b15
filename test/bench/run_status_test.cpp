// A bench program's exit status: a benchmark whose scene did not come fails the program.
#include <gtest/gtest.h>

#include <benchmark/benchmark.h>

#include "run_status.hpp"

namespace morvellian::bench {
namespace {

void SceneCame(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}

void SceneDidNotCome(benchmark::State& state) { state.SkipWithError("the game did not start"); }

const bool Registered = [] {
  benchmark::RegisterBenchmark("BM_StatusCame", SceneCame)->Iterations(3);
  benchmark::RegisterBenchmark("BM_StatusMissing", SceneDidNotCome)->Iterations(3);
  return true;
}();

TEST(BenchRunStatus, AnErrorOrNoBenchmarkFailsTheProgram) {
  ASSERT_TRUE(Registered);
  const std::pair<const char*, int> cases[] = {
      {"^BM_StatusCame/", 0},
      {"^BM_StatusMissing/", 1},
      {"^BM_Status", 1},  // one of the two failed
      {"^BM_NoSuchScene", 1},
  };
  for (const auto& [filter, status] : cases) EXPECT_EQ(RunBenchmarksForStatus(filter), status) << filter;
}

}  // namespace
}  // namespace morvellian::bench
