// Sounds from bytes and paths: WAV sample formats, other formats libsndfile reads, decoded and streamed
// sounds, and the reasons of missing or damaged ones.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/sound.hpp"
#include "fixtures/audio/wav_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace fixtures::audio;

// Builds sounds from bytes, files and sample vectors, and compares what they decode to with the
// samples that went in. Inputs are made on the spot, by the WAV fixture or by libsndfile, so the
// expected values are known. Most successful sounds are tried both decoded and streamed, since the
// two must not differ to a listener: samples() serves the decoded ones, while open() gives a
// reader for either. Bad input has to fail when the sound is made, with a reason, and not later
// when it is played.
std::vector<float> read_all(audio::SampleReader& r) {
  std::vector<float> out, chunk(1000 * r.channels());
  while (std::size_t n = r.read(chunk.data(), 1000))
    out.insert(out.end(), chunk.begin(), chunk.begin() + n * r.channels());
  return out;
}

// A ramp of distinct values, so that a shifted or reordered sample shows.
std::vector<std::int16_t> ramp(std::size_t samples) {
  std::vector<std::int16_t> out(samples);
  // 37 and 20000 share no factor, so values repeat only after 20000 samples, more than the tests
  // here ask for. The ramp starts at -10000 and climbs by 37; at i = 541 it wraps, 20017 % 20000 -
  // 10000 = -9983.
  for (std::size_t i = 0; i < samples; ++i) out[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
  return out;
}

// Only builds a path and creates nothing; the process id keeps parallel runs apart. The tests that
// write there remove the file themselves.
fs::path scratch(const std::string& name) {
  return fs::temp_directory_path() / ("audio_sound_test_" + std::to_string(::getpid()) + "_" + name);
}

TEST(SoundTest, WavSampleFormatsDecodeToInterleavedFloats) {
  const auto pcm = ramp(600);
  const std::vector<float> floats = {0.25f, -0.5f, 1.0f, -1.0f, 0.125f, 0.0f};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // In the order rate, channels, frames. Frames count all channels as one, so the same 600
    // samples are 600 frames in mono and 300 in stereo.
    audio::SoundInfo info;
    float first, last;
  } cases[] = {
      {"16-bit mono 22050 Hz", wav_s16(pcm, 1, 22050), {22050, 1, 600}, -10000 / 32768.0f, pcm.back() / 32768.0f},
      {"16-bit stereo 48000 Hz", wav_s16(pcm, 2, 48000), {48000, 2, 300}, -10000 / 32768.0f, pcm.back() / 32768.0f},
      {"32-bit float stereo 44100 Hz", wav_f32(floats, 2, 44100), {44100, 2, 3}, 0.25f, 0.0f},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto mode : {audio::LoadMode::Decoded, audio::LoadMode::Streamed}) {
      auto sound = audio::Sound::from_bytes(c.bytes, mode);
      ASSERT_TRUE(sound) << sound.error();
      EXPECT_EQ(sound->info(), c.info);
      EXPECT_EQ(sound->is_streamed(), mode == audio::LoadMode::Streamed);
      auto reader = sound->open();
      ASSERT_TRUE(reader);
      const auto samples = read_all(*reader);
      ASSERT_EQ(samples.size(), c.info.frames * c.info.channels);
      EXPECT_FLOAT_EQ(samples.front(), c.first);
      EXPECT_FLOAT_EQ(samples.back(), c.last);
      // A second pass after rewinding gives the same samples (how a looping voice starts again).
      ASSERT_TRUE(reader->rewind());
      // Reading to the end first matters: rewinding has to work from the exhausted state, which is
      // where a loop needs it.
      EXPECT_EQ(read_all(*reader), samples);
    }
  }
}

TEST(SoundTest, OtherFormatsAreToldApartByTheirBytes) {
  // A FLAC file written by libsndfile, read back as a sound without any name or extension.
  const fs::path path = scratch("tone.flac");
  const auto pcm = ramp(2000);
  {
    SF_INFO info{};
    info.samplerate = 32000;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_write_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size())), static_cast<sf_count_t>(pcm.size()));
    // Closing completes the file, so it has to come before the sound is read from the path.
    sf_close(f);
  }
  auto sound = audio::Sound::from_file(path);
  // The file goes before the samples are looked at, so the sound cannot depend on opening the path
  // again.
  fs::remove(path);
  ASSERT_TRUE(sound) << sound.error();
  EXPECT_EQ(sound->info(), (audio::SoundInfo{32000, 1, 2000}));
  const auto samples = sound->samples();
  ASSERT_EQ(samples.size(), pcm.size());
  // FLAC is lossless, so each value must come back as written. Every 97th sample is enough to show
  // a shift, as neighbours in the ramp differ.
  for (std::size_t i = 0; i < pcm.size(); i += 97) EXPECT_FLOAT_EQ(samples[i], pcm[i] / 32768.0f) << i;
}

