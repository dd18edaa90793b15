// The small JSON record files of the imports: written whole through a temporary file renamed over
// the target (a failed write leaves the old record), laid out with two-space indentation and keys in
// the record's own order, and read back as none when missing, unreadable or malformed.
#pragma once

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace launcher::jobs {

Result<void> write_json_atomic(const std::filesystem::path& path, const nlohmann::ordered_json& record);
std::optional<nlohmann::ordered_json> read_json_record(const std::filesystem::path& path);

}  // namespace launcher::jobs
