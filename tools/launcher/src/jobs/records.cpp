/*
 * Writes and reads the JSON records so that failures come back as values: an error Result when
 * writing, an empty optional when reading.
 */
#include "jobs/records.hpp"

#include "file_read.hpp"
#include "files/atomic_write.hpp"

namespace launcher::jobs {

Result<void> write_json_atomic(const std::filesystem::path& path, const nlohmann::ordered_json& record) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(os_error_text(ec));
  std::string text;
  try {
    // dump throws on a string that is not valid UTF-8; nothing has been written yet, so the old
    // record stands.
    text = record.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (auto written = files::write_file_atomic(path, text); !written) return fail(written.error());
  return {};
}

std::optional<nlohmann::ordered_json> read_json_record(const std::filesystem::path& path) {
  auto bytes = read_capped_file(path, kImportRecordCap);
  if (!bytes) return std::nullopt;
  // With exceptions off, malformed text yields a discarded value.
  auto record = nlohmann::ordered_json::parse(*bytes, nullptr, false);
  if (record.is_discarded()) return std::nullopt;
  return record;
}

}  // namespace launcher::jobs
