// Feeds arbitrary bytes to the sound decoder and the sound entry (decoded and streamed), then mixes the
// sound: every path must fail cleanly or give samples within full scale, never crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/sound.hpp"

namespace {

// Bounds the work of one input: a few seconds of audio is enough to reach every decoder state.
constexpr std::size_t kMaxFrames = 1 << 17;

void check_info(const audio::SoundInfo& info) {
  if (info.channels < 1 || info.channels > audio::kMaxChannels) __builtin_trap();
  if (info.sample_rate < audio::kMinSampleRate || info.sample_rate > audio::kMaxSampleRate) __builtin_trap();
}

void drain(audio::SampleReader& r) {
  std::vector<float> chunk(1024 * r.channels());
  for (std::size_t total = 0; total < kMaxFrames;) {
    const std::size_t n = r.read(chunk.data(), 1024);
    if (n == 0) break;
    if (n > 1024) __builtin_trap();
    for (std::size_t i = 0; i < n * r.channels(); ++i)
      if (!std::isfinite(chunk[i])) __builtin_trap();
    total += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const audio::Bytes>(data, data + size);
  if (auto d = audio::Decoder::open(bytes)) {
    check_info(d->info());
    drain(*d);
    if (d->rewind()) drain(*d);
  }
  const auto mode = size % 2 ? audio::LoadMode::Streamed : audio::LoadMode::Auto;
  auto sound = audio::Sound::from_shared_bytes(bytes, mode);
  if (!sound) return 0;
  check_info(sound->info());
  audio::Mixer mixer(48000);
  auto voice = mixer.play(*sound, {.speed = size % 3 ? 1.0f : 1.5f, .looping = size % 5 == 0});
  if (!voice) return 0;
  std::vector<float> out(2 * 4096);
  for (int i = 0; i < 4; ++i) {
    mixer.render(out);
    for (float s : out)
      if (!(s >= -1.0f && s <= 1.0f)) __builtin_trap();
  }
  return 0;
}
