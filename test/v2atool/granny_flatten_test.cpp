// Flattening of 64-bit Granny files into GRFL images, and refusal of damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <unistd.h>

#include "fixtures/granny/bitknit_encoder.hpp"
#include "fixtures/granny/granny_writer.hpp"
#include "v2atool/granny_flatten.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace gw = fixtures::granny;
namespace fs = std::filesystem;

// Bytes count up from start and wrap past 255, so the sections of sample() hold distinct values (1
// to 10, 100 to 119) and a section copied to the wrong place shows up in the comparison.
Bytes sequence(std::size_t n, std::uint8_t start) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + i);
  return out;
}

// Reads eight bytes as a little-endian number: the loop starts at the highest byte and shifts it
// up as the lower ones follow. The caller must keep at + 7 inside b, since nothing checks it.
std::uint64_t u64(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// Two raw sections of 10 and 20 bytes, a BitKnit section with a BitKnit fixup table, and a raw
// fixup in the first section.
gw::File sample() {
  // Each fixup reads as slot offset in its own section, target section, target offset: {0, 1, 4}
  // puts at byte 0 of the first section a pointer to byte 4 of the second. The expected image and
  // many damage cases depend on these sizes and fixups, so change them together.
  gw::File file;
  gw::Section a;
  a.data = sequence(10, 1);
  a.fixups = {{0, 1, 4}};
  a.data_size_word = 3;  // raw sections are copied by their expanded size
  gw::Section b;
  b.data = sequence(20, 100);
  gw::Section c;
  c.compression = 4;
  std::string text;
  // Each round adds 17 characters, so the text is 680 bytes. That is no multiple of 16, which also
  // shows that the blob gets no padding after its last section.
  for (int i = 0; i < 40; ++i) text += "skeleton bone " + std::to_string(i % 7) + "; ";
  c.data.assign(text.begin(), text.end());
  // The slots are deliberately out of ascending order, and one of them points back into its own
  // section.
  c.fixups = {{8, 0, 0}, {16, 2, 24}, {0, 1, 19}};
  file.sections = {a, b, c};
  file.root_type = {1, 2};
  file.root_object = {2, 8};
  return file;
}

// Checks the image field by field, then the whole blob. The image is a 32-byte head, one pair of
// 32-bit words (blob offset, size) per section, and the blob; with three sections the blob starts
// at 32 + 3 * 8 = 56.
TEST(GrannyFlatten, ImageFollowsTheLayout) {
  const gw::File file = sample();
  auto image = v2atool::flatten_granny(gw::write(file));
  ASSERT_TRUE(image) << image.error().message;
  const Bytes& out = *image;
  const std::uint32_t c_size = static_cast<std::uint32_t>(file.sections[2].data.size());
  const std::uint32_t blob_size = 48 + c_size;

  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{'G', 'R', 'F', 'L'}));
  EXPECT_EQ(gw::get_u32(out, 4), 1u);
  EXPECT_EQ(gw::get_u32(out, 8), 3u);
  EXPECT_EQ(gw::get_u32(out, 12), blob_size);
  // A root reference becomes the blob offset of its section plus the offset within it, plus the
  // bias: {1, 2} gives 16 + 2, and {2, 8} gives 48 + 8.
  EXPECT_EQ(u64(out, 16), 16u + 2 + v2atool::grfl_pointer_bias);
  EXPECT_EQ(u64(out, 24), 48u + 8 + v2atool::grfl_pointer_bias);
  // Sections of 10 and 20 bytes lie at 0 and 16 and end at 36; the third starts at the next multiple
  // of 16.
  const std::uint32_t expected_table[] = {0, 10, 16, 20, 48, c_size};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(gw::get_u32(out, 32 + 4 * i), expected_table[i]) << i;
  ASSERT_EQ(out.size(), 32 + 24 + std::size_t{48} + c_size);

  const std::size_t blob = 56;
  // Starting from zeros makes the gaps between sections, bytes 10 to 15 and 36 to 47, part of the
  // comparison: they must be zero in the image.
  Bytes expected(48 + c_size, 0);
  std::copy(file.sections[0].data.begin(), file.sections[0].data.end(), expected.begin());
  std::copy(file.sections[1].data.begin(), file.sections[1].data.end(), expected.begin() + 16);
  std::copy(file.sections[2].data.begin(), file.sections[2].data.end(), expected.begin() + 48);
  auto put64 = [&](std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) expected[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // The pointers go in after the section data because they overwrite eight bytes of it at each
  // slot. The target is resolved to a blob offset first: section 1 starts at 16, so offset 4
  // becomes 20, and offset 19 below becomes 35.
  put64(0, 20 + v2atool::grfl_pointer_bias);      // (section 1, offset 4)
  put64(48 + 8, 0 + v2atool::grfl_pointer_bias);  // (section 0, offset 0): never a null pointer
  put64(48 + 16, 72 + v2atool::grfl_pointer_bias);
  put64(48 + 0, 35 + v2atool::grfl_pointer_bias);
  EXPECT_TRUE(Bytes(out.begin() + blob, out.end()) == expected);
}

