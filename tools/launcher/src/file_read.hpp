// Reading a file from its start, whole or up to a limit, with the system's error texts
// ("No such file or directory (os error 2)") and the error number for callers that tell a missing
// file from other failures.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>

namespace launcher {

struct FileReadError {
  int error = 0;  // the system's error number
  std::string text;
};

// At most `limit` bytes from the start of the file; fewer when the file is shorter.
std::expected<std::string, FileReadError> read_file_prefix(const std::filesystem::path& path,
                                                           std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace launcher
