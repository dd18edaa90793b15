// The sound clip check: clips the decoder opens come back as the same bytes, shared; others give the
// decoder's error text. The WAV and FLAC clips are written by libsndfile.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/world/audio/sound_clip.hpp"

namespace skarvendel_host::app::audio {
namespace {

// A short mono tone in `format`, written to a file by libsndfile and read back as bytes.
std::vector<std::uint8_t> sndfile_clip(int format, const std::string& name) {
  const auto path = std::filesystem::path(testing::TempDir()) / name;
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  if (f == nullptr) return {};
  std::vector<short> pcm(2205);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<short>((i % 50) * 400 - 10000);
  EXPECT_EQ(sf_write_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size())), static_cast<sf_count_t>(pcm.size()));
  sf_close(f);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SoundClip, DecodableClipsComeBackUnchangedAndOthersGiveAnErrorText) {
  const auto wav = sndfile_clip(SF_FORMAT_WAV | SF_FORMAT_PCM_16, "clip.wav");
  const auto flac = sndfile_clip(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "clip.flac");
  ASSERT_GT(wav.size(), 44u);
  ASSERT_FALSE(flac.empty());
  for (const auto& [what, bytes] : {std::pair{"wav", wav}, std::pair{"flac", flac}}) {
    SCOPED_TRACE(what);
    auto got = check_sound_clip(bytes);
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_NE(*got, nullptr);
    EXPECT_EQ(**got, bytes);
  }

  const std::string text = "this is not a sound file\n";
  const std::vector<std::uint8_t> truncated(wav.begin(), wav.begin() + 20);  // inside the "fmt " chunk
  struct Bad {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Bad bad[] = {
      {"empty", {}},
      {"text", std::vector<std::uint8_t>(text.begin(), text.end())},
      {"truncated wav", truncated},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    auto got = check_sound_clip(b.bytes);
    ASSERT_FALSE(got.has_value());
    EXPECT_FALSE(got.error().empty());
  }
}

}  // namespace
}  // namespace skarvendel_host::app::audio
