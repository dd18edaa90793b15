/*
 * Starts, positions and ends the voices behind AudioPlayer entities, and runs the output they are
 * heard on. The plugin makes the mixer first, then chains three PostUpdate systems: finished
 * Despawn players go, loaded sources become voices held in an AudioSink, and spatial voices get
 * new ear gains. With the null output a further system in Last pulls samples from the mixer as the
 * app clock advances. The AudioSink is the shared state: its presence keeps a player from being
 * started twice, and its voice is what the later systems adjust or test.
 */
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/sdl_output.hpp"
#include "ecs/system.hpp"
#include "engine/asset/asset.hpp"
#include "engine/audio/audio.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"

namespace engine::inline audio {

namespace {

constexpr std::string_view kLog = "engine::audio";

// Returns the left ear in world space and writes the right one to `right`, which stays untouched
// when there is no listener. With several listeners the first one the query yields is used.
std::optional<Vec3> listener_ears(ecs::Query<const SpatialListener&, const GlobalTransform&>& listeners, Vec3& right) {
  for (auto [listener, at] : listeners) {
    right = at.transform_point(listener.right_ear);
    return at.transform_point(listener.left_ear);
  }
  return std::nullopt;
}

EarGains ear_gains_for(const PlaybackSettings& s, const GlobalTransform* at,
                       ecs::Query<const SpatialListener&, const GlobalTransform&>& listeners) {
  // Full gain on both ears is the fallback for players that are not spatial, have no transform or
  // have no listener, so a missing listener does not silence them.
  if (!s.spatial || !at) return {};
  Vec3 right;
  auto left = listener_ears(listeners, right);
  if (!left) return {};
  return spatial_ear_gains(at->translation(), *left, right);
}

// The two Without filters make this a one-time step per player: once a sink or an error has been
// inserted the entity no longer matches, so a failed player is not tried again while its
// AudioPlaybackError stays.
void start_players(ecs::Commands commands,
                   ecs::Query<ecs::Entity, const AudioPlayer&, const PlaybackSettings&, ecs::Opt<GlobalTransform>,
                              ecs::Without<AudioSink>, ecs::Without<AudioPlaybackError>>
                       players,
                   ecs::Query<const SpatialListener&, const GlobalTransform&> listeners,
                   ecs::Res<Assets<AudioSource>> sources, ecs::Res<AssetServer> server, ecs::Res<AudioOutput> output) {
  for (auto [e, player, settings, at] : players) {
    // Only queues the outcome; the caller must still `continue` after it.
    auto fail = [&](const std::string& reason) {
      spdlog::warn("{}: sound {} plays nothing: {}", kLog, player.source.id().debug_text(), reason);
      if (settings.mode == PlaybackMode::Despawn)
        commands.entity(e).despawn();
      else
        commands.entity(e).insert(AudioPlaybackError{reason});
    };
    const AudioSource* source = sources->get(player.source);
    if (!source) {
      const LoadState state = server->load_state(player.source.untyped_id());
      if (state.is_failed()) fail(state.error ? state.error->message() : "the sound did not load");
      continue;  // still loading
    }
    // The gains are set before the voice starts, so that its first rendered frames already have
    // the right balance.
    const EarGains ears = ear_gains_for(settings, at, listeners);
    ::audio::VoiceSettings v;
    v.volume = settings.volume.to_linear();
    v.speed = settings.speed;
    v.looping = settings.mode == PlaybackMode::Loop;
    v.paused = settings.paused;
    v.muted = settings.muted;
    v.left_gain = ears.left;
    v.right_gain = ears.right;
    auto voice = output->mixer->play(source->sound, v);
    if (!voice) {
      fail(voice.error());
      continue;
    }
    commands.entity(e).insert(AudioSink(std::move(*voice)));
  }
}

// Recomputes the gains on each run, since either the player or the listener may have moved. The
// sink is read-only here, but the voice it points to can still be changed.
void update_spatial_players(ecs::Query<const AudioSink&, const PlaybackSettings&, const GlobalTransform&> players,
                            ecs::Query<const SpatialListener&, const GlobalTransform&> listeners) {
  for (auto [sink, settings, at] : players) {
    if (!settings.spatial || !sink.voice()) continue;
    const EarGains g = ear_gains_for(settings, &at, listeners);
    sink.voice()->set_ear_gains(g.left, g.right);
  }
}

void despawn_finished_players(ecs::Commands commands,
                              ecs::Query<ecs::Entity, const AudioSink&, const PlaybackSettings&> players) {
  for (auto [e, sink, settings] : players)
    if (settings.mode == PlaybackMode::Despawn && sink.empty()) commands.entity(e).despawn();
}

// The null output renders the frames the app clock has reached since the last frame.
void render_null_output(ecs::Res<Time> time, ecs::Res<AudioOutput> output, ecs::ResMut<NullAudioBuffer> buffer) {
  // The target is computed from the total elapsed time rather than from the frame's delta, so
  // rounding errors do not add up. At 48000 Hz, 16,666,667 ns gives 800 frames; at 33,333,333 ns
  // the total is 1600, so another 800 are rendered.
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(time->elapsed()).count();
  const long double due_frames = static_cast<long double>(elapsed) * output->mixer->sample_rate() / 1e9L;
  const auto due = static_cast<std::uint64_t>(std::llround(due_frames));
  auto& b = buffer.get_mut();
  // Also keeps the unsigned subtraction below from wrapping around.
  if (due <= b.frames_rendered) return;
  std::vector<float> frames((due - b.frames_rendered) * 2);
  output->mixer->render(frames);
  b.append(frames);
}

// Does not fail: when the device cannot be opened the result is of kind Null, whatever was asked
// for. Callers must therefore look at the returned kind, not at the settings.
AudioOutput make_output(const AudioOutputSettings& s) {
  AudioOutput out;
  out.mixer = std::make_shared<::audio::Mixer>(s.sample_rate);
  if (s.kind == AudioOutputKind::Null) {
    out.kind = AudioOutputKind::Null;
    out.driver = "null";
    return out;
  }
  auto device = ::audio::SdlOutput::open(out.mixer, s.device_buffer_frames);
  if (!device) {
    // Without any output the null one keeps the clock of playback, so that sounds still end.
    spdlog::warn("{}: no audio output: {}; sounds play unheard", kLog, device.error());
    out.kind = AudioOutputKind::Null;
    out.driver = "null";
    return out;
  }
  if (!(*device)->fallback_reason().empty())
    spdlog::info("{}: no audio device ({}); playing on SDL's dummy driver", kLog, (*device)->fallback_reason());
  out.kind = AudioOutputKind::Device;
  out.driver = (*device)->driver();
  out.device = std::shared_ptr<::audio::SdlOutput>(std::move(*device));
  return out;
}

}  // namespace

std::expected<AudioSource, std::string> decode_audio_bytes(std::vector<std::uint8_t> bytes, ::audio::LoadMode mode) {
  auto sound = ::audio::Sound::from_bytes(std::move(bytes), mode);
  if (!sound) return std::unexpected(std::move(sound.error()));
  return AudioSource{std::move(*sound)};
}

std::expected<AudioSource, std::string> AudioLoader::load(std::span<const std::uint8_t> bytes, const Settings& s,
                                                          LoadContext&) const {
  // The span is only borrowed, while decoding takes ownership of a vector, hence the copy.
  return decode_audio_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), s.mode);
}

