// The offline audio capture: its switches and start-up check, the fixed frame clock and its voices, the
// resolution of sounds (model map, core, sound pack) and the report files of the screenshot folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/world/audio/audio.hpp"
#include "app/world/audio/capture.hpp"
#include "app/host/host_plugin.hpp"
#include "fake_core.hpp"
#include "fixtures/audio/wav_writer.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::audio {
namespace {

// Sets an environment value for the scope (unset for none), and puts back the old one.
class ScopedEnv {
 public:
  // The old value is copied into a string before set runs, because the pointer from getenv may
  // stop being valid once setenv changes the environment. The name is kept as a bare pointer, so
  // it must outlive the scope; a string literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
  // A copy would put the old value back a second time, perhaps over a value set in between.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Null and the empty string differ here: null removes the variable, while an empty string leaves
  // it set but empty. The final 1 lets setenv replace an existing value.
  void set(const char* value) {
    if (value)
      setenv(name_, value, 1);
    else
      unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

using fake_core::play_event;
using fake_core::stop_event;

// Meets the two demands on the options in the start-up check. The third, the frame rate, comes
// from the environment, so a test must set that as well.
HostOptions capture_options() {
  HostOptions o;
  o.offscreen = true;
  o.script = "run.script";
  return o;
}

// The true marks the core frame as presented, and the one tick fills both tick fields.
CoreFrameRecord presented(std::uint64_t generation, std::uint32_t tick) { return {generation, true, tick, tick}; }

// Samples are interleaved, so the vector holds one float for each channel of each frame: 1000
// frames in stereo make 2000 floats.
std::shared_ptr<const DecodedSound> constant_sound(std::size_t frames, std::uint64_t channels, std::uint32_t rate,
                                                   float level) {
  return std::make_shared<const DecodedSound>(
      DecodedSound{std::vector<float>(frames * channels, level), channels, rate});
}

// Drives the capture one core frame at a time. Tests put decoded sounds straight into the cache,
// or register files with the fake core, and then read the recorded blocks, events and voices.
class CaptureTest : public ::testing::Test {
 protected:
  // The fake core's state is shared by the tests of the process, so it is cleared first. The
  // capture is switched on directly, without its environment switch.
  void SetUp() override {
    fake_core::reset();
    capture.enabled = true;
  }
  // One engine frame that presents a new core frame.
  void frame(std::vector<HostSoundEvent> events = {}, CaptureLevels levels = {}) {
    // Both counters move before the call, so the first frame is generation 1 with tick 101. A
    // block is recorded only for a new generation. The last two arguments say that the core is
    // there and that the view is live. A failed ASSERT leaves only this helper, not the test that
    // called it.
    ++generation;
    ++tick;
    ASSERT_TRUE(start_native_pcm_capture(capture, events, presented(generation, tick), levels, options, model_sounds,
                                         true, true));
  }
  // The checked access throws for a block that was not recorded, which fails the test instead of
  // reading past the end.
  const PcmBlock& block(std::size_t i) { return capture.blocks.at(i); }

  // A member rather than a local, so the rate holds for the whole test body and the old value
  // returns with the fixture's end.
  ScopedEnv fps{"SKARVENDEL_CAPTURE_FPS", "30"};
  OfflineAudioCapture capture;
  HostOptions options = capture_options();
  std::map<std::uint32_t, std::string> model_sounds;
  std::uint64_t generation = 0;
  // Starts away from zero so that ticks and generations never share a value in the first frames,
  // and a mix-up of the two shows.
  std::uint32_t tick = 100;
};

// The match is exact: upper case, a space on either side and other words for yes all leave the
// capture off.
TEST(CaptureSwitchTest, OnlyOneAndTrueSwitchTheCaptureOn) {
  const struct {
    const char* value;
    bool on;
  } rows[] = {{"1", true},   {"true", true}, {"TRUE", false}, {"yes", false},
              {" 1", false}, {"1 ", false},  {"0", false},    {nullptr, false}};
  // Without a frame rate the start-up check must fail. An error therefore proves that the capture
  // was on, and a success that it returned before the check.
  const ScopedEnv fps("SKARVENDEL_CAPTURE_FPS", nullptr);
  for (const auto& row : rows) {
    const ScopedEnv env("SKARVENDEL_CAPTURE_AUDIO", row.value);
    OfflineAudioCapture capture = offline_audio_capture_from_env();
    EXPECT_EQ(capture.enabled, row.on) << (row.value ? row.value : "unset");
    // Off, the frame returns at once: no start-up check, nothing recorded.
    const std::vector<HostSoundEvent> events = {play_event(3, 1.0f)};
    // The options are empty too, so a capture that is on cannot pass by accident.
    const auto result = start_native_pcm_capture(capture, events, presented(1, 1), {}, HostOptions{}, {}, false, true);
    EXPECT_EQ(result.has_value(), !row.on) << (row.value ? row.value : "unset");
    if (!row.on) {
      EXPECT_TRUE(capture.blocks.empty());
      EXPECT_TRUE(capture.events.empty());
    }
  }
}

// Each failing row breaks a single demand and leaves the others met, so the row shows which demand
// was checked.
TEST(CaptureSwitchTest, TheRunMustBeOffscreenScriptedAndAtThirtyFramesASecond) {
  HostOptions windowed = capture_options();
  windowed.offscreen = false;
  HostOptions unscripted = capture_options();
  unscripted.script.reset();
  const struct {
    const char* fps;
    HostOptions options;
    // The rate is compared as a number, since 30.0 passes, but the whole text must be that number,
    // since 30fps does not.
    bool passes;
  } rows[] = {{"30", capture_options(), true},
              {"30.0", capture_options(), true},
              {"29.97", capture_options(), false},
              {"30fps", capture_options(), false},
              {nullptr, capture_options(), false},
              {"30", windowed, false},
              {"30", unscripted, false}};
  for (const auto& row : rows) {
    const ScopedEnv env("SKARVENDEL_CAPTURE_FPS", row.fps);
    OfflineAudioCapture capture;
    capture.enabled = true;
    // The core is marked as absent, which does no harm because there are no events and so no sound
    // to resolve.
    const auto result = start_native_pcm_capture(capture, {}, presented(1, 1), {}, row.options, {}, false, true);
    EXPECT_EQ(result.has_value(), row.passes) << (row.fps ? row.fps : "unset");
    // The announcement is made only after the check has passed; a refused run leaves the flag
    // down.
    EXPECT_EQ(capture.announced, row.passes);
    if (!row.passes) {
      EXPECT_EQ(result.error(), "native PCM capture requires --offscreen, --script and SKARVENDEL_CAPTURE_FPS=30");
      EXPECT_TRUE(capture.blocks.empty());
    } else {
      // The call that passes the check also records its frame, so the first frame of a run is not
      // lost.
      EXPECT_EQ(capture.blocks.size(), 1u);
    }
  }
}

TEST_F(CaptureTest, OneBlockPerPresentedGenerationAndPendingScreenshotsTakeTheLiveBlock) {
  // With the sound already in the cache, the event is decoded without asking the core.
  capture.cache[3] = constant_sound(48000, 1, 48000, 0.5f);
  frame({play_event(3, 1.0f)});
  ASSERT_EQ(capture.blocks.size(), 1u);
  EXPECT_EQ(block(0).generation, 1u);
  EXPECT_EQ(block(0).game_tick, 101u);
  ASSERT_EQ(capture.events.size(), 1u);
  // The event carries the index of the block it starts in, counted from 0, not the generation,
  // which is 1 here.
  EXPECT_EQ(capture.events[0].source_live_frame, 0u);
  EXPECT_TRUE(capture.events[0].decoded);

  // The same generation again: no block, and its events are not handled.
  capture.pending.push_back({"/out/shots/frame-00000.png", tick});
  const std::vector<HostSoundEvent> again = {play_event(3, 1.0f)};
  // Passes the current generation without raising it, as an engine frame does when the core has
  // produced nothing new.
  ASSERT_TRUE(start_native_pcm_capture(capture, again, presented(generation, tick), {}, options, {}, true, true));
  EXPECT_EQ(capture.blocks.size(), 1u);
  EXPECT_EQ(capture.events.size(), 1u);
  EXPECT_EQ(capture.voices.size(), 1u);
  ASSERT_EQ(capture.captured.size(), 1u);
  // The screenshot is tied to block 0, the latest one recorded, although this call added none.
  EXPECT_EQ(capture.captured[0].live_block, std::optional<std::uint64_t>(0));
  EXPECT_TRUE(capture.pending.empty());

  // Not presented: nothing recorded, the generation is taken, screenshots move without a live block.
  capture.pending.push_back({"/out/shots/frame-00001.png", tick});
  // A newer generation whose presented flag is false.
  CoreFrameRecord held{generation + 1, false, tick, tick};
  ASSERT_TRUE(start_native_pcm_capture(capture, again, held, {}, options, {}, true, true));
  EXPECT_EQ(capture.blocks.size(), 1u);
  // Taking the generation without a block means that presenting this same generation later would
  // add no block either.
  EXPECT_EQ(capture.last_generation, std::optional<std::uint64_t>(generation + 1));
  ASSERT_EQ(capture.captured.size(), 2u);
  EXPECT_EQ(capture.captured[1].live_block, std::nullopt);

  // Not live (the time-travel view holds the core): no live block either.
  capture.pending.push_back({"/out/shots/frame-00002.png", tick});
  // Two steps take the generation from 1 to 3, past the held generation 2 that the capture has
  // already taken. One step alone would repeat it and record nothing.
  generation += 1;
  ++generation;
  ASSERT_TRUE(start_native_pcm_capture(capture, {}, presented(generation, tick), {}, options, {}, true, false));
  // The block is recorded even though the view is not live; only the screenshot's tie to it is
  // left out.
  EXPECT_EQ(capture.blocks.size(), 2u);
  EXPECT_EQ(capture.captured[2].live_block, std::nullopt);
}

TEST_F(CaptureTest, StopsRemoveEveryVoiceOfTheIdAndMusicNeverSounds) {
  capture.cache[4] = constant_sound(48000, 1, 48000, 0.25f);
  capture.cache[5] = constant_sound(48000, 1, 48000, 0.125f);
  // The music is put in the cache on purpose: were it mixed by mistake, it would be heard and the
  // sum below would be wrong.
  capture.cache[0x10002] = constant_sound(48000, 1, 48000, 0.5f);
  // Sound 4 is played twice to get two voices of one id. The two music ids include 0x1FFFF, the
  // last one below the monster sounds at 0x20000.
  frame({play_event(4, 1.0f), play_event(5, 1.0f), play_event(4, 1.0f), play_event(0x10002, 1.0f, true),
         play_event(0x1FFFF, 1.0f)});
  ASSERT_EQ(capture.voices.size(), 3u);
  // Two voices of sound 4 and one of sound 5 give 0.25 + 0.25 + 0.125 = 0.625. With the music it
  // would be 1.125.
  EXPECT_FLOAT_EQ(block(0).samples[0], 0.625f) << "music is not mixed";
  EXPECT_TRUE(capture.events[3].skipped_game_music);
  EXPECT_FALSE(capture.events[3].decoded);
  EXPECT_TRUE(capture.events[4].skipped_game_music);

  // One stop must end both voices of sound 4, which leaves 0.125 from sound 5.
  frame({stop_event(4)});
  ASSERT_EQ(capture.voices.size(), 1u);
  EXPECT_EQ(capture.voices[0].sound_id, 5u);
  EXPECT_TRUE(capture.events.back().stop);
  EXPECT_FALSE(capture.events.back().decoded);
  EXPECT_FLOAT_EQ(block(1).samples[0], 0.125f);
}

// A block has 1600 frames, a thirtieth of a second at 48 kHz. A sound of 1000 frames fills 1000 of
// them at 48 kHz; at 24 kHz it lasts 2000 output frames, 1600 in the first block and 400 in the
// second.
TEST_F(CaptureTest, AVoiceFillsItsFramesAtItsOwnRate) {
  const struct {
    std::uint32_t rate;
    std::size_t first_block, second_block;
  } rows[] = {{48000, 1000, 0}, {24000, 1600, 400}};
  for (const auto& row : rows) {
    // A new capture for each row starts again at block 0 with no voices. The fixture's generation
    // keeps rising, which is fine because the new capture has not taken any yet.
    capture = OfflineAudioCapture{};
    capture.enabled = true;
    capture.cache[9] = constant_sound(1000, 2, row.rate, 0.5f);
    frame({play_event(9, 1.0f)});
    frame();
    frame();
    const auto filled = [](const PcmBlock& b) {
      std::size_t n = 0;
      // Looks at the left ear only, at every second float. The sound's level is never zero, so a
      // zero means that no voice was playing.
      for (std::size_t k = 0; k < kCaptureFramesPerBlock; ++k) n += b.samples[k * 2] != 0.0f ? 1 : 0;
      return n;
    };
    EXPECT_EQ(filled(block(0)), row.first_block) << row.rate;
    EXPECT_EQ(filled(block(1)), row.second_block) << row.rate;
    EXPECT_EQ(filled(block(2)), 0u) << row.rate;
    // A voice that has played out is removed, not kept as a silent one.
    EXPECT_TRUE(capture.voices.empty()) << row.rate;
  }
}

TEST_F(CaptureTest, ALoopedMonoVoiceWrapsWithBothEarsAlike) {
  // 1000 rising frames: the block holds frames 0..999, then 0..599 again.
  std::vector<float> ramp(1000);
  // Each frame of the ramp has its own value, so a wrap that is off by one frame shows, which a
  // constant sound would hide.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f;
  capture.cache[6] = std::make_shared<const DecodedSound>(DecodedSound{ramp, 1, 48000});
  frame({play_event(6, 1.0f, true)});
  const PcmBlock& b = block(0);
  for (std::size_t k = 0; k < kCaptureFramesPerBlock; ++k) {
    ASSERT_EQ(b.samples[k * 2], b.samples[k * 2 + 1]) << k;
    // Output frame 1000 must hold ramp frame 0 again, and the last one, 1599, holds ramp frame
    // 599.
    ASSERT_FLOAT_EQ(b.samples[k * 2], ramp[k % 1000]) << k;
  }
  EXPECT_EQ(capture.voices.size(), 1u);
}

TEST_F(CaptureTest, WithEffectsOffOnlyLoopedVoicesStartAndTheyWaitSilently) {
  capture.cache[7] = constant_sound(48000, 1, 48000, 0.5f);
  capture.cache[8] = constant_sound(48000, 1, 48000, 0.5f);
  // The channel keeps its gain of 0.5 but is switched off. The gain is still needed to work out a
  // voice's own share.
  const CaptureLevels off{0.5f, false};
  frame({play_event(7, 0.25f, true), play_event(8, 0.25f)}, off);
  ASSERT_EQ(capture.voices.size(), 1u);
  EXPECT_EQ(capture.voices[0].sound_id, 7u);
  // The event's gain already includes the channel's, so the voice stores the quotient: 0.25 / 0.5
  // = 0.5. Later frames multiply it by the channel's gain at that time.
  EXPECT_FLOAT_EQ(capture.voices[0].relative_gain, 0.5f);
  EXPECT_EQ(block(0).samples[0], 0.0f);
  frame({}, {0.5f, true});
  // Switched on again, the waiting voice sounds without a new event: sample 0.5 times channel 0.5
  // times its own 0.5, which is 0.125. Sound 8 did not loop, so it was dropped and does not
  // return.
  EXPECT_FLOAT_EQ(block(1).samples[0], 0.5f * 0.25f);

  // Two voices at full gain keep their sum beyond full scale.
  capture.cache[10] = constant_sound(48000, 1, 48000, 0.75f);
  frame({play_event(10, 1.0f), play_event(10, 1.0f)}, {1.0f, true});
  // The looped voice now gives 0.5 x 0.5 = 0.25 at the full channel gain, and the two new ones
  // 0.75 each. The sum of 1.75 is not clipped to 1.
  EXPECT_FLOAT_EQ(block(2).samples[0], 0.5f * 0.5f + 1.5f);
}

// Sound files served by the fake core and found in a sound pack and the model map's folder.
class CaptureResolutionTest : public CaptureTest {
 protected:
  // The process id keeps test processes that run side by side out of each other's folders, and the
  // removal clears what an aborted run with the same id left. The pack's folders are in lower
  // case, unlike the core's paths.
  void SetUp() override {
    CaptureTest::SetUp();
    root = std::filesystem::temp_directory_path() / ("capture-resolution-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "pack/sfx/misc");
    std::filesystem::create_directories(root / "assets/sounds");
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  // Registers both halves of a core sound, the path for the id and the bytes for the path, and
  // returns the bytes so that a test can write the same file into the pack.
  std::vector<std::uint8_t> serve(std::uint32_t id, const std::string& path, std::uint16_t channels = 1) {
    auto bytes = fixtures::audio::wav_s16(fixtures::audio::constant_s16(480, channels, 8192), channels, 24000);
    fake_core::state().sound_paths[id] = path;
    fake_core::state().assets[path] = bytes;
    return bytes;
  }
  std::filesystem::path root;
};

TEST_F(CaptureResolutionTest, CoreSoundsAreComparedWithTheSoundPackAndTheModelMapComesFirst) {
  const ScopedEnv pack("SKARVENDEL_CAPTURE_SOUND_PACK_ROOT", (root / "pack").c_str());
  const ScopedEnv assets("SKARVENDEL_ASSETS", (root / "assets").c_str());
  // The core's path has backslashes and capitals, while the pack's file is in lower case with
  // slashes, so finding it takes a conversion of the path.
  const auto walk = serve(1, "Sfx\\Misc\\Walk.wav");
  fixtures::audio::write_file(root / "pack/sfx/misc/walk.wav", walk);
  auto differing = serve(2, "Sfx\\Misc\\Hit.wav");
  // Flipping one bit in the last byte changes only sample data. The file keeps its length and
  // still decodes, so only a comparison of the bytes can tell the two apart.
  differing.back() ^= 1;
  fixtures::audio::write_file(root / "pack/sfx/misc/hit.wav", differing);
  serve(3, "Sfx\\Misc\\Gone.wav");
  // Sound 4 is known to the core and to the model map. The mapped file differs in length, channels
  // and rate, so the result shows which one was taken.
  serve(4, "Sfx\\Misc\\Mapped.wav");
  const auto mapped = fixtures::audio::wav_s16(fixtures::audio::constant_s16(960, 2, 4096), 2, 48000);
  fixtures::audio::write_file(root / "assets/sounds/mapped.wav", mapped);
  model_sounds[4] = "sounds/mapped.wav";

  frame({play_event(1, 1.0f), play_event(2, 1.0f), play_event(3, 1.0f), play_event(4, 1.0f)});
  ASSERT_EQ(capture.sounds.size(), 4u);
  const CapturedSound& identical = capture.sounds.at(1);
  EXPECT_EQ(identical.native_asset_path, "Sfx\\Misc\\Walk.wav");
  // The pack's path is reported as the loaded one only because its bytes equal the core's.
  EXPECT_EQ(identical.loaded_asset_path, (root / "pack/sfx/misc/walk.wav").string());
  EXPECT_TRUE(identical.selected_v2a_pack_bytes_match);
  EXPECT_EQ(identical.bytes, walk.size());
  EXPECT_EQ(identical.format_magic, "RIFF");
  // A SHA-256 digest has 32 bytes, which are 64 hexadecimal digits.
  EXPECT_EQ(identical.bytes_sha256.size(), 64u);
  EXPECT_EQ(identical.sample_rate, 24000u);
  EXPECT_EQ(identical.channels, 1u);
  EXPECT_EQ(identical.decoded_frames, 480u);
  // Sound 2 has a differing file in the pack and sound 3 has none. Both end alike: no loaded path
  // and no match.
  for (std::uint32_t id : {2u, 3u}) {
    EXPECT_EQ(capture.sounds.at(id).loaded_asset_path, std::nullopt) << id;
    EXPECT_FALSE(capture.sounds.at(id).selected_v2a_pack_bytes_match) << id;
    EXPECT_TRUE(capture.cache.contains(id)) << "still plays from the core's bytes";
  }
  const CapturedSound& model = capture.sounds.at(4);
  EXPECT_EQ(model.native_asset_path, "model-map:" + (root / "assets/sounds/mapped.wav").string());
  EXPECT_EQ(model.bytes, mapped.size());
  EXPECT_EQ(model.channels, 2u);
  EXPECT_FALSE(model.selected_v2a_pack_bytes_match) << "the model map's file is not in the pack";
  // The core must not even be asked for the file when the model map has one.
  EXPECT_EQ(
      std::count(fake_core::state().asset_reads.begin(), fake_core::state().asset_reads.end(), "Sfx\\Misc\\Mapped.wav"),
      0);
}

// Five sounds fail at five different steps: decoding, reading the core's file, the channel count,
// reading the mapped file and finding a path.
TEST_F(CaptureResolutionTest, SoundsThatCannotBeResolvedLeaveTheirErrorAndAreTriedAgain) {
  const ScopedEnv assets("SKARVENDEL_ASSETS", (root / "assets").c_str());
  fake_core::state().sound_paths[20] = "sfx\\bad.wav";
  fake_core::state().assets["sfx\\bad.wav"] = {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'};
  fake_core::state().sound_paths[21] = "sfx\\missing.wav";
  serve(22, "sfx\\six.wav", 6);
  model_sounds[23] = "sounds/absent.wav";
  frame({play_event(20, 1.0f), play_event(21, 1.0f), play_event(22, 1.0f), play_event(23, 1.0f), play_event(24, 1.0f)});
  ASSERT_EQ(capture.events.size(), 5u);
  for (const CapturedEvent& e : capture.events) {
    EXPECT_FALSE(e.decoded) << e.sound_id;
    EXPECT_TRUE(e.error.has_value()) << e.sound_id;
  }
  // This text comes from the decoder, so the test only asks that there is one.
  EXPECT_FALSE(capture.events[0].error->empty());
  EXPECT_EQ(*capture.events[1].error, "native sample missing: sfx\\missing.wav");
  EXPECT_EQ(*capture.events[2].error, "unsupported native sample channel count 6");
  // The mapped file is missing on disk, so the error is the system's own text for a file that does
  // not exist.
  EXPECT_EQ(*capture.events[3].error, std::strerror(ENOENT));
  // The id appears in hexadecimal: 24 is 0x18.
  EXPECT_EQ(*capture.events[4].error, "no native asset path for 0x18");
  EXPECT_TRUE(capture.sounds.empty());
  EXPECT_TRUE(capture.cache.empty());
  EXPECT_TRUE(capture.voices.empty());

  // Nothing is cached, so the next event asks again; without the core there is nothing to ask.
  const auto reads = fake_core::state().asset_reads.size();
  frame({play_event(21, 1.0f)});
  EXPECT_GT(fake_core::state().asset_reads.size(), reads);
  // Called directly because the helper always passes the core as present. Both counters must still
  // move, or the event would be skipped as part of a known generation.
  ASSERT_TRUE(start_native_pcm_capture(capture, std::vector<HostSoundEvent>{play_event(21, 1.0f)},
                                       presented(++generation, ++tick), {}, options, model_sounds, false, true));
  EXPECT_EQ(*capture.events.back().error, "native core unavailable");
}

// A file that cannot be opened gives an empty vector, so the size check in the tests catches it.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads little-endian bytes as WAV stores them. The top byte is widened to unsigned first, since
// shifting a value of 128 or more by 24 would not fit an int. The caller must make sure that four
// bytes are there.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Copies the bits instead of converting the number, so the float is exactly the one in the file.
float f32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  const std::uint32_t bits = u32_at(b, at);
  float f = 0.0f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

class CaptureReportTest : public CaptureTest {
 protected:
  // The screenshots go to run/shots, because the report is written one level up, into run.
  void SetUp() override {
    CaptureTest::SetUp();
    root = std::filesystem::temp_directory_path() / ("capture-report-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "run/shots");
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  // A presented frame with a screenshot of it.
  void shot(const std::string& name, std::vector<HostSoundEvent> events = {}) {
    // The screenshot is queued before the frame, and the frame raises the tick, so tick + 1 is the
    // tick it will show.
    capture.pending.push_back({(root / "run/shots" / name).string(), tick + 1});
    frame(std::move(events));
  }
  // The number is padded to five digits, as in frame-00007.png. The buffer also holds the longest
  // 64-bit number, 20 digits plus 10 other characters and the end mark.
  static std::string frame_name(std::size_t j) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png", j);
    return name;
  }
  std::filesystem::path root;
};

TEST_F(CaptureReportTest, NinetyScreenshotsGiveThreeSecondsOfFloatStereo) {
  // The sound lasts two and a half blocks, so that one begun before the first screenshot still
  // reaches into the interval.
  capture.cache[3] = constant_sound(4000, 1, 48000, 0.5f);
  frame();
  frame({play_event(3, 1.0f)});  // two blocks before the first screenshot
  frame();
  for (std::size_t j = 0; j < 90; ++j)
    shot(frame_name(j), j == 1 ? std::vector{play_event(3, 0.5f)} : std::vector<HostSoundEvent>{});
  // Block 93 follows the last screenshot and must not appear in the report.
  frame();
  ASSERT_TRUE(write_native_audio_report(capture));
  EXPECT_TRUE(capture.report_written);

  const auto wav = read_file(root / "run/native-sfx.wav");
  // 90 blocks of 1600 frames at 8 bytes each are 1152000 bytes, plus a header of 44.
  ASSERT_EQ(wav.size(), 1152044u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(wav, 4), 1152044u - 8);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32_at(wav, 16), 16u);
  // Format 3 is floating point in a WAV header, so values beyond full scale can be stored.
  EXPECT_EQ(u16_at(wav, 20), 3);
  EXPECT_EQ(u16_at(wav, 22), 2);
  EXPECT_EQ(u32_at(wav, 24), 48000u);
  EXPECT_EQ(u32_at(wav, 28), 384000u);
  EXPECT_EQ(u16_at(wav, 32), 8);
  EXPECT_EQ(u16_at(wav, 34), 32);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(u32_at(wav, 40), 1152000u);
  // The first event's voice began two blocks earlier: 800 of its 4000 frames remain for the first block.
  EXPECT_FLOAT_EQ(f32_at(wav, 44), 0.5f);
  // Frame 799 is the last one with sound; the 4 added bytes step over its left sample to the right
  // one.
  EXPECT_FLOAT_EQ(f32_at(wav, 44 + 799 * 8 + 4), 0.5f);
  EXPECT_EQ(f32_at(wav, 44 + 800 * 8), 0.0f);
  EXPECT_FLOAT_EQ(f32_at(wav, 44 + 1600 * 8), 0.25f) << "the second block starts the second voice";

  std::ifstream in(root / "run/native-audio.json");
  const nlohmann::json report = nlohmann::json::parse(in);
  EXPECT_EQ(report["frames"], 90);
  EXPECT_EQ(report["sample_frames"], 144000);
  EXPECT_EQ(report["source_live_start_frame"], 3);
  EXPECT_EQ(report["source_live_end_frame_exclusive"], 93);
  EXPECT_EQ(report["wav_path"], (root / "run/native-sfx.wav").string());
  EXPECT_EQ(report["wav_sha256"], sha256_hex(wav));
  // The first voice ends 800 frames before the second starts, so the two never add up.
  EXPECT_EQ(report["native_bus_peak"], 0.5);
  ASSERT_EQ(report["events"].size(), 2u) << "events up to the end of the interval";
  // The event lies in block 1 and the interval starts at block 3: (1 - 3) x 1600 = -3200. The
  // negative start tells that the sound was already playing.
  EXPECT_EQ(report["events"][0]["output_start_sample"], -3200);
  EXPECT_EQ(report["events"][0]["position"], nlohmann::json::array({nullptr, nullptr}));
  EXPECT_EQ(report["events"][1]["output_start_sample"], 1600);
  ASSERT_EQ(report["frame_alignment"].size(), 90u);
  EXPECT_EQ(report["frame_alignment"][89]["sample_from"], 89 * 1600);
  EXPECT_EQ(report["frame_alignment"][89]["source_live_frame"], 92);
  EXPECT_EQ(report["frame_alignment"][89]["capture_game_tick"], report["frame_alignment"][89]["source_game_tick"]);
  ASSERT_EQ(report["assets"].size(), 0u) << "sounds put in the cache by hand are not described";
  // The keys come in ascending order, two spaces deep.
  std::ifstream again(root / "run/native-audio.json");
  // The extra brackets around the first argument keep the line from being read as the declaration
  // of a function.
  const std::string text((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(text.starts_with("{\n  \"assets\": [],\n  \"channels\": 2,\n")) << text.substr(0, 80);
  // A second report in the same run is not attempted.
  std::filesystem::remove(root / "run/native-audio.json");
  // The call succeeds because the report counts as written. The file was removed first, so a
  // second write would show.
  EXPECT_TRUE(write_native_audio_report(capture));
  EXPECT_FALSE(std::filesystem::exists(root / "run/native-audio.json"));
}

TEST_F(CaptureReportTest, TheReportRefusesGapsFailuresAndRunsWithoutScreenshots) {
  {
    OfflineAudioCapture empty;
    empty.enabled = true;
    const auto result = write_native_audio_report(empty);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "PCM capture enabled but no screenshot frames were requested");
  }
  {
    shot("frame-00000.png");
    // The blocks themselves are consecutive; only the number 00001 is left out of the names, and
    // that alone is refused.
    shot("frame-00002.png");
    const auto result = write_native_audio_report(capture);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "PCM capture requires consecutive screenshot names from frame-00000: " +
                                  (root / "run/shots/frame-00002.png").string());
  }
  {
    // A sound that failed inside the interval: the WAV is written, the description is not.
    capture = OfflineAudioCapture{};
    capture.enabled = true;
    shot("frame-00000.png", {play_event(0x77, 1.0f)});
    shot("frame-00001.png", {play_event(0x78, 1.0f)});
    const auto result = write_native_audio_report(capture);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "2 native sample decode/read failures in captured interval");
    // Each block has 1600 frames of 8 bytes, 12800 bytes, and the two silent ones are still
    // written.
    EXPECT_EQ(std::filesystem::file_size(root / "run/native-sfx.wav"), 44u + 2 * 12800);
    EXPECT_FALSE(std::filesystem::exists(root / "run/native-audio.json"));
  }
  {
    // Screenshots of a replay (no live block) whose ticks repeat in the history match more than once.
    capture = OfflineAudioCapture{};
    capture.enabled = true;
    // The recorded ticks are 7, 8, 7, 8.
    for (std::uint64_t g = 1; g <= 4; ++g)
      ASSERT_TRUE(start_native_pcm_capture(capture, {}, presented(g, g % 2 ? 7 : 8), {}, options, {}, true, true));
    // Set directly, because screenshots without a live block must be found by their ticks. The
    // pair 7, 8 fits at block 0 and again at block 2, and with two candidates the report cannot
    // choose.
    capture.captured = {{std::nullopt, (root / "run/shots/frame-00000.png").string(), 7},
                        {std::nullopt, (root / "run/shots/frame-00001.png").string(), 8}};
    const auto result = write_native_audio_report(capture);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "native PCM source history does not uniquely match every captured tick: 2 candidates: " +
                                  (root / "run/shots").string());
  }
}

TEST_F(CaptureReportTest, FoldersAreWrittenInTurnIntoTheirParent) {
  std::filesystem::create_directories(root / "run/a");
  std::filesystem::create_directories(root / "run/b");
  // Folder b's screenshot comes first, but a is written first and b over it.
  capture.pending.push_back({(root / "run/b/frame-00000.png").string(), tick + 1});
  frame();
  capture.pending.push_back({(root / "run/a/frame-00000.png").string(), tick + 1});
  frame();
  ASSERT_TRUE(write_native_audio_report(capture));
  std::ifstream in(root / "run/native-audio.json");
  const nlohmann::json report = nlohmann::json::parse(in);
  EXPECT_EQ(report["frames"], 1);
  // Both folders have run as their parent and so share one report. Folder a's screenshot is at
  // block 1, so a start of 0 shows that b was written last.
  EXPECT_EQ(report["source_live_start_frame"], 0) << "folder b's block";

  OfflineAudioCapture bare;
  bare.enabled = true;
  // A bare file name has no folder part, so there is no parent to write a report into.
  bare.captured = {{std::nullopt, "frame-00000.png", 1}};
  const auto result = write_native_audio_report(bare);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "capture frame has no directory");
}

}  // namespace
}  // namespace skarvendel_host::app::audio
