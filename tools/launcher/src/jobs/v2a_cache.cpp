/*
 * Identifies an installation of the sequel, fingerprints files and folder trees, lists import
 * outputs and removes them. The hashing functions share one running 64-bit value that the caller
 * starts at kFnvOffset and passes by reference, so the order of feeding is part of the result.
 * Failures come back as error results with a text, and a folder that cannot be listed fails the
 * whole operation rather than giving a partial answer. Tree walks use an explicit stack instead of
 * recursion and read attributes with lstat, so a link is seen as a link and not entered.
 */
#include "jobs/v2a_cache.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>

#include "file_read.hpp"
#include "files/utf8.hpp"
#include "files/v2a_install.hpp"
#include "folders.hpp"
#include "jobs/managed_folders.hpp"
#include "text/text.hpp"
#include "utils/fnv1a.hpp"

namespace launcher::jobs {
namespace {

namespace fs = std::filesystem;

// The attributes come from lstat, so for a link they describe the link itself, not its target.
struct Entry {
  std::string name;
  struct stat info;
};

// The entries of a folder with their own attributes (links not followed).
Result<std::vector<Entry>> list_entries(const fs::path& folder) {
  auto names = folder_entry_names(folder);
  if (!names) return std::unexpected(names.error());
  std::vector<Entry> out;
  for (std::string& name : *names) {
    Entry entry{std::move(name), {}};
    // One entry that cannot be examined, for instance because it vanished after the names were
    // read, fails the whole listing.
    if (::lstat((folder / entry.name).c_str(), &entry.info) != 0) return fail(os_error_text(errno));
    out.push_back(std::move(entry));
  }
  return out;
}

// Joins the parts with "/" whatever the path's own form, so inventory keys compare equal as plain
// text. Bytes that are not UTF-8 are replaced on the way.
std::string slash_text(const fs::path& relative) {
  std::string out;
  for (const fs::path& part : relative) {
    if (!out.empty()) out += '/';
    out += files::lossy_utf8(part.native());
  }
  return out;
}

// Applies to folders as well as files: a skipped folder is not entered, so nothing below it
// reaches the fingerprint.
bool skipped_name(const std::string& name) {
  const std::string text = files::lossy_utf8(name);
  return text.starts_with('.') || text == "tests" || text == "__pycache__";
}

// Takes the value from the first data row under the "Version" column. With the header
// "A!x|Version!y" and the row "1|2.0", the column index is 1 and the result is "2.0". Further rows
// are ignored, and a missing row, column or field gives "?".
std::string sablegate_build(std::string_view text) {
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos) return "?";
  std::string_view header = text.substr(0, first_end);
  if (header.ends_with('\r')) header.remove_suffix(1);
  std::string_view row = text.substr(first_end + 1);
  // A final line break ends the last line; it does not begin another.
  if (row.empty()) return "?";
  row = row.substr(0, row.find('\n'));
  if (row.ends_with('\r')) row.remove_suffix(1);
  auto split = [](std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
      // When no bar is left, find gives npos: substr then takes the whole rest as the last field
      // and the loop ends. Empty fields are kept, since dropping one would shift the values
      // against their names.
      const std::size_t bar = line.find('|');
      fields.push_back(line.substr(0, bar));
      if (bar == std::string_view::npos) break;
      line.remove_prefix(bar + 1);
    }
    return fields;
  };
  const auto names = split(header);
  const auto values = split(row);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Only the part before "!" is the column's name. Without a "!" the whole text is compared,
    // because substr accepts npos as a length.
    if (names[i].substr(0, names[i].find('!')) != "Version") continue;
    if (i >= values.size()) return "?";
    return std::string(values[i]);
  }
  return "?";
}

// Accepts "1.2-a" but not "-a", "1 2" or an empty value. The casts matter because isalnum is
// undefined for negative char values.
bool is_build_name(std::string_view value) {
  if (value.empty() || !std::isalnum(static_cast<unsigned char>(value[0]))) return false;
  return std::all_of(value.begin(), value.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

// Looks for a "build-name = value" line. If there is none, or its value is not a plain name, the
// identifier is made from the file's hash: 0x1f gives "steam-000000000000001f", so a changed build
// file still changes it.
std::string steam_build(std::string_view text, std::uint64_t build_info) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || text::trim(line.substr(0, eq)) != "build-name") continue;
    const std::string_view value = text::trim(line.substr(eq + 1));
    if (is_build_name(value)) return std::string(value);
    // The first build-name line decides; a later one is not tried when its value is unusable.
    break;
  }
  return fmt::format("steam-{:016x}", build_info);
}

