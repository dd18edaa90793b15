// Sequel texture decoding speed per format, reported as megapixels per second, and the BC3 normal-map
// re-encoding of the compressed path.
#include <benchmark/benchmark.h>

#include "fixtures/v2a_texture/bc_encoder.hpp"
#include "fixtures/v2a_texture/container_writer.hpp"
#include "texture/ktx2_output.hpp"
#include "texture/texture.hpp"

namespace {

namespace fx = fixtures::v2a_texture;
namespace tex = v2a_convert::texture;

// Measures two texture paths on generated gradients: decoding a one-level container in each of
// five formats, and re-encoding BC3 normal-map blocks as BC5 one block at a time. The inputs are
// encoded before the loops, so the encoder's time is not counted.
std::vector<std::uint8_t> container(std::uint16_t code, std::uint32_t size) {
  auto pic = fx::gradient(size, size);
  std::vector<std::uint8_t> level;
  switch (code) {
    case 31: level = pic.pixels; break;
    case 57: level = fx::encode(fx::Encoding::Bc1, pic); break;
    case 61: level = fx::encode(fx::Encoding::Bc3, pic); break;
    case 63: level = fx::encode(fx::Encoding::Bc4, pic); break;
    // Any code without a case gets BC5 data, which suits the registered 65; a new format needs its
    // own case.
    default: level = fx::encode(fx::Encoding::Bc5, pic); break;
  }
  return fx::build_container(code, size, size, {level});
}

void decode_format(benchmark::State& state, std::uint16_t code) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  auto data = container(code, size);
  for (auto _ : state) {
    auto img = tex::decode(data, 0);
    benchmark::DoNotOptimize(img);
  }
  const double pixels = double(size) * size * double(state.iterations());
  // kIsRate divides the total by the elapsed time; one 1024 x 1024 iteration adds about 1.05
  // megapixels.
  state.counters["MPixels"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

void normal_to_bc5(benchmark::State& state) {
  auto data = fx::encode(fx::Encoding::Bc3, fx::gradient(256, 256));
  for (auto _ : state) {
    // A BC3 block is 16 bytes for 4 x 4 pixels, so the 256 x 256 picture takes 4,096 steps.
    for (std::size_t at = 0; at < data.size(); at += 16) {
      auto out = tex::bc3_normal_to_bc5(std::span(data).subspan(at, 16));
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["MPixels"] =
      benchmark::Counter(256.0 * 256 * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(decode_format, raw, 31)->Arg(1024);
BENCHMARK_CAPTURE(decode_format, bc1, 57)->Arg(1024);
BENCHMARK_CAPTURE(decode_format, bc3, 61)->Arg(1024);
BENCHMARK_CAPTURE(decode_format, bc4, 63)->Arg(1024);
BENCHMARK_CAPTURE(decode_format, bc5, 65)->Arg(1024);
BENCHMARK(normal_to_bc5);

BENCHMARK_MAIN();
