// The impostor runtime's sheet checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/crowd/impostor/impostor_state.hpp"

namespace skarvendel_host::app::impostor {
namespace {

namespace fs = std::filesystem;

// A dot folder or a doubled slash inside the path is harmless, but a leading dot, a climb with two
// dots, an empty path and the drive and server forms of Windows are refused on every platform.
TEST(ImpostorSheets, PathsStayInsideTheFolder) {
  for (const char* good : {"sheets/ogre.png", "ogre.png", "sheets//ogre.png", "sheets/./ogre.png"})
    EXPECT_TRUE(is_plain_relative_path(good)) << good;
  for (const char* bad : {"../ogre.png", "/tmp/ogre.png", "C:ogre.png", "c:/ogre.png", "", "sheets/../../x.png",
                          "./ogre.png", "\\\\server\\ogre.png"})
    EXPECT_FALSE(is_plain_relative_path(bad)) << bad;
}

TEST(ImpostorSheets, OnlyEightBitRgbaPngsPass) {
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("skarvendel-impostor-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Signature, chunk length, chunk name, width and height take 24 bytes, so depth is byte 24 and
  // colour type byte 25. The explicit lengths are needed because the literals contain zero bytes.
  auto header = [](std::uint8_t depth, std::uint8_t colour) {
    std::string h = "\x89PNG\r\n\x1a\n";
    h.append("\0\0\0\x0d", 4).append("IHDR").append("\0\0\0\x10\0\0\0\x10", 8);
    h += static_cast<char>(depth);
    h += static_cast<char>(colour);
    return h;
  };
  auto write = [&](const char* name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is used.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  // A real 8-bit RGBA file, and one whose body is broken (only the header counts).
  const auto encoded =
      engine::encode_png(engine::Image::new_fill(4, 4, {1, 2, 3, 4}, engine::TextureFormat::Rgba8Unorm));
  ASSERT_TRUE(encoded);
  EXPECT_TRUE(is_rgba8_png(write("real.png", std::string(encoded->begin(), encoded->end()))));
  EXPECT_TRUE(is_rgba8_png(write("broken-body.png", header(8, 6) + "garbage")));
  EXPECT_FALSE(is_rgba8_png(write("rgba16.png", header(16, 6) + "0000")));
  EXPECT_FALSE(is_rgba8_png(write("rgb8.png", header(8, 2) + "0000")));
  // 25 bytes end just before the colour type.
  EXPECT_FALSE(is_rgba8_png(write("short.png", header(8, 6).substr(0, 25))));
  EXPECT_FALSE(is_rgba8_png(dir / "missing.png"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace skarvendel_host::app::impostor
