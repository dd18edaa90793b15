// Small folder routines the launcher's checks and jobs share: the entry names of one folder, whether a
// path is a folder or lies below it (whole components compared), the canonical form of a path and the
// creation of a folder with its missing ancestors, failing with the system's reason.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "error.hpp"

namespace launcher {

// The names in the folder, without "." and "..", in listing order; at most `limit` of them.
Result<std::vector<std::string>> folder_entry_names(const std::filesystem::path& folder,
                                                    std::size_t limit = std::numeric_limits<std::size_t>::max());

// True when `path` is `folder` or lies below it, comparing the components of both as given.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder);

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);
Result<void> create_folders(const std::filesystem::path& path);

}  // namespace launcher
