// AssetAccess: the converter's one way to the sequel's files (read, granny, listing, prefetch), and
// ToolAccess, its implementation over the archive tool. ToolAccess runs the tool as a child process per
// batch and keeps what it fetched in the conversion cache folder:
//   CACHE/raw/NAME             a storage file, fetched at most once (by the tool's batch run)
//   CACHE/raw/NAME.grfl        its GRFL image, made again only when the raw file is newer
//   CACHE/listfile-FP.tsv      the tool's listing for build fingerprint FP, kept across runs
// Files are written under a temporary name and renamed when complete, so an interrupted run leaves no
// half-written cache file. Archive names are normalized: "data/..." in lower case with "/" separators.
// The listing is read once per run and handed out as one set; the tool's storage argument is taken from
// the build file once, when the access is made.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "process/process.hpp"
#include "storage/build_info.hpp"

namespace v2a_convert::storage {

using Bytes = std::vector<std::uint8_t>;
// The storage's file names in lower case with "/" separators, in ascending byte order.
using Listing = std::set<std::string, std::less<>>;

class AssetAccess {
 public:
  virtual ~AssetAccess() = default;
  virtual Result<Bytes> read(std::string_view name) = 0;
  // The GRFL image of a Granny file.
  virtual Result<Bytes> granny(std::string_view name) = 0;
  // Every normalized archive name of the storage; the set lives as long as the access.
  virtual Result<const Listing*> listing() = 0;
  // Afterwards every named file that the storage holds is at hand; one tool run fetches them all.
  virtual Result<void> prefetch(std::span<const std::string> names) = 0;
};

// The normalized name, or "Invalid archive path: {}" with the name as written.
Result<std::string> normalize_archive_name(std::string_view name);
// A verbatim path ("\\?\C:\x", "\\?\UNC\srv\share") in its ordinary form where that form is lossless;
// every other path unchanged.
std::string simplify_path(std::string_view path);

class ToolAccess final : public AssetAccess {
 public:
  ToolAccess(BuildFile build, std::filesystem::path cache, std::filesystem::path tool);

  Result<Bytes> read(std::string_view name) override;
  Result<Bytes> granny(std::string_view name) override;
  Result<const Listing*> listing() override;
  Result<void> prefetch(std::span<const std::string> names) override;

  // The tool as program, with the storage argument (GAMEDIR) as its first argument.
  process::Command tool_command() const;
  // The listing with the sizes, loaded on first use.
  Result<const std::map<std::string, std::uint64_t>*> load_listing();

  const BuildFile& build_file() const { return build_; }
  const std::filesystem::path& cache_folder() const { return cache_; }
  const std::filesystem::path& tool_path() const { return tool_; }

 private:
  Result<process::RunResult> run_tool(const process::Command& command, const process::RunOptions& options);

  BuildFile build_;
  std::filesystem::path cache_;
  std::filesystem::path tool_;
  std::string storage_argument_;
  std::optional<std::map<std::string, std::uint64_t>> listing_;
  std::optional<Listing> names_;
};

}  // namespace v2a_convert::storage
