// One "--look-set" override against a bare parse of the same overlay text: the override's cost is the
// round trip through the look table (writing the settings, merging, reading them back) around that parse.
#include <benchmark/benchmark.h>

#include "app/frame/look/look_file.hpp"
#include "app/frame/look/look_presets.hpp"

namespace {

using namespace skarvendel_host::app::look;

constexpr std::string_view kArgument = "town.fog.start=70";

void BM_ApplyLookSet(benchmark::State& state) {
  const LookSettings base = look_settings_default();
  for (auto _ : state) {
    LookSettings settings = base;
    auto error = apply_look_set(settings, kArgument);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(settings);
  }
}
BENCHMARK(BM_ApplyLookSet);

// The reference: toml++ parsing the overlay that the override builds.
void BM_ParseOverlayOnly(benchmark::State& state) {
  const std::string overlay = look_set_overlay("town.fog.start", "70");
  for (auto _ : state) {
    toml::table table = toml::parse(overlay);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_ParseOverlayOnly);

}  // namespace

BENCHMARK_MAIN();
