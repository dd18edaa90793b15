// One variant bake of a 1024 x 1024 albedo: recolouring through three transforms over a 512 x 512 tint
// mask, then the PNG encoding, reported as megapixels per second.
#include <benchmark/benchmark.h>

#include "texture/png.hpp"
#include "value/json_parse.hpp"
#include "variants/variants.hpp"

namespace {

namespace tex = v2a_convert::texture;

// Times tinting a generated albedo through a generated mask and encoding the result as PNG, both
// inside the loop. The images and the parsed transforms are prepared once beforehand and reused by
// every iteration.
tex::Image gradient(std::uint32_t size, int seed) {
  tex::Image img{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4)};
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      std::uint8_t* p = img.rgba.data() + (std::size_t{y} * size + x) * 4;
      // Scales the column to the byte range without reaching 255: at size 1024 the last column
      // gives 1023 * 255 / 1024 = 254.
      p[0] = static_cast<std::uint8_t>(x * 255 / size);
      p[1] = static_cast<std::uint8_t>(y * 255 / size);
      // Wraps every 256 steps along the diagonal; the seed offsets it, so the mask's blue starts
      // at 91 and the albedo's at 0.
      p[2] = static_cast<std::uint8_t>((x + y + seed) & 255);
      p[3] = 255;
    }
  }
  return img;
}

void variant_bake(benchmark::State& state) {
  const tex::Image albedo = gradient(1024, 0);
  const tex::Image mask = gradient(512, 91);
  const auto transforms = v2a_convert::value::parse_json(R"([
    {"colorAdjustment": {"x": 0.3, "y": 0.2, "z": -0.1, "w": 1}},
    {"colorAdjustment": {"x": -0.1, "y": -0.5}, "colorTint": {"x": 1, "y": 0.5, "z": 0.2, "w": 0.8}},
    {"colorTint": {"x": 0.2, "y": 0.4, "z": 1, "w": 1}}])");
  for (auto _ : state) {
    auto tinted = v2a_convert::variants::tint_image(albedo, mask, *transforms->as_array());
    auto png = tex::encode_png(*tinted);
    benchmark::DoNotOptimize(png);
  }
  // Counts the albedo's pixels only; the mask's are left out.
  state.counters["MPixels"] =
      benchmark::Counter(1024.0 * 1024 * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(variant_bake)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
