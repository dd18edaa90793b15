// The push-fed stream: silence while starved, chunks used up in order across a pull, empty chunks
// dropped, both sample widths converted, and a mixer voice that plays what is pushed and silence else.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/push_stream.hpp"

namespace {

// Feeds samples by hand into a stream that is read from the other end, and checks what comes out
// when there is too much, too little or nothing queued. Pushed chunks form one queue that reads
// use up across chunk borders, and silence fills whatever is lacking. The last test puts the
// stream behind a mixer voice and pushes while it plays.
TEST(PushStreamTest, AStarvedStreamDeliversSilenceAndNeverEnds) {
  audio::PushStream stream(2, 22050);
  // Filled with 5 so that a read which leaves samples untouched shows. Four frames of two channels
  // make eight samples.
  std::vector<float> out(8, 5.0f);
  EXPECT_EQ(stream.read(out.data(), 4), 4u);
  EXPECT_EQ(out, std::vector<float>(8, 0.0f));
  // Samples are used up as they are read, so there is no start to go back to.
  EXPECT_FALSE(stream.rewind());
}

TEST(PushStreamTest, ChunksAreUsedUpInOrderAcrossOnePull) {
  audio::PushStream stream(1, 22050);
  const std::int16_t first[] = {16384, -16384, 32767};
  const std::int16_t second[] = {1, 2, 3, 4, 5};
  stream.PushSamples16(first, 3);
  stream.PushSamples16(nullptr, 0);  // an empty chunk gives nothing
  stream.PushSamples16(second, 5);
  std::vector<float> out(6);
  // Six of the eight samples are taken: all three of the first chunk and 1, 2, 3 of the second,
  // leaving 4 and 5.
  stream.pull_samples(out.data(), out.size());
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], -0.5f);
  EXPECT_FLOAT_EQ(out[2], 32767.0f / 32768.0f);
  EXPECT_FLOAT_EQ(out[3], 1.0f / 32768.0f);
  EXPECT_FLOAT_EQ(out[5], 3.0f / 32768.0f);
  EXPECT_EQ(stream.queued_samples(), 2u) << "two samples of the second chunk remain";
  std::vector<float> rest(4, 9.0f);
  stream.pull_samples(rest.data(), rest.size());
  EXPECT_FLOAT_EQ(rest[0], 4.0f / 32768.0f);
  EXPECT_FLOAT_EQ(rest[1], 5.0f / 32768.0f);
  EXPECT_EQ(rest[2], 0.0f);
  EXPECT_EQ(rest[3], 0.0f);
}

TEST(PushStreamTest, EightBitSamplesSpanMinusOneToOne) {
  audio::PushStream stream(1, 11025);
  const std::uint8_t samples[] = {0, 128, 255};
  stream.PushSamples8(samples, 3);
  float out[3];
  stream.pull_samples(out, 3);
  EXPECT_FLOAT_EQ(out[0], -1.0f);
  // The expected values fit s / 127.5 - 1: 0 gives -1, 255 gives 1, and 128 gives 0.5 / 127.5 =
  // 0.0039216.
  EXPECT_NEAR(out[1], 0.0039216f, 1e-6f) << "128 is not exactly the middle";
  EXPECT_NEAR(out[2], 1.0f, 1e-6f);
}

TEST(PushStreamTest, AMixerVoicePlaysWhatIsPushedThenSilence) {
  audio::Mixer mixer(48000);
  auto stream = std::make_unique<audio::PushStream>(1, 48000);
  // The mixer takes ownership of the stream below, so this plain pointer is the only way left to
  // push, and it is valid only while the mixer keeps the reader.
  audio::PushStream* feed = stream.get();
  auto voice = mixer.play_reader(std::move(stream), 48000);
  ASSERT_TRUE(voice) << voice.error();
  std::vector<float> stereo(2 * 256, 7.0f);
  mixer.render(stereo);
  for (float s : stereo) ASSERT_EQ(s, 0.0f) << "nothing pushed: silence";
  const std::vector<std::int16_t> tone(100, 8192);
  feed->PushSamples16(tone.data(), tone.size());
  // The mixer reads ahead by its chunk of frames, so the pushed sound follows the silence already read.
  std::vector<float> heard;
  // 16 blocks of 256 frames are 4096 frames, to leave room for the silence read ahead, the 100
  // pushed frames and silence after them.
  for (int block = 0; block < 16; ++block) {
    mixer.render(stereo);
    heard.insert(heard.end(), stereo.begin(), stereo.end());
  }
  std::size_t first = 0;
  while (first < heard.size() && heard[first] == 0.0f) ++first;
  ASSERT_LT(first, heard.size()) << "the pushed samples are heard";
  // An even index is a left sample, so the sound starts on both ears in the same frame.
  EXPECT_EQ(first % 2, 0u);
  for (std::size_t i = first; i < first + 200; ++i)
    ASSERT_FLOAT_EQ(heard[i], 0.25f) << "a mono stream on both ears, sample " << i;
  for (std::size_t i = first + 200; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0.0f) << "then silence again";
  EXPECT_FALSE((*voice)->is_finished()) << "a push-fed stream never ends by itself";
  EXPECT_FALSE(mixer.play_reader(std::make_unique<audio::PushStream>(1, 48000), 0)) << "rate 0 is refused";
}

}  // namespace
