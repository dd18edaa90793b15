/*
 * Serves storage files by running the archive tool as a child process and reading the results back
 * from the cache folder. Names go through normalize_archive_name first, so different spellings of
 * a name lead to one cache path. read and granny both call prefetch, which runs the tool for raw
 * files not yet cached; granny then has the tool make a flat image of the raw file. The listing
 * comes from its cache file or from the tool, is kept with sizes in `listing_`, and its names are
 * copied to `names_` on request.
 */
#include "storage/asset_access.hpp"

#include <fmt/format.h>

#include <system_error>

#include "files/atomic_write.hpp"
#include "files/utf8.hpp"
#include "storage/read_file.hpp"
#include "text/text.hpp"

namespace v2a_convert::storage {
namespace fs = std::filesystem;
namespace {

// Names written into the tool's input at once.
constexpr std::size_t INPUT_CHUNK = 64 * 1024;
// The cache's flat image of a Granny file, and the name it is written under before it replaces an older one.
constexpr std::string_view GRANNY_SUFFIX = ".grfl";
constexpr std::string_view GRANNY_TEMPORARY_SUFFIX = ".grfl.tmp";

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// An error while looking counts as no file, so prefetch then asks the tool for the name.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Expects the part of a file name before its first dot. "com1" matches in either case; "com10"
// does not, being five characters long.
bool reserved_device_name(std::string_view stem) {
  const std::string up = [&] {
    std::string u(stem);
    for (char& c : u) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return u;
  }();
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '0' && up[3] <= '9';
}

}  // namespace

// Turns `Data\Base\Rock.DDS` into `data/base/rock.dds`. A name that is already normal must come
// through unchanged, because read and granny normalize before they call prefetch, which does it
// again and builds the same cache path.
Result<std::string> normalize_archive_name(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  s = text::lower(s);
  auto refuse = [&] { return fail(fmt::format("Invalid archive path: {}", name)); };
  // Tested after lower-casing, so "DATA/" is accepted too. The length test refuses the bare folder
  // "data/".
  if (!s.starts_with("data/") || s.size() <= 5) return refuse();
  // In a Windows path a colon marks a drive or a stream, and a line feed inside a name would split
  // it in the tool's input, which holds one name a line.
  if (s.find(':') != std::string::npos || files::has_control_character(s)) return refuse();
  std::size_t start = 0;
  // Checks the parts one by one, the last included. An empty part refuses "data//x" and a trailing
  // slash, and ".." would lead out of the cache folder.
  for (;;) {
    const auto slash = s.find('/', start);
    const std::string_view part =
        std::string_view(s).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Each part becomes a file or folder name of the cache: no reserved device name, nothing longer than a
    // folder entry holds (measured after lower-casing, which can lengthen it).
    if (part.empty() || part == "." || part == ".." || files::is_reserved_device_name(part) ||
        files::is_overlong_name_part(part)) {
      return refuse();
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return s;
}

// The verbatim prefix switches off the path rewriting that Windows does. It is dropped only if the
// ordinary form would still name the same file: `\\?\UNC\srv\share` becomes `\\srv\share` and
// `\\?\C:\x` becomes `C:\x`. In doubt the path is returned as it came.
std::string simplify_path(std::string_view path) {
  constexpr std::string_view verbatim = "\\\\?\\";
  if (!files::is_valid_utf8(path) || !path.starts_with(verbatim)) return std::string(path);
  const std::string_view rest = path.substr(verbatim.size());
  std::string candidate;
  if (rest.starts_with("UNC\\")) {
    candidate = "\\\\" + std::string(rest.substr(4));
  } else if (rest.size() >= 3 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) &&
             rest[1] == ':' && rest[2] == '\\') {
    candidate = std::string(rest);
  } else {
    return std::string(path);
  }
  // Ordinary Windows paths are limited to 260 characters with the closing null, so 259 is the
  // longest accepted. Bytes are counted here, so a path with non-ASCII letters may keep its prefix
  // sooner than it has to.
  if (candidate.size() >= 260) return std::string(path);
  std::size_t start = 0;
  while (start <= candidate.size()) {
    const auto sep = candidate.find('\\', start);
    const std::string_view part =
        std::string_view(candidate).substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    // In an ordinary path Windows drops trailing dots and spaces, reads "/" as a separator and
    // takes a name such as "NUL.txt" for the device. A part like that means something else without
    // the prefix, so the whole path keeps it. The empty parts before a server name are passed
    // over.
    if (!part.empty()) {
      if (part.back() == ' ' || part.back() == '.' || part.find('/') != std::string_view::npos ||
          reserved_device_name(part.substr(0, part.find('.')))) {
        return std::string(path);
      }
    }
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  return candidate;
}

namespace {

// The storage argument of the tool: the build configuration itself, or the game folder with the product
// named when the build file lists the sequel beside other active products.
std::string storage_argument(const BuildFile& build) {
  // For a build configuration the file's path is used as it is. Otherwise `C:\Game` gives
  // `C:\Game\`, or `C:\Game\*wqj` when two or more products are active and "wqj" is one of them.
  // If the build file cannot be read, no product is named.
  if (build.kind == BuildFile::Kind::BuildConfig) return build.path.string();
  std::string gamedir = build.path.string() + "\\";
  if (auto info = read_file(build.file(), BUILD_FILE_CAP)) {
    const auto rows = parse_build_info(text::lossy_utf8(*info));
    int active = 0;
    bool sequel = false;
    for (const BuildInfoRow& row : rows) {
      if (!row.active) continue;
      ++active;
      sequel = sequel || row.product == "wqj";
    }
    if (active > 1 && sequel) gamedir += "*wqj";
  }
  return gamedir;
}

}  // namespace

// Members are initialized in the order of their declaration, so `storage_argument_` must stay
// declared after `build_`: it is worked out from the member, since the parameter has been moved
// from by then.
ToolAccess::ToolAccess(BuildFile build, fs::path cache, fs::path tool)
    : build_(std::move(build)),
      cache_(std::move(cache)),
      tool_(std::move(tool)),
      storage_argument_(storage_argument(build_)) {}

process::Command ToolAccess::tool_command() const {
  process::Command command;
  command.program = tool_;
  command.args.push_back(storage_argument_);
  return command;
}

// Fails only if the tool could not be started or waited for. A tool that ran and exited with an
// error is a normal result here, so each caller has to check the status.
Result<process::RunResult> ToolAccess::run_tool(const process::Command& command, const process::RunOptions& options) {
  auto ran = process::run(command, options);
  if (ran) return std::move(*ran);
  if (ran.error().stage == process::RunError::Stage::Wait) {
    return fail(fmt::format("The V2A archive helper did not finish: {}", ran.error().text));
  }
  return fail(fmt::format(
      "Cannot start the V2A archive helper {}: {}. Re-extract the full package; if antivirus quarantined v2atool.exe, "
      "restore it or allow it",
      tool_.string(), ran.error().text));
}

// Names are all normalized before the tool starts, so one invalid name refuses the whole batch
// with nothing fetched. If every file is cached already, no process is run.
Result<void> ToolAccess::prefetch(std::span<const std::string> names) {
  const fs::path raw = cache_ / "raw";
  std::vector<std::string> fetch;
  for (const std::string& name : names) {
    auto normal = normalize_archive_name(name);
    if (!normal) return std::unexpected(normal.error());
    if (!is_file(raw / *normal)) fetch.push_back(std::move(*normal));
  }
  if (fetch.empty()) return {};
  std::error_code ec;
  fs::create_directories(raw, ec);
  if (ec) return fail(fmt::format("Cannot write {}: {}", raw.string(), ec.message()));

  process::Command command = tool_command();
  command.args.push_back("batch");
  command.args.push_back(raw.string());
  command.input = process::Input::Pipe;
  command.error = process::Output::Pipe;
  process::RunOptions options;
  options.keep_output = false;
  // Names go through the tool's input rather than its arguments, so their number is not bound by
  // the length of a command line. The function refers to `fetch`, which outlives the run.
  options.feed = [&fetch](process::InputWriter& writer) -> std::expected<void, std::string> {
    std::string chunk;
    for (const std::string& name : fetch) {
      chunk += "data:";
      // `data/base/x.dds` is sent as `data:data\base\x.dds`, the form that load_listing takes
      // apart again.
      for (char c : name) chunk.push_back(c == '/' ? '\\' : c);
      chunk.push_back('\n');
      if (chunk.size() >= INPUT_CHUNK) {
        if (auto written = writer.write(chunk); !written) return written;
        chunk.clear();
      }
    }
    // Sends the rest that stayed below the chunk size; it is empty if the last name filled a
    // chunk.
    return writer.write(chunk);
  };
  auto ran = run_tool(command, options);
  if (!ran) return std::unexpected(ran.error());
  if (ran->input_abnormal) return fail("Archive input writer failed");
  const process::ExitStatus& status = ran->status;
  // Exit code 3 only says that some names are not in the storage; reading them fails later.
  if (!(status.kind == process::ExitStatus::Kind::Exited && (status.code == 0 || status.code == 3))) {
    return fail(describe_tool_failure({status, ran->error}, build_));
  }
  // A failed write is looked at after the exit status: a tool that stops early also breaks the
  // pipe, and its own message says more.
  if (ran->input_error) return fail(*ran->input_error);
  return {};
}

Result<Bytes> ToolAccess::read(std::string_view name) {
  auto normal = normalize_archive_name(name);
  if (!normal) return std::unexpected(normal.error());
  // A name that the storage lacks gets through prefetch, and the error comes from reading the raw
  // file below.
  if (auto fetched = prefetch(std::span(&*normal, 1)); !fetched) return std::unexpected(fetched.error());
  const fs::path path = cache_ / "raw" / *normal;
  auto bytes = read_file(path, STORED_FILE_CAP);
  if (!bytes) return fail(fmt::format("Could not read {}: {}", path.string(), bytes.error().reason()));
  return std::move(*bytes);
}

Result<Bytes> ToolAccess::granny(std::string_view name) {
  auto normal = normalize_archive_name(name);
  if (!normal) return std::unexpected(normal.error());
  // The flat image and its temporary file are named after the raw file: a name whose temporary one no
  // folder entry holds is refused by the rule's message, before anything is fetched.
  if (files::is_overlong_name_part(fs::path(*normal).filename().native() + std::string(GRANNY_TEMPORARY_SUFFIX)))
    return fail(fmt::format("Invalid archive path: {}", name));
  if (auto fetched = prefetch(std::span(&*normal, 1)); !fetched) return std::unexpected(fetched.error());
  const fs::path raw = cache_ / "raw" / *normal;
  fs::path flat = raw;
  flat += GRANNY_SUFFIX;
  fs::path temporary = raw;
  temporary += GRANNY_TEMPORARY_SUFFIX;

  std::error_code ec;
  // The raw file's time decides whether the image is current, so a raw file that was not fetched
  // fails here.
  const auto raw_time = fs::last_write_time(raw, ec);
  if (ec) return fail(fmt::format("Cannot read {}: {}", raw.string(), ec.message()));
  const auto flat_time = fs::last_write_time(flat, ec);
  // If the image does not exist yet, `ec` is set and `flat_time` means nothing, so `ec` is tested
  // first. An image with the same time as the raw file is kept.
  if (ec || flat_time < raw_time) {
    process::Command command;
    command.program = tool_;
    // This run works on a file in the cache, so "-" stands where the storage argument goes in the
    // other runs.
    command.args = {"-", "gr2flat", raw.string(), temporary.string()};
    command.output = process::Output::Pipe;
    command.error = process::Output::Pipe;
    auto ran = run_tool(command, {});
    if (!ran) return std::unexpected(ran.error());
    if (!ran->status.success()) {
      // A failure to remove the temporary file is ignored, so that the tool's own error is the one
      // reported.
      fs::remove(temporary, ec);
      return fail(describe_tool_failure({ran->status, ran->error}, build_));
    }
    // The archive tool flushed the image; the rename replaces an older image in one step.
    if (const std::error_code replaced = files::replace_file(temporary, flat)) {
      return fail(fmt::format("Cannot write {}: {}", flat.string(), replaced.message()));
    }
  }
  auto bytes = read_file(flat, STORED_FILE_CAP);
  if (!bytes) return fail(fmt::format("Cannot read {}: {}", flat.string(), bytes.error().reason()));
  return std::move(*bytes);
}

// The pointer leads into `listing_`, which is not changed once filled, so it holds as long as this
// object does. After a failure `listing_` stays empty and the next call tries again.
Result<const std::map<std::string, std::uint64_t>*> ToolAccess::load_listing() {
  if (listing_) return &*listing_;
  auto fingerprint = build_fingerprint(build_);
  if (!fingerprint) return std::unexpected(fingerprint.error());
  // The fingerprint is part of the file name, so another build gets a listing of its own.
  const fs::path file = cache_ / ("listfile-" + *fingerprint + ".tsv");

  std::string bytes;
  auto cached = read_file(file, LISTING_CAP);
  // Only a missing file makes the tool run. Any other read error is reported, and the existing
  // file is not overwritten.
  if (cached) {
    bytes.assign(cached->begin(), cached->end());
  } else if (cached.error().code == std::errc::no_such_file_or_directory) {
    process::Command command = tool_command();
    command.args.push_back("list");
    command.output = process::Output::Pipe;
    command.error = process::Output::Pipe;
    auto ran = run_tool(command, {});
    if (!ran) return std::unexpected(ran.error());
    if (!ran->status.success()) return fail(describe_tool_failure({ran->status, ran->error}, build_));
    if (auto written = files::write_file_atomic(file, ran->output); !written) {
      return fail(fmt::format("Cannot write {}: {}", file.string(), written.error()));
    }
    bytes = std::move(ran->output);
  } else {
    return fail(fmt::format("Cannot read {}: {}", file.string(), cached.error().reason()));
  }
  if (!files::is_valid_utf8(bytes)) {
    return fail(fmt::format("The archive listing {} is not UTF-8: invalid UTF-8 sequence", file.string()));
  }

  std::map<std::string, std::uint64_t> names;
  std::size_t start = 0;
  // A line is a decimal size, a tab and a stored name: "123", tab, `data:data\Base\x.dds` becomes
  // `data/base/x.dds` with size 123. Lines of another shape and names that cannot be normalized
  // are left out without an error. If two names normalize alike, the later size stays.
  while (start < bytes.size()) {
    auto end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line = std::string_view(bytes).substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const auto size = text::unsigned_decimal(line.substr(0, tab));
    const std::string_view stored = line.substr(tab + 1);
    // Read as the tool writes it: names with control characters are never listed (one line a name).
    if (!size || !stored.starts_with("data:") || files::has_control_character(stored)) continue;
    auto normal = normalize_archive_name(stored.substr(5));
    if (normal) names[std::move(*normal)] = *size;
  }
  listing_ = std::move(names);
  return &*listing_;
}

Result<const Listing*> ToolAccess::listing() {
  if (names_) return &*names_;
  auto loaded = load_listing();
  if (!loaded) return std::unexpected(loaded.error());
  Listing names;
  // The map is already in the set's order, so the hint at the end makes each insertion cheap.
  for (const auto& entry : **loaded) names.insert(names.end(), entry.first);
  names_ = std::move(names);
  return &*names_;
}

}  // namespace v2a_convert::storage
