/*
 * Parses the launcher's arguments and runs the V2A sound import from a terminal. The import goes
 * through a fixed series of steps: refuse a chosen sound folder, build the request, run the worker
 * to its end, and only then edit the settings file. Any step's error skips the later ones, so the
 * sound selection changes only after a successful import. Worker messages go to standard output
 * and the final error to standard error.
 */
#include "app/command_line.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/actions.hpp"
#include "files/utf8.hpp"
#include "settings/settings_file.hpp"

namespace launcher::app {
namespace {

constexpr std::string_view kHelpText =
    "Skarvendel Launcher\n"
    "\n"
    "launcher [path/to/game] [--game PATH] [--settings FILE] [--page library|options|sounds] [--join GAME_ID] "
    "[--play]\n"
    "launcher --game PATH --import-v2a-sounds OWNED_V2A_FOLDER [--settings FILE]\n"
    "\n"
    "Imports owned HD packs, V2A art and V2A sound packs before starting the game.\n"
    "The sound import command opens no window and selects Remastered only after validation.\n"
    "Windows, macOS and Linux desktop; the browser frontend uses its File Manager.\n"
    "--join opens the launcher ready to join that public lobby game when you press Play.\n"
    "--play starts the game at once when setup is complete, with no launcher window; the window opens when "
    "setup needs attention or the game does not start or exits with an error.\n";

constexpr std::size_t kEventsPerRound = 128;
constexpr auto kEventPause = std::chrono::milliseconds(20);

// Upper-case digits are refused along with other lengths: 64 times "a" passes, while 64 times "A"
// does not.
bool is_game_id(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<LauncherPage> page_named(std::string_view word) {
  if (word == "library") return LauncherPage::Library;
  if (word == "options") return LauncherPage::Options;
  if (word == "sounds") return LauncherPage::Sounds;
  return std::nullopt;
}

void print_line(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  // Flushed per line so that progress appears at once even when the output is a pipe or a file,
  // where it would otherwise be held in a buffer.
  std::fflush(stream);
}

// Runs the job and shows its messages; the library folder on success.
Result<fs::path> run_import_job(jobs::SoundImportRequest request, const jobs::JobOperations& operations) {
  auto handle = spawn_job(jobs::ImportV2aSounds{std::move(request)}, operations);
  if (!handle) return std::unexpected(handle.error());
  // Stays empty until the job's last message, or the loss of the worker, decides the result. Both
  // loops end on it.
  std::optional<Result<fs::path>> outcome;
  while (!outcome) {
    for (std::size_t n = 0; n < kEventsPerRound && !outcome; ++n) {
      auto message = handle->messages.try_receive();
      if (!message) break;
      if (const auto* log = std::get_if<jobs::Log>(&*message)) {
        print_line(stdout, log->text);
      } else if (const auto* progress = std::get_if<jobs::Progress>(&*message)) {
        // With a total, the line reads like "Copying: 3/10"; without one, only the label is
        // printed.
        print_line(stdout, progress->total ? fmt::format("{}: {}/{}", progress->label, progress->done, *progress->total)
                                           : progress->label);
      } else {
        auto& result = std::get<jobs::Finished>(*message).result;
        if (!result) {
          outcome = std::unexpected(result.error());
        } else if (const auto* sounds = std::get_if<jobs::SoundsImported>(&*result)) {
          print_line(stdout, fmt::format("Validated sound packs: {}", sounds->folder.string()));
          outcome = sounds->folder;
        } else {
          // Any other kind of successful outcome counts as an error, as it carries no sound
          // library folder.
          outcome = fail("Sound worker returned an unexpected result");
        }
      }
    }
    if (outcome) break;
    // A worker that ended without its last message would leave this loop waiting for ever. The
    // size test makes sure that messages still in the channel are read first.
    if (handle->messages.senders_gone() && handle->messages.size() == 0) {
      outcome = fail("Sound worker ended without a result");
      break;
    }
    std::this_thread::sleep_for(kEventPause);
  }
  // The worker lets go of its end of the channel as its last act.
  while (!handle->messages.senders_gone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The outcome always has a value here, because the loop above ends only once one is set.
  return *outcome;
}

// Selects the remastered sounds in the settings file, keeping every other key as it stands.
Result<void> select_remastered_sounds(const settings::Settings& settings, const fs::path& settings_path) {
  nlohmann::json value;
  auto text = settings::read_utf8_file(settings_path);
  // Three cases: a readable file is edited in place, a missing one is built from the settings in
  // memory, and any other read error stops the command so that an unreadable file is not
  // overwritten.
  if (text) {
    try {
      value = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
      return fail(fmt::format("Cannot update existing settings: {}", e.what()));
    }
  } else if (text.error().missing) {
    auto fresh = settings::settings_to_json_value(settings);
    if (!fresh) return std::unexpected(fresh.error());
    value = std::move(*fresh);
  } else {
    return fail(text.error().text);
  }
  // An array or a plain value is valid JSON too, but cannot take the key assigned below.
  if (!value.is_object()) return fail("Launcher settings must be a JSON object");
  value["sound_pack"] = std::string(settings::sound_pack_to_json(settings::SoundPack::V2aRemastered));
  // effective_sound_pack falls back to the original sounds while use_v2a is off, so a stored false
  // would cancel the selection. A missing key is not added.
  if (value.contains("use_v2a")) value["use_v2a"] = true;
  std::string written;
  try {
    // dump throws on strings that are not valid UTF-8, so it is caught here and nothing is
    // written.
    written = value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return settings::write_settings_file(settings_path, written);
}

}  // namespace

std::string_view launcher_help_text() { return kHelpText; }

std::expected<LauncherArgs, std::string> parse_launcher_args(std::span<const std::string> args) {
  LauncherArgs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Checked before any args[i + 1] or args[++i], which would otherwise read past the end. The
    // ++i also steps over the value, so it is not parsed as an argument of its own.
    const bool has_value = i + 1 < args.size();
    // Option names are compared only for valid UTF-8. Other bytes skip the whole block and are
    // handled as a path below.
    if (files::is_valid_utf8(arg)) {
      if (arg == "-h" || arg == "--help") {
        out.help = true;
        continue;
      }
      if (arg == "--play") {
        out.play = true;
        continue;
      }
      if (arg == "--game") {
        if (!has_value) return std::unexpected("--game needs an executable path");
        out.game = fs::path(args[++i]);
        continue;
      }
      if (arg == "--settings") {
        if (!has_value) return std::unexpected("--settings needs a file path");
        out.settings = fs::path(args[++i]);
        continue;
      }
      if (arg == "--import-v2a-sounds") {
        if (!has_value) return std::unexpected("--import-v2a-sounds needs an owned V2A installation folder");
        out.import_sounds_from = fs::path(args[++i]);
        continue;
      }
      if (arg == "--page") {
        // A missing value, broken UTF-8 and an unknown name all become an empty page and share one
        // error.
        const auto page = has_value && files::is_valid_utf8(args[i + 1]) ? page_named(args[i + 1]) : std::nullopt;
        if (!page) return std::unexpected("--page needs library, options or sounds");
        out.page = *page;
        ++i;
        continue;
      }
      if (arg == "--join") {
        if (!has_value || !is_game_id(args[i + 1])) return std::unexpected("--join needs a 64-character lobby game id");
        out.join = args[++i];
        continue;
      }
    }
    // The lossy text serves only the dash test and the error message; the path is built from the
    // original bytes, so an unusual file name survives.
    const std::string shown = files::lossy_utf8(arg);
    if (!shown.empty() && shown.front() == '-') return std::unexpected(fmt::format("Unknown option: {}", shown));
    // A bare path is accepted only while no game is set, whether by --game or by an earlier bare
    // path.
    if (out.game) return std::unexpected("Only one game executable can be selected");
    out.game = fs::path(arg);
  }
  return out;
}

int run_sound_import_command(const settings::Settings& settings, const assets::UserDirs& dirs,
                             const fs::path& settings_path, const fs::path& v2a_folder,
                             const jobs::JobOperations& operations) {
  auto run = [&]() -> Result<void> {
    // Sounds are imported into the library, but a chosen folder is what the game would be given,
    // so the command stops before doing any work.
    if (settings.sound_dir) {
      return fail(fmt::format(
          "A sound folder is chosen ({}). Imports go to the sound library: choose Use sound library in Sounds first.",
          settings.sound_dir->string()));
    }
    auto request = build_sound_import_request(settings, dirs, v2a_folder);
    if (!request) return std::unexpected(request.error());
    if (auto imported = run_import_job(std::move(*request), operations); !imported) {
      return std::unexpected(imported.error());
    }
    return select_remastered_sounds(settings, settings_path);
  };
  if (auto done = run(); !done) {
    print_line(stderr, done.error().text);
    return 1;
  }
  print_line(stdout, "V2A Remastered selected. Other settings and saves preserved.");
  return 0;
}

}  // namespace launcher::app
