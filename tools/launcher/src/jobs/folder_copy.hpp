// Folder trees copied into staging only after a scan into a copy plan: the scan refuses what a managed
// folder must not hold (links, special files, names that collide without letter case, names that are
// not portable, more than 200,000 entries, more than 256 GiB) and writes nothing; the copy checks every
// file again while it copies it, in 128 KiB blocks, with progress at most every 80 ms.
//   plan_folder_copy refuses links of any kind; plan_hd_reference follows folder links (64 levels at
// the most, no cycles, never into the staging folder), for an HD pack used in place.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "jobs/worker.hpp"

namespace launcher::jobs {

inline constexpr std::uint64_t kScanEntryLimit = 200000;
inline constexpr std::uint64_t kScanByteLimit = 274877906944ull;
inline constexpr std::size_t kReferenceDepthLimit = 64;
inline constexpr std::size_t kCopyBlock = 131072;

struct PlannedFile {
  std::filesystem::path source;
  std::filesystem::path relative;
  std::uint64_t size = 0;
  bool operator==(const PlannedFile&) const = default;
};
using CopyPlan = std::vector<PlannedFile>;

// The key two names share when a case-insensitive file system would take them for one.
std::string case_folded_key(const std::filesystem::path& relative);

Result<CopyPlan> plan_folder_copy(const std::filesystem::path& root, const std::function<bool()>& cancelled);
Result<CopyPlan> plan_hd_reference_copy(const std::filesystem::path& root, const std::filesystem::path& staging,
                                        const std::function<bool()>& cancelled);
// Reads the next block of a file being copied into the buffer; 0 at its end.
using ReadBlock = std::function<Result<std::size_t>(char* data, std::size_t size)>;
// The progress of one copy job: the bytes written so far of the total, reported at most every 80 ms.
struct CopyProgress {
  std::string_view label;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::chrono::steady_clock::time_point last{};
};
// Copies one file's bytes, which must be exactly `declared` of them, into `target` (its folders made),
// refusing a target that is a folder or a link. A new target is created with `mode` (less the umask).
Result<void> copy_into_target(const ReadBlock& read, std::uint64_t declared, const std::filesystem::path& target,
                              std::vector<char>& block, CopyProgress& progress, JobContext& context,
                              unsigned mode = 0644);
Result<void> copy_planned_files(const CopyPlan& plan, const std::filesystem::path& destination, std::string_view label,
                                JobContext& context);

Result<void> copy_folder_checked(const std::filesystem::path& source, const std::filesystem::path& destination,
                                 std::string_view label, JobContext& context);
Result<void> copy_hd_reference(const std::filesystem::path& reference, const std::filesystem::path& staging,
                               const std::filesystem::path& destination, std::string_view label, JobContext& context);

}  // namespace launcher::jobs
