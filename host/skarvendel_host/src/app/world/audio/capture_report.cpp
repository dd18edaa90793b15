// The capture's report: per screenshot folder, the blocks of its screenshots as native-sfx.wav and their
// description as native-audio.json, in the folder above.
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "app/world/audio/capture.hpp"
#include "files/atomic_write.hpp"
#include "files/utf8.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::audio {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::audio";

// WAV fields are little-endian, so the low byte goes first: 0x1234 is stored as 34 12.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The array type counts the terminating zero, so a tag must have exactly four letters, and just
// those four are copied.
void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

// A float as JSON: its 64-bit value, null when not finite.
nlohmann::json number_or_null(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

nlohmann::json sound_json(const CapturedSound& s) {
  return {{"bytes", s.bytes},
          {"bytes_sha256", s.bytes_sha256},
          {"channels", s.channels},
          {"decoded_frames", s.decoded_frames},
          {"format_magic", s.format_magic},
          {"loaded_asset_path", s.loaded_asset_path ? nlohmann::json(*s.loaded_asset_path) : nlohmann::json(nullptr)},
          {"native_asset_path", s.native_asset_path},
          {"sample_rate", s.sample_rate},
          {"selected_v2a_pack_bytes_match", s.selected_v2a_pack_bytes_match},
          {"sound_id", s.sound_id}};
}

// Places the event relative to the WAV, whose first block is `start`. With start 10, an event of
// block 12 begins at sample 3200 per channel, and one of block 8 at -3200, which is why the
// subtraction is signed.
nlohmann::json event_json(const CapturedEvent& e, std::uint64_t start) {
  const std::int64_t output_start =
      (static_cast<std::int64_t>(e.source_live_frame) - static_cast<std::int64_t>(start)) *
      static_cast<std::int64_t>(kCaptureFramesPerBlock);
  return {{"decoded", e.decoded},
          {"error", e.error ? nlohmann::json(*e.error) : nlohmann::json(nullptr)},
          {"game_tick", e.game_tick},
          {"looped", e.looped},
          {"native_volume", number_or_null(e.native_volume)},
          {"output_start_sample", output_start},
          {"position", nlohmann::json::array({number_or_null(e.position[0]), number_or_null(e.position[1])})},
          {"skipped_game_music", e.skipped_game_music},
          {"sound_id", e.sound_id},
          {"source_live_frame", e.source_live_frame},
          {"stop", e.stop}};
}

bool ticks_match(const std::vector<PcmBlock>& blocks, const std::vector<const CapturedTick*>& shots, std::size_t k) {
  // Tested first so that the loop below cannot index past the last block.
  if (k + shots.size() > blocks.size()) return false;
  for (std::size_t j = 0; j < shots.size(); ++j)
    if (blocks[k + j].game_tick != shots[j]->tick) return false;
  return true;
}

// One folder's screenshots, in request order.
std::expected<void, std::string> write_folder_report(const OfflineAudioCapture& capture,
                                                     const std::filesystem::path& folder,
                                                     const std::vector<const CapturedTick*>& shots) {
  // Finds the one run of blocks whose ticks equal the screenshots' ticks, writes those blocks as a
  // WAV, and then describes them in JSON. `shots` is never empty, since the caller creates a
  // folder's entry by adding a shot to it.
  const std::size_t n = shots.size();
  for (std::size_t j = 0; j < n; ++j) {
    // Names must count up from zero in request order, so the third shot has to be frame-00002.png.
    // This lets shot j stand for output frame j, and a gap or a reordered shot is refused.
    if (std::filesystem::path(shots[j]->path).filename() != fmt::format("frame-{:05}.png", j))
      return std::unexpected("PCM capture requires consecutive screenshot names from frame-00000: " + shots[j]->path);
  }
  const std::string folder_text = files::lossy_utf8(folder.string());
  std::vector<std::size_t> candidates;
  // Just the first shot's live block is used as the starting point; the others are checked through
  // their ticks.
  if (const auto live = shots.front()->live_block) {
    if (ticks_match(capture.blocks, shots, *live)) candidates.push_back(*live);
  } else {
    // Without a live block all starting positions are tried. Block ticks 5, 6, 7, 6, 7 with shots
    // 6, 7 match at 1 and at 3.
    for (std::size_t k = 0; k + n <= capture.blocks.size(); ++k)
      if (ticks_match(capture.blocks, shots, k)) candidates.push_back(k);
  }
  // No match means the audio is not in the history, and several mean it is unclear which run the
  // pictures show. Both are errors, so the report never guesses.
  if (candidates.size() != 1)
    return std::unexpected(
        fmt::format("native PCM source history does not uniquely match every captured tick: {} candidates: {}",
                    candidates.size(), folder_text));
  const std::size_t start = candidates.front();

  const std::uint64_t sample_count = n * kCaptureSamplesPerBlock;
  const std::uint64_t data_size = sample_count * 4;
  // The RIFF size field has 32 bits and counts the 36 header bytes that follow it as well as the
  // data. At 12800 bytes a frame, the limit is 335544 frames.
  if (data_size + 36 > 0xFFFFFFFFu)
    return std::unexpected(fmt::format("native PCM capture of {} frames is too long for a WAV file", n));
  std::vector<std::uint8_t> wav;
  // The header written below takes 44 bytes; reserving the full size avoids growing the buffer
  // sample by sample.
  wav.reserve(44 + data_size);
  put_tag(wav, "RIFF");
  put_u32(wav, static_cast<std::uint32_t>(data_size + 36));
  put_tag(wav, "WAVE");
  put_tag(wav, "fmt ");
  // The length of the format fields up to the "data" tag: 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes.
  put_u32(wav, 16);
  // Format tag 3 marks IEEE float samples; tag 1 would make players read the same bits as
  // integers.
  put_u16(wav, 3);
  put_u16(wav, 2);
  put_u32(wav, kCaptureRate);
  // Bytes per second: 48000 frames of two 4-byte samples, or 384000. The next two fields give the
  // same layout as 8 bytes a frame and 32 bits a sample.
  put_u32(wav, kCaptureRate * 8);
  put_u16(wav, 8);
  put_u16(wav, 32);
  put_tag(wav, "data");
  put_u32(wav, static_cast<std::uint32_t>(data_size));
  float peak = 0.0f;
  double squares = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    for (float s : capture.blocks[start + j].samples) {
      peak = std::max(peak, std::fabs(s));
      // Summed in double, because a long capture adds up very many small squares and a float would
      // lose them.
      squares += static_cast<double>(s) * static_cast<double>(s);
      std::uint32_t bits = 0;
      // Copies the bit pattern without converting the value; put_u32 then fixes the byte order
      // whatever the machine's own is.
      std::memcpy(&bits, &s, sizeof bits);
      put_u32(wav, bits);
    }
  }
  // The mean runs over the samples of both channels together, so the result is one level for the
  // whole stereo signal.
  const double rms = std::sqrt(squares / static_cast<double>(sample_count));

  // Output goes beside the screenshot folder, not into it: shots in /run/shots give
  // /run/native-sfx.wav.
  const std::filesystem::path output = folder.parent_path();
  if (output.empty()) return std::unexpected(std::string("capture folder has no parent"));
  const std::filesystem::path wav_path = output / "native-sfx.wav";
  if (auto written = files::write_file_atomic(wav_path, wav); !written) return std::unexpected(written.error());

  const std::uint64_t end = start + n;
  std::size_t failures = 0;
  // Failures before the interval are not counted here. A failure inside it returns an error after
  // the WAV is saved but before the JSON is written.
  for (const CapturedEvent& e : capture.events)
    if (e.source_live_frame >= start && e.source_live_frame < end && e.error) ++failures;
  if (failures != 0)
    return std::unexpected(fmt::format("{} native sample decode/read failures in captured interval", failures));

  nlohmann::json assets = nlohmann::json::array();
  // Lists the sounds resolved during the whole run, including those not heard in this folder's
  // interval.
  for (const auto& [id, sound] : capture.sounds) assets.push_back(sound_json(sound));
  nlohmann::json events = nlohmann::json::array();
  // There is no lower bound, because a sound started before the interval may still be playing in
  // it. Such events show a negative output_start_sample.
  for (const CapturedEvent& e : capture.events)
    if (e.source_live_frame < end) events.push_back(event_json(e, start));
  nlohmann::json alignment = nlohmann::json::array();
  for (std::size_t j = 0; j < n; ++j) {
    const PcmBlock& block = capture.blocks[start + j];
    // Sample positions count per channel, with the end excluded: output frame 2 covers 3200 to
    // 4800.
    alignment.push_back({{"capture_game_tick", shots[j]->tick},
                         {"output_frame", j},
                         {"sample_from", j * kCaptureFramesPerBlock},
                         {"sample_to_exclusive", (j + 1) * kCaptureFramesPerBlock},
                         {"source_core_presentation_generation", block.generation},
                         {"source_game_tick", block.game_tick},
                         {"source_live_frame", start + j}});
  }
  const std::string wav_text = files::lossy_utf8(wav_path.string());
  const nlohmann::json report = {
      {"assets", std::move(assets)},
      {"channels", 2},
      {"complete_captured_tick_sequence_matches_source_history", true},
      {"encoding", "IEEE float32 PCM WAV; unscaled native event gain, no clipping or limiter"},
      {"events", std::move(events)},
      {"fps", 30},
      {"frame_alignment", std::move(alignment)},
      {"frames", n},
      {"music_excluded", true},
      {"native_bus_peak", static_cast<double>(peak)},
      {"native_bus_rms", number_or_null(rms)},
      {"no_wall_clock_device_recording", true},
      {"sample_frames", sample_count / 2},
      {"sample_rate", kCaptureRate},
      {"samples_per_frame_per_channel", kCaptureFramesPerBlock},
      {"schema", 1},
      {"source_live_end_frame_exclusive", end},
      {"source_live_start_frame", start},
      {"source_method",
       "Actual native live SFX events and resolved game samples, mixed on the fixed output clock; paused graphics "
       "replays reuse the identical original live PCM history."},
      {"synthetic_or_placeholder_samples", 0},
      {"wav_path", wav_text},
      {"wav_sha256", sha256_hex(wav)}};
  // The replace handler substitutes invalid UTF-8 in a string; the default handler would throw
  // from dump.
  const std::string text = report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (auto written = files::write_file_atomic(output / "native-audio.json", text); !written)
    return std::unexpected(written.error());
  module_logger(kModule)->info("native PCM saved: {} frames={} samples/channel={} peak={:.5f} rms={:.5f}", wav_text, n,
                               sample_count / 2, peak, rms);
  return {};
}

}  // namespace

