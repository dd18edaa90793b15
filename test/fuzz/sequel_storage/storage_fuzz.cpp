// Fuzzes the storage reader over a whole local storage: the first input byte picks one file of a small
// valid storage (the build information, the build configuration, an index, the data file holding the
// frames and the plainly framed root manifest) and the rest replaces that file. Opening, listing and
// reading every stored file must fail cleanly or succeed within the sizes the storage states.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "sequel_storage/storage.hpp"
#include "storage_layout.hpp"

namespace {

namespace fs = std::filesystem;

struct Pristine {
  fs::path work;
  std::vector<fs::path> files;
  std::vector<std::vector<std::uint8_t>> contents;
};

Pristine& pristine() {
  static Pristine p = [] {
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    Pristine made;
    made.work = base / ("sk_casc_fuzz_" + std::to_string(::getpid()));
    fs::remove_all(made.work);
    casc_fuzz::write_storage(made.work);
    made.files = casc_fuzz::storage_files(made.work);
    for (const fs::path& file : made.files) {
      std::ifstream in(made.work / file, std::ios::binary);
      made.contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return made;
  }();
  return p;
}

void put(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pristine();
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(pristine().work, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Pristine& p = pristine();
  const std::size_t pick = data[0] % p.files.size();
  const fs::path target = p.work / p.files[pick];
  put(target, data + 1, size - 1);

  if (auto storage = casc::Storage::open(p.work.string() + "\\")) {
    std::vector<std::uint8_t> buffer(97);
    for (const casc::FileEntry& entry : storage->files()) {
      auto file = storage->open_file(entry.name);
      if (!file) continue;
      std::uint64_t total = 0;
      while (true) {
        auto got = file->read(buffer);
        if (!got || *got == 0) break;
        total += *got;
        if (total > file->size()) std::abort();  // more than the manifest states
      }
    }
  }
  put(target, p.contents[pick].data(), p.contents[pick].size());
  return 0;
}
