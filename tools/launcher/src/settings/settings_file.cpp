#include "settings/settings_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/atomic_write.hpp"
#include "files/utf8.hpp"
#include "settings/legacy_options.hpp"

namespace launcher::settings {

std::expected<std::string, ReadFailure> read_utf8_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return std::unexpected(ReadFailure{err == ENOENT, os_error_text(err)});
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(ReadFailure{false, os_error_text(err)});
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!files::is_valid_utf8(bytes)) return std::unexpected(ReadFailure{false, "stream did not contain valid UTF-8"});
  return bytes;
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
