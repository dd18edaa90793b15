// The shared host routines on their heaviest uses: the box piles computed four at a time against the
// one-at-a-time rule (both over 10^6 seeds, checked equal first), and the welding lookup over a
// 100,000-vertex mesh against a plain sort-and-unique of its quantized positions: time per call.
//   host_routines_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>

#include "app/world/first_person/skinning.hpp"
#include "app/look/v2a_env_art/details_layout.hpp"

namespace {

namespace fp = skarvendel_host::app::first_person;
namespace art = skarvendel_host::app::v2a_env_art;

// Eight boxes are two whole groups of four. Both pile benchmarks share these counts, so each
// iteration of either one computes 8,000,000 boxes and their times compare directly.
constexpr std::uint32_t kSeeds = 1'000'000, kBoxes = 8;

// Compares box by box for every seed and stops at the first difference, so a true result covers
// all 8,000,000 boxes.
bool piles_equal() {
  for (std::uint32_t seed = 0; seed < kSeeds; ++seed) {
    const auto boxes = art::box_pile_layout(seed, 0, kBoxes);
    for (std::uint32_t i = 0; i < kBoxes; ++i)
      if (!(boxes[i] == art::box_pile_entry(seed, i))) return false;
  }
  return true;
}

void BM_BoxPileFourAtATime(benchmark::State& state) {
  // The static runs the check once per process, before any timing, however often the library calls
  // this function to settle its iteration count.
  static const bool equal = piles_equal();
  if (!equal) {
    state.SkipWithError("the four-at-a-time piles differ from the one-at-a-time rule");
    return;
  }
  std::vector<art::BoxEntry> boxes(kBoxes);
  for (auto _ : state) {
    float sum = 0;
    for (std::uint32_t seed = 0; seed < kSeeds; ++seed) {
      // Refills one vector sized before the loop. Summing a yaw from each pile and handing over
      // the sum keeps the compiler from dropping the work.
      art::box_pile_fill(seed, 0, boxes);
      sum += boxes[kBoxes - 1].yaw;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["boxes"] = static_cast<double>(kSeeds) * kBoxes;
}
BENCHMARK(BM_BoxPileFourAtATime)->Unit(benchmark::kMillisecond);

void BM_BoxPileOneAtATime(benchmark::State& state) {
  std::vector<art::BoxEntry> boxes(kBoxes);
  for (auto _ : state) {
    float sum = 0;
    for (std::uint32_t seed = 0; seed < kSeeds; ++seed) {
      // Same storage and same sum as the four-at-a-time loop, so the two differ only in how the
      // entries are computed.
      for (std::uint32_t i = 0; i < kBoxes; ++i) boxes[i] = art::box_pile_entry(seed, i);
      sum += boxes[kBoxes - 1].yaw;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["boxes"] = static_cast<double>(kSeeds) * kBoxes;
}
BENCHMARK(BM_BoxPileOneAtATime)->Unit(benchmark::kMillisecond);

// A 100,000-vertex mesh of a 160 x 160 grid whose vertices repeat as a triangle mesh's would (about four
// uses per position), each repeat 0.000001 off.
std::vector<engine::Vec3> mesh_positions() {
  std::vector<engine::Vec3> out;
  out.reserve(100'000);
  // A fixed start gives the same mesh on every run; the unsigned arithmetic wraps at 2^32 by
  // design.
  std::uint32_t x = 12345;
  while (out.size() < 100'000) {
    x = x * 1664525u + 1013904223u;
    // The first step gives x = 87628868: (x >> 8) % 160 is 60 and (x >> 20) % 160 is 83, so the
    // vertex lies at 15.0, 20.75. x is even there, so it gets no offset; parity flips at each
    // step.
    const float gx = static_cast<float>((x >> 8) % 160) * 0.25f, gz = static_cast<float>((x >> 20) % 160) * 0.25f;
    out.push_back({gx + ((x & 1) ? 0.000001f : 0.0f), 0.5f, gz});
  }
  return out;
}

void BM_VertexIndexLookup(benchmark::State& state) {
  const auto positions = mesh_positions();
  // Built before the loop, so the time covers the lookup alone.
  const fp::VertexIndexMap map = fp::build_vertex_index_map(positions);
  for (auto _ : state) {
    auto indices = fp::vertex_index_lookup(positions, map);
    benchmark::DoNotOptimize(indices.data());
  }
  state.counters["vertices"] = static_cast<double>(positions.size());
  state.counters["welded"] = static_cast<double>(map.size());
}
BENCHMARK(BM_VertexIndexLookup)->Unit(benchmark::kMicrosecond);

void BM_SortAndUniquePositions(benchmark::State& state) {
  const auto positions = mesh_positions();
  for (auto _ : state) {
    std::vector<fp::QuantizedPosition> keys;
    keys.reserve(positions.size());
    for (const engine::Vec3& p : positions) keys.push_back(fp::quantize_position(p));
    // The sort works on a copy because keys must stay in vertex order for the indices below.
    std::vector<fp::QuantizedPosition> unique = keys;
    std::sort(unique.begin(), unique.end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    std::vector<std::uint32_t> indices;
    indices.reserve(keys.size());
    // Every key is present in unique, so the search always lands on its match. Keys C, A, C give
    // unique A, C and indices 1, 0, 1.
    for (const auto& k : keys)
      indices.push_back(static_cast<std::uint32_t>(std::lower_bound(unique.begin(), unique.end(), k) - unique.begin()));
    benchmark::DoNotOptimize(indices.data());
  }
  state.counters["vertices"] = static_cast<double>(positions.size());
}
BENCHMARK(BM_SortAndUniquePositions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
