#pragma once
// Audio playback as entities, on the mixer of platform/audio.
//   app.add_plugins(AudioPlugin{});          // after the asset plugin
//   commands.spawn(AudioPlayer{server->load<AudioSource>("hit.wav")},
//                  PlaybackSettings::despawn().with_volume(Volume::linear(0.5f)));
// AudioPlugin registers Assets<AudioSource> with its loader (WAV and the other formats libsndfile
// reads), creates the mixer and its output: the SDL audio device (SDL's dummy driver where none can be
// opened), or the null output, which renders into NullAudioBuffer on the app clock (Time) in Last, so
// that tests need no sound card.
// In PostUpdate (set AudioSystems) a player whose source has loaded starts playing and gets an
// AudioSink, through which its volume, speed, pause and mute change; changes are heard from the next
// rendered frame on. A source that failed to load plays nothing: the entity gets AudioPlaybackError
// with the reason, or is despawned when its mode is Despawn. Once the sound has played out, a Once
// player keeps its empty sink, a Despawn player is despawned, a Loop player goes on. Despawning a
// player stops its sound.
// A spatial player is heard through the SpatialListener (on an entity with a GlobalTransform): the
// side of the listener it is on sets the balance of the ears, and beyond one world unit its loudness
// falls with the distance.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/sound.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/server.hpp"
#include "engine/math/math.hpp"

namespace audio {
class SdlOutput;
}

namespace engine::inline audio {

// A sound asset; it shares its file's bytes.
struct AudioSource {
  ::audio::Sound sound;
};

// The sound in a file's bytes; the decoder's reason when there is none.
std::expected<AudioSource, std::string> decode_audio_bytes(std::vector<std::uint8_t> bytes,
                                                           ::audio::LoadMode mode = ::audio::LoadMode::Auto);

struct AudioLoaderSettings {
  ::audio::LoadMode mode = ::audio::LoadMode::Auto;
};

struct AudioLoader {
  using Asset = AudioSource;
  using Settings = AudioLoaderSettings;
  std::vector<std::string> extensions() const { return {"wav", "flac", "ogg", "oga", "opus", "mp3", "aif", "aiff"}; }
  std::expected<AudioSource, std::string> load(std::span<const std::uint8_t> bytes, const Settings& s,
                                               LoadContext&) const;
};

// A linear volume: 1 as recorded, 0 silent.
class Volume {
 public:
  constexpr Volume() = default;
  static constexpr Volume linear(float v) { return Volume(v); }
  constexpr float to_linear() const { return linear_; }
  // "Linear(0.5)", "Linear(1.0)".
  std::string debug_text() const;
  friend bool operator==(const Volume&, const Volume&) = default;

 private:
  constexpr explicit Volume(float v) : linear_(v) {}
  float linear_ = 1.0f;
};

enum class PlaybackMode : std::uint8_t {
  Once,     // play to the end and keep the entity with its empty sink
  Loop,     // start again at the end, without end
  Despawn,  // play to the end, then despawn the entity
};

struct PlaybackSettings {
  PlaybackMode mode = PlaybackMode::Once;
  Volume volume;
  float speed = 1.0f;  // also changes the pitch; kept within audio::kMinSpeed..kMaxSpeed
  bool paused = false;
  bool muted = false;
  bool spatial = false;

  static constexpr PlaybackSettings once() { return {}; }
  static constexpr PlaybackSettings loop() { return once().with_mode(PlaybackMode::Loop); }
  static constexpr PlaybackSettings despawn() { return once().with_mode(PlaybackMode::Despawn); }
  constexpr PlaybackSettings with_mode(PlaybackMode m) const {
    return copy([&](PlaybackSettings& s) { s.mode = m; });
  }
  constexpr PlaybackSettings with_volume(Volume v) const {
    return copy([&](PlaybackSettings& s) { s.volume = v; });
  }
  constexpr PlaybackSettings with_speed(float v) const {
    return copy([&](PlaybackSettings& s) { s.speed = v; });
  }
  constexpr PlaybackSettings with_paused() const {
    return copy([](PlaybackSettings& s) { s.paused = true; });
  }
  constexpr PlaybackSettings with_muted() const {
    return copy([](PlaybackSettings& s) { s.muted = true; });
  }
  constexpr PlaybackSettings with_spatial(bool on) const {
    return copy([&](PlaybackSettings& s) { s.spatial = on; });
  }
  friend bool operator==(const PlaybackSettings&, const PlaybackSettings&) = default;