std::string Volume::debug_text() const {
  std::string v = fmt::format("{}", linear_);
  // A whole number is formatted without a fraction, so 1 becomes "1.0"; "1e+20" is left alone, and
  // so are infinity and NaN.
  if (std::isfinite(linear_) && v.find_first_of(".e") == std::string::npos) v += ".0";
  return "Linear(" + v + ")";
}

// The nearer ear keeps the full loudness and only the farther one is turned down. With ears at x =
// -2 and 2 and an emitter at (3, 0, 4), the distance is 5, pan is 12 / (5 * 4) = 0.6 and loudness
// 0.2, giving 0.08 on the left and 0.2 on the right.
EarGains spatial_ear_gains(Vec3 emitter, Vec3 left_ear, Vec3 right_ear) {
  const Vec3 centre = (left_ear + right_ear) * 0.5f;
  const Vec3 to = emitter - centre;
  const float distance = to.length();
  const Vec3 axis = right_ear - left_ear;
  const float axis_length = axis.length();
  // Balance: -1 wholly on the left ear's side, 1 on the right's.
  float pan = 0.0f;
  if (distance > 0.0f && axis_length > 0.0f) pan = std::clamp(to.dot(axis) / (distance * axis_length), -1.0f, 1.0f);
  const float loudness = distance > 1.0f ? 1.0f / distance : 1.0f;
  // An infinite distance can make the quotient NaN, which clamp passes on; such a sound is
  // silenced.
  if (!std::isfinite(pan) || !std::isfinite(loudness)) return {0.0f, 0.0f};
  return {loudness * std::min(1.0f, 1.0f - pan), loudness * std::min(1.0f, 1.0f + pan)};
}

// frames_rendered counts dropped frames too, which is how first_frame is found. With keep_frames 4
// and 3 frames held, appending 2 drops 1 and moves first_frame from 0 to 1.
void NullAudioBuffer::append(std::span<const float> stereo) {
  frames_rendered += stereo.size() / 2;
  samples.insert(samples.end(), stereo.begin(), stereo.end());
  const std::size_t kept = samples.size() / 2;
  if (kept > keep_frames) {
    const std::size_t drop = kept - keep_frames;
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(drop * 2));
  }
  first_frame = frames_rendered - samples.size() / 2;
}

void AudioPlugin::build(App& app) {
  init_asset<AudioSource>(app);
  register_asset_loader(app, AudioLoader{});
  AudioOutput out = make_output(output);
  // Read before `out` is moved into the resource.
  const bool null = out.kind == AudioOutputKind::Null;
  app.insert_resource(std::move(out));
  // Spatial gains need this frame's GlobalTransform, so the set runs after propagation.
  app.configure_sets(PostUpdate, ecs::set<AudioSystems>().after<TransformPropagate>());
  app.add_systems(PostUpdate, chain(system(despawn_finished_players, "engine::audio::despawn_finished_players"),
                                    system(start_players, "engine::audio::start_players"),
                                    system(update_spatial_players, "engine::audio::update_spatial_players"))
                                  .in_set<AudioSystems>());
  if (null) {
    NullAudioBuffer buffer;
    // When null only stands in for a device that did not open, no samples are kept, but rendering
    // still advances the voices to their end.
    buffer.keep_frames = output.kind == AudioOutputKind::Null ? output.null_keep_frames : 0;
    app.insert_resource(std::move(buffer));
    app.add_systems(Last, system(render_null_output, "engine::audio::render_null_output"));
  }
}

}  // namespace engine::inline audio
