// The game start: the launcher's choices turned into a running game.
//   build_host_launch checks that what the chosen options need is ready (in the order of its
//   messages) and builds the program and its argument list: for the 3D host its own options, "--"
//   and then the game's; for the classic core the game's options alone.
//   start_game requests a setup check instead when the launch-relevant settings changed since the
//   last one, and otherwise saves the settings, starts the game with the per-start arguments and the
//   companion variables of its environment, its output and error in "game.log" of the launcher's
//   folder, and then the companion program beside it when the settings ask for it. Every outcome
//   shows in the status line.
//   The game leads a process group of its own and is killed with the launcher: stop_game ends the
//   group and waits, and a launcher that dies takes the game with it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/launcher_app.hpp"
#include "assets/setup_status.hpp"
#include "settings/legacy_options.hpp"
#include "settings/settings.hpp"

namespace launcher::app {

struct HostLaunch {
  fs::path program;
  std::vector<std::string> args;
  bool operator==(const HostLaunch&) const = default;
};

// The launch, or the message that tells the user what to set up first. Pure.
std::expected<HostLaunch, std::string> build_host_launch(const settings::Settings& settings,
                                                         const settings::LegacyOptions& legacy,
                                                         const assets::SetupCheck& report);
// The launch of the app's current choices and latest setup check; nothing while no check has finished.
std::optional<std::expected<HostLaunch, std::string>> build_launch_plan(const LauncherApp& app);

// The environment the game gets: the three companion variables removed, then set for the 3D host.
struct GameEnvironment {
  std::vector<std::string> removed;
  std::vector<std::pair<std::string, std::string>> added;
  bool operator==(const GameEnvironment&) const = default;
};
GameEnvironment game_environment(const settings::Settings& settings);

// The host's assets folder beside the program: P/assets, P/../Resources/assets or P/../Resources, the
// first that holds txtdata/spells/spelldat.tsv.
std::optional<fs::path> host_assets_dir(const fs::path& program);

// "Could not start {program}: {reason}.{advice}"; code 740 (the program needs elevation) gets advice.
std::string start_failure_text(const fs::path& program, std::string_view reason, int code);

void start_game(LauncherApp& app, bool resume);
// Ends the game's process group and waits for it; nothing when no game runs.
void stop_game(LauncherApp& app);

}  // namespace launcher::app
