/*
 * Builds small synthetic videos in memory, writes them to bytes with the fixture writer, and
 * checks that the decoder returns the same pixels, palettes and sound. The generated video is the
 * reference in the round-trip test. The other tests start from the same generator and alter the
 * rate field, the length or single bytes, then compare the frame rate or the error text. In each
 * case the video is opened first and frames are then pulled in order, since decoding advances one
 * frame per call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/smacker/smk_writer.hpp"
#include "smacker/video.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes its argument by value and moves it, so a temporary is not copied, while a named buffer
// such as `whole` is copied and can be damaged again for the next case.
std::shared_ptr<const Bytes> shared(Bytes b) { return std::make_shared<const Bytes>(std::move(b)); }

// Three 32 x 32 frames that use every block kind: a gradient (full blocks), two-colour stripes, solid
// areas, and a last frame that changes only a corner (the rest unchanged); palettes at frames 0 and 2.
fixtures::smacker::Video three_frames(std::uint32_t bits, std::uint32_t channels, bool compressed) {
  fixtures::smacker::Video v;
  v.bits = bits;
  v.channels = channels;
  v.compress_audio = compressed;
  for (int f = 0; f < 3; ++f) {
    fixtures::smacker::Frame frame;
    frame.pixels.resize(32 * 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        std::uint8_t p = 0;
        // The gradient wraps at 256: x = 31, y = 15 gives 217 + 45 = 262, stored as 6. Below it
        // the stripes are two pixels wide, 41 in columns 0 and 1, 40 in columns 2 and 3.
        if (f == 0) p = static_cast<std::uint8_t>(y < 16 ? x * 7 + y * 3 : (x / 2 % 2 != 0 ? 40 : 41));
        if (f == 1) p = static_cast<std::uint8_t>(x < 16 ? 200 : 7 + y % 3);
        // Must stay the same formula as frame 1, so that only the 8 x 8 corner set next differs
        // between the two frames.
        if (f == 2) p = static_cast<std::uint8_t>(x < 16 ? 200 : 7 + y % 3);
        if (f == 2 && x < 8 && y < 8) p = static_cast<std::uint8_t>(x ^ y);
        frame.pixels[static_cast<std::size_t>(y * 32 + x)] = p;
      }
    if (f != 1) frame.palette = fixtures::smacker::palette(static_cast<std::uint8_t>(f + 1));
    const std::size_t samples = 441 * channels;
    for (std::size_t i = 0; i < samples; ++i) {
      // The result lies in -30000 to 29999, so it fits 16 bits. The sawtooth jumps by almost the
      // full range when it wraps, which gives the delta coding large steps as well as small ones.
      const int s = static_cast<int>(i * 1237 + static_cast<std::size_t>(f) * 999) % 60000 - 30000;
      if (bits == 16) {
        // Low byte first: -30000 is 0x8AD0 and is stored as D0 8A. With 8 bits only the high byte,
        // 8A, is kept, and with 0 bits the sound stays empty.
        frame.audio.push_back(static_cast<std::uint8_t>(s & 0xff));
        frame.audio.push_back(static_cast<std::uint8_t>(s >> 8 & 0xff));
      } else if (bits == 8) {
        frame.audio.push_back(static_cast<std::uint8_t>(s >> 8));
      }
    }
    v.frames.push_back(std::move(frame));
  }
  return v;
}

TEST(SmackerVideoTest, DecodedFramesPalettesAndSoundEqualWhatWasWritten) {
  struct Case {
    const char* name;
    std::uint32_t bits, channels;
    bool compressed;
  };
  const Case cases[] = {
      {"16-bit mono PCM", 16, 1, false},
      {"16-bit stereo delta-coded", 16, 2, true},
      {"8-bit stereo delta-coded", 8, 2, true},
      {"8-bit mono PCM", 8, 1, false},
      {"silent", 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto written = three_frames(c.bits, c.channels, c.compressed);
    auto video = smacker::Video::open(shared(fixtures::smacker::write(written)));
    ASSERT_TRUE(video) << video.error();
    EXPECT_EQ(video->width(), 32u);
    EXPECT_EQ(video->height(), 32u);
    EXPECT_EQ(video->frame_count(), 3u);
    EXPECT_FLOAT_EQ(video->frame_rate(), 10.0f);
    const smacker::AudioInfo info = video->audio_info(0);
    EXPECT_EQ(info.bits_per_sample, c.bits);
    if (c.bits != 0) {
      EXPECT_EQ(info.sample_rate, 22050u);
      EXPECT_EQ(info.channels, c.channels);
      // One frame's sound in bytes: 441 x 2 channels x 2 bytes = 1764 for the 16-bit stereo case.
      EXPECT_EQ(info.ideal_buffer_size, written.frames[0].audio.size());
    }
    for (std::size_t f = 0; f < 3; ++f) {
      SCOPED_TRACE(f);
      ASSERT_TRUE(video->next_frame()) << "decoding";
      // The counter is the number of frames decoded so far, so it is already 1 while frame 0 is
      // showing.
      EXPECT_EQ(video->current_frame(), f + 1);
      EXPECT_EQ(Bytes(video->frame().begin(), video->frame().end()), written.frames[f].pixels);
      EXPECT_EQ(video->palette_changed(), written.frames[f].palette.has_value());
      if (written.frames[f].palette) {
        EXPECT_EQ(video->palette(), *written.frames[f].palette);
      }
      EXPECT_EQ(Bytes(video->audio(0).begin(), video->audio(0).end()), written.frames[f].audio);
    }
    // The palette of frame 1 stays that of frame 0 (no change), and a rewind starts again at frame 0.
    video->rewind();
    EXPECT_EQ(video->current_frame(), 0u);
    ASSERT_TRUE(video->next_frame());
    EXPECT_EQ(Bytes(video->frame().begin(), video->frame().end()), written.frames[0].pixels);
  }
}

TEST(SmackerVideoTest, TheFrameRateFieldsThreeForms) {
  struct Case {
    std::int32_t field;
    float fps;
  };
  // A positive field is milliseconds per frame (40 gives 1000 / 40 = 25), a negative one counts
  // hundredths of a millisecond (-8000 gives 100000 / 8000 = 12.5), and zero falls back to 10.
  for (const Case c : {Case{100, 10.0f}, Case{-8000, 12.5f}, Case{-6667, 14.99925f}, Case{0, 10.0f}, Case{40, 25.0f}}) {
    auto written = three_frames(0, 1, false);
    written.rate_field = c.field;
    auto video = smacker::Video::open(shared(fixtures::smacker::write(written)));
    ASSERT_TRUE(video) << video.error();
    EXPECT_FLOAT_EQ(video->frame_rate(), c.fps) << c.field;
  }
}

TEST(SmackerVideoTest, TruncatedOrLyingFilesEndWithAText) {
  const Bytes whole = fixtures::smacker::write(three_frames(16, 2, true));
  // Cut anywhere: the header fails to open, or a frame fails with a text; never a frame past the cut.
  for (std::size_t size = 0; size < whole.size(); size += 7) {
    auto video = smacker::Video::open(shared(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size))));
    if (!video) {
      EXPECT_FALSE(video.error().empty());
      continue;
    }
    bool failed = false;
    for (int f = 0; f < 3 && !failed; ++f) {
      auto r = video->next_frame();
      if (!r) {
        failed = true;
        EXPECT_NE(r.error().find("frame "), std::string::npos) << r.error();
      }
    }
    EXPECT_TRUE(failed) << size;
  }
  // A frame size that claims more than the file holds.
  Bytes lying = whole;
  // The frame sizes start at byte 104, four bytes each, so this is frame 1's entry. Its low three
  // bytes become 0xfffffc, a claim of at least 16777212 bytes. Frame 0's entry is untouched and
  // must still decode.
  lying[104 + 4] = 0xfc;
  lying[104 + 4 + 1] = 0xff;
  lying[104 + 4 + 2] = 0xff;
  auto video = smacker::Video::open(shared(lying));
  ASSERT_TRUE(video) << video.error();
  ASSERT_TRUE(video->next_frame());
  auto r = video->next_frame();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "frame 1: lies past the end of the file");
  // Past the last frame.
  auto ok = smacker::Video::open(shared(whole));
  for (int f = 0; f < 3; ++f) ASSERT_TRUE(ok->next_frame());
  EXPECT_EQ(ok->next_frame().error(), "frame 3: past the last frame");

  // A damaged header and frame that name 2 GiB of sound for one frame: refused before anything is made.
  {
    Bytes huge = whole;
    const std::size_t pcm = 441 * 2 * 2;  // the first frame's sound: 441 stereo 16-bit samples
    const Bytes field = {static_cast<std::uint8_t>(pcm & 0xff), static_cast<std::uint8_t>(pcm >> 8), 0, 0};
    // Finds the first frame's unpacked size by its value, 1764, as the bytes E4 06 00 00. The
    // search skips the 104 header bytes so that an equal value there is not hit.
    const auto unpacked = std::search(huge.begin() + 104, huge.end(), field.begin(), field.end());
    ASSERT_NE(unpacked, huge.end());
    for (std::size_t i = 0; i < 4; ++i) huge[24 + i] = 0xff;  // the track's largest sound
    unpacked[0] = 0x00;
    unpacked[1] = 0x00;
    unpacked[2] = 0x00;
    // Top byte of a little-endian value: 0x80000000 is 2 GiB. That is below the 0xffffffff now in
    // the header, so the refusal has to rest on more than that field.
    unpacked[3] = 0x80;
    auto v = smacker::Video::open(shared(huge));
    ASSERT_TRUE(v) << v.error();
    auto frame = v->next_frame();
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error(), "frame 0: its sound claims more bytes than the track allows");
  }

  struct Header {
    const char* name;
    std::size_t at;
    std::uint8_t value;
    const char* error;
  };
  // Each case changes one byte of a fresh copy, so the error can only come from that field. The
  // frame count is 3, so clearing its low byte makes it 0.
  for (const Header h : {Header{"signature", 0, 'X', "not a video file"},
                         Header{"width not a multiple of 4", 4, 33, "the picture size is not a multiple of 4"},
                         Header{"no frames", 12, 0, "a video of 0 frames is not supported"}}) {
    Bytes damaged = whole;
    damaged[h.at] = h.value;
    auto v = smacker::Video::open(shared(damaged));
    ASSERT_FALSE(v) << h.name;
    EXPECT_EQ(v.error(), h.error) << h.name;
  }
}

}  // namespace
