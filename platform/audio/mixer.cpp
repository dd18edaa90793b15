/*
 * Mixes the playing sounds into interleaved stereo. play_reader queues a Playing in pending_; the
 * next render moves it to active_, where refill reads source frames, pull turns them into stereo
 * at the output rate, and render_locked scales and adds them. Caller and mixer communicate through
 * the Voice, whose settings are read once per render and whose progress and end are written back.
 * render_mutex_ guards the mixing state, while pending_mutex_ is held only to add or take queued
 * sounds.
 */
#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "audio/resampler.hpp"

namespace audio {

namespace {

constexpr std::size_t kChunkFrames = 512;  // source frames read at a time
constexpr std::size_t kBlockFrames = 512;  // output frames a voice makes at a time

// A speed that is not finite becomes 1, since std::clamp would let a NaN through.
float clamp_speed(float s) { return std::isfinite(s) ? std::clamp(s, kMinSpeed, kMaxSpeed) : 1.0f; }
// Negative, infinite and NaN gains are silent. There is no upper limit here; the mixed sum is
// saturated at the end of the render.
float gain_of(float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; }

// Speed is expressed as a false input rate: a 44100 Hz source at speed 2 is declared as 88200 Hz,
// so the resampler uses it up twice as fast and its pitch rises too. At least 1 is returned, so
// the rate is never zero.
std::uint32_t input_rate_for(std::uint32_t source_rate, float speed) {
  const double r = std::round(static_cast<double>(source_rate) * speed);
  return static_cast<std::uint32_t>(std::max(1.0, r));
}

}  // namespace

Voice::Voice(const VoiceSettings& s)
    : volume_(s.volume),
      speed_(s.speed),
      left_(s.left_gain),
      right_(s.right_gain),
      paused_(s.paused),
      muted_(s.muted) {}

// A voice as the mixer plays it: its reader, its resampler (when its rate or speed differ from the
// output's) and the source frames read but not yet used.
struct Mixer::Playing {
  // Weak, so that dropping the last shared pointer to the Voice ends the sound at the next render.
  // A caller has to keep what play returns for as long as it should be heard.
  std::weak_ptr<Voice> control;
  std::unique_ptr<SampleReader> reader;
  std::uint32_t source_channels = 1;
  std::uint32_t channels = 1;  // 1 or 2: what is resampled
  std::uint32_t source_rate = 0;
  bool looping = false;
  std::optional<Resampler> resampler;
  float speed = 1.0f;
  std::vector<float> raw;        // kChunkFrames x source_channels
  std::vector<float> in;         // kChunkFrames x channels
  std::vector<float> resampled;  // kBlockFrames x channels
  // Both count frames, not samples. The frames from in_pos up to in_len are read but not yet used.
  std::size_t in_pos = 0, in_len = 0;
  bool at_end = false;         // the reader has given its last frame
  std::size_t drain_left = 0;  // silent frames still to push through the resampler
  bool done = false;
};

Mixer::Mixer(std::uint32_t sample_rate, int resampler_quality)
    : sample_rate_(sample_rate == 0 ? 48000 : sample_rate), quality_(resampler_quality) {}

Mixer::~Mixer() = default;

std::expected<std::shared_ptr<Voice>, std::string> Mixer::play(const Sound& sound, const VoiceSettings& settings) {
  return play_reader(sound.open(), sound.info().sample_rate, settings);
}

std::expected<std::shared_ptr<Voice>, std::string> Mixer::play_reader(std::unique_ptr<SampleReader> reader,
                                                                      std::uint32_t sample_rate,
                                                                      const VoiceSettings& settings) {
  auto p = std::make_unique<Playing>();
  p->reader = std::move(reader);
  if (!p->reader) return std::unexpected(std::string("the sound cannot be read"));
  if (sample_rate < kMinSampleRate || sample_rate > kMaxSampleRate)
    return std::unexpected(std::string("the sample rate is out of range"));
  p->source_channels = std::max<std::uint32_t>(1, p->reader->channels());
  p->channels = std::min<std::uint32_t>(2, p->source_channels);
  p->source_rate = sample_rate;
  p->looping = settings.looping;
  p->speed = clamp_speed(settings.speed);
  // A source already at the output rate and at speed 1 is copied without a resampler; one is added
  // later if the speed changes.
  if (p->source_rate != sample_rate_ || p->speed != 1.0f) {
    auto r = Resampler::create(p->channels, input_rate_for(p->source_rate, p->speed), sample_rate_, quality_);
    if (!r) return std::unexpected(std::move(r.error()));
    p->resampler.emplace(std::move(*r));
  }
  p->raw.resize(kChunkFrames * p->source_channels);
  p->in.resize(kChunkFrames * p->channels);
  p->resampled.resize(kBlockFrames * p->channels);
  auto voice = std::make_shared<Voice>(settings);
  p->control = voice;
  {
    std::lock_guard lock(pending_mutex_);
    pending_.push_back(std::move(p));
  }
  voice_count_.fetch_add(1, std::memory_order_relaxed);
  return voice;
}

// Called only when the frames in p.in are used up, as it overwrites them. Returns false once the
// reader is at its end and the resampler has been drained.
bool Mixer::refill(Playing& p) {
  p.in_pos = 0;
  p.in_len = 0;
  std::size_t n = 0;
  if (!p.at_end) {
    n = p.reader->read(p.raw.data(), kChunkFrames);
    // Rewinds and retries just once, so a looping sound with no frames ends instead of looping
    // forever.
    if (n == 0 && p.looping && p.reader->rewind()) n = p.reader->read(p.raw.data(), kChunkFrames);
    if (n == 0) {
      p.at_end = true;
      p.drain_left = p.resampler ? p.resampler->input_latency() : 0;
    }
  }
  // The resampler still holds the tail of the sound, which silence pushes out. A latency of 700
  // frames is fed as 512, then 188. Without a resampler drain_left is 0 and the voice ends at
  // once.
  if (n == 0) {
    if (p.drain_left == 0) return false;
    n = std::min(p.drain_left, kChunkFrames);
    p.drain_left -= n;
    std::fill_n(p.in.begin(), n * p.channels, 0.0f);
    p.in_len = n;
    return true;
  }
  const std::uint32_t sc = p.source_channels;
  if (sc == p.channels) {
    std::copy_n(p.raw.begin(), n * sc, p.in.begin());
  } else {
    // More than two channels: the first two are played.
    for (std::size_t i = 0; i < n; ++i) {
      p.in[i * 2] = p.raw[i * sc];
      p.in[i * 2 + 1] = p.raw[i * sc + 1];
    }
  }
  p.in_len = n;
  return true;
}

// Returns fewer frames than asked only when the voice is done; the rest of the buffer is then left
// unwritten, so callers must use just the returned count.
std::size_t Mixer::pull(Playing& p, float* stereo, std::size_t frames) {
  const std::uint32_t ch = p.channels;
  std::size_t made = 0;
  while (made < frames && !p.done) {
    if (p.in_pos == p.in_len && !refill(p)) {
      p.done = true;
      break;
    }
    const float* src = p.in.data() + p.in_pos * ch;
    const float* from = src;
    std::size_t n = 0;
    if (p.resampler) {
      // The resampler may stop for lack of input or of output room, so both counts are tracked and
      // the loop goes on from there.
      const auto step = p.resampler->process(src, p.in_len - p.in_pos, p.resampled.data(), frames - made);
      p.in_pos += step.consumed;
      n = step.produced;
      from = p.resampled.data();
      if (step.consumed == 0 && step.produced == 0) {
        p.done = true;  // the resampler makes no progress: end the voice rather than spin
        break;
      }
    } else {
      n = std::min(p.in_len - p.in_pos, frames - made);
      p.in_pos += n;
    }
    float* out = stereo + made * 2;
    if (ch == 1) {
      for (std::size_t i = 0; i < n; ++i) out[i * 2] = out[i * 2 + 1] = from[i];
    } else {
      std::copy_n(from, n * 2, out);
    }
    made += n;
  }
  // Reads ahead when the frames read are used up, so that a voice is finished in the render that
  // plays its last frame.
  if (!p.done && p.in_pos == p.in_len && !refill(p)) p.done = true;
  return made;
}

void Mixer::render(std::span<float> stereo) {
  std::lock_guard lock(render_mutex_);
  render_locked(stereo);
}

// The caller must hold render_mutex_. Voices are added onto a cleared buffer in blocks of
// kBlockFrames.
void Mixer::render_locked(std::span<float> stereo) {
  std::fill(stereo.begin(), stereo.end(), 0.0f);
  {
    std::lock_guard lock(pending_mutex_);
    for (auto& p : pending_) active_.push_back(std::move(p));
    pending_.clear();
  }
  const std::size_t frames = stereo.size() / 2;
  block_.resize(kBlockFrames * 2);
  for (auto& pp : active_) {
    Playing& p = *pp;
    auto control = p.control.lock();
    // Stop is tested before pause, so a paused voice can still be ended. A paused one keeps its
    // reader and resampler position.
    if (!control || control->stop_.load(std::memory_order_relaxed)) p.done = true;
    if (p.done || control->is_paused()) continue;
    const float speed = clamp_speed(control->speed());
    if (speed != p.speed) {
      p.speed = speed;
      const std::uint32_t rate = input_rate_for(p.source_rate, speed);
      if (p.resampler) {
        p.resampler->set_input_rate(rate);
      } else if (auto r = Resampler::create(p.channels, rate, sample_rate_, quality_)) {
        p.resampler.emplace(std::move(*r));
      }
    }
    const float g = control->is_muted() ? 0.0f : gain_of(control->volume());
    const float gl = g * gain_of(control->left_gain()), gr = g * gain_of(control->right_gain());
    std::uint64_t played = 0;
    for (std::size_t at = 0; at < frames && !p.done; at += kBlockFrames) {
      const std::size_t want = std::min(kBlockFrames, frames - at);
      const std::size_t n = pull(p, block_.data(), want);
      float* out = stereo.data() + at * 2;
      for (std::size_t i = 0; i < n; ++i) {
        out[i * 2] += block_[i * 2] * gl;
        out[i * 2 + 1] += block_[i * 2 + 1] * gr;
      }
      played += n;
    }
    control->frames_played_.fetch_add(played, std::memory_order_relaxed);
    // Stored with release after the frame count, so a thread that sees it with an acquire load
    // also sees the final count.
    if (p.done) control->finished_.store(true, std::memory_order_release);
  }
  const auto before = active_.size();
  std::erase_if(active_, [](const std::unique_ptr<Playing>& p) {
    if (!p->done) return false;
    // Needed for voices that were stopped before mixing, since those skip the store above.
    if (auto c = p->control.lock()) c->finished_.store(true, std::memory_order_release);
    return true;
  });
  voice_count_.fetch_sub(before - active_.size(), std::memory_order_relaxed);
  // Applied to the finished sum, so loud voices can still cancel each other before any limit takes
  // effect.
  for (float& s : stereo) s = saturate(s);
}

void Mixer::render_s16(std::span<std::int16_t> stereo) {
  std::lock_guard lock(render_mutex_);
  s16_scratch_.resize(stereo.size());
  // Calls the locked form because render_mutex_, which also protects the scratch buffer, is
  // already held.
  render_locked(s16_scratch_);
  for (std::size_t i = 0; i < stereo.size(); ++i)
    stereo[i] = static_cast<std::int16_t>(std::lrint(s16_scratch_[i] * 32767.0f));
}

}  // namespace audio
