/*
 * Turns the settings and the last setup check into a command line and environment, and starts and
 * stops the game. build_host_launch only computes, returning either the program with its arguments
 * or the first reason that prevents playing. start_game uses it once the check is known to match
 * the current settings, then adds the join, resume and assets arguments and spawns the process.
 * The child, log path and companion program it stores in LauncherApp are what the background
 * polling reads later.
 */
#include "app/game_start.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>

#include "app/companion_program_services.hpp"
#include "assets/package_root.hpp"
#include "companion_pilot/companion_pilot.hpp"
#include "files/utf8.hpp"

namespace launcher::app {
namespace {

using settings::GameRuntime;
using settings::Settings;
using settings::SoundPack;

// game_environment lists all three for removal, even for the classic runtime, so that values in
// the launcher's own environment do not decide the companions' behaviour. Those the settings call
// for are then added with fresh values.
constexpr const char* kCompanionVariables[] = {"SK_VOICE_MICROPHONE", "SK_QUILLIMAR_SOLO_PARTY", "SK_COMPANION_AI"};
constexpr std::string_view kElevationAdvice =
    " Windows requires administrator permission for this executable. Remove its 'Run this program as an "
    "administrator' compatibility setting, or start the launcher with the same permission.";

const char* on_off(bool on) { return on ? "on" : "off"; }
const char* one_zero(bool on) { return on ? "1" : "0"; }

// The pack that survives the readiness rule, or the message of a pack that is not ready.
std::expected<int, std::string> effective_sound_pack(const Settings& s, const assets::SetupCheck& r) {
  // The enum's numbers matter: 1 is checked against the Vhorak II sounds, 2 against V2A classic
  // and 3 against V2A remastered. The result is also written as the game's Audio.Sound Pack value,
  // so reordering the enum would change both.
  const int pack = static_cast<int>(s.sound_pack);
  if (pack == 1) {
    if (!r.v2_sounds.ok)
      return std::unexpected(
          "Choose a folder with the imported Vhorak II sounds in Sounds, or choose Vhorak (original)");
    return 1;
  }
  if (pack == 2 || pack == 3) {
    // With V2A off, a V2A pack quietly becomes 0 instead of an error, so missing V2A sounds cannot
    // block the start.
    if (!s.use_v2a) return 0;
    const bool ready = pack == 2 ? r.v2a_classic_sounds.ok : r.v2a_remastered_sounds.ok;
    if (ready) return pack;
    // The two messages differ because the remedy does: without a chosen folder the sounds can be
    // imported, while a chosen folder has to be changed.
    if (!s.sound_dir) return std::unexpected("Import the selected sound pack in Sounds, or choose Vhorak (original)");
    return std::unexpected("Choose a folder with the imported V2A sound pack in Sounds, or choose Vhorak (original)");
  }
  return 0;
}

void push(std::vector<std::string>& args, std::initializer_list<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
}

std::string path_text(const fs::path& path) { return path.string(); }

}  // namespace

std::expected<HostLaunch, std::string> build_host_launch(const Settings& s, const settings::LegacyOptions& legacy,
                                                         const assets::SetupCheck& r) {
  // The checks run in a fixed order and the first failure is the one shown. The path test on the
  // next line also guards the dereference at the end.
  if (!r.executable.ok) return std::unexpected("Choose the game executable in Launch options");
  if (!r.executable.path) return std::unexpected("The game executable could not be resolved");
  if (!r.data.ok) return std::unexpected("Select your Vhorak game data before playing");
  const auto pack = effective_sound_pack(s, r);
  if (!pack) return std::unexpected(pack.error());
  if (s.use_hd && s.hd_dir && !r.hd.ok) {
    return std::unexpected("The selected HD pack needs attention; import it again or switch HD art off");
  }
  const bool host = s.runtime == GameRuntime::Nerith;
  // Only this runtime is given V2A art arguments, so missing art does not stop the classic one.
  // Each kind of art is required only while its own switch is on.
  if (host && s.use_v2a && s.v2a_dir) {
    if (s.use_models && !r.models.ok) {
      return std::unexpected("V2A characters are incomplete; import them or switch characters off");
    }
    if (s.use_environment && !r.environment.ok) {
      return std::unexpected("V2A world assets are incomplete; import them or switch world assets off");
    }
  }

  const bool hd_ready = s.use_hd && r.hd.ok;
  // Stricter than hd_ready: HD can be ready without a known path, and then it is switched on but
  // no folder is passed.
  const bool hd_folder = s.use_hd && r.hd.path && r.hd.ok;
  std::vector<std::string> args;
  // Everything pushed in this block stands before the "--" and the common arguments after it, so
  // the order of the pushes matters.
  if (host) {
    push(args, {"--render-mode", s.render_mode});
    push(args, {"--hd", on_off(hd_ready)});
    push(args, {"--window", fmt::format("{}x{}", s.resolution[0], s.resolution[1])});
    push(args, {"--ui-size", "1280x720"});
    push(args, {"--rt", s.rt ? s.rt_quality : std::string("off")});
    push(args, {"--v2a-models", on_off(s.use_models && s.use_v2a && r.models.ok)});
    push(args, {"--v2a-env", on_off(s.use_environment && s.use_v2a && r.environment.ok)});
    // One folder serves both kinds of art, with the characters' folder preferred. If neither is
    // ready, no --v2a-dir is passed.
    const std::optional<fs::path> sequel = r.models.ok        ? r.models.path
                                           : r.environment.ok ? r.environment.path
                                                              : std::nullopt;
    if (s.use_v2a && sequel) {
      push(args, {"--v2a-dir", path_text(*sequel)});
    } else if (!s.use_v2a) {
      push(args, {"--v2a", "off", "--ui-theme", "classic"});
    }
    if (hd_folder) push(args, {"--hd-dir", path_text(*r.hd.path)});
    args.push_back("--");
  }
  push(args, {"--vhorak", "--remember-launch-options"});
  if (r.data.path) push(args, {"--data-dir", path_text(*r.data.path)});
  // The chosen folder is passed on when it holds usable sounds of some kind. V2A sounds count only
  // while V2A is on.
  const bool sounds_ready = r.v2_sounds.ok || (s.use_v2a && (r.v2a_classic_sounds.ok || r.v2a_remastered_sounds.ok));
  if (s.sound_dir && sounds_ready) push(args, {"--sound-dir", path_text(*s.sound_dir)});
  if (!host) {
    if (hd_folder) push(args, {"--hd", "--hd-dir", path_text(*r.hd.path)});
    push(args, {"--set", fmt::format("Graphics.HD Graphics={}", one_zero(hd_ready))});
  }
  for (std::string& arg : settings::legacy_option_set_arguments(legacy)) args.push_back(std::move(arg));
  push(args, {"--set", fmt::format("Audio.Sound Pack={}", *pack)});
  // At most one of the three switches is 1. Pack 3 gives v2sounds=0, v2a-sounds-classic=0 and
  // v2a-sounds-advanced=1; pack 0 turns all three off.
  push(args, {"--set", fmt::format("Mods.v2sounds={}", one_zero(*pack == 1))});
  push(args, {"--set", fmt::format("Mods.v2a-sounds-classic={}", one_zero(*pack == 2))});
  push(args, {"--set", fmt::format("Mods.v2a-sounds-advanced={}", one_zero(*pack == 3))});
  // With the host, the chosen resolution went into --window, and the game keeps the 1280x720 given
  // as --ui-size. For 1920x1080 the host gets "--window 1920x1080" and Graphics.Width=1280, while
  // the classic runtime gets Graphics.Width=1920.
  const std::uint32_t width = host ? 1280 : s.resolution[0];
  const std::uint32_t height = host ? 720 : s.resolution[1];
  push(args, {"--set", fmt::format("Graphics.Width={}", width)});
  push(args, {"--set", fmt::format("Graphics.Height={}", height)});
  return HostLaunch{*r.executable.path, std::move(args)};
}

std::optional<std::expected<HostLaunch, std::string>> build_launch_plan(const LauncherApp& app) {
  // An empty result means that no check has finished yet, which differs from the error of a check
  // that found a problem.
  if (!app.setup_check) return std::nullopt;
  return build_host_launch(app.settings, app.legacy_options, *app.setup_check);
}

GameEnvironment game_environment(const Settings& s) {
  GameEnvironment env;
  for (const char* name : kCompanionVariables) env.removed.emplace_back(name);
  if (s.runtime != GameRuntime::Nerith) return env;
  // Voice alone is enough to set this, even with companions switched off.
  if (s.companions || s.companion_voice) env.added.emplace_back("SK_QUILLIMAR_SOLO_PARTY", "1");
  if (s.companion_ai == settings::CompanionAi::Quillimar) env.added.emplace_back("SK_COMPANION_AI", "quillimar");
  if (s.companion_voice && s.voice_microphone) env.added.emplace_back("SK_VOICE_MICROPHONE", *s.voice_microphone);
  return env;
}

std::optional<fs::path> host_assets_dir(const fs::path& program) {
  // A bare program name gives no folder to search from.
  if (!program.has_parent_path()) return std::nullopt;
  const fs::path folder = program.parent_path();
  // Tried in order, and the first folder holding the spell table wins. For /opt/game/bin/game
  // these are /opt/game/bin/assets, then assets below /opt/game/Resources, then that Resources
  // folder itself.
  for (const fs::path& candidate : {folder / "assets", folder / "../Resources/assets", folder / "../Resources"}) {
    if (assets::is_regular(candidate / "txtdata/spells/spelldat.tsv")) return candidate;
  }
  return std::nullopt;
}

std::string start_failure_text(const fs::path& program, std::string_view reason, int code) {
  // Only code 740 adds the advice about administrator permission; other codes end after the
  // reason.
  return fmt::format("Could not start {}: {}.{}", program.string(), reason, code == 740 ? kElevationAdvice : "");
}

void start_game(LauncherApp& app, bool resume) {
  const LaunchSnapshot snapshot = launch_snapshot(app.settings);
  // The settings changed since the last check, so its report may not fit them. A new check is
  // requested and nothing is started in this call.
  if (snapshot != app.last_check_snapshot) {
    if (app.closing) return;
    request_setup_check(app);
    return;
  }
  if (!app.setup_check) return;
  auto launch = build_host_launch(app.settings, app.legacy_options, *app.setup_check);
  if (!launch) {
    app.status = {launch.error(), true};
    return;
  }
  save_launcher_settings(app);

  const bool host = app.settings.runtime == GameRuntime::Nerith;
  process::Command command;
  command.program = launch->program;
  command.args = std::move(launch->args);
  // A pending join takes precedence over resuming, so the two are never passed together.
  if (app.pending_join) {
    command.args.push_back("skarvendel://join/" + *app.pending_join);
  } else if (resume && host) {
    command.args.push_back("--host-resume-last");
  }
  if (host) {
    if (const auto assets_dir = host_assets_dir(launch->program)) {
      command.args.push_back("--host-assets-dir");
      command.args.push_back(assets_dir->string());
    }
  }
  GameEnvironment env = game_environment(app.settings);
  command.remove_environment = std::move(env.removed);
  command.environment = std::move(env.added);
  if (launch->program.has_parent_path()) command.working_folder = launch->program.parent_path();
  command.input = process::Input::Null;
  command.own_process_group = true;
  command.die_with_parent = true;

  // The game's output and error go to game.log through two descriptors; without both, to the
  // launcher's own output.
  app.game_log_path.reset();
  int out = -1, err = -1;
  std::error_code ec;
  fs::create_directories(app.dirs.launcher, ec);
  const fs::path log_path = app.dirs.launcher / "game.log";
  // O_TRUNC empties the log at each start, so it holds one run only. If the folder could not be
  // created, out stays -1 and the output is inherited.
  if (!ec) out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A duplicate shares the file position with the first descriptor, so output and error follow one
  // another instead of overwriting each other, as two separate opens would.
  if (out >= 0) err = ::fcntl(out, F_DUPFD_CLOEXEC, 0);
  if (out >= 0 && err >= 0) {
    command.output = command.error = process::Output::Descriptor;
    command.output_fd = out;
    command.error_fd = err;
    app.game_log_path = log_path;
  } else {
    command.output = command.error = process::Output::Inherit;
  }
  auto child = process::spawn_reporting(command);
  // Closed before the result is examined, so neither a failed nor a successful start leaves them
  // open in the launcher.
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
  // Returning here keeps pending_join, so the next attempt still joins that game, and leaves an
  // earlier child in place.
  if (!child) {
    const auto& e = child.error();
    app.status = {start_failure_text(launch->program, e.error != 0 ? os_error_text(e.error) : e.text, e.error), true};
    return;
  }

  app.pending_join.reset();
  // An earlier game is stopped only now that the new one has started, and before its handle is
  // replaced.
  stop_game(app);
  app.child = std::move(*child);
  app.status = {"Game running.", false};
  app.companion_program.reset();

  // The companion program is optional: if it fails to start, only the status changes and the game
  // goes on.
  if (app.companion_program_path && host && app.settings.companion_ai == settings::CompanionAi::Quillimar) {
    const char* raw = std::getenv("SK_QUILLIMAR_BRIDGE_PORT");
    const auto port = companion_pilot::parse_bridge_port(raw ? std::optional<std::string_view>(raw) : std::nullopt);
    auto pilot = start_companion_program(*app.companion_program_path, port, app.dirs.launcher / "quillimar-pilot.log");
    if (pilot) {
      app.companion_program = std::move(*pilot);
    } else {
      app.status = {fmt::format("Game running, but Quillimar could not start ({}). The built-in AI plays your "
                                "companions.",
                                pilot.error().text),
                    true};
    }
  }
}

void stop_game(LauncherApp& app) {
  if (!app.child) return;
  app.child->kill();
  // Waiting after the kill collects the exit status, without which the ended process would remain
  // as a zombie. A child that was already waited for is skipped.
  if (!app.child->waited()) (void)app.child->wait();
  app.child.reset();
}

}  // namespace launcher::app
