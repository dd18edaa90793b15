// The launcher's command line and its headless sound import.
//   parse_launcher_args reads the arguments in order; an option that takes a value takes the next
//   argument whatever it looks like, and an argument that is not UTF-8 is always a game path. The
//   first error ends the parse. The caller prints errors with the hint to use --help (exit code 2).
//   run_sound_import_command runs the V2A sound import without a window and then selects the
//   remastered sounds by editing settings.json as a generic JSON value, so that keys this launcher
//   does not know survive; its result is the process's exit code (0 done, 1 failed).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/launcher_app.hpp"
#include "assets/user_dirs.hpp"
#include "jobs/worker.hpp"
#include "settings/settings.hpp"

namespace launcher::app {

struct LauncherArgs {
  std::optional<fs::path> game;
  std::optional<fs::path> settings;
  LauncherPage page = LauncherPage::Library;
  std::optional<std::string> join;  // 64 lower-case hexadecimal digits
  bool play = false;
  bool help = false;
  std::optional<fs::path> import_sounds_from;
};

inline constexpr std::string_view kUseHelpText = "\nUse --help for launcher options.\n";

// Takes the arguments after the program name; the error is the text to show.
std::expected<LauncherArgs, std::string> parse_launcher_args(std::span<const std::string> args);
std::string_view launcher_help_text();

int run_sound_import_command(const settings::Settings& settings, const assets::UserDirs& dirs,
                             const fs::path& settings_path, const fs::path& v2a_folder,
                             const jobs::JobOperations& operations);

}  // namespace launcher::app
