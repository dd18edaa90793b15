/*
 * Before each test a small storage of three files is written into a fresh folder, and afterwards
 * the whole folder is deleted. Tests reach the storage through gamedir(), send results to out, and
 * compare them using the byte helpers, which also supply the large file's content.
 */
#pragma once
// A synthetic storage in a temporary folder, shared by the archive tool's tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/casc/casc_writer.hpp"

namespace v2atool_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The shifted term changes the repeating pattern every 512 bytes: byte 0 is 0, byte 512 is 1.
// Blocks swapped or repeated nearby therefore show.
inline Bytes big_content() {
  Bytes out(200000);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
  return out;
}

inline Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class ToolStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests running in parallel out of each other's folders.
    root = fs::temp_directory_path() / ("v2atool_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    game = root / "game";
    fixtures::casc::StorageSpec spec;
    spec.files = {
        {"data:data\\global\\a.txt", fixtures::casc::bytes_of("alpha\n"), fixtures::casc::Frames::zlib, 0, 0},
        {"data:data\\global\\b.txt", fixtures::casc::bytes_of("bravo\n"), fixtures::casc::Frames::plain, 0, 0},
        {"data:data\\hd\\big.bin", big_content(), fixtures::casc::Frames::zlib, 16384, 0},
    };
    written = fixtures::casc::write_storage(game, spec);
    // Only named, not created; a test that needs it beforehand must make it.
    out = root / "out";
  }
  void TearDown() override { fs::remove_all(root); }

  // GAMEDIR as the converter passes it: the folder and one backslash.
  std::string gamedir() const { return game.string() + "\\"; }

  fs::path root, game, out;
  fixtures::casc::Written written;
};

}  // namespace v2atool_test
