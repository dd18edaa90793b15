// What the sequel imports record about their source and their outputs, and the clearing of what they
// imported. Every hash is 64-bit FNV-1a over raw bytes, inputs fed one after another into one value.
//   v2a_build_fingerprint: the installation (resolved), its build identifier and the hash of its build
//     file, with the caller's fingerprint of the programs that import.
//   fingerprint_tree: the files of a folder tree (dot names, "tests", "__pycache__", links, ".md" and
//     ".pyc" files left out), in path order, each fed as its relative path and then its bytes, or its
//     size and modification time above 16 MiB.
//   list_output_files: every file below the start folders with its size, keyed by its "/" path; a link
//     fails the listing.
//   clear_imported_assets: removes the launcher's converted models and the two sequel sound packs, and
//     refuses anything that is not the launcher's own folder or that overlaps a protected folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "jobs/import_records.hpp"

namespace launcher::jobs {

inline constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kContentHashLimit = 16777216;

// Feeds the bytes into the running hash (the core's FNV-1a).
void fnv1a(std::uint64_t& hash, std::string_view bytes);

Result<SourceFingerprint> v2a_build_fingerprint(const std::filesystem::path& game_dir, std::uint64_t converter);
Result<std::uint64_t> fingerprint_tree(const std::filesystem::path& folder, const std::vector<std::string>& excluded);
Result<std::uint64_t> hash_file_contents(const std::filesystem::path& path);
Result<void> hash_file_metadata(std::uint64_t& hash, const std::filesystem::path& path);
Result<OutputInventory> list_output_files(const std::filesystem::path& root, const std::vector<std::string>& starts);
Result<std::vector<std::filesystem::path>> clear_imported_assets(const std::filesystem::path& models,
                                                                 const std::filesystem::path& sounds,
                                                                 const std::vector<std::filesystem::path>& protect);

}  // namespace launcher::jobs