 private:
  template <class F>
  constexpr PlaybackSettings copy(F&& edit) const {
    PlaybackSettings s = *this;
    edit(s);
    return s;
  }
};

// Plays its source with the entity's PlaybackSettings (Once when it has none).
struct AudioPlayer {
  using Required = std::tuple<PlaybackSettings>;
  Handle<AudioSource> source;
};

// The control of a playing sound, inserted when it starts.
class AudioSink {
 public:
  AudioSink() = default;
  explicit AudioSink(std::shared_ptr<::audio::Voice> voice) : voice_(std::move(voice)) {}
  Volume volume() const { return Volume::linear(voice_ ? voice_->volume() : 0.0f); }
  void set_volume(Volume v) {
    if (voice_) voice_->set_volume(v.to_linear());
  }
  float speed() const { return voice_ ? voice_->speed() : 1.0f; }
  void set_speed(float s) {
    if (voice_) voice_->set_speed(s);
  }
  void play() {
    if (voice_) voice_->play();
  }
  void pause() {
    if (voice_) voice_->pause();
  }
  void toggle_playback() { is_paused() ? play() : pause(); }
  bool is_paused() const { return voice_ && voice_->is_paused(); }
  void mute() {
    if (voice_) voice_->set_muted(true);
  }
  void unmute() {
    if (voice_) voice_->set_muted(false);
  }
  void toggle_mute() { is_muted() ? unmute() : mute(); }
  bool is_muted() const { return voice_ && voice_->is_muted(); }
  // Ends the sound; the sink is empty from the next rendered frame on.
  void stop() {
    if (voice_) voice_->stop();
  }
  // The sound has played out or was stopped.
  bool empty() const { return !voice_ || voice_->is_finished(); }
  // Output frames of the sound rendered so far.
  std::uint64_t frames_played() const { return voice_ ? voice_->frames_played() : 0; }
  const std::shared_ptr<::audio::Voice>& voice() const { return voice_; }
  friend bool operator==(const AudioSink& a, const AudioSink& b) { return a.voice_ == b.voice_; }

 private:
  std::shared_ptr<::audio::Voice> voice_;
};

// On a player whose source could not be loaded or played.
struct AudioPlaybackError {
  std::string reason;
  friend bool operator==(const AudioPlaybackError&, const AudioPlaybackError&) = default;
};

// The ears through which spatial players are heard, placed by the entity's GlobalTransform.
struct SpatialListener {
  float gap = 4.0f;  // distance between the ears
  Vec3 left_ear{-2.0f, 0, 0}, right_ear{2.0f, 0, 0};
  friend bool operator==(const SpatialListener&, const SpatialListener&) = default;
};

// Gains of the left and right ear for a sound at `emitter`, heard by ears at the given world points.
struct EarGains {
  float left = 1.0f, right = 1.0f;
  friend bool operator==(const EarGains&, const EarGains&) = default;
};
EarGains spatial_ear_gains(Vec3 emitter, Vec3 left_ear, Vec3 right_ear);

enum class AudioOutputKind : std::uint8_t { Device, Null };

struct AudioOutputSettings {
  AudioOutputKind kind = AudioOutputKind::Device;
  std::uint32_t sample_rate = 48000;
  std::uint16_t device_buffer_frames = 1024;
  std::size_t null_keep_frames = std::size_t{48000} * 60;  // the null output keeps the latest this many
};

// The mixer and its output (resource).
struct AudioOutput {
  std::shared_ptr<::audio::Mixer> mixer;
  AudioOutputKind kind = AudioOutputKind::Null;
  std::string driver;  // "null", or SDL's audio driver
  std::shared_ptr<::audio::SdlOutput> device;
};

// What the null output rendered (resource): interleaved stereo floats, the latest frames kept.
struct NullAudioBuffer {
  std::vector<float> samples;
  std::uint64_t first_frame = 0;      // output frame of samples[0]
  std::uint64_t frames_rendered = 0;  // since the start
  std::size_t keep_frames = 0;
  // Left and right sample of an output frame; 0 when it was not kept.
  float left(std::uint64_t frame) const { return at(frame, 0); }
  float right(std::uint64_t frame) const { return at(frame, 1); }
  // Appends rendered frames, dropping the oldest beyond keep_frames.
  void append(std::span<const float> stereo);

 private:
  float at(std::uint64_t frame, int channel) const {
    if (frame < first_frame || frame - first_frame >= samples.size() / 2) return 0.0f;
    return samples[(frame - first_frame) * 2 + static_cast<std::size_t>(channel)];
  }
};

// The set of the playback systems in PostUpdate.
struct AudioSystems {};

struct AudioPlugin : NamedPlugin<AudioPlugin> {
  static constexpr std::string_view kName = "engine::audio::AudioPlugin";
  AudioOutputSettings output;
  AudioPlugin() = default;
  explicit AudioPlugin(AudioOutputSettings o) : output(o) {}
  void build(App& app) override;
};

}  // namespace engine::inline audio
