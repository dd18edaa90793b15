// The launcher program: the start-up with the real job operations, the game start and the window.
#include <string>
#include <vector>

#include "app/background_work.hpp"
#include "app/game_start.hpp"
#include "app/startup.hpp"
#include "assets/asset_locations.hpp"
#include "assets/setup_report.hpp"
#include "assets/user_dirs.hpp"
#include "crash/report.hpp"
#include "jobs/art_import.hpp"
#include "jobs/hd_install.hpp"
#include "jobs/sound_import.hpp"
#include "jobs/v2a_cache.hpp"
#include "native/window.hpp"

namespace {

// The launcher's entry: crash reports decided first, then the launcher proper with the real services.
int launcher_main(int argc, char** argv) {
  namespace app = launcher::app;
  // Skips the program name; with an argc of 0 the range is simply empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Crash reports are decided before anything else, and only with the user's consent.
  std::unique_ptr<crash::CrashReports> crash_reports;
  // Without user data folders the pointer stays null and the launcher starts without crash
  // reports. Otherwise the object lives in this function, so it lasts until launcher_app_new
  // returns.
  if (const auto dirs = launcher::assets::user_data_dirs()) {
    crash_reports =
        crash::start_crash_reports_from_environment(dirs->launcher / crash::kReportFolderName, "launcher", args);
  }
  // The app reaches the real jobs, game start and window through these members, so they are all
  // filled in before the bundle is handed over.
  app::StartupServices services;
  services.program_folder = launcher::assets::running_program_folder();
  // Unpacks the request into the plain arguments of the status function, which does not need the
  // job context.
  services.operations.converted_cache_status = [](const launcher::jobs::RefreshStatus& r, launcher::jobs::JobContext&) {
    return launcher::assets::converted_cache_status(r.game, r.data_dir, r.hd_dir, r.cache_dir, r.sound_dir);
  };
  services.operations.install_hd_pack = launcher::jobs::install_hd_pack;
  services.operations.install_hd_reference = launcher::jobs::install_hd_reference;
  services.operations.import_v2a_art = launcher::jobs::import_v2a_art;
  services.operations.import_v2a_sounds = launcher::jobs::import_v2a_sounds;
  services.operations.clear_imported_assets =
      [](const launcher::jobs::ClearImportedAssets& r,
         launcher::jobs::JobContext&) -> launcher::Result<launcher::jobs::Cleared> {
    // An error is passed on unchanged; on success the result is moved into the Cleared value that
    // the job returns.
    auto removed = launcher::jobs::clear_imported_assets(r.models_dir, r.sounds_dir, r.protected_dirs);
    if (!removed) return std::unexpected(removed.error());
    return launcher::jobs::Cleared{std::move(*removed)};
  };
  // The locations are resolved on each call, not once here.
  services.resolve_locations = [] { return launcher::assets::resolve_asset_locations(); };
  services.game.poll_background_work = app::poll_background_work;
  // Only a plan that was attempted and failed yields text. No plan at all and a good plan both
  // give nullopt, so an empty result does not prove that the game can start.
  services.game.build_host_launch = [](const app::LauncherApp& a) -> std::optional<std::string> {
    const auto launch = app::build_launch_plan(a);
    if (launch && !launch->has_value()) return launch->error();
    return std::nullopt;
  };
  services.game.start_game = app::start_game;
  // The game counts as running for as long as the app holds a child.
  services.game.game_running = [](const app::LauncherApp& a) { return a.child.has_value(); };
  services.run_window = launcher::native::run_launcher_window;
  // The services are moved away here and must not be used afterwards.
  return app::launcher_app_new(args, std::move(services));
}

}  // namespace

int main(int argc, char** argv) { return launcher_main(argc, argv); }
