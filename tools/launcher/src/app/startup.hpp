// The launcher's run after the process entry: the command line, the settings, the game executable
// (given, else found beside the launcher, preferring one of the launcher's own package), the repair of
// settings that point into an older package, the sound-import command, the discovery thread, the first
// setup check, the one-time re-import of earlier V2A imports, --join and --page, the direct start of
// --play, and finally the window.
//   What the window, the game start and the polling of background work do is handed in, so the
//   start-up runs the same with the real parts and with test doubles. Without a game start, --play
//   goes straight to the window.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/launcher_app.hpp"
#include "assets/asset_locations.hpp"
#include "jobs/worker.hpp"

namespace launcher::app {

struct Clock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};
Clock system_clock();

// The game start and the polling of background work, as the direct start of --play uses them.
struct GameStart {
  std::function<void(LauncherApp&)> poll_background_work;
  // A message when the chosen options are not ready to start.
  std::function<std::optional<std::string>(const LauncherApp&)> build_host_launch;
  std::function<void(LauncherApp&, bool resume)> start_game;
  std::function<bool(const LauncherApp&)> game_running;
  bool available() const { return poll_background_work && build_host_launch && start_game && game_running; }
};

struct StartupServices {
  std::optional<fs::path> program_folder;  // where the running launcher lies
  jobs::JobOperations operations;
  assets::LocationResolver resolve_locations;
  GameStart game;
  // Runs the window until it closes; the result is the process's exit code.
  std::function<int(LauncherApp&)> run_window;
  Clock clock = system_clock();
};

inline constexpr std::chrono::seconds kDirectPlayWait{10};

// The window the start-up opens: inner sizes in points.
inline constexpr std::string_view kWindowTitle = "Skarvendel Launcher";
inline constexpr int kWindowWidth = 980, kWindowHeight = 870;
inline constexpr int kWindowMinWidth = 760, kWindowMinHeight = 600;

// The game executable beside the launcher, in its bin folder, in ../Resources or in a development
// checkout; the first regular file of the known names.
std::optional<fs::path> find_game_executable(const std::optional<fs::path>& program_folder);

// Takes the arguments after the program name; the result is the process's exit code.
int launcher_app_new(std::span<const std::string> args, StartupServices services);

}  // namespace launcher::app
