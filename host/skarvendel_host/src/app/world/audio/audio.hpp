#pragma once
// The host's audio: plays the sound events the core queues (effects, monster sounds, music start and
// stop) as sound entities of the engine's audio. `AudioPlugin` adds the engine's audio plugin when the
// app has none (the SDL device, or with "--mute" no output at all) and, chained after the scripts:
//   select_hero_voice    while the local hero shows a converted model, asks the core for the sequel's
//                        voice files (`HostSetArtOverrideMode`); a switch clears `SoundCache`;
//   play_game_sounds     takes the pending events from `SceneState`, hands them (and the screenshots the
//                        script saved, `script::SavedScreenshots`) to the offline capture (capture.hpp),
//                        finds each sound once per id (`SoundCache`): the model map's file first, else the
//                        core's (`HostGetSoundPath`, `HostReadAsset`); spawns a `GameSound` player at the
//                        event's gain, or despawns the players of a stop event's id; music loops (and
//                        starts silent on a channel that is off), everything else plays once;
//   apply_sound_volumes  keeps the players' volumes at their channel's gain from `GameAudio`, the core's
//                        audio levels;
//   log_audio_outputs    logs each sound once its output starts.
// At start-up `report_host_audio` logs the set-up and tries three of the game's sounds; in Last
// `finish_native_pcm_capture` writes the capture's report at the app's exit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/audio/audio.hpp"
#include "engine/engine.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::audio {

// Sound ids 0x10000..0x1FFFF are on the music channel, all others on the sound channel.
inline bool is_music_id(std::uint32_t id) { return (id >> 16) == 1; }

// Sound id to its audio; the empty handle for a sound that was not found or did not decode, which is
// not looked up again.
struct SoundCache {
  std::unordered_map<std::uint32_t, engine::Handle<engine::AudioSource>> handles;
};

// On every playing sound entity.
struct GameSound {
  std::uint32_t sound_id = 0;
  // The event's gain over its channel's gain when it started (1 when that gain was 0 or less).
  float relative_gain = 1.0f;
  friend bool operator==(const GameSound&, const GameSound&) = default;
};

// The core's audio levels: channel gains (linear 0..1) and switches, copied by the core driver whenever
// the core's record changes. While the app has none both channels are on and play each event at its own
// gain.
struct GameAudio {
  float music_gain = 1.0f, sound_gain = 1.0f, third_gain = 1.0f;
  std::uint8_t music_on = 1, sound_on = 1;
  std::uint32_t revision = 0;
  friend bool operator==(const GameAudio&, const GameAudio&) = default;
};
GameAudio game_audio_from(const AudioLevels& levels);

// The hero voice switch's last answer; unset until the first frame with the core attached.
struct HeroVoice {
  std::optional<bool> v2a;
};

// The core's file path of a sound id; none when the core knows none. Invalid UTF-8 is replaced.
std::optional<std::string> native_sound_path(std::uint32_t id);
// A game file's bytes through the core; none when it is missing or empty.
std::optional<std::vector<std::uint8_t>> read_native_asset(std::string_view path);

void select_hero_voice(ecs::World& world);
void play_game_sounds(ecs::World& world);
void apply_sound_volumes(ecs::OptRes<GameAudio> levels,
                         ecs::Query<const GameSound&, ecs::Mut<engine::AudioSink>> sounds);
void log_audio_outputs(ecs::Query<const GameSound&, const engine::AudioSink&, ecs::Added<engine::AudioSink>> sounds);
void report_host_audio(ecs::World& world);

struct AudioPlugin : engine::NamedPlugin<AudioPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::audio::AudioPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::audio
