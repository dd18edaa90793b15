// Whole-file reading for the converter: the bytes, or the system's reason for the failure.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace v2a_convert::storage {

struct ReadFailure {
  std::error_code code;
  std::string reason() const { return code.message(); }
};

std::expected<std::vector<std::uint8_t>, ReadFailure> read_file(const std::filesystem::path& path);

}  // namespace v2a_convert::storage