// A section of size zero must not have its data offset checked or its decoder run. It takes no
// room either, so the blob is just the 8 bytes of the raw section.
TEST(GrannyFlatten, EmptyBitknitSectionNeedsNoData) {
  gw::File file;
  gw::Section empty;
  empty.compression = 4;
  gw::Section raw;
  raw.data = sequence(8, 0);
  file.sections = {empty, raw};
  file.root_object = {1, 0};
  Bytes input = gw::write(file);
  gw::put_u32(input, gw::section_entry(0) + 4, 0xFFFFFFF0);  // data offset far outside the file
  auto image = v2atool::flatten_granny(input);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(gw::get_u32(*image, 12), 8u);
}

// One way to spoil a good file and the refusal expected for it; what only labels the failure
// output.
struct Refusal {
  const char* what;
  std::function<void(Bytes&)> damage;
  int exit_code;
  std::string message;
  bool decoder_line = false;  // the message follows one "bitknit: " line whose text depends on the damage
};

TEST(GrannyFlatten, DamagedFilesAreRefused) {
  const Bytes good = gw::write(sample());
  // Both values are captured by copy, as the returned function runs long after this call has
  // ended.
  auto word = [](std::size_t at, std::uint32_t v) { return [=](Bytes& b) { gw::put_u32(b, at, v); }; };
  // Byte position of 32-bit word w in a section's table entry. The cases use word 0 for
  // compression, 1 and 2 for data offset and stored size, 3 for expanded size, 7 and 8 for fixup
  // table offset and count.
  auto entry = [](std::size_t section, std::size_t w) { return gw::section_entry(section) + 4 * w; };
  const std::uint32_t size = static_cast<std::uint32_t>(good.size());

  // Faults in the header, root references, section table or layout end with code 4, those inside a
  // section with 5. Several values sit just past a limit: a slot at 3 needs bytes 3 to 10 of a
  // 10-byte section, and raw data at size - 10 leaves 10 of 20 bytes. Others catch 32-bit sums
  // that wrap: 0xFFFFFFFF + 20 would come out as 19, and 0xFFFFFFFC + 8 as 4.
  const std::vector<Refusal> cases = {
      {"shorter than the header", [](Bytes& b) { b.resize(103); }, 4, "not a Granny LE64 file\n"},
      {"other magic", [](Bytes& b) { b[15] ^= 0x80; }, 4, "not a Granny LE64 file\n"},
      {"version 6", word(32, 6), 4, "unsupported granny version 6\n"},
      {"zero sections", word(48, 0), 4, "root reference out of range\n"},
      {"root type section beyond the table", word(52, 3), 4, "root reference out of range\n"},
      {"root object section beyond the table", word(60, 0xFFFFFFFF), 4, "root reference out of range\n"},
      {"section table beyond the file", word(44, size), 4, "section table out of range\n"},
      {"section count beyond the file", word(48, 0x10000000), 4, "section table out of range\n"},
      {"layout beyond 32 bits", [&](Bytes& b) { gw::put_u32(b, entry(0, 3), 0xFFFFFFF8); }, 4,
       "section layout too large\n"},
      {"unsupported compression", word(entry(1, 0), 2), 5, "section 1: unsupported compression 2\n"},
      {"raw data beyond the file", word(entry(1, 1), size - 10), 5, "section 1: data out of range\n"},
      {"raw data offset wraps", word(entry(1, 1), 0xFFFFFFFF), 5, "section 1: data out of range\n"},
      {"BitKnit data beyond the file", word(entry(2, 2), size), 5, "section 2: data out of range\n"},
      {"BitKnit data too short", word(entry(2, 2), 8), 5, "section 2: decompression failed\n", true},
      {"BitKnit data not BitKnit", word(entry(2, 1), gw::section_entry(0)), 5, "section 2: decompression failed\n"},
      {"raw fixup table beyond the file", word(entry(0, 7), size - 8), 5, "section 0: fixup table out of range\n"},
      {"raw fixup count beyond the file", word(entry(0, 8), 0x20000000), 5, "section 0: fixup table out of range\n"},
      {"BitKnit fixup length word beyond the file", word(entry(2, 7), size - 2), 5,
       "section 2: fixup table out of range\n"},
      {"BitKnit fixup length beyond the file", [&](Bytes& b) { gw::put_u32(b, gw::get_u32(b, entry(2, 7)), size); }, 5,
       "section 2: fixup table out of range\n"},
      {"BitKnit fixup table beyond 32 bits", word(entry(2, 8), 0x20000000), 5, "section 2: fixup table out of range\n"},
      {"BitKnit fixup count too large", word(entry(2, 8), 4), 5, "section 2: fixup decompression failed\n", true},
      {"fixup slot crossing the section end", [&](Bytes& b) { gw::put_u32(b, gw::get_u32(b, entry(0, 7)), 3); }, 5,
       "section 0: fixup 0 out of range\n"},
      {"fixup slot far outside", [&](Bytes& b) { gw::put_u32(b, gw::get_u32(b, entry(0, 7)), 0xFFFFFFFC); }, 5,
       "section 0: fixup 0 out of range\n"},
      {"fixup target section beyond the table", [&](Bytes& b) { gw::put_u32(b, gw::get_u32(b, entry(0, 7)) + 4, 3); },
       5, "section 0: fixup 0 out of range\n"},
  };
  for (const Refusal& c : cases) {
    // Each case damages a fresh copy, so no fault carries over into the next.
    Bytes input = good;
    c.damage(input);
    auto image = v2atool::flatten_granny(input);
    ASSERT_FALSE(image) << c.what;
    EXPECT_EQ(image.error().exit_code, c.exit_code) << c.what;
    if (c.decoder_line) {
      const std::string& m = image.error().message;
      // Two newlines in all, one ending the decoder's line and one ending the fixed message, prove
      // that nothing else was reported.
      EXPECT_TRUE(m.starts_with("bitknit: ") && m.ends_with("\n" + c.message) &&
                  std::count(m.begin(), m.end(), '\n') == 2)
          << c.what << ": " << m;
    } else {
      EXPECT_EQ(image.error().message, c.message) << c.what;
    }
  }
}

