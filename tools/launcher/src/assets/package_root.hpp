// The launcher's package folder: the folder, marked by a regular file "PACKAGE.json", that ships the
// launcher together with the game and its resources. Paths are made absolute against the current
// folder without resolving links.
#pragma once

#include <filesystem>
#include <optional>

namespace launcher::assets {

inline constexpr const char* kPackageMarker = "PACKAGE.json";

// The package folder that directly holds the given file.
std::optional<std::filesystem::path> package_root_beside(const std::filesystem::path& path);
// The nearest package folder among the path itself, its parent and its grandparent.
std::optional<std::filesystem::path> find_package_root(const std::filesystem::path& path);

}  // namespace launcher::assets
