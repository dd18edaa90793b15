// The converted inventory's hit test: `inventory_slot_at` over 10^6 points spread across the panel,
// against a plain loop over the 40 grid cell rectangles (equipment slots first) that finds the same slot.
//   host_inventory_geometry_bench
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "app/interface/v2a_ui/inventory_geometry.hpp"

namespace {

using skarvendel_host::app::v2a_ui::InventoryGeometry;
using skarvendel_host::app::v2a_ui::SlotRect;

// Compares two ways of turning a point into a slot number on one panel layout. Both benchmarks
// build the same geometry, walk the same point list and add up the slots found, with 99 for a
// miss, so their sums can be compared. The points come from a fixed seed, which keeps the mix of
// hits and misses the same from run to run.
constexpr std::size_t kPoints = 1000000;

InventoryGeometry panel() {
  InventoryGeometry g{{16, 240, 290, 116}, {}, {320, 400}};
  for (std::size_t i = 0; i < g.equipment_rects.size(); ++i) {
    // A step of 42 with a width of 36 leaves gaps of 6, so some points between the slots miss.
    g.equipment_rects[i] = {16.0f + 42.0f * static_cast<float>(i), 20, 36, 60};
  }
  return g;
}

const std::vector<std::array<float, 2>>& points() {
  static const std::vector<std::array<float, 2>> out = [] {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0, 320), y(0, 400);
    std::vector<std::array<float, 2>> p(kPoints);
    for (auto& [px, py] : p) px = x(random), py = y(random);
    return p;
  }();
  return out;
}

void BM_SlotAt(benchmark::State& state) {
  const InventoryGeometry g = panel();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& [px, py] : points())
      sum += skarvendel_host::app::v2a_ui::inventory_slot_at(g, px, py).value_or(99);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
}

void BM_CellRectangleLoop(benchmark::State& state) {
  const InventoryGeometry g = panel();
  std::vector<SlotRect> rects(g.equipment_rects.begin(), g.equipment_rects.end());
  // The position in rects serves as the slot number, so the seven equipment rectangles must come
  // first and grid slots 7 to 46 must follow in order.
  for (std::uint32_t slot = 7; slot <= 46; ++slot)
    rects.push_back(*skarvendel_host::app::v2a_ui::inventory_slot_rect(g, slot));
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& [px, py] : points()) {
      std::uint32_t found = 99;
      for (std::uint32_t i = 0; i < rects.size(); ++i) {
        const SlotRect& r = rects[i];
        // Right and bottom edges are exclusive: x = 52 misses slot 0, which covers 16 up to 52.
        if (r[0] <= px && px < r[0] + r[2] && r[1] <= py && py < r[1] + r[3]) {
          found = i;
          break;
        }
      }
      sum += found;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
}

BENCHMARK(BM_SlotAt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellRectangleLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
