// The storage reader over synthetic storages: opening by folder, product and build configuration,
// listing, reading every frame kind (encrypted ones under the storage's key ring) in one manifest or in
// nested ones, and refusing damaged or missing parts and frames it cannot decode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>

#include "sequel_storage/blte.hpp"
#include "sequel_storage/storage.hpp"
#include "fixtures/casc/casc_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace fc = fixtures::casc;
using Bytes = std::vector<std::uint8_t>;

Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % 16);  // compressible
  return out;
}

std::expected<Bytes, casc::Error> read_all(const casc::Storage& storage, std::string_view name,
                                           std::size_t chunk = 1000) {
  auto file = storage.open_file(name);
  if (!file) return std::unexpected(file.error());
  Bytes out;
  Bytes buffer(chunk);
  while (true) {
    auto got = file->read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  return out;
}

class CascStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("casc_storage_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    files = {
        {"data:data\\global\\a.txt", fc::bytes_of("alpha"), fc::Frames::zlib, 0, 0},
        {"data:data\\global\\excel\\units.txt", random_bytes(70000, 1), fc::Frames::zlib, 8192, 0},
        {"data:data\\hd\\x.model", random_bytes(3000, 2), fc::Frames::plain, 1000, 0},
        {"data:data\\hd\\empty.bin", {}, fc::Frames::plain, 0, 0},
        {"data:data\\hd\\one.bin", random_bytes(40000, 3), fc::Frames::untabled, 0, 0},
        {"data:data\\hd\\split.bin", random_bytes(25000, 4), fc::Frames::zlib, 4096, 10001},
        {"top.txt", fc::bytes_of("top level"), fc::Frames::plain, 0, 0},
    };
  }
  void TearDown() override { fs::remove_all(dir); }

  fc::Written write(fc::StorageSpec spec = {}) {
    spec.files = files;
    return fc::write_storage(dir, spec);
  }
  // The storage written lists every file under its name and size and reads each back byte for byte, in
  // reads of each of the chunk sizes.
  void expect_every_file(std::initializer_list<std::size_t> chunks) {
    auto storage = casc::Storage::open(dir.string() + "\\");
    ASSERT_TRUE(storage) << storage.error().text;
    std::map<std::string, std::uint64_t> listed;
    for (const auto& e : storage->files()) listed[e.name] = e.size;
    ASSERT_EQ(listed.size(), files.size());
    for (const auto& f : files) {
      ASSERT_TRUE(listed.contains(f.name)) << f.name;
      EXPECT_EQ(listed[f.name], f.content.size()) << f.name;
      for (std::size_t chunk : chunks) {
        auto content = read_all(*storage, f.name, chunk);
        ASSERT_TRUE(content) << f.name << ": " << content.error().text;
        EXPECT_TRUE(*content == f.content) << f.name << " in chunks of " << chunk;
      }
    }
  }

  fs::path dir;
  std::vector<fc::StoredFile> files;
};

TEST_F(CascStorage, ListsAndReadsEveryFile) {
  write();
  expect_every_file({1u, 777u, 65536u});
}

// Salsa20 with a 128-bit key: the published test vector of key 80 00 ... 00 and nonce 0, its first 64
// bytes of key stream.
TEST(CascFrames, Salsa20MatchesItsPublishedVector) {
  std::array<std::uint8_t, 16> key{};
  key[0] = 0x80;
  Bytes stream(64, 0);
  casc::salsa20_xor(stream, key, {});
  const Bytes expected = {0x4D, 0xFA, 0x5E, 0x48, 0x1D, 0xA2, 0x3E, 0xA0, 0x9A, 0x31, 0x02, 0x20, 0x50,
                          0x85, 0x99, 0x36, 0xDA, 0x52, 0xFC, 0xEE, 0x21, 0x80, 0x05, 0x16, 0x4F, 0x26,
                          0x7C, 0xB6, 0x5F, 0x5C, 0xFD, 0x7F, 0x2B, 0x4F, 0x97, 0xE0, 0xFF, 0x16, 0x92,
                          0x4A, 0x52, 0xDF, 0x26, 0x95, 0x15, 0x11, 0x0A, 0x07, 0xF9, 0xE4, 0x60, 0xBC,
                          0x65, 0xEF, 0x95, 0xDA, 0x58, 0xF7, 0x40, 0xB7, 0xD1, 0xDB, 0xB0, 0xAA};
  EXPECT_EQ(stream, expected);
  // Past the first block the counter goes on: decrypting what was encrypted gives the text back.
  Bytes text = random_bytes(1000, 5), copy = text;
  casc::salsa20_xor(copy, key, {1, 2, 3, 4, 0, 0, 0, 0});
  EXPECT_NE(copy, text);
  casc::salsa20_xor(copy, key, {1, 2, 3, 4, 0, 0, 0, 0});
  EXPECT_EQ(copy, text);
}