// An MP3 keeps its encoder delay and padding out of the samples (its gapless information), so a
// looped sound has no gap: a 1 s tone is one second of frames that start with the tone, as decoded
// whole and as streamed, mono and stereo, at 44.1 kHz (1152 samples a frame) and at 22.05 kHz (576);
// an ID3v2 tag in front changes nothing.
TEST(SoundTest, AnMp3ToneDecodesToItsOwnLengthWithoutEncoderDelayOrPadding) {
  struct Case {
    int rate;
    int channels;
  } cases[] = {{44100, 1}, {44100, 2}, {22050, 1}, {48000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    const fs::path path = scratch("tone.mp3");
    const std::size_t length = static_cast<std::size_t>(c.rate);
    std::vector<float> tone(length * static_cast<std::size_t>(c.channels));
    for (std::size_t i = 0; i < length; ++i)
      for (int ch = 0; ch < c.channels; ++ch)
        tone[i * static_cast<std::size_t>(c.channels) + static_cast<std::size_t>(ch)] =
            0.5f * static_cast<float>(std::sin(2 * 3.14159265358979 * 440 * static_cast<double>(i) / c.rate));
    {
      SF_INFO info{};
      info.samplerate = c.rate;
      info.channels = c.channels;
      info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
      SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
      // The skip leaves the whole test, not just this case, since an encoder missing from the
      // library is missing for the other rates too.
      if (f == nullptr) GTEST_SKIP() << "this libsndfile writes no MP3: " << sf_strerror(nullptr);
      ASSERT_EQ(sf_writef_float(f, tone.data(), static_cast<sf_count_t>(length)), static_cast<sf_count_t>(length));
      sf_close(f);
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const audio::Bytes mp3((std::istreambuf_iterator<char>(in)), {});
    fs::remove(path);
    audio::Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 'T', 'I', 'T', '2', 0, 0, 0, 0, 0, 0};
    tagged.insert(tagged.end(), mp3.begin(), mp3.end());
    for (const audio::Bytes* bytes : std::initializer_list<const audio::Bytes*>{&mp3, &tagged}) {
      SCOPED_TRACE(bytes == &mp3 ? "plain" : "with an ID3v2 tag");
      for (const auto mode : {audio::LoadMode::Decoded, audio::LoadMode::Streamed}) {
        auto sound = audio::Sound::from_bytes(*bytes, mode);
        ASSERT_TRUE(sound) << sound.error();
        auto reader = sound->open();
        // Room for four samples per frame of tone; the read below needs at most 1.25 * 2 = 2.5 in
        // stereo.
        std::vector<float> out(length * 4);
        // Asks for a quarter more than the tone holds, 55125 frames at 44.1 kHz, so that any delay
        // or padding left in would show as extra frames.
        const std::size_t frames = reader->read(out.data(), length + length / 4);
        EXPECT_EQ(frames, length);
        // Finds the first frame of the left channel that reaches 0.01. The sine is 0 at frame 0
        // and already about 0.031 at frame 1 for 44.1 kHz, so a limit of 2 leaves a little slack
        // for the lossy coding.
        std::size_t first = 0;
        while (first < frames && std::fabs(out[first * reader->channels()]) < 0.01f) ++first;
        EXPECT_LE(first, 2u) << "the tone starts at once, not after the encoder delay";
      }
    }
  }
}

TEST(SoundTest, MissingOrDamagedSoundsFailWithAReason) {
  auto good = wav_s16(ramp(100), 1, 22050);
  auto with_rate = [&](std::uint32_t rate) {
    auto b = good;
    // In a plain WAV header the sample rate is the four bytes from offset 24, lowest first:
    // 10'000'000 becomes 0x80, 0x96, 0x98, 0x00. The rest of the good file stays as it is, so the
    // rate alone must cause the refusal.
    for (int i = 0; i < 4; ++i) b[24 + i] = static_cast<std::uint8_t>(rate >> (8 * i));
    return b;
  };
  auto with_channels = [&](std::uint16_t ch) {
    auto b = good;
    // The channel count is the two bytes at offset 22, lowest first.
    b[22] = static_cast<std::uint8_t>(ch);
    b[23] = static_cast<std::uint8_t>(ch >> 8);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;  // a part of the reason, or null for any
  } cases[] = {
      {"no bytes", {}, "no sound data"},
      {"not a sound", std::vector<std::uint8_t>(300, 0x5A), nullptr},
      {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 20), nullptr},
      {"no samples", wav_s16({}, 1, 22050), nullptr},
      {"sample rate 0", with_rate(0), nullptr},
      {"sample rate 10 MHz", with_rate(10'000'000), nullptr},
      {"no channels", with_channels(0), nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Streamed is tried as well because it must refuse bad bytes at once, although it puts off
    // decoding.
    for (auto mode : {audio::LoadMode::Auto, audio::LoadMode::Streamed}) {
      auto sound = audio::Sound::from_bytes(c.bytes, mode);
      ASSERT_FALSE(sound);
      EXPECT_FALSE(sound.error().empty());
      if (c.reason) {
        EXPECT_NE(sound.error().find(c.reason), std::string::npos) << sound.error();
      }
    }
  }
  const fs::path missing = scratch("missing.wav");
  auto sound = audio::Sound::from_file(missing);
  ASSERT_FALSE(sound);
  // The end of the text is the system's own message for a file that does not exist, so this
  // comparison holds for systems that word it this way.
  EXPECT_EQ(sound.error(), "cannot open " + missing.string() + ": No such file or directory");
}

TEST(SoundTest, NonFiniteSamplesOfAFloatFileReadAsSilence) {
  const float inf = std::numeric_limits<float>::infinity();
  // Infinities become 0 like the NaN and are not limited to full scale.
  const std::vector<float> samples = {0.5f, std::nanf(""), inf, -inf, -0.5f};
  auto sound = audio::Sound::from_bytes(wav_f32(samples, 1, 8000));
  ASSERT_TRUE(sound) << sound.error();
  const auto s = sound->samples();
  // Bad samples are replaced in place, not dropped, so the length and the timing of the rest are
  // kept.
  ASSERT_EQ(s.size(), 5u);
  // NaN is unequal even to itself, so one left in would fail this comparison.
  EXPECT_EQ(std::vector<float>(s.begin(), s.end()), (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f, -0.5f}));
}