// Groups the captured screenshots by folder and writes one report for each, stopping at the first
// error. Reports written before that error stay on disk.
std::expected<void, std::string> write_native_audio_report(OfflineAudioCapture& capture) {
  if (!capture.enabled || capture.report_written) return {};
  // Set before any work, so a failed attempt is not repeated: a second call returns success
  // without writing.
  capture.report_written = true;
  if (capture.captured.empty())
    return std::unexpected(std::string("PCM capture enabled but no screenshot frames were requested"));
  // By folder, in ascending byte order of the folder's path.
  std::map<std::string, std::vector<const CapturedTick*>> folders;
  // The map holds pointers into `captured`, which must not change until the reports are written.
  // Shots keep their capture order within a folder, as the name check needs.
  for (const CapturedTick& shot : capture.captured) {
    const std::filesystem::path folder = std::filesystem::path(shot.path).parent_path();
    if (folder.empty()) return std::unexpected(std::string("capture frame has no directory"));
    folders[folder.string()].push_back(&shot);
  }
  for (const auto& [folder, shots] : folders)
    if (auto written = write_folder_report(capture, folder, shots); !written) return written;
  return {};
}

void finish_native_pcm_capture(ecs::Commands commands, ecs::ResMut<OfflineAudioCapture> capture,
                               ecs::MessageReader<engine::AppExit> exits) {
  // Without an exit message nothing is written, so the capture can go on collecting blocks.
  if (exits.is_empty()) return;
  exits.read_ptrs();
  if (auto written = write_native_audio_report(capture.get_mut()); !written) {
    module_logger(kModule)->error("native PCM capture failed: {}", written.error());
    std::fprintf(stderr, "native PCM capture failed: %s\n", written.error().c_str());
    // The failure is sent as a new exit message through the command queue. If that message brings
    // control back here, report_written makes the second pass do nothing.
    commands.queue([](ecs::World& world) { world.write_message(engine::AppExit::error(1)); });
  }
}

}  // namespace skarvendel_host::app::audio