// Every frame encoding (plain, zlib with and without a table, nested encoded files, Salsa20-encrypted
// frames under the storage's key ring) in one manifest and in manifests nested in the root, with the key
// ring named by the build configuration or by ".build.info": every file lists under its name and reads
// back byte for byte.
TEST_F(CascStorage, EveryFrameEncodingAndNestedManifestsReadBackExactly) {
  constexpr std::uint64_t kKeyName = 0xFA505078126ACB3Eull;
  std::array<std::uint8_t, 16> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x30 + i * 11);
  files.push_back({"data:data\\hd\\nested.bin", random_bytes(30000, 6), fc::Frames::nested, 7000, 0});
  files.push_back({"data:data\\hd\\secret.bin", random_bytes(20000, 7), fc::Frames::encrypted, 4096, 0, kKeyName});
  files.push_back(
      {"data:data\\hd\\secret_split.bin", random_bytes(9000, 8), fc::Frames::encrypted, 1000, 4500, kKeyName});
  files.push_back({"data:data\\hd\\one_secret.bin", random_bytes(300, 9), fc::Frames::encrypted, 0, 0, kKeyName});
  struct Case {
    const char* name;
    bool nested;
    bool ring_in_build_info;
  };
  for (const Case& c : {Case{"one manifest", false, false}, Case{"nested manifests", true, false},
                        Case{"key ring named by .build.info", true, true}}) {
    SCOPED_TRACE(c.name);
    fc::StorageSpec spec;
    spec.keys = {{kKeyName, key}, {0x1122334455667788ull, {}}};
    spec.nested_manifests = c.nested;
    spec.keyring_in_build_info = c.ring_in_build_info;
    write(spec);
    expect_every_file({777u, 65536u});
  }
}

// What cannot be decoded is refused with its code: a frame encrypted with a key that the key ring lacks,
// an LZ4 frame.
TEST_F(CascStorage, FramesThatCannotBeDecodedAreRefusedWithTheirCodes) {
  files = {
      {"data:locked.bin", random_bytes(5000, 10), fc::Frames::encrypted, 1000, 0, 0xABCDEF0123456789ull},
      {"data:lz4.bin", random_bytes(500, 11), fc::Frames::lz4, 0, 0},
      {"data:fine.bin", random_bytes(500, 12), fc::Frames::encrypted, 0, 0, 7},
  };
  fc::StorageSpec spec;
  spec.keys = {{7, {1, 2, 3}}};
  write(spec);
  auto storage = casc::Storage::open(dir.string());
  ASSERT_TRUE(storage) << storage.error().text;
  auto locked = read_all(*storage, "data:locked.bin");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().code, casc::file_encrypted);
  EXPECT_NE(locked.error().text.find("ABCDEF0123456789"), std::string::npos) << locked.error().text;
  auto lz4 = read_all(*storage, "data:lz4.bin");
  ASSERT_FALSE(lz4);
  EXPECT_EQ(lz4.error().code, casc::not_supported);
  auto fine = read_all(*storage, "data:fine.bin");
  ASSERT_TRUE(fine) << fine.error().text;
  EXPECT_EQ(*fine, files[2].content);
}

