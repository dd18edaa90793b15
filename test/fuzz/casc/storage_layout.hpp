#pragma once
// The storage the storage-reader fuzz target starts from: a few small files in every frame kind, the
// manifest in plain frames so that its bytes are open to mutation, and the list of the storage's files.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/casc/casc_writer.hpp"

namespace casc_fuzz {

inline void write_storage(const std::filesystem::path& folder) {
  namespace fc = fixtures::casc;
  fc::StorageSpec spec;
  spec.files = {
      {"data:data\\global\\a.txt", fc::bytes_of("alpha alpha alpha"), fc::Frames::zlib, 0, 0},
      {"data:data\\hd\\chunks.bin", std::vector<std::uint8_t>(600, 7), fc::Frames::plain, 200, 0},
      {"data:data\\hd\\one.bin", std::vector<std::uint8_t>(300, 1), fc::Frames::untabled, 0, 0},
      {"data:data\\hd\\split.bin", fc::bytes_of("0123456789abcdefghij"), fc::Frames::zlib, 8, 7},
  };
  spec.manifest_frames = fc::Frames::plain;
  fc::write_storage(folder, spec);
}

// Every file of the storage, relative to its folder, in a fixed order.
inline std::vector<std::filesystem::path> storage_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), folder));
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace casc_fuzz
