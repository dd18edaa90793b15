// The offline audio capture's recording of one frame: one 1600-frame block mixed from 32 looping voices
// (mono sounds at 22,050 Hz, so every voice interpolates) and kept in the history, against the same 32
// voices mixed by the engine's mixer into a plain buffer of 1600 stereo frames.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <vector>

#include "app/world/audio/capture.hpp"
#include "app/host/host_plugin.hpp"
#include "audio/mixer.hpp"
#include "fixtures/audio/wav_writer.hpp"
#include "app/frame/options/host_options.hpp"

namespace {

using namespace skarvendel_host::app::audio;

constexpr int kVoices = 32;
constexpr std::uint32_t kRate = 22050;

std::vector<float> tone(int i) { return fixtures::audio::sine(kRate / 2, kRate, 220.0 + 10.0 * i, 0.02f); }

void capture_one_block(benchmark::State& state) {
  OfflineAudioCapture capture;
  capture.enabled = true;
  capture.announced = true;
  for (int i = 0; i < kVoices; ++i) {
    CaptureVoice voice;
    voice.sound = std::make_shared<const DecodedSound>(DecodedSound{tone(i), 1, kRate});
    voice.sound_id = static_cast<std::uint32_t>(i);
    voice.looped = true;
    capture.voices.push_back(std::move(voice));
  }
  const skarvendel_host::HostOptions options;
  skarvendel_host::app::CoreFrameRecord record{0, true, 0, 0};
  for (auto _ : state) {
    ++record.presentation_generation;
    auto recorded = start_native_pcm_capture(capture, {}, record, {}, options, {}, false, true);
    benchmark::DoNotOptimize(recorded);
    // The history grows by one block a frame; it is let go between measurements so that memory stays small.
    if (capture.blocks.size() == 4096) {
      state.PauseTiming();
      capture.blocks.clear();
      state.ResumeTiming();
    }
  }
  if (capture.voices.size() != kVoices) state.SkipWithError("a voice ended");
}

void mix_into_a_plain_buffer(benchmark::State& state) {
  audio::Mixer mixer(48000);
  std::vector<audio::Sound> sounds;
  std::vector<std::shared_ptr<audio::Voice>> voices;
  for (int i = 0; i < kVoices; ++i) sounds.push_back(*audio::Sound::from_samples(tone(i), 1, kRate));
  for (const audio::Sound& sound : sounds) voices.push_back(*mixer.play(sound, {.looping = true}));
  std::vector<float> block(kCaptureSamplesPerBlock);
  for (auto _ : state) {
    mixer.render(std::span<float>(block));
    benchmark::DoNotOptimize(block.data());
  }
  if (mixer.voice_count() != kVoices) state.SkipWithError("a voice ended");
}

BENCHMARK(capture_one_block)->Unit(benchmark::kMicrosecond);
BENCHMARK(mix_into_a_plain_buffer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
