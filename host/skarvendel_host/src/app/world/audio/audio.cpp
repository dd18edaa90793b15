/*
 * Turns the sound events queued in `SceneState` into player entities and keeps their volume in
 * step with the core's levels. Each frame the hero's voice set is settled first, then the events
 * are taken, shown to the offline capture if it records, and resolved to audio through
 * `SoundCache`. `GameSound` on each spawned entity links the later steps: stop events find players
 * by its id, and the volume pass uses its relative gain. The plugin at the end fixes this order,
 * which matters because a voice switch empties the cache the event step reads.
 */
#include "app/world/audio/audio.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "app/world/audio/capture.hpp"
#include "app/world/audio/capture_services.hpp"
#include "app/world/audio/core_asset_services.hpp"
#include "app/frame/core_frame.hpp"
#include "app/assets/model_map/model_map.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/script_state.hpp"
#include "app/frame/time_travel/time_travel.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/render/world_query.hpp"
#include "files/utf8.hpp"
#include "app/frame/options/host_options.hpp"
#include "host_interface/host_api.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::audio {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::audio";
// The sounds tried at start-up: an effect, the first and the last music track.
constexpr std::uint32_t kProbeIds[] = {3, 0x10000, 0x10007};

using AudioHandle = engine::Handle<engine::AudioSource>;

// A default handle is how the cache marks a sound that has no audio.
bool is_empty(const AudioHandle& h) { return h == AudioHandle{}; }

// A gain within 0..1; 0 for a value that is not a number.
float unit_gain(float g) { return std::isfinite(g) ? std::clamp(g, 0.0f, 1.0f) : 0.0f; }

// A text in its debug form: in quotes, with quotes and backslashes escaped.
std::string debug_text(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
std::string debug_optional(const std::optional<std::string>& s) { return s ? "Some(" + debug_text(*s) + ")" : "None"; }

// The defaults apply while the world has no `GameAudio`: an open channel at gain 1, which leaves
// an event's own gain unchanged.
struct ChannelLevel {
  bool on = true;
  float gain = 1.0f;
};
ChannelLevel channel_level(const GameAudio* levels, std::uint32_t id) {
  if (!levels) return {};
  return is_music_id(id) ? ChannelLevel{levels->music_on != 0, levels->music_gain}
                         : ChannelLevel{levels->sound_on != 0, levels->sound_gain};
}

// Finds a sound's audio on its first use and remembers it, or remembers that there is none: the model
// map's file first, else the core's.
AudioHandle resolve_sound(ecs::World& world, SoundCache& cache, std::uint32_t id, bool attached) {
  // An empty handle is returned from here as well, so a missing sound is searched for and logged
  // once, not at every event.
  if (auto it = cache.handles.find(id); it != cache.handles.end()) return it->second;
  auto log = module_logger(kModule);
  AudioHandle handle;
  if (const auto* map = world.get_resource<model_map::ModelMap>()) {
    if (auto mapped = map->sounds.find(id); mapped != map->sounds.end()) {
      // Without an asset server a mapped sound falls through to the core's file.
      if (auto* server = world.get_resource_mut<engine::AssetServer>()) {
        handle = server->load<engine::AudioSource>(engine::AssetPath(mapped->second));
        cache.handles.emplace(id, handle);
        return handle;
      }
    }
  }
  // When the core is not attached neither lookup is made and the sound ends as an empty handle.
  std::optional<std::string> path = attached ? game_sound_path(id) : std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = path ? read_game_asset(*path) : std::nullopt;
  if (bytes) {
    log->debug("sound {:#x}: {} bytes from the game ({})", id, bytes->size(), debug_text(*path));
    if (auto source = engine::decode_audio_bytes(std::move(*bytes)))
      handle = world.resource_mut<engine::Assets<engine::AudioSource>>().add(std::move(*source));
    else
      log->error("sound {:#x}: decode failed: {}", id, source.error());
  } else {
    log->warn("sound {:#x} has no game asset", id);
  }
  // Reached on success and failure alike; this is what makes a failure stick until the cache is
  // cleared.
  cache.handles.emplace(id, handle);
  return handle;
}

}  // namespace

