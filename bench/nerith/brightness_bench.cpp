// The display brightness on a 1280 x 720 RGBA buffer: the look library's table walk against the same curve
// evaluated with powf for every colour byte.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "nerith_look/brightness.hpp"

namespace {

std::vector<std::uint8_t> frame() {
  std::vector<std::uint8_t> pixels(1280 * 720 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  return pixels;
}

void BM_ApplyBrightnessRgba(benchmark::State& state) {
  const auto source = frame();
  auto pixels = source;
  for (auto _ : state) {
    state.PauseTiming();
    pixels = source;
    state.ResumeTiming();
    nerith_look::apply_brightness_rgba(pixels, 0.5f);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_ApplyBrightnessRgba);

// The reference: the curve per colour byte.
void BM_PowfPerPixel(benchmark::State& state) {
  const auto source = frame();
  auto pixels = source;
  const float p = nerith_look::brightness_exponent(0.5f);
  for (auto _ : state) {
    state.PauseTiming();
    pixels = source;
    state.ResumeTiming();
    for (std::size_t i = 0; i < pixels.size(); i += 4)
      for (std::size_t c = 0; c < 3; ++c)
        pixels[i + c] = static_cast<std::uint8_t>(std::lround(std::pow(pixels[i + c] / 255.0f, p) * 255.0f));
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_PowfPerPixel);

}  // namespace

BENCHMARK_MAIN();
