// The mixer: voice ends, looping, saturation, when changes are heard, pause, mute, stop, dropped
// handles, resampling and speed, and the ears.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/sdl_output.hpp"
#include "fixtures/audio/wav_writer.hpp"

namespace {

using namespace fixtures::audio;

audio::Sound samples_sound(std::vector<float> samples, std::uint32_t channels = 1, std::uint32_t rate = 48000) {
  auto s = audio::Sound::from_samples(std::move(samples), channels, rate);
  EXPECT_TRUE(s) << s.error();
  return *s;
}

std::shared_ptr<audio::Voice> play(audio::Mixer& m, const audio::Sound& s, audio::VoiceSettings v = {}) {
  auto voice = m.play(s, v);
  EXPECT_TRUE(voice) << voice.error();
  return *voice;
}

std::vector<float> render(audio::Mixer& m, std::size_t frames) {
  std::vector<float> out(frames * 2, -9.0f);
  m.render(out);
  return out;
}

// Frequency of a signal from its rising zero crossings (linearly interpolated) within [from, to).
double frequency(const std::vector<float>& s, std::size_t from, std::size_t to, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] <= 0.0f && s[i] > 0.0f) {
      const double t = static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) / ((last - first) / rate);
}

std::vector<float> left_of(const std::vector<float>& stereo) {
  std::vector<float> out(stereo.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = stereo[i * 2];
  return out;
}

TEST(MixerTest, ASoundPlaysItsFramesThenItsVoiceIsFinished) {
  audio::Mixer mixer;
  auto voice = play(mixer, samples_sound(constant_f32(1000, 1, 0.25f)));
  EXPECT_EQ(mixer.voice_count(), 1u);
  const auto out = render(mixer, 1500);
  for (std::size_t i = 0; i < 1500; ++i) {
    const float want = i < 1000 ? 0.25f : 0.0f;
    ASSERT_EQ(out[i * 2], want) << i;
    ASSERT_EQ(out[i * 2 + 1], want) << "a mono sound is heard on both ears, frame " << i;
  }
  EXPECT_TRUE(voice->is_finished());
  EXPECT_EQ(voice->frames_played(), 1000u);
  EXPECT_EQ(mixer.voice_count(), 0u);
}

TEST(MixerTest, ALoopingVoiceStartsAgainWithoutAGap) {
  std::vector<float> ramp(300);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i + 1) / 1000.0f;
  audio::Mixer mixer;
  auto voice = play(mixer, samples_sound(ramp), {.looping = true});
  // Across several renders of odd sizes, so that the loop point falls inside blocks.
  std::vector<float> heard;
  for (std::size_t n : {77u, 1000u, 333u}) {
    const auto out = left_of(render(mixer, n));
    heard.insert(heard.end(), out.begin(), out.end());
  }
  for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], ramp[i % 300]) << i;
  EXPECT_FALSE(voice->is_finished());
}

TEST(MixerTest, SumsBeyondFullScaleSaturateAndNeverWrap) {
  struct Case {
    const char* name;
    float a, b, volume;
    float want;
    std::int16_t want_s16;
  } cases[] = {
      {"two loud sounds", 0.8f, 0.8f, 1.0f, 1.0f, 32767},
      {"two loud negative sounds", -0.8f, -0.8f, 1.0f, -1.0f, -32767},
      {"amplified", 0.9f, 0.0f, 3.0f, 1.0f, 32767},
      {"within range", 0.25f, 0.5f, 1.0f, 0.75f, 24575},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool s16 : {false, true}) {
      audio::Mixer mixer;
      auto va = play(mixer, samples_sound(constant_f32(600, 1, c.a)), {.volume = c.volume});
      auto vb = play(mixer, samples_sound(constant_f32(600, 1, c.b)), {.volume = c.volume});
      if (s16) {
        std::vector<std::int16_t> out(1200);
        mixer.render_s16(out);
        for (auto v : out) ASSERT_EQ(v, c.want_s16);
      } else {
        for (float v : render(mixer, 600)) ASSERT_FLOAT_EQ(v, c.want);
      }
    }
  }
}

TEST(MixerTest, ChangesAreHeardFromTheFirstFrameOfTheNextRender) {
  audio::Mixer mixer;
  auto voice = play(mixer, samples_sound(constant_f32(48000, 1, 0.5f)), {.volume = 0.0f});
  for (float v : render(mixer, 480)) ASSERT_EQ(v, 0.0f);
  voice->set_volume(1.0f);
  auto out = render(mixer, 480);
  for (float v : out) ASSERT_EQ(v, 0.5f);

  // Paused: silent and not advancing; played again it goes on where it stopped.
  voice->pause();
  for (float v : render(mixer, 256)) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(voice->frames_played(), 960u);
  voice->play();
  render(mixer, 40);
  EXPECT_EQ(voice->frames_played(), 1000u);

  // Muted: silent but advancing.
  voice->set_muted(true);
  for (float v : render(mixer, 100)) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(voice->frames_played(), 1100u);
  voice->set_muted(false);

  voice->stop();
  for (float v : render(mixer, 100)) ASSERT_EQ(v, 0.0f);
  EXPECT_TRUE(voice->is_finished());
  EXPECT_EQ(mixer.voice_count(), 0u);
}

