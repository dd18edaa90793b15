/*
 * Turns the sound events of newly presented core frames into a list of mixed PCM blocks.
 * start_native_pcm_capture drives it: events go through handle_event, which finds or decodes their
 * sound and adds or removes voices, then mix_capture_block sums the voices into the next block.
 * All state lives in OfflineAudioCapture, and a block's index in `blocks` is the key that ties
 * events, screenshots and audio together. Events must therefore be handled before their block is
 * appended. Decoded sounds are cached by id and shared with the voices that play them.
 */
#include "app/world/audio/capture.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/world/audio/audio.hpp"
#include "app/frame/core_frame.hpp"
#include "audio/sound.hpp"
#include "files/utf8.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::audio {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::audio";

const char* env_or_null(const char* name) { return std::getenv(name); }

// SKARVENDEL_CAPTURE_FPS read whole as a decimal number equal to 30.
bool capture_rate_is_30(const char* text) {
  // An unset variable counts as a wrong rate, so the capture needs the setting spelled out.
  if (text == nullptr) return false;
  const std::string_view s(text);
  double rate = 0.0;
  // The fixed format takes no exponent and from_chars skips no leading blanks, so "30" and "30.0"
  // pass, while "3e1", " 30" and "30fps" fail one of the checks below.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), rate, std::chars_format::fixed);
  return ec == std::errc() && end == s.data() + s.size() && rate == 30.0;
}

std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file does not set bad(), so an empty file comes back as an empty
  // vector and not as an error.
  if (in.bad()) return std::unexpected(std::string(std::strerror(errno)));
  return bytes;
}

