// Whole-file reading for the converter, up to the cap of the file's kind: the bytes, or the system's reason
// for the failure, or the cap the file is larger than. Each kind's cap is far above any real file of the
// kind, so that a wrong path (a device, a disk image) is refused before it fills memory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace v2a_convert::storage {

struct FileCap {
  std::uint64_t bytes = 0;
  std::string_view kind;  // the kind of file, for the message: "a recipe"
};

inline constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
inline constexpr FileCap RECIPE_CAP{16 * MiB, "a recipe"};
inline constexpr FileCap BUILD_FILE_CAP{16 * MiB, "a build file"};
inline constexpr FileCap LISTING_CAP{512 * MiB, "a file listing"};
inline constexpr FileCap STORED_FILE_CAP{1024 * MiB, "a file of the game's storage"};
inline constexpr FileCap RECORD_CAP{64 * MiB, "a conversion record"};
inline constexpr FileCap OUTPUT_FILE_CAP{1024 * MiB, "a converted file"};

struct ReadFailure {
  std::error_code code;
  std::optional<FileCap> over;  // the cap the file is larger than
  // "No such file or directory", "larger than 16 MiB, the cap for a recipe".
  std::string reason() const;
};

std::expected<std::vector<std::uint8_t>, ReadFailure> read_file(const std::filesystem::path& path, FileCap cap);

}  // namespace v2a_convert::storage
