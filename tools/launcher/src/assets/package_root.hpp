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

// A regular file (links followed); false on any error.
bool is_regular(const std::filesystem::path& path);
// The same folder: equivalent on disk, or, where that cannot be told, equal once normalised.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace launcher::assets
