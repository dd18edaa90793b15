/*
 * Loads the launcher's settings at start and writes their text back. load_launcher_settings reads
 * the settings file once and hands those same bytes to the UTF-8 check, the parser and, when
 * either refuses them, keep_unreadable_copy. Only a missing settings file leads on to the legacy
 * text file, whose values are laid over the defaults. Records built from a file pass through
 * normalize_settings before they are returned, and the outcome is told by which optional members
 * of LoadedSettings are filled.
 */
#include "settings/settings_file.hpp"

#include <cerrno>
#include <chrono>
#include <thread>

#include "file_read.hpp"
#include "files/atomic_write.hpp"
#include "files/file_lock.hpp"
#include "files/utf8.hpp"
#include "settings/legacy_options.hpp"

namespace launcher::settings {

std::expected<std::string, ReadFailure> read_utf8_file(const fs::path& path) {
  auto bytes = read_capped_file(path, kSettingsFileCap);
  // Only ENOENT counts as missing; a refused permission, for example, stays an ordinary failure.
  if (!bytes) return std::unexpected(ReadFailure{bytes.error().error == ENOENT, bytes.error().text});
  if (!files::is_valid_utf8(*bytes)) return std::unexpected(ReadFailure{false, "stream did not contain valid UTF-8"});
  return std::move(*bytes);
}

fs::path kept_copy_path(const fs::path& settings_path) {
  // The suffix is appended to the whole name, so settings.json becomes settings.json.unreadable
  // and keeps its own extension.
  fs::path kept = settings_path;
  kept += ".unreadable";
  return kept;
}

Result<void> keep_unreadable_copy(const fs::path& settings_path, std::string_view bytes) {
  const fs::path kept = kept_copy_path(settings_path);
  fs::path lock_path = kept;
  lock_path += ".lock";
  // Another launcher may be keeping its copy of the same file: wait for it a little.
  std::optional<files::FileLock> lock;
  // Only a busy lock is retried, up to 200 times with 5 ms between tries, so the wait lasts about
  // one second; any other lock error ends it at once.
  for (int attempt = 0; attempt < 200 && !lock; ++attempt) {
    auto taken = files::FileLock::try_lock(lock_path);
    if (taken) {
      lock.emplace(std::move(*taken));
    } else if (taken.error().kind != files::LockFailure::Kind::Busy) {
      return fail("the unreadable settings file could not be kept aside: " + os_error_text(taken.error().error));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!lock) return fail("the unreadable settings file could not be kept aside: another launcher holds it");
  // A kept copy is the user's own file: a readable document never takes its place.
  std::error_code ec;
  // The lock is still held here, so the check and the write below cannot interleave with another
  // holder of it. Leaving the older copy in place counts as success.
  if (fs::exists(kept, ec) && files::is_valid_utf8(bytes) && parse_settings_json(bytes)) return {};
  // The copy has the settings file's permission bits: a private file's copy stays private.
  if (auto written = files::write_copy_atomic(settings_path, kept, bytes); !written)
    return fail("the unreadable settings file could not be kept aside: " + written.error());
  return {};
}

LoadedSettings load_launcher_settings(const fs::path& settings_path, const std::optional<fs::path>& legacy_path) {
  auto bytes = read_capped_file(settings_path, kSettingsFileCap);
  if (bytes) {
    // An unreadable file is kept aside from the bytes read here, so that no later save (of this launcher
    // or of another started at the same time) decides what the kept copy holds.
    std::string problem;
    std::optional<Settings> parsed;
    if (!files::is_valid_utf8(*bytes)) {
      problem = "Could not open launcher settings: stream did not contain valid UTF-8";
    } else if (auto read = parse_settings_json(*bytes)) {
      parsed = std::move(*read);
    } else {
      problem = "Could not read saved launcher settings: " + read.error().text;
    }
    if (parsed) return {normalize_settings(std::move(*parsed)), std::nullopt, std::nullopt, std::nullopt};
    if (auto kept = keep_unreadable_copy(settings_path, *bytes); !kept)
      return {default_settings(), problem, settings_path, std::nullopt};
    return {default_settings(), problem, settings_path, kept_copy_path(settings_path)};
  }
  // A file that exists but cannot be read must not fall through to the legacy import, which would
  // hide the user's real settings behind older ones.
  if (bytes.error().error != ENOENT) {
    return {default_settings(), "Could not open launcher settings: " + bytes.error().text, settings_path, std::nullopt};
  }

  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link passes this test and then fails in
  // the read, which gives plain defaults without an error text.
  if (!legacy_path || !fs::exists(fs::symlink_status(*legacy_path, ec))) return {default_settings(), {}, {}, {}};
  auto legacy = read_utf8_file(*legacy_path);
  if (!legacy) return {default_settings(), {}, {}, {}};
  const LegacyOptions options = parse_legacy_options(*legacy);
  Settings settings = default_settings();
  // The complete text is stored, not just the options copied into fields below.
  settings.legacy_options = *legacy;
  settings.data_dir = options.data_dir.empty() ? std::nullopt : std::optional<fs::path>(options.data_dir);
  settings.hd_dir = options.hd_dir.empty() ? std::nullopt : std::optional<fs::path>(options.hd_dir);
  settings.resolution = {options.width, options.height};
  settings.auto_resolution = options.auto_resolution;
  return {normalize_settings(std::move(settings)), {}, {}, {}};
}

Result<void> write_settings_file(const fs::path& path, std::string_view text) {
  // A bare file name has an empty parent path, which cannot be created as a folder, so "." stands
  // in for it.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));
  if (auto written = files::write_file_atomic(folder / path.filename(), text); !written) return fail(written.error());
  return {};
}

}  // namespace launcher::settings
