#pragma once
// The offline audio capture: while a scripted offscreen run saves screenshots at the fixed capture clock
// (SKARVENDEL_CAPTURE_AUDIO=1 or true, SKARVENDEL_CAPTURE_FPS=30), the core's own sound events are
// resolved, decoded and mixed here on a fixed clock of one block of 1600 stereo frames at 48 kHz per
// presented core frame, beside the normal playback. At exit the blocks of the screenshots are written
// per screenshot folder as "native-sfx.wav" (float32 stereo) with "native-audio.json" in the folder
// above them.
//   auto capture = offline_audio_capture_from_env();
//   start_native_pcm_capture(capture, events, record, levels, options, map.sounds, core_attached, live);
//   capture.pending.push_back({"/run/shots/frame-00000.png", tick});   // the script's saved screenshots
//   write_native_audio_report(capture);                                  // once, at exit
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host {
struct HostOptions;
}

namespace skarvendel_host::app {
struct CoreFrameRecord;
}

namespace skarvendel_host::app::audio {

struct GameAudio;

inline constexpr std::uint32_t kCaptureRate = 48000;
inline constexpr std::size_t kCaptureFramesPerBlock = 1600;
inline constexpr std::size_t kCaptureSamplesPerBlock = kCaptureFramesPerBlock * 2;

// A sound decoded whole: interleaved samples (never empty, all finite), 1 or 2 channels.
struct DecodedSound {
  std::vector<float> samples;
  std::uint64_t channels = 0;
  std::uint32_t sample_rate = 0;
};

// Where a sound's bytes came from and what they are, as the report lists it.
struct CapturedSound {
  std::uint32_t sound_id = 0;
  std::string native_asset_path;  // the core's asset path, or "model-map:" + the file
  std::optional<std::string> loaded_asset_path;
  std::string bytes_sha256;
  std::uint64_t bytes = 0;
  std::string format_magic;
  std::uint32_t sample_rate = 0;
  std::uint64_t channels = 0;
  std::uint64_t decoded_frames = 0;
  bool selected_v2a_pack_bytes_match = false;
};

struct CaptureVoice {
  double cursor = 0.0;  // in source frames
  std::shared_ptr<const DecodedSound> sound;
  std::uint32_t sound_id = 0;
  float relative_gain = 1.0f;  // the event's gain over the effects gain when it started
  bool looped = false;
  bool finished = false;
};

struct PcmBlock {
  std::vector<float> samples;  // kCaptureSamplesPerBlock, left first, unscaled sums
  std::uint64_t generation = 0;
  std::uint32_t game_tick = 0;
};

struct CapturedEvent {
  std::uint64_t source_live_frame = 0;  // the block mixed right after the event
  std::uint32_t game_tick = 0;
  std::uint32_t sound_id = 0;
  float native_volume = 0.0f;
  float position[2] = {0.0f, 0.0f};
  bool stop = false;
  bool looped = false;
  bool skipped_game_music = false;
  bool decoded = false;
  std::optional<std::string> error;
};

struct PendingScreenshot {
  std::string path;
  std::uint32_t tick = 0;
};

struct CapturedTick {
  std::optional<std::uint64_t> live_block;
  std::string path;
  std::uint32_t tick = 0;
};

struct OfflineAudioCapture {
  bool enabled = false;
  bool announced = false;
  bool report_written = false;
  std::optional<std::uint64_t> last_generation;
  std::vector<CaptureVoice> voices;
  std::vector<PcmBlock> blocks;
  std::vector<CapturedEvent> events;
  std::vector<CapturedTick> captured;
  std::vector<PendingScreenshot> pending;
  std::map<std::uint32_t, std::shared_ptr<const DecodedSound>> cache;
  std::map<std::uint32_t, CapturedSound> sounds;
};

// The effects channel as the capture mixes it.
struct CaptureLevels {
  float effects_gain = 1.0f;
  bool effects_on = true;
};
CaptureLevels capture_levels_from(const GameAudio* levels);

// A capture that is on exactly when SKARVENDEL_CAPTURE_AUDIO is "1" or "true".
OfflineAudioCapture offline_audio_capture_from_env();

inline constexpr std::string_view kCaptureRequirements =
    "native PCM capture requires --offscreen, --script and SKARVENDEL_CAPTURE_FPS=30";

// One engine frame: checks the run on the first call, mixes one block for a newly presented core
// frame (after the frame's events) and moves the pending screenshots to `captured` with the block they
// show when `live`. The error is kCaptureRequirements when the run cannot be captured.
std::expected<void, std::string> start_native_pcm_capture(OfflineAudioCapture& capture,
                                                          std::span<const HostSoundEvent> events,
                                                          const CoreFrameRecord& record, CaptureLevels levels,
                                                          const HostOptions& options,
                                                          const std::map<std::uint32_t, std::string>& model_sounds,
                                                          bool core_available, bool live);

// Mixes one block of the voices (removing those that ran out).
void mix_capture_block(std::vector<CaptureVoice>& voices, CaptureLevels levels, std::span<float> out);

// The folder model-map sound paths are relative to: SKARVENDEL_ASSETS, else the host's source assets.
std::filesystem::path capture_assets_folder();

// Finds and decodes sound `id` (not yet cached): the model map's file first, else the core's, compared
// with the sound pack under SKARVENDEL_CAPTURE_SOUND_PACK_ROOT. Stores it in `cache` and `sounds`.
std::expected<std::shared_ptr<const DecodedSound>, std::string> resolve_capture_sound(
    OfflineAudioCapture& capture, std::uint32_t id, const std::map<std::uint32_t, std::string>& model_sounds,
    bool core_available);

// Decodes a sound file's bytes whole, as the capture mixes them.
std::expected<DecodedSound, std::string> decode_capture_sound(std::vector<std::uint8_t> bytes);

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// Writes the report of every screenshot folder, once per run.
std::expected<void, std::string> write_native_audio_report(OfflineAudioCapture& capture);

// At the first app-exit message: writes the report; its error stops the host with a failure status.
void finish_native_pcm_capture(ecs::Commands commands, ecs::ResMut<OfflineAudioCapture> capture,
                               ecs::MessageReader<engine::AppExit> exits);

}  // namespace skarvendel_host::app::audio