TEST_F(CascStorage, OpensByProductAndByBuildConfiguration) {
  fc::StorageSpec spec;
  // An earlier active row of another product names a configuration that does not exist.
  spec.rows_before = {{true, "other", "0123456789abcdef0123456789abcdef"},
                      {false, "wqj", "fedcba9876543210fedcba9876543210"}};
  const fc::Written written = write(spec);

  auto by_product = casc::Storage::open(dir.string() + "\\*wqj");
  ASSERT_TRUE(by_product) << by_product.error().text;
  EXPECT_EQ(by_product->files().size(), files.size());

  auto first_active = casc::Storage::open(dir.string() + "\\");
  ASSERT_FALSE(first_active);
  EXPECT_EQ(first_active.error().code, casc::file_not_found);

  auto unknown = casc::Storage::open(dir.string() + "\\*abc");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, casc::file_not_found);

  auto by_config = casc::Storage::open(written.build_config.string());
  ASSERT_TRUE(by_config) << by_config.error().text;
  EXPECT_EQ(by_config->files().size(), files.size());
}

TEST_F(CascStorage, OpensABuildConfigInstall) {
  fc::StorageSpec spec;
  spec.build_config_install = true;
  const fc::Written written = write(spec);
  auto storage = casc::Storage::open(written.build_config.string());
  ASSERT_TRUE(storage) << storage.error().text;
  auto content = read_all(*storage, "data:data\\global\\a.txt");
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, fc::bytes_of("alpha"));
  // Without a .build.info the folder itself is no storage.
  auto folder = casc::Storage::open(dir.string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().code, casc::file_not_found);
}

TEST_F(CascStorage, MissingPartsAreRefusedWithTheirCodes) {
  auto absent = casc::Storage::open((dir / "nowhere").string() + "\\");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().code, casc::path_not_found);

  fs::create_directories(dir / "empty");
  auto no_data = casc::Storage::open((dir / "empty").string());
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error().code, casc::path_not_found);

  write();
  auto storage = casc::Storage::open(dir.string());
  ASSERT_TRUE(storage);
  auto missing = storage->open_file("data:data\\global\\b.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, casc::file_not_found);

  for (const auto& entry : fs::directory_iterator(dir / "Data" / "data")) {
    if (entry.path().extension() == ".idx") fs::remove(entry.path());
  }
  auto no_index = casc::Storage::open(dir.string());
  ASSERT_FALSE(no_index);
  EXPECT_EQ(no_index.error().code, casc::file_not_found);
}

TEST_F(CascStorage, DamagedFramesFailTheRead) {
  const fc::Written written = write();
  const std::string name = "data:data\\global\\excel\\units.txt";
  const auto [begin, end] = written.frames.at(name);
  {
    std::fstream data(written.data_file, std::ios::in | std::ios::out | std::ios::binary);
    data.seekp(static_cast<std::streamoff>(end - 300));  // inside the last compressed chunk
    const char junk[] = "this is not deflate data";
    data.write(junk, sizeof junk);
  }
  auto storage = casc::Storage::open(dir.string());
  ASSERT_TRUE(storage);
  auto file = storage->open_file(name);
  ASSERT_TRUE(file);
  Bytes buffer(4096);
  std::size_t read = 0;
  std::optional<casc::Error> error;
  while (true) {
    auto got = file->read(buffer);
    if (!got) {
      error = got.error();
      break;
    }
    if (*got == 0) break;
    read += *got;
  }
  ASSERT_TRUE(error) << "read " << read << " bytes";
  EXPECT_EQ(error->code, casc::bad_format);
  EXPECT_GT(read, 0u);  // the earlier chunks were delivered first

  // A data file cut short fails at its frame header.
  fs::resize_file(written.data_file, begin + 4);
  auto cut = read_all(*storage, name);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().code, casc::bad_format);
}

TEST_F(CascStorage, FramesMayNotDecodeBeyondTheStatedSizes) {
  // Four MiB of zeros in one frame without a table, stated as 100 bytes: about 4 KiB on disk.
  files = {
      {"data:bomb.bin", Bytes(4 << 20, 0), fc::Frames::untabled, 0, 0},
      {"data:tabled.bin", Bytes(70000, 0), fc::Frames::zlib, 8192, 0},
      {"data:plain.bin", Bytes(3000, 1), fc::Frames::plain, 1000, 0},
      {"data:fine.bin", Bytes(5000, 0), fc::Frames::untabled, 0, 0},
  };
  fc::StorageSpec stated;
  stated.stated_sizes = {{"data:bomb.bin", 100}, {"data:tabled.bin", 60000}, {"data:plain.bin", 2500}};
  write(stated);
  auto storage = casc::Storage::open(dir.string());
  ASSERT_TRUE(storage) << storage.error().text;
  for (const char* name : {"data:bomb.bin", "data:tabled.bin", "data:plain.bin"}) {
    auto read = read_all(*storage, name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().code, casc::not_supported) << name;
    EXPECT_NE(read.error().text.find("more than"), std::string::npos) << read.error().text;
  }
  auto fine = read_all(*storage, "data:fine.bin");
  ASSERT_TRUE(fine) << fine.error().text;
  EXPECT_EQ(fine->size(), 5000u);

  // The root manifest is held to the size the build configuration states, and needs one.
  fc::StorageSpec small;
  small.stated_root_size = 40;
  write(small);
  auto refused = casc::Storage::open(dir.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, casc::not_supported);
  fc::StorageSpec unstated;
  unstated.omit_root_size = true;
  write(unstated);
  auto without = casc::Storage::open(dir.string());
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().code, casc::not_supported);
}

