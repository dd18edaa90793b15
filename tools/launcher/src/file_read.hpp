// Reading a file from its start, whole or up to a limit, with the system's error texts
// ("No such file or directory (os error 2)") and the error number for callers that tell a missing
// file from other failures.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

namespace launcher {

struct FileReadError {
  int error = 0;  // the system's error number
  std::string text;
};

// At most `limit` bytes from the start of the file; fewer when the file is shorter.
std::expected<std::string, FileReadError> read_file_prefix(const std::filesystem::path& path,
                                                           std::size_t limit = std::numeric_limits<std::size_t>::max());

// Each kind of file the launcher reads whole has a cap far above any real file of the kind, so that a wrong
// path (a device, a disk image) is refused before it fills memory.
struct FileCap {
  std::size_t bytes = 0;
  std::string_view kind;  // for the message: "a settings file"
};
inline constexpr std::size_t kMiB = std::size_t{1} << 20;
inline constexpr FileCap kSettingsFileCap{1 * kMiB, "a settings file"};
inline constexpr FileCap kBuildFileCap{16 * kMiB, "a build file"};
inline constexpr FileCap kImportRecordCap{64 * kMiB, "an import record"};

// The whole file when it is at most `cap.bytes` long; a longer one is refused with the error EFBIG and the
// text "larger than 1 MiB, the cap for a settings file".
std::expected<std::string, FileReadError> read_capped_file(const std::filesystem::path& path, FileCap cap);

}  // namespace launcher
