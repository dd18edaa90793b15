/*
 * Wraps one speexdsp resampler in a movable owner and reports its failures as text or false.
 * create() sets up the filter, then process() is called repeatedly; the filter's history lives in
 * the state between calls, so a stream has to pass through the same object in order.
 */
#include "audio/resampler.hpp"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <limits>

namespace audio {

// Frees the speex state with its owner; st is still null when the init failed.
struct Resampler::State {
  SpeexResamplerState* st = nullptr;
  ~State() {
    if (st) speex_resampler_destroy(st);
  }
};

Resampler::Resampler(std::unique_ptr<State> s, std::uint32_t channels, std::uint32_t in_rate, std::uint32_t out_rate)
    : state_(std::move(s)), channels_(channels), in_rate_(in_rate), out_rate_(out_rate) {}
// The moves and the destructor are defaulted here because State is an incomplete type in the
// header.
Resampler::Resampler(Resampler&&) noexcept = default;
Resampler& Resampler::operator=(Resampler&&) noexcept = default;
Resampler::~Resampler() = default;

std::expected<Resampler, std::string> Resampler::create(std::uint32_t channels, std::uint32_t in_rate,
                                                        std::uint32_t out_rate, int quality) {
  if (channels == 0 || in_rate == 0 || out_rate == 0)
    return std::unexpected(std::string("resampler: rates and channels must be above 0"));
  int err = 0;
  auto s = std::make_unique<State>();
  s->st = speex_resampler_init(channels, in_rate, out_rate, std::clamp(quality, 0, 10), &err);
  if (!s->st) return std::unexpected(std::string("resampler: ") + speex_resampler_strerror(err));
  speex_resampler_skip_zeros(s->st);
  return Resampler(std::move(s), channels, in_rate, out_rate);
}

Resampler::Step Resampler::process(const float* in, std::size_t in_frames, float* out, std::size_t out_frames) {
  // speexdsp counts frames in 32 bits. Larger requests are cut to that, and the returned Step
  // tells the caller how far it got.
  constexpr std::size_t kMax = std::numeric_limits<spx_uint32_t>::max();
  spx_uint32_t in_len = static_cast<spx_uint32_t>(std::min(in_frames, kMax));
  spx_uint32_t out_len = static_cast<spx_uint32_t>(std::min(out_frames, kMax));
  // Both lengths go in as what is available and come back as what was consumed and produced.
  speex_resampler_process_interleaved_float(state_->st, in, &in_len, out, &out_len);
  return {in_len, out_len};
}

bool Resampler::set_input_rate(std::uint32_t in_rate) {
  if (in_rate == 0) return false;
  if (in_rate == in_rate_) return true;
  // in_rate_ changes only after speexdsp has accepted the rate, so input_rate() keeps telling the
  // rate in force.
  if (speex_resampler_set_rate(state_->st, in_rate, out_rate_) != RESAMPLER_ERR_SUCCESS) return false;
  in_rate_ = in_rate;
  return true;
}

std::size_t Resampler::input_latency() const {
  const int l = speex_resampler_get_input_latency(state_->st);
  return l > 0 ? static_cast<std::size_t>(l) : 0;
}

}  // namespace audio
