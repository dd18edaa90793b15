// Writes seed inputs for the sound fuzz target: WAV files of the test writer, and files of other formats
// and WAV codecs written by libsndfile.
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/audio/wav_writer.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  namespace fs = std::filesystem;
  using namespace fixtures::audio;
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  std::vector<std::int16_t> pcm;
  // Scaling by 32767 maps a sample of 1.0 to the largest 16-bit value; 32768 would not fit.
  for (float s : sine(800, 22050, 440.0)) pcm.push_back(static_cast<std::int16_t>(s * 32767));
  write_file(dir / "s16-mono.wav", wav_s16(pcm, 1, 22050));
  // The same samples go out again as two channels, so neighbouring values form left and right
  // pairs instead of successive moments.
  write_file(dir / "s16-stereo.wav", wav_s16(pcm, 2, 44100));
  write_file(dir / "f32-mono.wav", wav_f32(sine(400, 48000, 1000.0), 1, 48000));
  const std::pair<const char*, int> formats[] = {
      {"ima-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM}, {"ms-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},           {"flac.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},       {"aiff.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
  };
  for (const auto& [name, format] : formats) {
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open((dir / name).c_str(), SFM_WRITE, &info);
    // A format that libsndfile cannot open is reported and skipped, so the other seeds are still
    // written and the exit code stays 0. With no handle to ask, the null argument fetches the
    // error of the failed open.
    if (!f) {
      std::fprintf(stderr, "%s: %s\n", name, sf_strerror(nullptr));
      continue;
    }
    // The count is in items, not frames; the two agree here because the file has one channel.
    sf_write_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    sf_close(f);
  }
  return 0;
}
