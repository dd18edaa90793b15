/*
 * Pins down two checks on asset paths: the text rule, which rebuilds a relative path or returns an
 * error, and the rule for an entry on disk. Both run from tables in one test, the first on strings
 * alone, the second on entries made in a temporary folder. Rows compare the whole error text, so a
 * change of wording fails here too.
 */
#include <gtest/gtest.h>

#include "assets/path_rules.hpp"
#include "launcher/job_fixture.hpp"

namespace {

using namespace launcher::assets;
namespace fs = std::filesystem;

// The relative path rule and the file rule, one table each: portable names, reserved device names in
// every case, unsafe pieces, and the entries that cannot stand for a file.
TEST(PathRules, PortableNamesReservedNamesCaseVariantsLinksAndEmptyFiles) {
  struct TextCase {
    std::string text;
    std::string result;  // the rebuilt path, or the error text
  };
  // Pieces are judged from left to right and the first bad one picks the message: con/.. is
  // reserved, ../con is unsafe. The part before the first dot is what counts as a device name, so
  // PrN.tar.gz is refused while console and COM10 pass. The row with a NUL states its lengths, 3
  // and 19 + 3 = 22, because a string made from the bare literal would end at the NUL.
  const TextCase texts[] = {
      {"sounds/hit.wav", "sounds/hit.wav"},
      {"a//b", "a/b"},
      {"a\\b\\", "a/b"},
      {".hidden/file", ".hidden/file"},
      {"auxiliary.wav", "auxiliary.wav"},
      {"COM10", "COM10"},
      {"console", "console"},
      {"", "Unsafe asset path: "},
      {"/etc/passwd", "Unsafe asset path: /etc/passwd"},
      {"\\share\\x", "Unsafe asset path: \\share\\x"},
      {std::string("a\0b", 3), std::string("Unsafe asset path: a\0b", 22)},
      {"a/./b", "Unsafe asset path: a/./b"},
      {"./a", "Unsafe asset path: ./a"},
      {"../a", "Unsafe asset path: ../a"},
      {"c:file", "Unsafe asset path: c:file"},
      {"dir/name.", "Unsafe asset path: dir/name."},
      {"dir /name", "Unsafe asset path: dir /name"},
      {"sounds/aux.wav", "Reserved Windows asset path: sounds/aux.wav"},
      {"Com7.txt", "Reserved Windows asset path: Com7.txt"},
      {"lpt0", "Reserved Windows asset path: lpt0"},
      {"nul", "Reserved Windows asset path: nul"},
      {"PrN.tar.gz", "Reserved Windows asset path: PrN.tar.gz"},
      {"con/..", "Reserved Windows asset path: con/.."},
      {"../con", "Unsafe asset path: ../con"},
      // Control characters and parts longer than a folder entry holds.
      {"sounds/hit\n.wav", "Unsafe asset path: sounds/hit\n.wav"},
      {"sounds\x1b/hit.wav", "Unsafe asset path: sounds\x1b/hit.wav"},
      {"tab\there", "Unsafe asset path: tab\there"},
      {"a/" + std::string(255, 'n'), "a/" + std::string(255, 'n')},
      {"a/" + std::string(256, 'n'), "Unsafe asset path: a/" + std::string(256, 'n')},
  };
  for (const TextCase& c : texts) {
    const auto checked = check_portable_asset_path(c.text);
    EXPECT_EQ(checked ? checked->generic_string() : checked.error().text, c.result) << testing::PrintToString(c.text);
    // A doubled or trailing separator must leave no empty component: a//b has one slash in its
    // result, so the path must iterate as two parts.
    if (checked) {
      // One component per piece.
      EXPECT_EQ(std::distance(checked->begin(), checked->end()), std::count(c.result.begin(), c.result.end(), '/') + 1);
    }
  }

  const launcher::test::TempDir dir("path-rules");
  launcher::test::write_text(dir / "data.bin", "bytes");
  launcher::test::write_text(dir / "empty.bin", "");
  fs::create_directories(dir / "folder");
  // The target passes the rule under its own name, so a refusal of link.bin shows that the entry
  // itself is examined and the link is not followed.
  fs::create_symlink(dir / "data.bin", dir / "link.bin");
  fs::create_directory_symlink(dir / "folder", dir / "folder-link");
  struct FileCase {
    std::string name;
    std::string result;  // "ok", or the error text after the path
  };
  const FileCase files[] = {
      {"data.bin", "ok"},
      {"empty.bin", "Not a nonempty regular file: "},
      {"folder", "Not a nonempty regular file: "},
      {"link.bin", "Not a nonempty regular file: "},
      {"folder-link", "Not a nonempty regular file: "},
      {"missing.bin", "Missing "},
  };
  for (const FileCase& c : files) {
    const fs::path path = dir / c.name;
    const auto checked = require_nonempty_regular_file(path);
    if (c.result == "ok") {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().text;
    } else if (c.result == "Missing ") {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().text, "Missing " + path.string() + ": No such file or directory (os error 2)");
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().text, c.result + path.string());
    }
  }
}

}  // namespace
