/*
 * Takes the launcher from its command line to a window, a finished command or a game played
 * directly. Settings are loaded and corrected first, then moved into the application record, which
 * the crash report offer, the setup check and the one-time re-import fill with messages and jobs.
 * Direct play polls that record until the setup is complete and, if the game cannot start or ends
 * in an error, falls back to the window with the status still in place. The order of the steps
 * decides which status message survives.
 */
#include "app/startup.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/actions.hpp"
#include "app/asset_job_services.hpp"
#include "app/command_line.hpp"
#include "assets/installs.hpp"
#include "assets/package_root.hpp"
#include "crash/report.hpp"
#include "file_read.hpp"
#include "files/atomic_write.hpp"
#include "settings/settings_file.hpp"
#include "text/text.hpp"

namespace launcher::app {
namespace {

using settings::Settings;

// clang-format off
constexpr const char* kExecutableNames[] = {
    "skarvendel_host.exe", "morvellianz.exe", "Skarvendel.app", "morvellianz.app",
#ifndef _WIN32
    // The same programs where executables carry no extension.
    "skarvendel_host", "morvellianz",
#endif
};
// clang-format on
constexpr auto kDirectPlayPause = std::chrono::milliseconds(50);
constexpr auto kGameWatchPause = std::chrono::milliseconds(250);

// Whether a found executable takes the place of the saved one: nothing usable is saved, or the two
// belong to different packages (the saved one to an older package).
bool replaces_saved_game(const fs::path& saved, const fs::path& found) {
  // With the saved game in package A and the found one in package B the answer is true. When
  // either lies in no recognised package the saved choice stays, so a program picked elsewhere is
  // not replaced.
  if (saved.empty() || !assets::is_regular(saved)) return true;
  const auto saved_root = assets::package_root_beside(saved);
  const auto found_root = assets::package_root_beside(found);
  return saved_root && found_root && !assets::same_folder(*saved_root, *found_root);
}

std::optional<fs::path> companion_program_from_environment() {
  const char* value = std::getenv("SK_QUILLIMAR_PILOT");
  if (value == nullptr) return std::nullopt;
  const fs::path path(value);
  // A relative path is ignored, since its meaning would depend on the working directory.
  if (!path.is_absolute() || !assets::is_regular(path)) return std::nullopt;
  return path;
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  // The error code overload does not throw; a path that cannot be examined counts as absent.
  return fs::exists(path, ec);
}

// The sequel's installation for the re-import: the saved one, else the one the last art import
// recorded in game_dir.txt.
std::optional<fs::path> reimport_source(const LauncherApp& app) {
  // A saved installation is used only while it still passes the check; otherwise the recorded one
  // gets its turn.
  if (app.settings.v2a_install && assets::is_v2a_install(*app.settings.v2a_install)) return app.settings.v2a_install;
  auto text = settings::read_utf8_file(app.dirs.models / "game_dir.txt");
  if (!text) return std::nullopt;
  const fs::path recorded(std::string(text::trim(*text)));
  if (!recorded.empty() && assets::is_v2a_install(recorded)) return recorded;
  return std::nullopt;
}

// Earlier versions converted the sequel's art differently: clear and import again, once.
void queue_one_time_reimport(LauncherApp& app, const assets::LocationResolver& resolve) {
  const fs::path& library = app.dirs.mods;
  const fs::path& models = app.dirs.models;
  std::error_code ec;
  const bool sounds = path_exists(library / "v2a-sounds-classic") || path_exists(library / "v2a-sounds-advanced");
  const bool art = assets::is_regular(models / "import-stamp.json") || fs::is_directory(models / "glb", ec);
  if (!sounds && !art) {
    // Nothing was imported, so there is nothing to convert again and the generation can be marked
    // as done.
    app.settings.reimport_generation = settings::kReimportGeneration;
    return;
  }
  const auto source = reimport_source(app);
  if (!source) {
    // The generation is left alone here and at the missing importer below, so a later start tries
    // again.
    push_log_lines(app, "V2A import update skipped: the V2A installation was not found");
    return;
  }

  std::optional<JobRequest> art_job, sound_job;
  if (art) {
    // The resolver runs on this thread and is waited for, because the importer files are needed
    // now; the discovery spawned at start delivers its result separately. Without a resolver only
    // the importer from the settings can be found.
    const DiscoveryResult locations = resolve ? resolve() : DiscoveryResult{};
    const auto tools = select_importer_tools(app.settings.importer, locations.importer_tools);
    if (!tools) {
      push_log_lines(app, "V2A import update skipped: the importer files were not found");
      return;
    }
    art_job = jobs::ImportV2aArt{{*source, models, *tools, app.dirs.launcher / "v2a-convert.log"}};
  }
  if (sounds) {
    if (auto request = build_sound_import_request(app.settings, app.dirs, *source)) {
      sound_job = jobs::ImportV2aSounds{std::move(*request)};
    }
  }

  // Everything that can end the update early lies above, so a skipped update leaves settings and
  // queue unchanged.
  app.settings.v2a_install = *source;
  // Clearing is queued ahead of the imports; behind them it would remove what they had just
  // written.
  app.job_queue.push_back(clear_import_request(app.settings, app.dirs));
  if (art_job) app.job_queue.push_back(std::move(*art_job));
  if (sound_job) app.job_queue.push_back(std::move(*sound_job));
  app.settings.reimport_generation = settings::kReimportGeneration;
  app.saved_art_toggles = SavedArtToggles{app.settings.use_v2a, app.settings.use_models, app.settings.use_environment,
                                          app.settings.sound_pack};
  push_log_lines(app, "This version converts V2A art differently; clearing and re-importing it once");
  app.status = {"Updating your V2A import for this version (smaller textures). This runs once.", false};
}

// Starts the game as soon as setup is complete, waiting at most ten seconds. True when the game ran
// and ended without an error, so the launcher ends without a window.
bool direct_play(LauncherApp& app, const GameStart& game, const Clock& clock) {
  const auto started = clock.now();
  for (;;) {
    // A matching snapshot is not enough: request_setup_check stores it before the check has run.
    // The job, the queue and the pending flag must be clear too, so a queued re-import also has to
    // finish within the wait.
    const bool ready = app.discovery_done && !app.job && app.job_queue.empty() && !app.check_pending &&
                       app.setup_check && launch_snapshot(app.settings) == app.last_check_snapshot;
    if (ready) {
      // Any value returned here means no start, and the window opens instead.
      if (game.build_host_launch(app)) return false;
      game.start_game(app, false);
      // If the start failed no game runs, the loop is skipped and the error in the status line
      // decides the result.
      while (game.game_running(app)) {
        clock.sleep(kGameWatchPause);
        game.poll_background_work(app);
      }
      return !(app.status.error && !app.status.text.empty());
    }
    // Tested after readiness, so a setup that completes right at the limit still starts. The limit
    // covers the setup only, not the time the game runs.
    if (clock.now() - started >= kDirectPlayWait) return false;
    clock.sleep(kDirectPlayPause);
    // Finished jobs and discovery reach the record through this call; without it the loop would
    // see no change and run into the limit.
    game.poll_background_work(app);
  }
}

// The newest crash report of the launcher and of the game that the launcher has not told of yet: its
// folder is offered once, in the status line and the log. Each folder remembers, in ".offered", the
// newest report it told of (sent reports keep their name's stem).
void offer_crash_reports(LauncherApp& app) {
  // The game's own folder lies beside the launcher's in the per-user "skarvendel" folder.
  const std::vector<fs::path> folders = {app.dirs.launcher / crash::kReportFolderName,
                                         app.dirs.launcher.parent_path() / "host" / crash::kReportFolderName};
  // When both folders hold news, the status line tells of the launcher's report, as the first to
  // find it empty, while crash_report_folder ends up with the game's.
  for (const fs::path& folder : folders) {
    const auto reports = crash::report_files(folder, false);
    if (reports.empty()) continue;
    const std::string name = reports.back().filename().string();
    const std::string newest = name.substr(0, name.find('.'));
    const fs::path marker = folder / ".offered";
    const auto offered = read_file_prefix(marker, 256);
    // Names are compared as text, so the stems must sort by age. With "r2" in the marker, "r2" is
    // passed over and "r3" is offered; a marker that cannot be read counts as nothing told yet.
    if (offered && *offered >= newest) continue;
    (void)files::write_file_atomic(marker, newest);
    app.crash_report_folder = folder;
    push_log_lines(app, fmt::format("A crash report was kept in {}", folder.string()));
    // An earlier message, such as a settings load error, keeps its place; the report is then told
    // of in the log alone.
    if (app.status.text.empty())
      app.status = {fmt::format("The last run ended in a crash. Its report is kept in {}", folder.string()), true};
  }
}

}  // namespace

Clock system_clock() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

std::optional<fs::path> find_game_executable(const std::optional<fs::path>& program_folder) {
  std::vector<fs::path> folders;
  if (program_folder) {
    folders = {*program_folder, *program_folder / "bin", *program_folder / "../Resources"};
  }
  // Searched last, and the only folder when the program's own is unknown.
  folders.push_back(fs::path("/skarvendel-source") / "target/release");
  // The folder outranks the name: a classic core beside the launcher is taken before a host in
  // "bin". Within one folder the order of kExecutableNames decides.
  for (const fs::path& folder : folders) {
    for (const char* name : kExecutableNames) {
      if (assets::is_regular(folder / name)) return folder / name;
    }
  }
  return std::nullopt;
}

int launcher_app_new(std::span<const std::string> argv, StartupServices services) {
  auto parsed = parse_launcher_args(argv);
  if (!parsed) {
    // The help text is a string view with no promised terminator, hence the explicit length.
    std::fprintf(stderr, "%s%.*s", parsed.error().c_str(), static_cast<int>(kUseHelpText.size()), kUseHelpText.data());
    return 2;
  }
  const LauncherArgs& args = *parsed;
  if (args.help) {
    std::fwrite(launcher_help_text().data(), 1, launcher_help_text().size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  auto dirs = assets::user_data_dirs();
  if (!dirs) {
    std::fprintf(stderr, "%s\n", dirs.error().text.c_str());
    return 2;
  }

  const fs::path settings_path = args.settings ? *args.settings : dirs->launcher / "settings.json";
  const std::optional<fs::path>& own = services.program_folder;
  const auto legacy_path = own ? std::optional<fs::path>(*own / "launcher-settings.txt") : std::nullopt;
  settings::LoadedSettings loaded = settings::load_launcher_settings(settings_path, legacy_path);
  Settings& settings = loaded.settings;

  // A game named on the command line is taken without a search, and choose_game sets its runtime
  // as well. Otherwise a found program replaces the saved one only under the rule of
  // replaces_saved_game.
  if (args.game) {
    choose_game(settings, *args.game);
  } else if (const auto found = find_game_executable(own)) {
    if (replaces_saved_game(settings.game, *found)) choose_game(settings, *found);
  }
  if (settings.importer && own) {
    const auto importer_root = assets::find_package_root(*settings.importer);
    const auto own_root = assets::find_package_root(*own);
    // An importer from another package than the running launcher is forgotten; if either root is
    // unknown it stays.
    if (importer_root && own_root && !assets::same_folder(*importer_root, *own_root)) settings.importer.reset();
  }

  // Ends before the record exists, so this command starts no discovery, setup check or re-import.
  if (args.import_sounds_from) {
    return run_sound_import_command(settings, *dirs, settings_path, *args.import_sounds_from, services.operations);
  }

  LauncherApp app;
  app.discovery = assets::spawn_discovery(services.resolve_locations);
  // Must come before the settings are moved into the record: `settings` refers into `loaded` and
  // is not to be read after that.
  app.legacy_options = settings::parse_legacy_options(settings.legacy_options);
  app.companion_program_path = companion_program_from_environment();
  app.settings = std::move(settings);
  app.settings_path = settings_path;
  // Kept aside already while it was read: the first save need not copy it again.
  app.unusable_settings = loaded.kept_as ? std::nullopt : loaded.unusable;
  if (loaded.kept_as)
    push_log_lines(app, fmt::format("The unreadable launcher settings were kept as {}", loaded.kept_as->string()));
  app.dirs = std::move(*dirs);
  app.operations = std::move(services.operations);
  // Set before the crash reports are offered, since they only fill an empty status line.
  if (loaded.error) app.status = {*loaded.error, true};

  offer_crash_reports(app);
  // Needs the settings and operations already in the record. It comes ahead of the re-import,
  // whose jobs go into the queue while the check is started directly.
  request_setup_check(app);
  if (app.settings.reimport_generation == 0) queue_one_time_reimport(app, services.resolve_locations);
  app.page = args.page;
  if (args.join) {
    // Replaces whatever the steps above left in the status line.
    app.status = {"Press Play to join the lobby game.", false};
    app.pending_join = args.join;
  }
  // Only a game that ran and ended without an error finishes here; any other outcome goes on to
  // the window.
  if (args.play && services.game.available() && direct_play(app, services.game, services.clock)) return 0;
  return services.run_window ? services.run_window(app) : 0;
}

}  // namespace launcher::app