TEST(MixerTest, DroppingTheLastHandleStopsTheVoice) {
  audio::Mixer mixer;
  auto voice = play(mixer, samples_sound(constant_f32(48000, 1, 0.5f)), {.looping = true});
  EXPECT_EQ(left_of(render(mixer, 10)).back(), 0.5f);
  voice.reset();
  for (float v : render(mixer, 100)) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(mixer.voice_count(), 0u);
}

TEST(MixerTest, ResamplingFrom22050HzKeepsTheToneFrequency) {
  for (double hz : {440.0, 1000.0, 5000.0}) {
    SCOPED_TRACE(hz);
    audio::Mixer mixer(48000);
    auto voice = play(mixer, samples_sound(sine(22050, 22050, hz), 1, 22050));
    const auto out = left_of(render(mixer, 49000));
    // The middle of the second, clear of the filter's start and end.
    const double f = frequency(out, 2000, 46000, 48000);
    EXPECT_NEAR(f, hz, hz * 0.001);
    EXPECT_TRUE(voice->is_finished());
    // One second of sound lasts one second at the new rate, give or take the filter's length.
    EXPECT_NEAR(static_cast<double>(voice->frames_played()), 48000.0, 100.0);
  }
}

TEST(MixerTest, SpeedScalesLengthAndPitch) {
  audio::Mixer mixer(48000);
  auto fast = play(mixer, samples_sound(sine(48000, 48000, 1000.0)), {.speed = 2.0f});
  const auto out = left_of(render(mixer, 48000));
  EXPECT_NEAR(frequency(out, 1000, 23000, 48000), 2000.0, 2.0);
  EXPECT_NEAR(static_cast<double>(fast->frames_played()), 24000.0, 100.0);

  // A speed set while playing takes a sound of the output's own rate through the resampler.
  auto voice = play(mixer, samples_sound(sine(48000, 48000, 1000.0)), {.looping = true});
  render(mixer, 4800);
  voice->set_speed(0.5f);
  EXPECT_NEAR(frequency(left_of(render(mixer, 24000)), 2000, 23000, 48000), 500.0, 1.0);
}

TEST(MixerTest, EarGainsBalanceAndOnlyTheFirstTwoChannelsArePlayed) {
  audio::Mixer mixer;
  auto right_only = play(mixer, samples_sound(constant_f32(100, 1, 0.5f)), {.left_gain = 0.0f, .right_gain = 1.0f});
  // Three channels: left 0.1, right 0.2, a third 0.9 that is not heard.
  std::vector<float> three;
  for (int i = 0; i < 100; ++i) three.insert(three.end(), {0.1f, 0.2f, 0.9f});
  auto wide = play(mixer, samples_sound(three, 3));
  const auto out = render(mixer, 100);
  for (std::size_t i = 0; i < 100; ++i) {
    ASSERT_FLOAT_EQ(out[i * 2], 0.1f) << i;
    ASSERT_FLOAT_EQ(out[i * 2 + 1], 0.7f) << i;
  }
}

}  // namespace

namespace {

// What the process writes to its standard error while `body` runs.
template <class F>
std::string standard_error_of(F&& body) {
  std::fflush(stderr);
  char name[] = "/tmp/sk-stderr-XXXXXX";
  const int file = ::mkstemp(name);
  const int saved = ::dup(2);
  ::dup2(file, 2);
  body();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::string text;
  ::lseek(file, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(file);
  ::unlink(name);
  return text;
}

// Without a sound card the sound library prints its own lines before the dummy driver takes over: they
// stay out of the output, and the first of them joins the reason of the fallback.
TEST(SdlOutputTest, TheSoundLibrarysOwnLinesStayOutOfTheOutput) {
  // Without a desktop session (no XDG_RUNTIME_DIR) SDL goes to ALSA directly, as on a bare machine.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> kept = runtime ? std::optional<std::string>(runtime) : std::nullopt;
  ::unsetenv("XDG_RUNTIME_DIR");
  std::expected<std::unique_ptr<audio::SdlOutput>, std::string> out = std::unexpected(std::string());
  const std::string err =
      standard_error_of([&] { out = audio::SdlOutput::open(std::make_shared<audio::Mixer>(48000), 512); });
  if (kept) ::setenv("XDG_RUNTIME_DIR", kept->c_str(), 1);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  if ((*out)->driver() == "dummy" && (*out)->fallback_reason().starts_with("ALSA")) {
    EXPECT_NE((*out)->fallback_reason().find("; ALSA: "), std::string::npos) << (*out)->fallback_reason();
  }
}

}  // namespace
