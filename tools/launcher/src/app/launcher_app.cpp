/*
 * Keeps the launcher's record consistent while its choices change. Choosing a game also sets the
 * runtime, and a snapshot of the launch settings goes both into the setup check job and into the
 * record, where a later comparison shows whether the check still applies. A job starts only when
 * none runs, so a check asked for meanwhile is left as a flag. Saving compares text first, and
 * sets an unusable old file aside before replacing it.
 */
#include "app/launcher_app.hpp"

#include <fmt/format.h>

#include "file_read.hpp"
#include "files/utf8.hpp"
#include "settings/settings_file.hpp"
#include "text/text.hpp"

namespace launcher::app {

LaunchSnapshot launch_snapshot(const settings::Settings& s) {
  // The values follow the declaration order of LaunchSnapshot; the folders share one type, so a
  // swap would still compile.
  return {s.game.empty() ? std::nullopt : std::optional<fs::path>(s.game), s.data_dir, s.hd_dir, s.v2a_dir,
          s.sound_dir};
}

jobs::RefreshStatus setup_check_request(const LaunchSnapshot& snapshot) {
  return {snapshot.game, snapshot.data_dir, snapshot.hd_dir, snapshot.v2a_dir, snapshot.sound_dir};
}

bool is_classic_executable(const fs::path& path) {
  if (!path.has_filename()) return false;
  const std::string name = files::lossy_utf8(path.filename().string());
  constexpr std::string_view prefix = "morvellianz";
  return name.size() >= prefix.size() && text::iequals_ascii(std::string_view(name).substr(0, prefix.size()), prefix);
}

void choose_game(settings::Settings& settings, const fs::path& game) {
  settings.game = game;
  settings.runtime = is_classic_executable(game) ? settings::GameRuntime::Classic : settings::GameRuntime::Nerith;
}

void start_background_job(LauncherApp& app, JobRequest request) {
  if (app.job) return;
  app.cancel_requested = false;
  app.job_progress.reset();
  app.job_label = std::string(kPreparingLabel);
  auto handle = spawn_job(std::move(request), app.operations);
  if (!handle) {
    app.status = {handle.error().text, true};
    return;
  }
  app.job = std::move(*handle);
}

void request_setup_check(LauncherApp& app) {
  if (app.closing) return;
  // The old report goes first, so no start can rely on it while the new check is outstanding. The
  // snapshot is stored even when the check has to wait, so a matching snapshot alone does not
  // prove that a check has finished.
  app.setup_check.reset();
  app.last_check_snapshot = launch_snapshot(app.settings);
  if (app.job) {
    app.check_pending = true;
    return;
  }
  start_background_job(app, setup_check_request(app.last_check_snapshot));
}

void push_log_lines(LauncherApp& app, std::string_view text) {
  auto append = [&](std::string_view line) {
    if (app.import_log.size() >= kImportLogLines) app.import_log.pop_front();
    app.import_log.emplace_back(line);
  };
  // "a\n\nb\n" appends "a", an empty line and "b"; the final newline adds no further line.
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      append(text);
      break;
    }
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    append(line);
    text.remove_prefix(nl + 1);
  }
}

namespace {

// Copies a settings file that could not be used at start beside it, so that the first save of the run
// does not destroy what the user may have edited by hand.
Result<void> keep_unusable_settings(LauncherApp& app) {
  const fs::path& original = *app.unusable_settings;
  fs::path kept = original;
  kept += ".unreadable";
  std::error_code ec;
  // The link itself is examined, so a dangling link still counts as a file to keep. Only a missing
  // entry ends the matter without a copy.
  const auto status = fs::symlink_status(original, ec);
  if (status.type() == fs::file_type::not_found) {
    app.unusable_settings.reset();
    return {};
  }
  auto bytes = read_capped_file(original, kSettingsFileCap);
  if (!bytes) return fail(fmt::format("the unreadable settings file could not be kept aside: {}", bytes.error().text));
  // A failure leaves unusable_settings set, so the caller does not write and the next save tries
  // the copy again.
  if (auto copied = settings::keep_unreadable_copy(original, *bytes); !copied) return copied;
  push_log_lines(app, fmt::format("The unreadable launcher settings were kept as {}", kept.string()));
  app.unusable_settings.reset();
  return {};
}

}  // namespace

void save_launcher_settings(LauncherApp& app) {
  app.settings.legacy_options = settings::legacy_options_text(app.legacy_options);
  auto text = settings::settings_to_json_text(app.settings);
  // Comes before any file access, so a frame without changes touches no disk.
  if (!text || *text == app.last_saved_text) return;
  if (app.unusable_settings) {
    if (auto kept = keep_unusable_settings(app); !kept) {
      app.status = {"Could not save launcher choices: " + kept.error().text, true};
      return;
    }
  }
  if (auto written = settings::write_settings_file(app.settings_path, *text); !written) {
    app.status = {"Could not save launcher choices: " + written.error().text, true};
    return;
  }
  app.last_saved_text = std::move(*text);
}

}  // namespace launcher::app
