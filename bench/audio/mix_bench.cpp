// Mixing 64 voices into one second of 48 kHz stereo output. "realtime_fraction" is the time one second
// of output takes to mix, in seconds: below 1 the mixer keeps up with playback, 0.01 is 1 % of a core.
// Voices loop, so that all 64 sound for the whole second; cases: sounds at the output's rate (no
// resampling), at 22,050 Hz (resampled), streamed WAV files at 22,050 Hz (decoded while they play). Then 16
// streams fed with PCM while they play.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/mixer.hpp"
#include "audio/push_stream.hpp"
#include "fixtures/audio/wav_writer.hpp"

namespace {

constexpr int kVoices = 64;
constexpr std::size_t kOutputFrames = 48000;

enum class Kind { SameRate, Resampled, StreamedResampled };

audio::Sound make_sound(Kind kind, int i) {
  const std::uint32_t rate = kind == Kind::SameRate ? 48000 : 22050;
  auto tone = fixtures::audio::sine(rate / 2, rate, 220.0 + 10.0 * i, 0.02f);
  if (kind != Kind::StreamedResampled) return *audio::Sound::from_samples(std::move(tone), 1, rate);
  std::vector<std::int16_t> pcm;
  for (float s : tone) pcm.push_back(static_cast<std::int16_t>(s * 32767));
  return *audio::Sound::from_bytes(fixtures::audio::wav_s16(pcm, 1, rate), audio::LoadMode::Streamed);
}

void mix_64_voices(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  audio::Mixer mixer(48000);
  std::vector<audio::Sound> sounds;
  std::vector<std::shared_ptr<audio::Voice>> voices;
  for (int i = 0; i < kVoices; ++i) sounds.push_back(make_sound(kind, i));
  for (int i = 0; i < kVoices; ++i)
    voices.push_back(*mixer.play(sounds[static_cast<std::size_t>(i)], {.volume = 0.5f, .looping = true}));
  // The device's callback size: one second is 47 blocks of 1024 frames and a shorter last one.
  std::vector<float> block(2 * 1024);
  for (auto _ : state) {
    for (std::size_t done = 0; done < kOutputFrames; done += 1024) {
      const std::size_t n = std::min<std::size_t>(1024, kOutputFrames - done);
      mixer.render(std::span<float>(block.data(), n * 2));
    }
    benchmark::DoNotOptimize(block.data());
  }
  if (mixer.voice_count() != kVoices) state.SkipWithError("a voice ended");
  state.counters["realtime_fraction"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(mix_64_voices)
    ->Arg(static_cast<int>(Kind::SameRate))
    ->Arg(static_cast<int>(Kind::Resampled))
    ->Arg(static_cast<int>(Kind::StreamedResampled))
    ->ArgName("kind")
    ->Unit(benchmark::kMillisecond);

// Sixteen streams fed while they play (as the video player feeds its sound), each a 22,050 Hz stereo stream
// pushed a block's worth of 16-bit samples before the mixer renders the block; one second of output per iteration.
void mix_16_streams(benchmark::State& state) {
  constexpr int kStreams = 16;
  constexpr std::uint32_t kRate = 22050;
  audio::Mixer mixer(48000);
  std::vector<audio::PushStream*> feeds;
  std::vector<std::shared_ptr<audio::Voice>> voices;
  for (int i = 0; i < kStreams; ++i) {
    auto stream = std::make_unique<audio::PushStream>(2, kRate);
    feeds.push_back(stream.get());
    voices.push_back(*mixer.play_reader(std::move(stream), kRate, {.volume = 0.5f}));
  }
  std::vector<std::int16_t> chunk(2 * 471);  // 1024 output frames at 48 kHz take 470.4 input frames
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::int16_t>((i * 37) % 4000 - 2000);
  std::vector<float> block(2 * 1024);
  for (auto _ : state) {
    for (std::size_t done = 0; done < kOutputFrames; done += 1024) {
      for (auto* feed : feeds) feed->PushSamples16(chunk.data(), chunk.size());
      const std::size_t n = std::min<std::size_t>(1024, kOutputFrames - done);
      mixer.render(std::span<float>(block.data(), n * 2));
    }
    benchmark::DoNotOptimize(block.data());
  }
  if (mixer.voice_count() != kStreams) state.SkipWithError("a stream ended");
  state.counters["realtime_fraction"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(mix_16_streams)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
