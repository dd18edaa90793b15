// The town clearance over the town's converted placements: 48 cottages, ruined houses and a cathedral spread
// over the classic town so that a quarter of them stand over a towner (shifted or shrunk each pass), against a
// pass that only measures every selected placement's footprint and tests it against the towners: time per
// pass. The clearance's report lines go to a logger that is switched off.
//   host_town_clearance_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "app/assets/v2a_env/structure.hpp"
#include "app/look/v2a_env_art/town_places.hpp"

namespace {

namespace v2a_env = skarvendel_host::app::v2a_env;
namespace art = skarvendel_host::app::v2a_env_art;

struct Town {
  v2a_env::EnvFile contract;
  std::vector<v2a_env::Place> places;
  std::vector<art::TownerPosition> towners = art::town_towner_positions();
  Town() {
    const char* models[] = {"cottage_a", "cottage_b", "ruin_house_a", "cathedral"};
    for (const char* name : models) {
      v2a_env::EnvModel m;
      m.bounds_min = {-2.0f, 0.0f, -1.5f};
      m.bounds_max = {2.0f, 3.0f, 1.5f};
      contract.models[name] = m;
    }
    for (int i = 0; i < 48; ++i) {
      v2a_env::Place p;
      p.model = models[i % 4];
      p.label = "place " + std::to_string(i);
      p.yaw = static_cast<float>((i * 37) % 360);
      // Every fourth placement over a towner, the rest on a grid between them.
      if (i % 4 == 0) {
        const art::TownerPosition& t = towners[static_cast<std::size_t>(i / 4) % towners.size()];
        p.at = {t.x + 0.3f, t.y - 0.2f};
      } else {
        p.at = {10.0f + static_cast<float>((i * 13) % 80), 10.0f + static_cast<float>((i * 29) % 80)};
      }
      places.push_back(std::move(p));
    }
  }
};

void BM_ClearTownPlacements(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const Town town;
  std::size_t moved = 0;
  for (auto _ : state) {
    std::vector<v2a_env::Place> places = town.places;
    art::clear_town_placements(places, town.contract, town.contract.scale, town.towners);
    moved = 0;
    for (std::size_t i = 0; i < places.size(); ++i) moved += !(places[i] == town.places[i]);
    benchmark::DoNotOptimize(places.data());
  }
  state.counters["changed/pass"] = static_cast<double>(moved);
}
BENCHMARK(BM_ClearTownPlacements)->Unit(benchmark::kMicrosecond);

void BM_FootprintTestsOnly(benchmark::State& state) {
  const Town town;
  std::size_t covering = 0;
  for (auto _ : state) {
    std::vector<v2a_env::Place> places = town.places;
    covering = 0;
    for (const v2a_env::Place& p : places) {
      const auto model = town.contract.models.find(p.model);
      if (model == town.contract.models.end()) continue;
      const v2a_env::Structure s = v2a_env::structure_from_bounds(
          model->second.bounds_min, model->second.bounds_max, p.at[0], p.at[1], p.yaw, p.scale * town.contract.scale);
      for (const art::TownerPosition& t : town.towners)
        if (s.min_x - 0.5f < t.x && t.x < s.max_x + 0.5f && s.min_z - 0.5f < t.y && t.y < s.max_z + 0.5f) {
          ++covering;
          break;
        }
    }
    benchmark::DoNotOptimize(covering);
  }
  state.counters["covering/pass"] = static_cast<double>(covering);
}
BENCHMARK(BM_FootprintTestsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