// True when `path` lies in `root` or below it, comparing whole components.
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root) {
  // Normalizing works on the text alone: "." and ".." are folded, but links are not followed and
  // the disk is not read.
  const std::filesystem::path p = path.lexically_normal(), r = root.lexically_normal();
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
    if (ri->empty() && std::next(ri) == r.end()) break;  // a trailing separator of the root
    // Whole components are compared, so with root "/pack" the path "/pack/a.wav" passes and
    // "/packs/a.wav" fails at the second component.
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

// The pack's copy of a core path: backslashes to slashes, ASCII letters lowered.
std::filesystem::path pack_candidate(const std::filesystem::path& root, std::string_view core_path) {
  std::string relative(core_path);
  for (char& c : relative) {
    if (c == '\\') c = '/';
    // Bytes outside A to Z stay as they are, whatever the locale: "Sound\Hit.WAV" becomes
    // "sound/hit.wav".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return root / relative;
}

// One event of a newly presented frame.
void handle_event(OfflineAudioCapture& capture, const HostSoundEvent& event, std::uint32_t tick, CaptureLevels levels,
                  const std::map<std::uint32_t, std::string>& model_sounds, bool core_available) {
  CapturedEvent record;
  // The block for this frame is not appended yet, so the current size is the index it will get.
  record.source_live_frame = capture.blocks.size();
  record.game_tick = tick;
  record.sound_id = event.id;
  record.native_volume = event.gain;
  record.position[0] = event.x;
  record.position[1] = event.y;
  record.stop = event.stop != 0;
  record.looped = event.music != 0;
  // Tested before the stop flag, so music events, starts and stops alike, are recorded but never
  // touch the voices.
  if (is_music_id(event.id)) {
    record.skipped_game_music = true;
  } else if (record.stop) {
    // Removes all voices of this id at once. As mixing comes later, the sound is already gone from
    // the first sample of this frame's block.
    std::erase_if(capture.voices, [&](const CaptureVoice& v) { return v.sound_id == event.id; });
  } else {
    std::shared_ptr<const DecodedSound> sound;
    // Failures are not cached, so a sound that cannot be resolved is tried again, and logged
    // again, at its next event.
    if (auto it = capture.cache.find(event.id); it != capture.cache.end()) {
      sound = it->second;
    } else if (auto resolved = resolve_capture_sound(capture, event.id, model_sounds, core_available)) {
      sound = std::move(*resolved);
    } else {
      module_logger(kModule)->warn("native PCM sound {:#x}: {}", event.id, resolved.error());
      record.error = std::move(resolved.error());
    }
    // Must be read before the pointer is moved into the voice below, which leaves `sound` null.
    record.decoded = sound != nullptr;
    // With effects off a one-shot sound gets no voice, but a looped one does: it runs silently and
    // becomes audible if effects are switched on later.
    if (sound && (record.looped || levels.effects_on)) {
      CaptureVoice voice;
      voice.sound = std::move(sound);
      voice.sound_id = event.id;
      voice.looped = record.looped;
      // Dividing by the level at the start lets the mixer apply the current level per block. An
      // event gain of 0.4 at level 0.8 stores 0.5; if the level drops to 0.6, the voice plays at
      // 0.3. A level of zero would divide by zero, so 1.0 is stored instead.
      voice.relative_gain = levels.effects_gain > 0.0f ? event.gain / levels.effects_gain : 1.0f;
      capture.voices.push_back(std::move(voice));
    }
  }
  capture.events.push_back(std::move(record));
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  std::string hex;
  // The zero padding keeps two digits per byte, so 0x0a gives "0a" and the text length stays
  // fixed.
  for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

CaptureLevels capture_levels_from(const GameAudio* levels) {
  // Without a GameAudio the defaults apply: gain 1.0 with effects on.
  if (!levels) return {};
  return {levels->sound_gain, levels->sound_on != 0};
}

OfflineAudioCapture offline_audio_capture_from_env() {
  OfflineAudioCapture capture;
  const char* value = env_or_null("SKARVENDEL_CAPTURE_AUDIO");
  // The match is exact, so "TRUE" or "yes" leaves the capture off.
  capture.enabled = value != nullptr && (std::string_view(value) == "1" || std::string_view(value) == "true");
  return capture;
}

std::filesystem::path capture_assets_folder() {
  if (const char* folder = env_or_null("SKARVENDEL_ASSETS")) return folder;
  return SKARVENDEL_HOST_SOURCE_ASSETS;
}

// Reads the decoder to its end in chunks, then checks what mix_capture_block relies on without
// testing again: at least one frame, one or two channels, a nonzero rate and finite samples.
std::expected<DecodedSound, std::string> decode_capture_sound(std::vector<std::uint8_t> bytes) {
  auto decoder = ::audio::Decoder::open(std::make_shared<const ::audio::Bytes>(std::move(bytes)));
  if (!decoder) return std::unexpected(decoder.error());
  const std::uint32_t channels = decoder->info().channels;
  if (channels >= 3) return std::unexpected(fmt::format("unsupported native sample channel count {}", channels));
  DecodedSound sound;
  sound.channels = channels;
  sound.sample_rate = decoder->info().sample_rate;
  if (channels != 0) {
    constexpr std::size_t kChunkFrames = 4096;
    std::vector<float> chunk(kChunkFrames * channels);
    // A read may fill less than the chunk, so just the first n * channels floats are appended; the
    // rest is left over from an earlier read. A count of zero ends the loop.
    while (const std::size_t n = decoder->read(chunk.data(), kChunkFrames))
      sound.samples.insert(sound.samples.end(), chunk.begin(),
                           chunk.begin() + static_cast<std::ptrdiff_t>(n * channels));
  }
  const bool finite = std::all_of(sound.samples.begin(), sound.samples.end(), [](float s) { return std::isfinite(s); });
  // A zero channel count would divide by zero in the mixer, a zero rate would stop its cursor from
  // moving, and one non-finite sample would spoil the sums it enters.
  if (sound.samples.empty() || channels == 0 || sound.samples.size() % channels != 0 || !finite ||
      sound.sample_rate == 0)
    return std::unexpected(std::string("empty or invalid decoded native audio"));
  return sound;
}

std::expected<std::shared_ptr<const DecodedSound>, std::string> resolve_capture_sound(
    OfflineAudioCapture& capture, std::uint32_t id, const std::map<std::uint32_t, std::string>& model_sounds,
    bool core_available) {
  CapturedSound described;
  described.sound_id = id;
  const char* pack_root = env_or_null("SKARVENDEL_CAPTURE_SOUND_PACK_ROOT");
  std::vector<std::uint8_t> bytes;
  // A mapped id is read from the assets folder and needs no core, so it also resolves when
  // core_available is false. A mapped file that cannot be read is an error, with no fallback to
  // the core.
  if (auto mapped = model_sounds.find(id); mapped != model_sounds.end()) {
    const std::filesystem::path file = capture_assets_folder() / mapped->second;
    described.native_asset_path = "model-map:" + files::lossy_utf8(file.string());
    described.loaded_asset_path = files::lossy_utf8(file.string());
    auto read = read_whole_file(file);
    if (!read) return std::unexpected(read.error());
    bytes = std::move(*read);
  } else {
    if (!core_available) return std::unexpected(std::string("native core unavailable"));
    const std::optional<std::string> path = native_sound_path(id);
    if (!path) return std::unexpected(fmt::format("no native asset path for {:#x}", id));
    described.native_asset_path = *path;
    auto read = read_native_asset(*path);
    if (!read) return std::unexpected("native sample missing: " + *path);
    bytes = std::move(*read);
    if (pack_root != nullptr) {
      const std::filesystem::path candidate = pack_candidate(pack_root, *path);
      // The pack copy is just compared; the core's bytes are the ones decoded. A missing or
      // different copy leaves loaded_asset_path empty and is not an error.
      if (auto copy = read_whole_file(candidate); copy && *copy == bytes)
        described.loaded_asset_path = files::lossy_utf8(candidate.string());
    }
  }
  // The hash, size and first bytes must be taken here, because decoding below moves the buffer
  // away.
  described.bytes_sha256 = sha256_hex(bytes);
  described.bytes = bytes.size();
  described.format_magic = files::lossy_utf8(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(4, bytes.size())));
  // A core sound has a loaded path only after its bytes matched. A model-map file has one in any
  // case, so for it the flag tells whether the file lies under the pack root.
  described.selected_v2a_pack_bytes_match =
      described.loaded_asset_path && pack_root != nullptr && lies_under(*described.loaded_asset_path, pack_root);
  auto decoded = decode_capture_sound(std::move(bytes));
  if (!decoded) return std::unexpected(decoded.error());
  described.sample_rate = decoded->sample_rate;
  described.channels = decoded->channels;
  described.decoded_frames = decoded->samples.size() / decoded->channels;
  auto shared = std::make_shared<const DecodedSound>(std::move(*decoded));
  // Both maps are filled after decoding succeeded, so the report's asset list holds no failed
  // sounds.
  capture.sounds[id] = std::move(described);
  capture.cache[id] = shared;
  return shared;
}

// Resamples each voice to the capture rate by linear interpolation and adds it to interleaved
// stereo. The cursor is a fractional source position kept in the voice, so playback continues
// smoothly across blocks. Sums are not limited: two voices at 0.8 give 1.6.
void mix_capture_block(std::vector<CaptureVoice>& voices, CaptureLevels levels, std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0f);
  const std::size_t frames = out.size() / 2;
  for (CaptureVoice& voice : voices) {
    float g = 0.0f;
    // With effects off the gain is zero but the cursor still advances, so voices end when they
    // would have ended anyway.
    if (levels.effects_on) {
      const float product = voice.relative_gain * levels.effects_gain;
      // std::clamp passes NaN through, hence the separate test.
      g = std::isnan(product) ? 0.0f : std::clamp(product, 0.0f, 1.0f);
    }
    const DecodedSound& sound = *voice.sound;
    const std::size_t c = sound.channels;
    const std::size_t source_frames = sound.samples.size() / c;
    // Source frames per output frame: a 24000 Hz sound steps by 0.5, so each second output frame
    // falls halfway between two source frames.
    const double step = static_cast<double>(sound.sample_rate) / kCaptureRate;
    const float* s = sound.samples.data();
    // For mono the offset is 0, so both outputs read the same sample.
    const std::size_t right = c == 2 ? 1 : 0;
    for (std::size_t k = 0; k < frames; ++k) {
      // Checked before reading, so i0 stays inside the sound. A voice that ends exactly with the
      // block is kept until the next block's first check.
      if (voice.cursor >= static_cast<double>(source_frames)) {
        if (!voice.looped) {
          voice.finished = true;
          break;
        }
        // The remainder keeps the fraction, so the loop does not drift: with 3 source frames, a
        // cursor of 3.25 goes on at 0.25.
        voice.cursor = std::fmod(voice.cursor, static_cast<double>(source_frames));
      }
      const auto i0 = static_cast<std::size_t>(std::floor(voice.cursor));
      std::size_t i1 = i0 + 1;
      // After the last frame a loop blends towards its first frame, while a one-shot holds its
      // last.
      if (i1 >= source_frames) i1 = voice.looped ? 0 : i0;
      const auto frac = static_cast<float>(voice.cursor - static_cast<double>(i0));
      const float l0 = s[i0 * c], l1 = s[i1 * c];
      const float r0 = s[i0 * c + right], r1 = s[i1 * c + right];
      out[k * 2] += g * (l0 + frac * (l1 - l0));
      out[k * 2 + 1] += g * (r0 + frac * (r1 - r0));
      voice.cursor += step;
    }
  }
  std::erase_if(voices, [](const CaptureVoice& v) { return v.finished; });
}

std::expected<void, std::string> start_native_pcm_capture(OfflineAudioCapture& capture,
                                                          std::span<const HostSoundEvent> events,
                                                          const CoreFrameRecord& record, CaptureLevels levels,
                                                          const HostOptions& options,
                                                          const std::map<std::uint32_t, std::string>& model_sounds,
                                                          bool core_available, bool live) {
  if (!capture.enabled) return {};
  if (!capture.announced) {
    // A failed check leaves `announced` false, so later calls test again and return the same
    // error, with the pending screenshots untouched.
    if (!options.offscreen || !options.script || !capture_rate_is_30(env_or_null("SKARVENDEL_CAPTURE_FPS")))
      return std::unexpected(std::string(kCaptureRequirements));
    module_logger(kModule)->info(
        "native PCM capture: 48000 Hz stereo float, fixed 1600 samples/frame, native events only; device output is "
        "independent");
    capture.announced = true;
  }
  std::optional<std::uint64_t> live_block;
  const std::uint64_t generation = record.presentation_generation;
  if (!record.presented) {
    // Noting the generation of an unpresented frame means that presenting that same generation
    // later adds no block.
    capture.last_generation = generation;
  } else {
    // Repeated calls for one generation neither replay its events nor add a second block. On the
    // first call last_generation is empty and so differs from any number.
    if (capture.last_generation != generation) {
      capture.last_generation = generation;
      for (const HostSoundEvent& event : events)
        handle_event(capture, event, record.frame_tick, levels, model_sounds, core_available);
      PcmBlock block;
      block.samples.resize(kCaptureSamplesPerBlock);
      mix_capture_block(capture.voices, levels, block.samples);
      block.generation = generation;
      block.game_tick = record.frame_tick;
      capture.blocks.push_back(std::move(block));
    }
    // A block is tied to the screenshots directly when its tick is the current one. Otherwise
    // live_block stays empty and the report has to find the blocks by their ticks.
    if (live && !capture.blocks.empty() && capture.blocks.back().game_tick == record.current_tick)
      live_block = capture.blocks.size() - 1;
  }
  for (PendingScreenshot& shot : capture.pending)
    capture.captured.push_back({live_block, std::move(shot.path), shot.tick});
  capture.pending.clear();
  return {};
}

}  // namespace skarvendel_host::app::audio