class Gr2flatFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by process id, so test processes running side by side keep apart;
    // leftovers under the same name are removed first.
    dir = fs::temp_directory_path() / ("v2atool_gr2flat_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const fs::path& path, const Bytes& bytes) {
    // The unnamed stream closes at the end of the statement, so the bytes can be read back at
    // once. The parent folder must exist already.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  Bytes read(const fs::path& path) {
    // A file that cannot be opened reads as empty, not as an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir;
};

TEST_F(Gr2flatFiles, WritesTheImageIntoNewFolders) {
  const Bytes input = gw::write(sample());
  write(dir / "in.gr2", input);
  std::string messages;
  const fs::path out = dir / "a" / "b" / "out.grfl";
  EXPECT_EQ(v2atool::run_gr2flat((dir / "in.gr2").string(), out.string(), messages), 0);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(read(out), *v2atool::flatten_granny(input));
  EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), {}), 1);  // no temporary left
}

TEST_F(Gr2flatFiles, FailuresLeaveTheOutputAlone) {
  std::string messages;
  // An unreadable input gives code 2 with no message and creates no output.
  EXPECT_EQ(v2atool::run_gr2flat((dir / "absent.gr2").string(), (dir / "out").string(), messages), 2);
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_EQ(messages, "");

  Bytes input = gw::write(sample());
  gw::put_u32(input, 32, 8);
  write(dir / "old.gr2", input);
  // Known old content, to prove that a refused input leaves an existing output untouched.
  write(dir / "out", {1, 2, 3});
  EXPECT_EQ(v2atool::run_gr2flat((dir / "old.gr2").string(), (dir / "out").string(), messages), 4);
  EXPECT_EQ(messages, "unsupported granny version 8\n");
  EXPECT_EQ(read(dir / "out"), (Bytes{1, 2, 3}));

  // An output that cannot be created: its parent is a file.
  write(dir / "good.gr2", gw::write(sample()));
  // Drops the version message of the run before, so that the check for silence concerns this run
  // alone.
  messages.clear();
  EXPECT_EQ(v2atool::run_gr2flat((dir / "good.gr2").string(), (dir / "out" / "x.grfl").string(), messages), 2);
  EXPECT_EQ(messages, "");
}

}  // namespace
