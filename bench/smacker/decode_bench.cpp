// Decoding 640 x 480 video frames: one iteration decodes one frame (the classic videos run at 15 frames a
// second, so 66 ms a frame is real time). The video mixes the block kinds the
// way a cut scene does: a moving gradient (full blocks), flat areas, two-colour edges and still parts,
// with 16-bit stereo delta-coded sound.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "fixtures/smacker/smk_writer.hpp"
#include "smacker/video.hpp"

namespace {

constexpr int kFrames = 8;

std::shared_ptr<const std::vector<std::uint8_t>> make_video() {
  fixtures::smacker::Video v;
  v.width = 640;
  v.height = 480;
  v.rate_field = -6667;
  v.bits = 16;
  v.channels = 2;
  v.compress_audio = true;
  for (int f = 0; f < kFrames; ++f) {
    fixtures::smacker::Frame frame;
    frame.pixels.resize(640 * 480);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        std::uint8_t p = 0;
        if (y < 240)
          p = static_cast<std::uint8_t>(x + y + f * 3);  // moving gradient
        else if (x < 320)
          p = static_cast<std::uint8_t>(x / 64 * 9);  // flat areas
        else
          p = static_cast<std::uint8_t>((x + y) / 6 % 2 != 0 ? 30 : 31);  // two-colour edges, still
        frame.pixels[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)] = p;
      }
    if (f == 0) frame.palette = fixtures::smacker::palette(1);
    for (int i = 0; i < 2 * 1470; ++i) {
      frame.audio.push_back(static_cast<std::uint8_t>(i * 7));
      frame.audio.push_back(static_cast<std::uint8_t>(i / 3));
    }
    v.frames.push_back(std::move(frame));
  }
  return std::make_shared<const std::vector<std::uint8_t>>(fixtures::smacker::write(v));
}

void decode_640x480_frame(benchmark::State& state) {
  const auto bytes = make_video();
  auto video = smacker::Video::open(bytes);
  if (!video) {
    state.SkipWithError(video.error().c_str());
    return;
  }
  for (auto _ : state) {
    if (video->current_frame() == video->frame_count()) video->rewind();
    if (!video->next_frame()) {
      state.SkipWithError("a frame failed");
      break;
    }
    benchmark::DoNotOptimize(video->frame().data());
  }
}

BENCHMARK(decode_640x480_frame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
