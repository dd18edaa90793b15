// Writes the video fuzz target's seeds into the folder named by the first argument.
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "fixtures/smacker/smk_writer.hpp"

// Encodes two-frame videos of 32 by 32 pixels, one for each audio setting in the list, and writes
// them as seed0.smk to seed3.smk.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  int n = 0;
  for (const auto [bits, channels, compressed] :
       {std::tuple{16u, 1u, false}, std::tuple{16u, 2u, true}, std::tuple{8u, 1u, true}, std::tuple{0u, 1u, false}}) {
    fixtures::smacker::Video v;
    v.bits = bits;
    v.channels = channels;
    v.compress_audio = compressed;
    for (int f = 0; f < 2; ++f) {
      fixtures::smacker::Frame frame;
      frame.pixels.resize(32 * 32);
      // Frame 0 wraps past 255, so pixel 52 (260) holds 4; frame 1 has a left half of 9 and a
      // right half whose rows alternate 0 and 1.
      for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = static_cast<std::uint8_t>(f == 0 ? i * 5 : (i % 32 < 16 ? 9 : i / 32 % 2));
      frame.palette = fixtures::smacker::palette(static_cast<std::uint8_t>(f));
      // 16-bit stereo gets 64 * 2 * 2 = 256 bytes, and zero bits leaves the audio empty.
      frame.audio.assign(64 * channels * (bits / 8), static_cast<std::uint8_t>(f * 17));
      v.frames.push_back(std::move(frame));
    }
    const auto bytes = fixtures::smacker::write(v);
    std::ofstream(dir / ("seed" + std::to_string(n++) + ".smk"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
