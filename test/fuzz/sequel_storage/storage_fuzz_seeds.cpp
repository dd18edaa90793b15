// Writes the seeds of the storage-reader fuzz target: for each file of the starting storage, its index
// byte followed by the file's own bytes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "storage_layout.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("sk_casc_seeds_" + std::to_string(::getpid()));
  casc_fuzz::write_storage(folder);
  const auto files = casc_fuzz::storage_files(folder);
  fs::create_directories(argv[1]);
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(folder / files[i], std::ios::binary);
    std::string seed(1, static_cast<char>(i));
    seed.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::ofstream(fs::path(argv[1]) / ("seed-" + std::to_string(i)), std::ios::binary) << seed;
  }
  fs::remove_all(folder);
  return 0;
}
