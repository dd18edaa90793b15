#pragma once
// The mixer: voices that play sounds at the output rate (48 kHz unless told otherwise), mixed into
// interleaved stereo frames.
//   audio::Mixer mixer;
//   auto voice = mixer.play(sound, {.volume = 0.5f, .looping = true});
//   voice->set_volume(1.0f);            // heard from the first frame of the next render() on
//   mixer.render(frames);               // the output's thread: stereo floats, saturated to -1..1
// Each voice has a linear volume, a speed (which also changes the pitch), pause, mute, looping and one
// gain per ear. Sounds of another rate than the output's, and voices whose speed is not 1, are
// resampled (speexdsp); a mono sound is heard on both ears, of more than two channels the first two
// are played. The sum of all voices is saturated to full scale, never wrapped round.
// play() and the Voice calls may come from any thread; render() is called by one output at a time.
// A voice plays while its handle lives: when the last Voice handle is dropped the voice stops.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "audio/sound.hpp"

namespace audio {

inline constexpr float kMinSpeed = 0.05f;
inline constexpr float kMaxSpeed = 20.0f;

struct VoiceSettings {
  float volume = 1.0f;  // linear; below 0 or not a number plays silently
  float speed = 1.0f;   // kept within kMinSpeed..kMaxSpeed
  bool looping = false;
  bool paused = false;
  bool muted = false;  // a muted voice goes on playing, unheard
  float left_gain = 1.0f, right_gain = 1.0f;
};

// The handle of a playing voice.
class Voice {
 public:
  explicit Voice(const VoiceSettings& s);
  void set_volume(float v) { volume_.store(v, std::memory_order_relaxed); }
  float volume() const { return volume_.load(std::memory_order_relaxed); }
  void set_speed(float s) { speed_.store(s, std::memory_order_relaxed); }
  float speed() const { return speed_.load(std::memory_order_relaxed); }
  void pause() { paused_.store(true, std::memory_order_relaxed); }
  void play() { paused_.store(false, std::memory_order_relaxed); }
  bool is_paused() const { return paused_.load(std::memory_order_relaxed); }
  void set_muted(bool m) { muted_.store(m, std::memory_order_relaxed); }
  bool is_muted() const { return muted_.load(std::memory_order_relaxed); }
  void set_ear_gains(float left, float right) {
    left_.store(left, std::memory_order_relaxed);
    right_.store(right, std::memory_order_relaxed);
  }
  float left_gain() const { return left_.load(std::memory_order_relaxed); }
  float right_gain() const { return right_.load(std::memory_order_relaxed); }
  // Ends the voice at the next render().
  void stop() { stop_.store(true, std::memory_order_relaxed); }
  // Played to its end (a sound that does not loop) or stopped.
  bool is_finished() const { return finished_.load(std::memory_order_acquire); }
  // Output frames rendered so far.
  std::uint64_t frames_played() const { return frames_played_.load(std::memory_order_relaxed); }

 private:
  friend class Mixer;
  std::atomic<float> volume_, speed_, left_, right_;
  std::atomic<bool> paused_, muted_;
  std::atomic<bool> stop_{false}, finished_{false};
  std::atomic<std::uint64_t> frames_played_{0};
};

class Mixer {
 public:
  explicit Mixer(std::uint32_t sample_rate = 48000, int resampler_quality = 4);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  std::expected<std::shared_ptr<Voice>, std::string> play(const Sound& sound, const VoiceSettings& settings = {});
  // Plays what the reader gives at its rate (a stream that is fed while it plays, audio::PushStream).
  std::expected<std::shared_ptr<Voice>, std::string> play_reader(std::unique_ptr<SampleReader> reader,
                                                                 std::uint32_t sample_rate,
                                                                 const VoiceSettings& settings = {});
  // Fills `stereo` (left, right, left ...; an odd last value is left 0).
  void render(std::span<float> stereo);
  void render_s16(std::span<std::int16_t> stereo);

  std::uint32_t sample_rate() const { return sample_rate_; }
  // Voices started and not yet finished, stopped or dropped.
  std::size_t voice_count() const { return voice_count_.load(std::memory_order_relaxed); }

 private:
  struct Playing;
  void render_locked(std::span<float> stereo);
  std::size_t pull(Playing& p, float* stereo, std::size_t frames);
  bool refill(Playing& p);

  std::uint32_t sample_rate_;
  int quality_;
  std::mutex pending_mutex_;
  std::vector<std::unique_ptr<Playing>> pending_;
  std::mutex render_mutex_;
  std::vector<std::unique_ptr<Playing>> active_;
  std::vector<float> block_, s16_scratch_;
  std::atomic<std::size_t> voice_count_{0};
};

// A mixed sample at full scale: -1..1, and 0 for a value that is not a number.
inline float saturate(float s) { return s > 1.0f ? 1.0f : s < -1.0f ? -1.0f : s == s ? s : 0.0f; }

}  // namespace audio