// Resolves links and ".." so that two spellings of one folder compare equal. A path that cannot be
// resolved, such as one that does not exist yet, is used as given.
fs::path final_form(const fs::path& path) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  return ec ? path : resolved;
}

}  // namespace

// The current value is the seed for the next bytes, so feeding "ab" and then "c" gives the same
// hash as feeding "abc".
void fnv1a(std::uint64_t& hash, std::string_view bytes) { hash = morvellian::Fnv1a64(bytes, hash); }

Result<SourceFingerprint> v2a_build_fingerprint(const fs::path& game_dir, std::uint64_t converter) {
  std::error_code ec;
  // canonical needs an existing path, so a missing folder fails here, before any detection.
  const fs::path resolved = fs::canonical(game_dir, ec);
  if (ec) return fail(os_error_text(ec));
  const files::V2aInstall install = files::detect_v2a_install(resolved);
  if (install.kind == files::V2aInstall::Kind::None) {
    return fail(
        fmt::format("{} is not a V2A install: it has neither .build.info nor Data/.build.config", resolved.string()));
  }
  const fs::path build_file =
      install.kind == files::V2aInstall::Kind::Sablegate ? resolved / ".build.info" : install.path;
  auto bytes = read_capped_file(build_file, kBuildFileCap);
  if (!bytes) return fail(fmt::format("Cannot read {}: {}", build_file.string(), bytes.error().text));
  std::uint64_t build_info = kFnvOffset;
  // The hash covers the raw bytes, before the text is made valid UTF-8 and leading byte order
  // marks are removed for parsing.
  fnv1a(build_info, *bytes);
  std::string text = files::lossy_utf8(*bytes);
  while (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  const std::string build =
      install.kind == files::V2aInstall::Kind::Steam ? steam_build(text, build_info) : sablegate_build(text);
  return SourceFingerprint{resolved, build, build_info, converter};
}

// Feeds a fixed record of 24 bytes: the size in bytes 0 to 7 and the modification time in
// nanoseconds in bytes 8 to 23, both lowest byte first. A size of 258 starts with 02 01. Writing
// the bytes by shifts keeps the record independent of the machine's byte order.
Result<void> hash_file_metadata(std::uint64_t& hash, const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(os_error_text(errno));
  std::string bytes(24, '\0');
  auto put = [&](std::size_t at, unsigned __int128 value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(0, static_cast<std::uint64_t>(info.st_size), 8);
  // A time before 1970 leaves its 16 bytes zero.
  if (info.st_mtim.tv_sec >= 0) {
    const unsigned __int128 ns =
        static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1000000000u + static_cast<unsigned>(info.st_mtim.tv_nsec);
    put(8, ns, 16);
  }
  fnv1a(hash, bytes);
  return {};
}

Result<std::uint64_t> hash_file_contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(os_error_text(errno));
  std::uint64_t hash = kFnvOffset;
  std::string block(65536, '\0');
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The last read is usually short, so only the gcount bytes are fed; the rest of the block
    // still holds older data.
    fnv1a(hash, std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) return fail(os_error_text(errno));
  return hash;
}

Result<std::uint64_t> fingerprint_tree(const fs::path& folder, const std::vector<std::string>& excluded) {
  std::vector<fs::path> stack{folder}, found;
  while (!stack.empty()) {
    const fs::path current = stack.back();
    stack.pop_back();
    auto entries = list_entries(current);
    if (!entries) return std::unexpected(entries.error());
    for (const Entry& e : *entries) {
      if (skipped_name(e.name) || S_ISLNK(e.info.st_mode)) continue;
      if (S_ISDIR(e.info.st_mode)) {
        stack.push_back(current / e.name);
        continue;
      }
      const std::string text = files::lossy_utf8(e.name);
      if (text.ends_with(".md") || text.ends_with(".pyc")) continue;
      found.push_back(current / e.name);
    }
  }
  // Folders list their entries in no fixed order; sorting makes the same tree give the same hash.
  std::sort(found.begin(), found.end());
  std::uint64_t hash = kFnvOffset;
  for (const fs::path& file : found) {
    const fs::path relative = file.lexically_relative(folder);
    const std::string shown = files::lossy_utf8((relative.empty() ? file : relative).native());
    // An exclusion must equal the whole relative path: "a.py" leaves out the file at the top but
    // not "sub/a.py".
    if (std::find(excluded.begin(), excluded.end(), shown) != excluded.end()) continue;
    fnv1a(hash, shown);
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return fail(os_error_text(errno));
    if (static_cast<std::uint64_t>(info.st_size) > kContentHashLimit) {
      if (auto meta = hash_file_metadata(hash, file); !meta) return std::unexpected(meta.error());
      continue;
    }
    // The size is checked again while reading: a device or a pipe has none.
    auto bytes = read_file_prefix(file, kContentHashLimit + 1);
    if (!bytes) return fail(bytes.error().text);
    // One byte more than the limit was requested, so a longer result shows that the content
    // exceeds it whatever stat reported. Such a file is fed by its metadata, like one already
    // known to be large.
    if (bytes->size() > kContentHashLimit) {
      if (auto meta = hash_file_metadata(hash, file); !meta) return std::unexpected(meta.error());
      continue;
    }
    fnv1a(hash, *bytes);
  }
  return hash;
}

Result<OutputInventory> list_output_files(const fs::path& root, const std::vector<std::string>& starts) {
  std::vector<fs::path> stack;
  for (const std::string& name : starts) stack.push_back(root / name);
  if (starts.empty()) stack.push_back(root);
  // The given order is the visiting order: the stack takes the last first.
  std::reverse(stack.begin(), stack.end());
  OutputInventory out;
  while (!stack.empty()) {
    const fs::path current = stack.back();
    stack.pop_back();
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0)
      return fail(fmt::format("{}: {}", current.string(), os_error_text(errno)));
    // Also covers the start folders, which did not come from a listing and so have not been
    // checked yet.
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
      return fail(fmt::format("{} is not a folder", current.string()));
    auto entries = list_entries(current);
    if (!entries) return std::unexpected(entries.error());
    for (const Entry& e : *entries) {
      const fs::path path = current / e.name;
      if (S_ISLNK(e.info.st_mode)) return fail(fmt::format("{} is a link", path.string()));
      if (S_ISDIR(e.info.st_mode)) {
        stack.push_back(path);
        continue;
      }
      const fs::path relative = path.lexically_relative(root);
      // A start name containing ".." could lead outside the root; its files would get keys that do
      // not belong to this inventory.
      if (relative.empty() || *relative.begin() == "..") {
        return fail(fmt::format("{} does not lie below {}", path.string(), root.string()));
      }
      out[slash_text(relative)] = static_cast<std::uint64_t>(e.info.st_size);
    }
  }
  return out;
}