std::optional<std::string> native_sound_path(std::uint32_t id) {
  const char* path = HostGetSoundPath(id);
  if (path == nullptr) return std::nullopt;
  return files::lossy_utf8(path);
}

std::optional<std::vector<std::uint8_t>> read_native_asset(std::string_view path) {
  // The name is handed over as a C string, which an embedded zero would cut short and turn into a
  // different name.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string name(path);
  // The first call passes no buffer and learns the size, the second fills a buffer of that size.
  const std::int32_t size = HostReadAsset(name.c_str(), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  const std::int32_t read = HostReadAsset(name.c_str(), bytes.data(), static_cast<std::uint32_t>(size));
  // The second call has the last word on the length: 600 after an announced 1000 leaves 600 bytes,
  // and a negative result leaves none.
  bytes.resize(static_cast<std::size_t>(std::clamp(read, 0, size)));
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

GameAudio game_audio_from(const AudioLevels& levels) {
  // Filled by position, so the order must follow the fields of `GameAudio`: three gains, two
  // switches, revision. `cueGain` lands in `third_gain`.
  return {levels.musicGain, levels.soundGain, levels.cueGain, levels.musicOn, levels.soundOn, levels.revision};
}

void select_hero_voice(ecs::World& world) {
  if (!core_running(world)) return;
  const auto* scene = world.get_resource<SceneState>();
  const auto* sources = world.get_resource<v2a_models::ModelSources>();
  const auto* mode = world.get_resource<render_mode::RenderMode>();
  bool v2a = false;
  // A world without a render mode counts as 3D. In any other mode, or with no local hero, the
  // answer is the original voice.
  if (scene && sources && (!mode || mode->mode == render_mode::kRender3d)) {
    if (const HostEntity* hero = local_hero_record(*scene)) {
      v2a_models::ResolveContext context;
      if (const auto* choice = world.get_resource<v2a_models::HeroModelChoice>()) context.hero_model = choice->bytes;
      context.flag = scene->level_number == 0 ? 1 : 0;
      const auto model = v2a_models::resolve_entity_model(*sources, *hero, context);
      v2a = model && model->source == v2a_models::ConvertedModelSource::kName;
    }
  }
  auto& voice = world.resource_mut<HeroVoice>();
  // An unset answer equals neither true nor false, so the first run with the core attached always
  // tells the core its mode.
  if (voice.v2a == v2a) return;
  HostSetArtOverrideMode(v2a ? 1 : 0);
  // Cached handles, and remembered misses, belong to the previous voice set. The first answer is
  // not a switch and leaves the cache alone.
  if (voice.v2a) world.resource_mut<SoundCache>().handles.clear();
  voice.v2a = v2a;
  module_logger(kModule)->info("hero voice: {}", v2a ? "Vhorak II (V2A model)" : "original");
}

// The offline capture's frame, before the events are played; a run it cannot capture stops the host.
void record_capture_frame(ecs::World& world, AudioCaptureState& capture, std::span<const HostSoundEvent> events,
                          bool attached) {
  // Empty defaults for resources the world lacks; being static, they can be passed by reference
  // like the real ones.
  static const CoreFrameRecord kNoRecord{};
  static const HostOptions kNoOptions{};
  static const std::map<std::uint32_t, std::string> kNoSounds;
  const auto* record = world.get_resource<CoreFrameRecord>();
  const auto* options = world.get_resource<HostOptions>();
  const auto* map = world.get_resource<model_map::ModelMap>();
  const auto* timeline = world.get_resource<time_travel::CoreTimeline>();
  // Without a timeline the frame counts as live; with one, only while it is not paused.
  const bool live = !timeline || !time_travel::timeline_paused(*timeline);
  if (auto* saved = world.get_resource_mut<script::SavedScreenshots>()) {
    // The paths are moved out and the list emptied, so each screenshot reaches the capture once.
    for (script::SavedScreenshot& shot : saved->shots) capture.pending.push_back({std::move(shot.path), shot.tick});
    saved->shots.clear();
  }
  auto recorded = start_native_pcm_capture(
      capture, events, record ? *record : kNoRecord, capture_levels_from(world.get_resource<GameAudio>()),
      options ? *options : kNoOptions, map ? map->sounds : kNoSounds, attached, live);
  if (recorded) return;
  module_logger(kModule)->error("{}", recorded.error());
  std::fprintf(stderr, "%s\n", recorded.error().c_str());
  // Nothing was captured, so there is no report to write at exit.
  capture.enabled = false;
  world.write_message(engine::AppExit::error(1));
}

void play_game_sounds(ecs::World& world) {
  auto* scene = world.get_resource_mut<SceneState>();
  // Takes the events out of the scene before any early return, so none is played again next frame,
  // even when muted.
  const std::vector<HostSoundEvent> events =
      scene ? std::exchange(scene->pending_sounds, {}) : std::vector<HostSoundEvent>{};
  const bool attached = core_running(world);
  // Comes before the return for an empty list, because the capture needs its frame even when
  // nothing sounds.
  if (auto* capture = world.get_resource_mut<AudioCaptureState>(); capture && capture->enabled)
    record_capture_frame(world, *capture, events, attached);
  if (events.empty()) return;
  const auto* options = world.get_resource<HostOptions>();
  const bool muted = options && options->mute;
  const GameAudio* levels = world.get_resource<GameAudio>();

  // The players are listed before any is spawned or despawned, and the list is then kept up by
  // hand, so a stop event also catches a sound started earlier in the same batch.
  std::vector<std::pair<ecs::Entity, std::uint32_t>> playing;
  engine::render::detail::for_each<ecs::Entity, const GameSound&>(
      world, [&](auto item) { playing.emplace_back(std::get<0>(item), std::get<1>(item).sound_id); });

  auto& cache = world.resource_mut<SoundCache>();
  for (const HostSoundEvent& event : events) {
    if (event.stop) {
      // Ends every player of the id. Removing them from the list keeps a second stop event from
      // despawning the same entity again.
      std::erase_if(playing, [&](const auto& p) {
        if (p.second != event.id) return false;
        world.despawn(p.first);
        return true;
      });
      continue;
    }
    const AudioHandle handle = resolve_sound(world, cache, event.id, attached);
    // Checked after the lookup, so a muted run still resolves each sound and logs what is missing.
    if (muted || is_empty(handle)) continue;
    const ChannelLevel channel = channel_level(levels, event.id);
    const bool looping = event.music != 0;
    // A looping sound on a silent channel starts unheard, to be raised when the channel comes on.
    if (!channel.on && !looping) continue;
    // The event's gain already contains the channel's, so it is divided out here and multiplied
    // back in `apply_sound_volumes`. An event at 0.4 on a channel at 0.5 stores 0.8; if the
    // channel later rises to 1.0, the sound plays at 0.8. A channel at 0 cannot be divided by, so
    // 1 is stored.
    const float relative = channel.gain > 0.0f ? event.gain / channel.gain : 1.0f;
    const float volume = channel.on ? unit_gain(event.gain) : 0.0f;
    auto settings = (looping ? engine::PlaybackSettings::loop() : engine::PlaybackSettings::despawn())
                        .with_volume(engine::Volume::linear(volume));
    const ecs::Entity e = world.spawn(GameSound{event.id, relative}, engine::AudioPlayer{handle}, std::move(settings),
                                      engine::Transform{});
    playing.emplace_back(e, event.id);
  }
}

void apply_sound_volumes(ecs::OptRes<GameAudio> levels,
                         ecs::Query<const GameSound&, ecs::Mut<engine::AudioSink>> sounds) {
  // Without levels the players keep the volume they were spawned with.
  if (!levels) return;
  for (auto [sound, sink] : sounds) {
    const ChannelLevel channel = channel_level(levels.get(), sound.sound_id);
    const float volume = channel.on ? unit_gain(channel.gain * sound.relative_gain) : 0.0f;
    // The sink is borrowed for writing only when its volume differs, so unchanged sinks are left
    // untouched.
    if (sink.get().volume().to_linear() != volume) sink.get_mut().set_volume(engine::Volume::linear(volume));
  }
}

// The `Added` filter limits this to sinks that appeared since the last run.
void log_audio_outputs(ecs::Query<const GameSound&, const engine::AudioSink&, ecs::Added<engine::AudioSink>> sounds) {
  for (auto [sound, sink] : sounds)
    module_logger(kModule)->debug("audio output: sound={:#x}, volume={}, paused={}", sound.sound_id,
                                  sink.volume().debug_text(), sink.is_paused());
}

void report_host_audio(ecs::World& world) {
  auto log = module_logger(kModule);
  const auto* options = world.get_resource<HostOptions>();
  log->info(
      "Host audio: mute={}, backend=Nerith (device failures are reported by the audio backend); no playback probe",
      options && options->mute);
  if (!core_running(world)) return;
  // Decodes without playing, and goes past both the model map and `SoundCache`, so it tests the
  // core's own files and leaves nothing cached.
  for (std::uint32_t id : kProbeIds) {
    const std::optional<std::string> path = game_sound_path(id);
    auto bytes = path ? read_game_asset(*path) : std::nullopt;
    if (!bytes) {
      log->warn("Host audio startup: id={:#x} path={} unavailable: asset missing", id, debug_optional(path));
      continue;
    }
    // Taken now because decoding moves the bytes away.
    const std::size_t size = bytes->size();
    if (auto source = engine::decode_audio_bytes(std::move(*bytes)))
      log->info("Host audio startup: id={:#x} path={} bytes={} decoder=available", id, debug_optional(path), size);
    else
      log->warn("Host audio startup: id={:#x} path={} unavailable: {}", id, debug_optional(path), source.error());
  }
}

void AudioPlugin::build(engine::App& app) {
  // The options are read while the plugin is being built, so they must be in the world by then for
  // mute to choose the null output.
  const auto* options = app.world().get_resource<HostOptions>();
  // An engine audio plugin that is already there keeps its own output; mute then works through
  // `play_game_sounds`, which spawns no players.
  if (!app.is_plugin_added<engine::AudioPlugin>()) {
    engine::AudioOutputSettings output;
    if (options && options->mute) {
      // Muted runs open no audio device and keep nothing of what is rendered.
      output.kind = engine::AudioOutputKind::Null;
      output.null_keep_frames = 0;
    }
    app.add_plugins(engine::AudioPlugin{output});
  }
  app.init_resource<SoundCache>();
  app.init_resource<HeroVoice>();
  AudioCaptureState capture = offline_audio_capture_from_env();
  // The script's screenshots are kept for the capture only while it records.
  if (capture.enabled) app.init_resource<script::SavedScreenshots>();
  app.insert_resource(std::move(capture));
  app.add_systems(engine::Startup, ecs::system(&report_host_audio, "skarvendel_host::app::audio::report_host_audio"));
  // In Last, so that an exit asked for anywhere in the frame finds the report written; before the core's
  // shut-down, which then also sees the exit that a failed report asks for in the same frame.
  app.add_systems(engine::Last,
                  ecs::system(&finish_native_pcm_capture, "skarvendel_host::app::audio::finish_native_pcm_capture")
                      .before<CoreShutdownSystems>());
  // The voice comes first so that a switch affects this frame's sounds, and volumes follow the
  // spawning. Running after the core driver and the scripts lets the chain see the levels and
  // screenshots they left in the same frame.
  app.add_systems(engine::Update,
                  ecs::chain(ecs::system(&select_hero_voice, "skarvendel_host::app::audio::select_hero_voice"),
                             ecs::system(&play_game_sounds, "skarvendel_host::app::audio::play_game_sounds"),
                             ecs::system(&apply_sound_volumes, "skarvendel_host::app::audio::apply_sound_volumes"),
                             ecs::system(&log_audio_outputs, "skarvendel_host::app::audio::log_audio_outputs"))
                      .after<CoreDriverSystems>()
                      .after<script::ScriptSystems>());
}

}  // namespace skarvendel_host::app::audio
