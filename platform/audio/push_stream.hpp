#pragma once
// A stream fed with decoded PCM by a producer (the video player pushes each frame's sound) and pulled
// by the mixer on the output's thread. It never ends: with nothing queued it delivers silence.
//   auto stream = std::make_unique<audio::PushStream>(2, 22050);
//   audio::PushStream* feed = stream.get();
//   auto voice = mixer.play_reader(std::move(stream), 22050);
//   feed->PushSamples16(samples, count);  // interleaved, `channels` to a frame
// Signed 16-bit samples become x * 2^-15, unsigned 8-bit ones x * (2/255) - 1.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "audio/sound.hpp"

namespace audio {

class PushStream final : public SampleReader {
 public:
  PushStream(std::uint32_t channels, std::uint32_t sample_rate);

  std::uint32_t channels() const override { return channels_; }
  std::uint32_t sample_rate() const { return sample_rate_; }
  // Always `frames` frames: queued samples first, then silence.
  std::size_t read(float* out, std::size_t frames) override;
  bool rewind() override { return false; }

  // Copies the samples (not frames) into the queue.
  void PushSamples16(const std::int16_t* samples, std::size_t count);
  void PushSamples8(const std::uint8_t* samples, std::size_t count);
  // Samples queued and not yet delivered.
  std::size_t queued_samples() const;

  // Fills `out` with `count` samples: the queue's front first, silence for the rest.
  void pull_samples(float* out, std::size_t count);

 private:
  struct Chunk {
    std::vector<std::int16_t> s16;
    std::vector<std::uint8_t> u8;
    std::size_t remaining = 0;
    std::size_t position = 0;
  };
  std::uint32_t channels_;
  std::uint32_t sample_rate_;
  mutable std::mutex mutex_;
  std::deque<Chunk> queue_;
};

}  // namespace audio
