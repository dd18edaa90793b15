#pragma once
// Conversion of a core path into the platform's path form, shared by the file operations.
#include <filesystem>
#include <optional>
#include <string_view>

namespace morvellian::detail {

/// The platform path for a UTF-8 core path, or none (after logging the conversion error) when the path is
/// empty or not valid UTF-8.
std::optional<std::filesystem::path> ToFilesystemPath(std::string_view utf8);

/// The last component of a platform path as UTF-8.
std::string FilenameUtf8(const std::filesystem::path &path);

} // namespace morvellian::detail
