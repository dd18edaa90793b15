// HD packs installed into the launcher's managed HD folder, from a folder, a ZIP archive or an HD pack
// used in place. Every install stages the whole new pack beside the managed folder, checks it with the
// HD pack inspection and only then publishes it (managed_folders.hpp), so that a failure, a cancel or
// a killed process leaves the managed folder as it was.
//   extract_hd_zip checks the whole archive before it writes a byte: portable entry names, no two
// entries on one path of a case-insensitive file system, no links or special entries, at most 200,000
// entries and 256 GiB unpacked. Then it extracts in archive order, every entry held to its declared size.
#pragma once

#include <filesystem>

#include "error.hpp"
#include "jobs/worker.hpp"

namespace launcher::jobs {

inline constexpr std::uint64_t kZipEntryLimit = 200000;
inline constexpr std::uint64_t kZipByteLimit = 274877906944ull;

// Extracts the archive into `destination`, an existing folder (empty when the caller made it).
Result<void> extract_hd_zip(const std::filesystem::path& archive, const std::filesystem::path& destination,
                            JobContext& context);

// The HD root of a pack used in place, as the setup status finds it (links followed).
Result<std::filesystem::path> check_existing_hd_reference(const std::filesystem::path& reference, JobContext& context);

// Installs a folder or a ZIP archive as the managed pack, or, as an add-on, over the managed pack.
Result<HdInstalled> install_hd_pack(const InstallHdPack& request, JobContext& context);

// Copies an HD pack used in place into the managed folder.
Result<HdInstalled> install_hd_reference(const InstallHdReference& request, JobContext& context);

}  // namespace launcher::jobs
