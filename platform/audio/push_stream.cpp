/*
 * Keeps a producer's PCM as a queue of copied chunks and turns it into floats when the reading
 * side asks for it. One mutex guards the queue for both threads. read() counts in frames and
 * passes pull_samples() the matching number of samples.
 */
#include "audio/push_stream.hpp"

#include <algorithm>

namespace audio {

namespace {

constexpr float kS16Scale = 1.0f / 32768.0f;
// With the -1 added in pull_samples(), 0 becomes -1, 255 becomes 1 and 128 about 0.004.
constexpr float kU8Scale = 0.007843138f;  // 2/255

}  // namespace

PushStream::PushStream(std::uint32_t channels, std::uint32_t sample_rate)
    : channels_(std::max<std::uint32_t>(1, channels)), sample_rate_(sample_rate) {}

void PushStream::PushSamples16(const std::int16_t* samples, std::size_t count) {
  Chunk chunk;
  // Copied before the lock is taken, so the reading thread waits for the queue insertion, not for
  // the copy.
  chunk.s16.assign(samples, samples + count);
  chunk.remaining = count;
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(chunk));
}

void PushStream::PushSamples8(const std::uint8_t* samples, std::size_t count) {
  Chunk chunk;
  chunk.u8.assign(samples, samples + count);
  chunk.remaining = count;
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(chunk));
}

std::size_t PushStream::queued_samples() const {
  std::lock_guard lock(mutex_);
  std::size_t total = 0;
  for (const Chunk& chunk : queue_) total += chunk.remaining;
  return total;
}

void PushStream::pull_samples(float* out, std::size_t count) {
  std::lock_guard lock(mutex_);
  std::size_t wanted = count;
  while (wanted > 0) {
    while (!queue_.empty() && queue_.front().remaining == 0) queue_.pop_front();
    // With 100 samples queued and 256 wanted, the first pass delivers 100 and this one fills the
    // other 156 with zeros.
    if (queue_.empty()) {
      std::fill_n(out, wanted, 0.0f);
      return;
    }
    Chunk& chunk = queue_.front();
    const std::size_t n = std::min(chunk.remaining, wanted);
    // The front chunk has samples left and each push fills one vector, so a filled s16 tells the
    // format.
    if (!chunk.s16.empty()) {
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(chunk.s16[chunk.position + i]) * kS16Scale;
    } else {
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(chunk.u8[chunk.position + i]) * kU8Scale - 1.0f;
    }
    chunk.position += n;
    chunk.remaining -= n;
    if (chunk.remaining == 0) queue_.pop_front();
    out += n;
    wanted -= n;
  }
}

std::size_t PushStream::read(float* out, std::size_t frames) {
  pull_samples(out, frames * channels_);
  return frames;
}

}  // namespace audio