Result<std::vector<fs::path>> clear_imported_assets(const fs::path& models, const fs::path& sounds,
                                                    const std::vector<fs::path>& protect) {
  if (!models.is_absolute() || !sounds.is_absolute()) return fail("Refusing to clear a relative path");
  if (files::lossy_utf8(models.filename().native()) != "v2a-models") {
    return fail(fmt::format("Refusing to clear {}: not the launcher's {} folder", models.string(), "v2a-models"));
  }
  // Within the sound library only these two folders are removed; other packs beside them stay.
  const std::vector<fs::path> targets = {models, sounds / "v2a-sounds-classic", sounds / "v2a-sounds-advanced"};
  for (const fs::path& target : targets) {
    const fs::path t = final_form(target);
    for (const fs::path& kept : protect) {
      const fs::path k = final_form(kept);
      // Tested both ways round: a target inside a protected folder and a protected folder inside a
      // target are both refused. All targets are checked before the first removal, so a refusal
      // leaves everything in place.
      if (path_within(t, k) || path_within(k, t))
        return fail(fmt::format("Refusing to clear {}: it overlaps {}", t.string(), k.string()));
    }
  }
  // Both locks are held until the function returns. The second is taken on the library's parent
  // folder, the same one the sound import locks, so clearing and importing sounds exclude each
  // other.
  auto models_lock = acquire_install_lock(models);
  if (!models_lock) return std::unexpected(models_lock.error());
  std::optional<files::FileLock> sounds_lock;
  if (sounds.has_parent_path()) {
    auto lock = acquire_install_lock(sounds.parent_path());
    if (!lock) return std::unexpected(lock.error());
    sounds_lock = std::move(*lock);
  }
  std::vector<fs::path> removed;
  for (const fs::path& target : targets) {
    struct stat info {};
    // A target that lstat cannot find is skipped and not reported as removed, so clearing twice
    // succeeds with an empty list.
    if (::lstat(target.c_str(), &info) != 0) continue;
    std::error_code ec;
    if (S_ISDIR(info.st_mode)) {
      fs::remove_all(target, ec);
    } else {
      fs::remove(target, ec);
    }
    // Targets removed before this one stay removed; the error carries no list of them.
    if (ec) return fail(fmt::format("Could not remove {}: {}", target.string(), os_error_text(ec)));
    removed.push_back(target);
  }
  return removed;
}

}  // namespace launcher::jobs