TEST(SoundTest, AutoDecodesShortSoundsAndStreamsLongOnes) {
  auto short_sound = audio::Sound::from_bytes(wav_s16(ramp(1000), 1, 48000));
  ASSERT_TRUE(short_sound);
  EXPECT_FALSE(short_sound->is_streamed());
  // One sample over the limit, the smallest sound that has to be streamed. With one channel,
  // frames and samples are the same number.
  const std::size_t long_frames = audio::kDecodeLimitSamples + 1;
  auto long_sound = audio::Sound::from_bytes(wav_s16(constant_s16(long_frames, 1, 1000), 1, 48000));
  ASSERT_TRUE(long_sound) << long_sound.error();
  EXPECT_TRUE(long_sound->is_streamed());
  // A streamed sound has no samples in memory to hand out; its contents come through the reader
  // from open().
  EXPECT_TRUE(long_sound->samples().empty());
  EXPECT_EQ(long_sound->info().frames, long_frames);
}

TEST(SoundTest, SamplesMadeInCodeNeedWholeFramesAndAPlayableRate) {
  EXPECT_TRUE(audio::Sound::from_samples({0.1f, 0.2f}, 2, 48000));
  // Three samples in two channels are one and a half frames, which is refused rather than cut to
  // one. Below, an empty vector, a rate of 10 Hz and zero channels are refused as well.
  EXPECT_FALSE(audio::Sound::from_samples({0.1f, 0.2f, 0.3f}, 2, 48000));
  EXPECT_FALSE(audio::Sound::from_samples({}, 1, 48000));
  EXPECT_FALSE(audio::Sound::from_samples({0.1f}, 1, 10));
  EXPECT_FALSE(audio::Sound::from_samples({0.1f}, 0, 48000));
}

}  // namespace
