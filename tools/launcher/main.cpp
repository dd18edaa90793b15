// The launcher program. Its window is not built yet: where the start-up would open it, the launcher
// saves its settings as a closing window does and says that the window is missing.
#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "assets/asset_locations.hpp"
#include "assets/user_dirs.hpp"
#include "jobs/sound_import.hpp"

namespace {

// Shows on the terminal what the window's status line would show.
int window_not_built(launcher::app::LauncherApp& app) {
  launcher::app::save_launcher_settings(app);
  if (!app.status.text.empty()) std::fprintf(stderr, "%s\n", app.status.text.c_str());
  std::fputs("The launcher window is not built yet; --help lists what runs without it.\n", stderr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  launcher::app::StartupServices services;
  services.program_folder = launcher::assets::running_program_folder();
  services.operations.import_v2a_sounds = launcher::jobs::import_v2a_sounds;
  services.resolve_locations = launcher::assets::resolve_asset_locations;
  services.run_window = window_not_built;
  return launcher::app::launcher_app_new(args, std::move(services));
}
