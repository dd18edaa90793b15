#pragma once
// Sample-rate conversion of interleaved float frames (speexdsp), for one stream at a time.
//   auto r = audio::Resampler::create(2, 22050, 48000);
//   auto [used, made] = r->process(in, in_frames, out, out_frames);
// The first output frame belongs to the first input frame (the filter's leading zeros are skipped);
// after the last input, input_latency() frames of silence push the rest of the stream out.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace audio {

class Resampler {
 public:
  // Quality 0 (fastest) to 10 (best).
  static std::expected<Resampler, std::string> create(std::uint32_t channels, std::uint32_t in_rate,
                                                      std::uint32_t out_rate, int quality = 4);
  Resampler(Resampler&&) noexcept;
  Resampler& operator=(Resampler&&) noexcept;
  ~Resampler();

  struct Step {
    std::size_t consumed = 0, produced = 0;
  };
  Step process(const float* in, std::size_t in_frames, float* out, std::size_t out_frames);
  // Changes the input rate (for a changed playback speed); the stream goes on without a gap.
  bool set_input_rate(std::uint32_t in_rate);
  std::uint32_t input_rate() const { return in_rate_; }
  std::uint32_t output_rate() const { return out_rate_; }
  std::uint32_t channels() const { return channels_; }
  std::size_t input_latency() const;

 private:
  struct State;
  Resampler(std::unique_ptr<State> s, std::uint32_t channels, std::uint32_t in_rate, std::uint32_t out_rate);
  std::unique_ptr<State> state_;
  std::uint32_t channels_, in_rate_, out_rate_;
};

}  // namespace audio
