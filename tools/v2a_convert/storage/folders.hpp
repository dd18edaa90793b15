// The check that every converter command begins with: the game folder must be an installation of a
// known kind, the archive tool's and the cache folder's paths must resolve, and the cache folder must be
// creatable and lie outside the installation. It builds the run's one ToolAccess value.
#pragma once

#include <filesystem>
#include <string_view>

#include "storage/asset_access.hpp"

namespace v2a_convert::storage {

// The three paths as given on the command line; a relative path is taken against the current folder.
Result<ToolAccess> validate_folders(std::string_view game, std::string_view tool, const std::filesystem::path& cache);

}  // namespace v2a_convert::storage
