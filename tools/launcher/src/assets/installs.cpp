/*
 * Turns a folder or file the user picked into a status line or a corrected path. The search for
 * the classic data tries a picked file first, then four fixed spellings, then a scan of the
 * folder, and the first match goes to one archive check whose verdict ends the search, good or
 * bad. The path helpers look for marker files or folders and fall back to the input or an empty
 * optional when nothing fits.
 */
#include "assets/installs.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "assets/package_root.hpp"
#include "assets/path_rules.hpp"
#include "file_read.hpp"
#include "files/utf8.hpp"
#include "text/text.hpp"

namespace launcher::assets {
namespace {

std::string file_name_text(const fs::path& path) { return files::lossy_utf8(path.filename().native()); }

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Both outcomes carry the data folder rather than the archive, so the status line can show where
// the search ended even when the archive is refused.
SetupStatus archive_status(const fs::path& archive, const fs::path& folder) {
  auto checked = check_base_archive(archive);
  if (!checked) return {checked.error().text, folder, false};
  return {*checked, folder, true};
}

}  // namespace

bool is_base_archive_name(const fs::path& path) {
  if (!path.has_filename()) return false;
  const std::string name = file_name_text(path);
  return text::iequals_ascii(name, "zovor.uru") || text::iequals_ascii(name, "vhordat.mpq");
}

Result<std::string> check_base_archive(const fs::path& path) {
  // This runs before the file is opened, so a link, a folder or an empty file is refused without
  // reading it.
  if (auto regular = require_nonempty_regular_file(path); !regular) return std::unexpected(regular.error());
  auto read = read_file_prefix(path, 4);
  if (!read) return fail(read.error().text);
  // A file of 1 to 3 bytes passes the non-empty check, yet the signature test below indexes four
  // bytes.
  if (read->size() < 4) return fail("failed to fill whole buffer");
  const std::string& head = *read;
  // "MPQ" and 0x1A opens an archive header, 0x1B a user-data header in front of one.
  if (head[0] != 'M' || head[1] != 'P' || head[2] != 'Q' || (head[3] != '\x1A' && head[3] != '\x1B')) {
    return fail("Base archive has no MPQ signature");
  }
  return fmt::format("Owned base archive: {}", file_name_text(path));
}

SetupStatus find_classic_data(const std::optional<fs::path>& path) {
  if (!path) return {"Choose the folder with VHORDAT.MPQ or ZOVOR.URU", std::nullopt, false};
  // is_regular follows links, so a picked link to a well-named archive enters this branch and is
  // then refused by the archive check, which looks at the link itself.
  if (is_regular(*path)) {
    const fs::path folder = path->has_parent_path() ? path->parent_path() : *path;
    if (is_base_archive_name(*path)) return archive_status(*path, folder);
    return {"Choose VHORDAT.MPQ or ZOVOR.URU", folder, false};
  }
  const fs::path& folder = *path;
  for (const char* name : {"VHORDAT.MPQ", "vhordat.mpq", "ZOVOR.URU", "zovor.uru"}) {
    const fs::path candidate = folder / name;
    struct stat info {};
    // lstat also succeeds on a dangling link, so such an entry counts as found and ends the search
    // with the archive check's message.
    if (::lstat(candidate.c_str(), &info) == 0) return archive_status(candidate, folder);
    // Only a missing name moves on to the next spelling. Another error, such as a denied folder,
    // stops here with its own text instead of ending as "not found".
    if (errno != ENOENT) return {os_error_text(errno), folder, false};
  }
  // On a case-sensitive system the archive may be spelled in mixed case.
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (is_base_archive_name(it->path())) return archive_status(it->path(), folder);
  }
  // A folder that cannot be opened skips the loop, and a failed step leaves it early. Both leave
  // ec set, which separates an unreadable folder from one without an archive.
  if (ec) return {os_error_text(ec), folder, false};
  return {"VHORDAT.MPQ or ZOVOR.URU not found", folder, false};
}

bool is_v2a_install(const fs::path& folder) { return detect_v2a_install(folder).kind != V2aInstall::Kind::None; }

// Picking "/games/v2/data/" drops the trailing separator, finds the name "data" and returns
// "/games/v2" if that is an installation. In the other cases the pick comes back exactly as given.
fs::path normalize_v2a_game_dir(const fs::path& picked) {
  // A picked folder given with a trailing separator names the same folder.
  const fs::path path = !picked.has_filename() && picked.has_relative_path() ? picked.parent_path() : picked;
  // Testing the folder itself first keeps an installation that happens to be named "data" from
  // being swapped for its parent.
  if (is_v2a_install(path)) return picked;
  if (!text::iequals_ascii(file_name_text(path), "data") || !path.has_parent_path()) return picked;
  const fs::path parent = path.parent_path();
  return is_v2a_install(parent) ? parent : picked;
}

fs::path steam_game_dir(const fs::path& library) { return library / "steamapps" / "common" / "Vhorak II Ascendant"; }

std::optional<fs::path> find_import_tool_dir(const fs::path& folder) {
  for (const fs::path& candidate :
       {folder, folder / "v2a-import", folder / "resources/v2a-import", folder / "tools/v2a-import"}) {
    // Both recipes must lie in the same folder; one in each of two candidates does not count.
    if (is_regular(candidate / "mapping.toml") && is_regular(candidate / "env_mapping.toml")) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> choose_import_tool_dir(const std::optional<fs::path>& preferred,
                                               const std::vector<fs::path>& candidates) {
  // A preferred folder without recipes is no error: the search goes on through the candidates in
  // their given order, and the first hit wins.
  if (preferred) {
    if (auto found = find_import_tool_dir(*preferred)) return found;
  }
  for (const fs::path& candidate : candidates) {
    if (auto found = find_import_tool_dir(candidate)) return found;
  }
  return std::nullopt;
}

fs::path converted_models_root(const fs::path& folder) { return is_folder(folder / "glb") ? folder / "glb" : folder; }

}  // namespace launcher::assets
