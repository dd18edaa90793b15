// A save archive comes from disk and may be damaged anywhere: whatever its bytes, listing the heroes and
// reading its files must refuse what does not fit, never crash, read out of bounds or allocate the sizes a
// damaged block table declares. The first byte chooses the archive: the bytes themselves, or a whole save
// written with the saves' own writers whose decrypted block table the bytes then change (XOR).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/mpq/raw_archive.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "fuzz/saves/save_fuzz_world.hpp"
#include "archives/writer.hpp"
#include "saves/hero_slots.hpp"
#include "saves/save_archives.hpp"
#include "utils/file_util.hpp"

namespace {

using namespace morvellian;

constexpr const char* Members[] = {"hero", "game", "perml01", "temps02", "heroitems", "hotkeys", "hirelings"};

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb"); file != nullptr) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
}

void WriteWholeSave(const std::string& path) {
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 64);
  MpqArchiveWriter writer(path.c_str(), false);
  WriteHeroPack(writer, test::MakeHeroPack("Fuzzed", 0));
  for (const char* name : Members) {
    if (std::strcmp(name, "hero") != 0) WriteEncodedFile(writer, name, bytes.data(), bytes.size());
  }
  writer.CloseMpqWriter();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  (void)test::TheSaveFuzzWorld();
  const uint8_t choice = data[0];
  ++data;
  --size;
  CurrentSaveNumber = 0;
  const std::string path = PlatformPath(GetSaveFilePrefix(0, ""));
  if (choice % 2 == 0) {
    WriteBytes(path, data, size);
  } else {
    WriteWholeSave(path);
    (void)test::ChangeBlockTable(path, [&](std::vector<MpqBlockEntry>& blocks) {
      auto* bytes = reinterpret_cast<uint8_t*>(blocks.data());
      const size_t n = std::min(size, blocks.size() * sizeof(MpqBlockEntry));
      for (size_t i = 0; i < n; ++i) bytes[i] ^= data[i];
    });
  }
  ListHeroes([](const HeroInfo&) {});
  (void)SlotHasSavedGame(0);
  if (const std::optional<MpqArchive> archive = OpenSaveArchive(0)) {
    for (const char* name : Members) (void)ReadArchiveFile(*archive, name);
  }
  return 0;
}
