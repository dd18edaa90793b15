// Writes seed inputs for the archive tool's fuzz targets: BitKnit streams of a few kinds (after a
// three-byte output size) and small Granny files with raw and BitKnit sections and fixups.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/granny/bitknit_encoder.hpp"
#include "fixtures/granny/granny_writer.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

void save(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Repeats short lines with a changing number, then cuts the result to exactly n bytes, so the last
// word may be broken off. Index 0 gives "bone 0" and a newline, index 1 gives "bone 1 mesh ".
Bytes text(std::size_t n) {
  Bytes out;
  for (std::size_t i = 0; out.size() < n; ++i) {
    const std::string w = "bone " + std::to_string(i % 13) + (i % 5 ? " mesh " : "\n");
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(n);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Two directories are required: the first gets the BitKnit streams, the second the section
  // files.
  if (argc != 3) return 2;
  namespace bk = fixtures::bitknit;
  bk::Options mixed;
  mixed.blocks = {bk::BlockKind::raw, bk::BlockKind::rans};
  const std::pair<Bytes, bk::Options> streams[] = {{text(300), {}}, {text(5000), {}}, {text(70000), mixed}};
  int i = 0;
  for (const auto& [data, options] : streams) {
    // The size goes in low byte first, as the BitKnit fuzz target reads it: 70000 is 0x011170 and
    // becomes 0x70, 0x11, 0x01. All three sizes are below that target's 0xFFFFF mask, so it
    // allocates exactly the length of the encoded text.
    Bytes seed{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(data.size() >> 8),
               static_cast<std::uint8_t>(data.size() >> 16)};
    const Bytes stream = bk::encode(data, options);
    seed.insert(seed.end(), stream.begin(), stream.end());
    save(argv[1], "seed" + std::to_string(i++), seed);
  }

  namespace gw = fixtures::granny;
  gw::File file;
  gw::Section raw;
  raw.data = text(64);
  raw.fixups = {{0, 1, 4}, {8, 0, 16}};
  gw::Section packed;
  packed.compression = 4;
  packed.data = text(400);
  packed.fixups = {{16, 0, 0}, {24, 1, 8}};
  file.sections = {raw, packed};
  file.root_object = {1, 16};
  save(argv[2], "seed0", gw::write(file));
  // The file object is reused with one section left, so the root is set again as well.
  file.sections = {packed};
  file.root_object = {0, 0};
  save(argv[2], "seed1", gw::write(file));
  return 0;
}
