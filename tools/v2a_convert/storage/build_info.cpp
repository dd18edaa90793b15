/*
 * Reads the two kinds of build file, `.build.info` and a build configuration, and words the
 * messages for failed tool runs. find_build_file settles the kind, and that decides how
 * build_fingerprint searches for a name. parse_build_info turns the table into rows, from which
 * sequel_row picks the one that diagnose_install checks against the folder. describe_tool_failure
 * brings these together: it uses the tool's error text and, for certain open failures, the
 * diagnosis of the install.
 */
#include "storage/build_info.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>

#include "files/v2a_install.hpp"
#include "storage/read_file.hpp"
#include "text/text.hpp"

namespace v2a_convert::storage {
namespace fs = std::filesystem;
namespace {

std::expected<std::string, std::string> read_whole(const fs::path& path) {
  auto bytes = read_file(path, BUILD_FILE_CAP);
  if (!bytes) return std::unexpected(bytes.error().reason());
  return std::string(bytes->begin(), bytes->end());
}

// The 64-bit FNV-1a hash: each byte is mixed in before the multiplication, which wraps by design.
// The cast matters where char is signed, since a byte of 128 or more would otherwise be
// sign-extended and flip the high bits.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An accepted name becomes part of a cache file name, so separators, colons and spaces are
// refused, as is a leading dot or dash.
bool valid_build_name(std::string_view s) {
  if (s.empty() || !ascii_alnum(s[0])) return false;
  for (char c : s) {
    if (!ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// Gives one piece more than there are separators, so columns keep their numbers: "a||b" gives "a",
// "" and "b", and empty text gives one empty piece. The pieces are views and last only as long as
// the text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// Lines split at line feeds, each without a carriage return before its line feed.
std::vector<std::string_view> lines(std::string_view s) {
  auto out = split(s, '\n');
  for (auto& line : out) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return out;
}

std::string_view skip_byte_order_marks(std::string_view s) {
  while (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  return s;
}

// The first "build-name" line decides. If its value is not a valid name the result is empty, later
// lines are not tried, and build_fingerprint falls back to a hash.
std::string fingerprint_of_config(std::string_view text) {
  for (std::string_view line : lines(text)) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (text::trim(line.substr(0, eq)) != "build-name") continue;
    const std::string_view candidate = text::trim(line.substr(eq + 1));
    if (valid_build_name(candidate)) return std::string(candidate);
    return {};
  }
  return {};
}

// Takes the "Version" column from the line right after the header, whichever product that row
// belongs to. Neither comments nor blank lines are passed over here, unlike in parse_build_info.
std::string fingerprint_of_info(std::string_view text) {
  const auto all = lines(skip_byte_order_marks(text));
  if (all.size() < 2) return {};
  const auto header = split(all[0], '|');
  const auto row = split(all[1], '|');
  for (std::size_t i = 0; i < header.size(); ++i) {
    // A heading carries its type after "!", so "Version!STRING:0" is compared as "Version".
    // Without a "!" the whole heading is compared.
    if (header[i].substr(0, header[i].find('!')) != "Version") continue;
    if (i < row.size() && valid_build_name(row[i])) return std::string(row[i]);
    return {};
  }
  return {};
}

// std::from_chars takes a minus sign but no plus, so one plus is removed first, and a digit must
// follow it or "+-5" would pass. The whole text has to be used up: "5x", empty text and values out
// of range give nothing.
std::optional<std::int64_t> signed_decimal(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  }
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool ascii_only(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool has_index_file(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    if (text::iequals_ascii(it->path().extension().string(), ".idx")) return true;
  }
  return false;
}

// What exactly is missing from a build-info install whose storage could not be opened; nothing when
// the install looks whole or its ".build.info" cannot be read.
std::optional<std::string> diagnose_install(const fs::path& game) {
  // The checks run from the build file towards the archives, and the first thing found missing is
  // the one reported.
  const auto info = read_whole(game / ".build.info");
  if (!info) return std::nullopt;
  const auto rows = parse_build_info(text::lossy_utf8(*info));
  if (rows.empty()) return std::string(".build.info lists no builds; run Scan and Repair in Sablegate");
  const BuildInfoRow* row = sequel_row(rows);
  if (row == nullptr) {
    return std::string(
        ".build.info marks no build as active, so Sablegate has an install or update pending; open Sablegate, let "
        "Vhorak II: Ascendant finish updating, then retry");
  }
  const std::pair<const char*, const std::string*> keys[] = {{"build config", &row->build_key},
                                                             {"CDN config", &row->cdn_key}};
  for (const auto& [label, key] : keys) {
    // The key is cut at bytes 2 and 4 to make folder names, so it needs at least four characters,
    // and a cut must not fall inside a multi-byte one.
    if (key->size() < 4 || !ascii_only(*key)) {
      return fmt::format(".build.info has no valid {} key; run Scan and Repair in Sablegate", label);
    }
    // A key "abcd12" is looked for at Data/config/ab/cd/abcd12. The rows hold the keys in lower
    // case.
    const fs::path file = game / "Data" / "config" / key->substr(0, 2) / key->substr(2, 2) / *key;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
      return fmt::format(
          "Sablegate has not finished downloading V2A {} ({} is missing); open Sablegate and let it finish updating, "
          "or run Scan and Repair",
          row->version.empty() ? std::string("build") : row->version, file.string());
    }
  }
  const fs::path indexes = game / "Data" / "data";
  if (!has_index_file(indexes)) {
    return fmt::format(
        "{} has no archive index files (*.idx); the install is incomplete, so run Scan and Repair in Sablegate",
        indexes.string());
  }
  return std::nullopt;
}

// Each text ends the sentence that describe_tool_failure begins, so it starts in lower case and
// has no full stop.
const char* open_advice(std::int64_t code) {
  switch (code) {
    case 2:
    case 3:
      return "the folder is missing V2A archive files; choose the folder that holds V2A.exe and Data, and let "
             "Sablegate "
             "or Steam finish installing";
    case 5: return "access was denied; check the folder's permissions and that antivirus is not blocking v2atool.exe";
    case 8:
    case 14: return "the system ran out of memory";
    case 11:
    case 13:
    case 1392:
      return "the archives look damaged or mid-update; let Sablegate or Steam finish updating, or run Scan and Repair "
             "/ "
             "Verify integrity";
    case 32:
    case 33: return "the archives are in use; close V2A and let Sablegate or Steam finish any update, then retry";
    case 50:
      return "this V2A build stores its archives in a format the bundled reader does not support yet; report the V2A "
             "version";
    default: return "check that the folder is a complete, up-to-date V2A install";
  }
}

}  // namespace

BuildFile find_build_file(const fs::path& game) {
  const files::V2aInstall install = files::detect_v2a_install(game);
  switch (install.kind) {
    // For this kind the path is the game folder, for a build configuration it is the file itself;
    // storage_argument relies on that difference.
    case files::V2aInstall::Kind::Sablegate: return {BuildFile::Kind::BuildInfo, game};
    case files::V2aInstall::Kind::Steam: return {BuildFile::Kind::BuildConfig, install.path};
    case files::V2aInstall::Kind::None: break;
  }
  return {};
}

// The name stated in the build file is preferred, and the hash stands in when there is none. Text
// is decoded for the search, but the hash takes the raw bytes, so files that differ only in
// invalid UTF-8 still get different fingerprints. The prefix and 16 padded hex digits keep the
// name's form fixed.
Result<std::string> build_fingerprint(const BuildFile& build) {
  const fs::path file = build.file();
  const auto bytes = read_whole(file);
  if (!bytes)
    return std::unexpected(Error(fmt::format("Cannot read the V2A build file {}: {}", file.string(), bytes.error())));
  const std::string text = text::lossy_utf8(*bytes);
  const bool config = build.kind == BuildFile::Kind::BuildConfig;
  std::string name = config ? fingerprint_of_config(text) : fingerprint_of_info(text);
  if (!name.empty()) return name;
  return fmt::format("{}{:016x}", config ? "steam-" : "unknown-", fnv1a(*bytes));
}

// The first line that is neither blank nor a comment is the header, and each later one is a row.
// Columns are found by heading, so their order is free. A header alone gives no rows.
std::vector<BuildInfoRow> parse_build_info(std::string_view text) {
  std::vector<std::string_view> kept;
  for (std::string_view line : lines(skip_byte_order_marks(text))) {
    line = text::trim(line);
    if (!line.empty() && !line.starts_with('#')) kept.push_back(line);
  }
  std::vector<BuildInfoRow> rows;
  if (kept.empty()) return rows;
  enum Column { Active, Product, BuildKey, CdnKey, Version, Count };
  static constexpr std::string_view names[Count] = {"active", "product", "build key", "cdn key", "version"};
  // Holds the position of each wanted column, empty if the header lacks it. If a heading occurs
  // twice, the first one counts.
  std::optional<std::size_t> at[Count];
  const auto header = split(kept[0], '|');
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string name = text::ascii_lower(text::trim(header[i].substr(0, header[i].find('!'))));
    for (int c = 0; c < Count; ++c) {
      if (!at[c] && name == names[c]) at[c] = i;
    }
  }
  for (std::size_t r = 1; r < kept.size(); ++r) {
    const auto fields = split(kept[r], '|');
    auto field = [&](Column c) {
      // A missing column or a row that is too short gives an empty text. A row without an "active"
      // field is therefore inactive.
      return at[c] && *at[c] < fields.size() ? std::string(text::trim(fields[*at[c]])) : std::string();
    };
    rows.push_back({field(Active) == "1", field(Product), text::ascii_lower(field(BuildKey)),
                    text::ascii_lower(field(CdnKey)), field(Version)});
  }
  return rows;
}

// An active "wqj" row wins wherever it stands; otherwise the first active row is taken, and null
// means none is active. The pointer leads into `rows` and lasts only as long as that vector is
// left unchanged.
const BuildInfoRow* sequel_row(const std::vector<BuildInfoRow>& rows) {
  const BuildInfoRow* first_active = nullptr;
  for (const BuildInfoRow& row : rows) {
    if (!row.active) continue;
    if (row.product == "wqj") return &row;
    if (first_active == nullptr) first_active = &row;
  }
  return first_active;
}

std::string describe_exit_status(const process::ExitStatus& status) {
  const std::string text = process::status_text(status);
  if (auto explanation = process::status_explanation(status))
    return fmt::format("exited with {} ({})", text, *explanation);
  return "exited with " + text;
}

std::string describe_tool_failure(const ToolOutput& output, const BuildFile& build) {
  // Error text may span several lines. Collapsing its whitespace makes a one-line message and
  // leaves a single space after the code for the search below.
  const std::string message = text::collapse_whitespace(text::lossy_utf8(output.error));
  constexpr std::string_view open_failed = "open failed ";
  if (message.starts_with(open_failed)) {
    const std::string_view rest = std::string_view(message).substr(open_failed.size());
    // "open failed 5 x" gives the code 5. If no number follows, the text is treated as an ordinary
    // failure and reported with the exit status.
    if (const auto code = signed_decimal(rest.substr(0, rest.find(' ')))) {
      std::optional<std::string> advice;
      // Only codes 2 and 3 on an install with a build file are worth a look at the folder. If that
      // finds nothing missing, the general advice for the code is used.
      if (build.kind == BuildFile::Kind::BuildInfo && (*code == 2 || *code == 3)) advice = diagnose_install(build.path);
      return fmt::format("v2atool could not open the V2A archives (CascLib error {}): {}", *code,
                         advice ? *advice : std::string(open_advice(*code)));
    }
  }
  return fmt::format("v2atool {}: {}", describe_exit_status(output.status),
                     message.empty() ? std::string("no error output") : message);
}

}  // namespace v2a_convert::storage
