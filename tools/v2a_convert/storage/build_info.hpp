// The sequel's installation as the converter sees it: which kind of install a folder is (a ".build.info"
// beside a data folder, or a ".build.config" inside it), the fingerprint text that names the installed
// build, the rows of ".build.info", and one line of advice for a failed archive-tool run, which looks
// into the installation when the tool could not open the storage.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "process/process.hpp"

namespace v2a_convert::storage {

template <class T>
using Result = std::expected<T, Error>;

struct BuildFile {
  enum class Kind { None, BuildInfo, BuildConfig };
  Kind kind = Kind::None;
  // BuildInfo: the game folder; BuildConfig: the path of the data folder's ".build.config".
  std::filesystem::path path;

  // The file that names the build: the game folder's ".build.info", or the ".build.config".
  std::filesystem::path file() const { return kind == Kind::BuildInfo ? path / ".build.info" : path; }
  bool operator==(const BuildFile&) const = default;
};

BuildFile find_build_file(const std::filesystem::path& game);

// The build's own version or build name, or "unknown-" / "steam-" and the FNV-1a hash of the file.
Result<std::string> build_fingerprint(const BuildFile& build);

struct BuildInfoRow {
  bool active = false;
  std::string product;
  std::string build_key;
  std::string cdn_key;
  std::string version;
  bool operator==(const BuildInfoRow&) const = default;
};

std::vector<BuildInfoRow> parse_build_info(std::string_view text);
// Among the active rows the first of the product "wqj", else the first active row; nothing without one.
const BuildInfoRow* sequel_row(const std::vector<BuildInfoRow>& rows);

// What a finished archive-tool run left to judge it by.
struct ToolOutput {
  process::ExitStatus status;
  std::string error;  // standard error, as captured
};

std::string describe_tool_failure(const ToolOutput& output, const BuildFile& build);
// "exited with {status}" and, where the status says more, " ({explanation})".
std::string describe_exit_status(const process::ExitStatus& status);

}  // namespace v2a_convert::storage
