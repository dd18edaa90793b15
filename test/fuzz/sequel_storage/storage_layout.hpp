#pragma once
// The storage the storage-reader fuzz target starts from: a few small files in every frame kind (encrypted
// ones under its key ring), most of them in a manifest nested in the root, the root manifest in plain frames
// so that its bytes are open to mutation, and the list of the storage's files.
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
      {"data:data\\hd\\nested.bin", std::vector<std::uint8_t>(400, 3), fc::Frames::nested, 150, 0},
      {"data:data\\hd\\secret.bin", fc::bytes_of("a secret a secret"), fc::Frames::encrypted, 6, 0, 42},
      {"top.txt", fc::bytes_of("top"), fc::Frames::plain, 0, 0},
  };
  spec.keys = {{42, {9, 8, 7, 6, 5, 4, 3, 2, 1}}};
  spec.nested_manifests = true;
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
