#include "jobs/records.hpp"

#include <fstream>
#include <sstream>

#include "files/atomic_write.hpp"

namespace launcher::jobs {

Result<void> write_json_atomic(const std::filesystem::path& path, const nlohmann::ordered_json& record) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(os_error_text(ec));
  std::string text;
  try {
    text = record.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (auto written = files::write_file_atomic(path, text); !written) return fail(written.error());
  return {};
}

std::optional<nlohmann::ordered_json> read_json_record(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  auto record = nlohmann::ordered_json::parse(bytes.str(), nullptr, false);
  if (record.is_discarded()) return std::nullopt;
  return record;
}

}  // namespace launcher::jobs