TEST_F(CascStorage, NamesAreFoundWhateverTheirLetterCase) {
  // Callers ask in lower case; the storage may spell a name with capitals. Names that differ only in
  // case each keep their own file under their exact spelling.
  files = {
      {"data:data\\Global\\A.txt", fc::bytes_of("alpha"), fc::Frames::zlib, 0, 0},
      {"data:data\\hd\\Twin.bin", fc::bytes_of("upper"), fc::Frames::plain, 0, 0},
      {"data:data\\hd\\twin.bin", fc::bytes_of("lower"), fc::Frames::plain, 0, 0},
  };
  write();
  auto storage = casc::Storage::open(dir.string());
  ASSERT_TRUE(storage) << storage.error().text;
  std::vector<std::string> listed;
  for (const auto& e : storage->files()) listed.push_back(e.name);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "data:data\\Global\\A.txt"), listed.end()) << "listed as stored";
  const std::pair<const char*, const char*> cases[] = {
      {"data:data\\Global\\A.txt", "alpha"}, {"data:data\\global\\a.txt", "alpha"},
      {"DATA:DATA\\GLOBAL\\A.TXT", "alpha"}, {"data:data\\hd\\Twin.bin", "upper"},
      {"data:data\\hd\\twin.bin", "lower"},
  };
  for (const auto& [name, content] : cases) {
    auto read = read_all(*storage, name);
    ASSERT_TRUE(read) << name << ": " << read.error().text;
    EXPECT_EQ(*read, fc::bytes_of(content)) << name;
  }
  // Another spelling of the twins finds one of them.
  auto other = read_all(*storage, "data:data\\hd\\TWIN.BIN");
  ASSERT_TRUE(other) << other.error().text;
  EXPECT_TRUE(*other == fc::bytes_of("upper") || *other == fc::bytes_of("lower"));
  auto missing = storage->open_file("data:data\\global\\b.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, casc::file_not_found);
}

TEST_F(CascStorage, FramesMustDecodeToTheirTabledSize) {
  // The first of two 4096-byte zlib frames is tabled one byte shorter or longer than its stream.
  files = {{"data:two.bin", random_bytes(8192, 9), fc::Frames::zlib, 4096, 0}};
  for (const int change : {-1, +1}) {
    SCOPED_TRACE(change);
    const fc::Written written = write();
    const auto [begin, end] = written.frames.at("data:two.bin");
    {
      // The table entry of the first frame: encoded size, then decoded size (big-endian).
      std::fstream data(written.data_file, std::ios::in | std::ios::out | std::ios::binary);
      const auto at = static_cast<std::streamoff>(begin + 12 + 4);
      const std::uint32_t size = static_cast<std::uint32_t>(4096 + change);
      const char bytes[4] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                             static_cast<char>(size)};
      data.seekp(at);
      data.write(bytes, 4);
    }
    auto storage = casc::Storage::open(dir.string());
    ASSERT_TRUE(storage) << storage.error().text;
    // In small reads the frame is decoded aside; in a read of the whole file, into the caller's buffer.
    for (std::size_t chunk : {1000u, 65536u}) {
      auto read = read_all(*storage, "data:two.bin", chunk);
      ASSERT_FALSE(read) << chunk;
      EXPECT_EQ(read.error().code, casc::bad_format);
      EXPECT_EQ(read.error().text, "damaged compressed frame");
    }
  }
}

}  // namespace
