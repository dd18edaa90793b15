#include "settings/settings_file.hpp"

#include <cerrno>

#include "file_read.hpp"
#include "files/atomic_write.hpp"
#include "files/utf8.hpp"
#include "settings/legacy_options.hpp"

namespace launcher::settings {

std::expected<std::string, ReadFailure> read_utf8_file(const fs::path& path) {
  auto bytes = read_file_prefix(path);
  if (!bytes) return std::unexpected(ReadFailure{bytes.error().error == ENOENT, bytes.error().text});
  if (!files::is_valid_utf8(*bytes)) return std::unexpected(ReadFailure{false, "stream did not contain valid UTF-8"});
  return std::move(*bytes);
}

LoadedSettings load_launcher_settings(const fs::path& settings_path, const std::optional<fs::path>& legacy_path) {
  auto text = read_utf8_file(settings_path);
  if (text) {
    auto parsed = parse_settings_json(*text);
    if (!parsed) {
      return {default_settings(), "Could not read saved launcher settings: " + parsed.error().text, settings_path};
    }
    return {normalize_settings(std::move(*parsed)), std::nullopt, std::nullopt};
  }
  if (!text.error().missing) {
    return {default_settings(), "Could not open launcher settings: " + text.error().text, settings_path};
  }

  std::error_code ec;
  if (!legacy_path || !fs::exists(fs::symlink_status(*legacy_path, ec))) return {default_settings(), {}, {}};
  auto legacy = read_utf8_file(*legacy_path);
  if (!legacy) return {default_settings(), {}, {}};
  const LegacyOptions options = parse_legacy_options(*legacy);
  Settings settings = default_settings();
  settings.legacy_options = *legacy;
  settings.data_dir = options.data_dir.empty() ? std::nullopt : std::optional<fs::path>(options.data_dir);
  settings.hd_dir = options.hd_dir.empty() ? std::nullopt : std::optional<fs::path>(options.hd_dir);
  settings.resolution = {options.width, options.height};
  settings.auto_resolution = options.auto_resolution;
  return {normalize_settings(std::move(settings)), {}, {}};
}

Result<void> write_settings_file(const fs::path& path, std::string_view text) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));
  if (auto written = files::write_file_atomic(folder / path.filename(), text); !written) return fail(written.error());
  return {};
}

}  // namespace launcher::settings
