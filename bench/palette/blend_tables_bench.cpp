// The blend tables built on every palette load: the tree search against a search over all 256 colours
// for every pair (the same nearest colours up to ties).
#include <array>
#include <cstdint>
#include <random>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "engine/blend_tables.hpp"
#include "palette/blend_builder.hpp"

namespace morvellian {
namespace {

// The fixed seed gives both benchmarks the same palette, and the same one on every run.
std::array<SDL_Color, 256> RandomPalette() {
  std::mt19937 random(42);
  std::array<SDL_Color, 256> palette;
  for (SDL_Color& c : palette)
    c = SDL_Color{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), 255};
  return palette;
}

void BM_GenerateBlendTables(benchmark::State& state) {
  const std::array<SDL_Color, 256> palette = RandomPalette();
  for (auto _ : state) {
    // Indices 1 to 31 are kept out of the results, as in the brute force search below.
    GenerateBlendTables(palette, 1, 31);
    benchmark::DoNotOptimize(BlendTable[17][200]);
  }
}
BENCHMARK(BM_GenerateBlendTables)->Unit(benchmark::kMillisecond);

void BM_BruteForceBlendTables(benchmark::State& state) {
  const std::array<SDL_Color, 256> palette = RandomPalette();
  for (auto _ : state) {
    for (int a = 0; a < 256; ++a) {
      // A colour blended with itself keeps its own index, even within 1 to 31, which the search
      // never returns.
      BlendTable[a][a] = static_cast<uint8_t>(a);
      // Blending is symmetric, so 32640 pairs are searched instead of 65536 and each result is
      // stored both ways.
      for (int b = a + 1; b < 256; ++b) {
        // The sum is an int, so it can't overflow a byte, and the shift rounds down: 255 and 0
        // give 127.
        const int r = (palette[a].r + palette[b].r) >> 1;
        const int g = (palette[a].g + palette[b].g) >> 1;
        const int bl = (palette[a].b + palette[b].b) >> 1;
        uint32_t best = UINT32_MAX;
        uint8_t found = 0;
        for (int i = 0; i < 256; ++i) {
          if (i >= 1 && i <= 31) continue;
          const auto d =
              static_cast<uint32_t>((palette[i].r - r) * (palette[i].r - r) + (palette[i].g - g) * (palette[i].g - g) +
                                    (palette[i].b - bl) * (palette[i].b - bl));
          // The strict comparison keeps the lowest index on a tie. The largest distance is 195075,
          // so index 0 always replaces the starting value.
          if (d < best) {
            best = d;
            found = static_cast<uint8_t>(i);
          }
        }
        BlendTable[a][b] = BlendTable[b][a] = found;
      }
    }
    // This pass reads row 0, so it has to follow the loops above. Each entry packs two blends with
    // colour 0: second 2 and first 5 land at index 517.
    for (int second = 0; second < 256; ++second)
      for (int first = 0; first < 256; ++first)
        PairBlendTable[(second << 8) | first] =
            static_cast<uint16_t>((BlendTable[0][second] << 8) | BlendTable[0][first]);
    benchmark::DoNotOptimize(BlendTable[17][200]);
  }
}
BENCHMARK(BM_BruteForceBlendTables)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvellian

BENCHMARK_MAIN();
