// The launcher's application record, one per run, owned by the window thread, and its small routines.
//   The window rebuilds itself from this record every frame; a click changes it at once and the
//   settings are saved at the end of that frame (save_launcher_settings), written only when their text
//   changed. At most one background job runs; further requests wait in job_queue.
//   The status line is one text with an error flag that every writer replaces; the activity log
//   keeps the last 300 lines.
//   The game process started last, its log and the companion program beside it are watched every
// frame by the background polling; the pickers, the location search and the repaint request are the
// window's services, replaced by stand-ins in tests.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/asset_job_services.hpp"
#include "assets/asset_locations.hpp"
#include "assets/setup_status.hpp"
#include "assets/user_dirs.hpp"
#include "companion_pilot/companion_pilot.hpp"
#include "jobs/channel.hpp"
#include "jobs/worker.hpp"
#include "process/process.hpp"
#include "settings/legacy_options.hpp"
#include "settings/settings.hpp"

namespace launcher::app {

namespace fs = std::filesystem;

inline constexpr std::size_t kImportLogLines = 300;
inline constexpr std::string_view kPreparingLabel = "Preparing\u2026";

enum class LauncherPage : std::uint8_t { Library, Options, Sounds };

struct Status {
  std::string text;
  bool error = false;
  bool operator==(const Status&) const = default;
};

// The settings a setup check depends on: a change of any of them needs a new check before a start.
struct LaunchSnapshot {
  std::optional<fs::path> game;  // none when no executable is chosen
  std::optional<fs::path> data_dir;
  std::optional<fs::path> hd_dir;
  std::optional<fs::path> v2a_dir;
  std::optional<fs::path> sound_dir;
  bool operator==(const LaunchSnapshot&) const = default;
};

struct JobProgress {
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;
};

// The art choices saved while the one-time re-import runs, put back when the queue has drained.
struct SavedArtToggles {
  bool use_v2a = true;
  bool use_models = true;
  bool use_environment = true;
  settings::SoundPack sound_pack = settings::SoundPack::Original;
  bool operator==(const SavedArtToggles&) const = default;
};

// What the system's picker is asked for; it answers with a path or nothing when cancelled.
struct PickRequest {
  bool folder = false;
  std::string_view title;
  std::string_view filter_name;  // file pickers: one named filter
  std::string_view extension;    // its extension; the upper-case form is offered too
};
using PathPicker = std::function<std::optional<fs::path>(const PickRequest&)>;

// The microphones a game executable reported, or why it could not list them.
using MicrophoneResult = std::expected<std::vector<std::string>, std::string>;
struct MicrophoneList {
  fs::path executable;
  MicrophoneResult result;
};
struct MicrophoneScan {
  jobs::Receiver<MicrophoneResult> result;
  fs::path executable;
};

// What the window keeps between frames beyond the toolkit's own memory.
struct WindowState {
  float play_bar_height = 0;  // measured on the last frame; 0 before the first
};

struct LauncherApp {
  settings::Settings settings;
  fs::path settings_path;
  std::string last_saved_text;  // empty at start, so the first save of a run always writes
  // A settings file that could not be used at start; it is copied aside before the first save
  // replaces it, and cleared once that copy exists.
  std::optional<fs::path> unusable_settings;
  settings::LegacyOptions legacy_options;
  assets::UserDirs dirs;  // launcher: logs and launcher files; hd; models: converted V2A art; mods: sound library

  std::optional<jobs::Receiver<DiscoveryResult>> discovery;
  bool discovery_done = false;
  Status status;
  std::optional<fs::path> companion_program_path;
  // The folder of a crash report written since the launcher last told of one.
  std::optional<fs::path> crash_report_folder;

  jobs::JobOperations operations;  // what the background jobs run
  std::optional<jobs::JobHandle> job;
  std::deque<JobRequest> job_queue;
  std::optional<JobProgress> job_progress;
  std::string job_label;
  std::deque<std::string> import_log;
  bool cancel_requested = false;
  bool check_pending = false;
  bool closing = false;

  std::optional<assets::SetupCheck> setup_check;
  LaunchSnapshot last_check_snapshot;
  std::optional<SavedArtToggles> saved_art_toggles;
  std::optional<std::string> pending_join;
  LauncherPage page = LauncherPage::Library;

  std::optional<process::Child> child;  // the game, while it runs
  std::optional<fs::path> game_log_path;
  std::optional<companion_pilot::CompanionPilot> companion_program;
  bool delete_confirm_open = false;
  std::optional<MicrophoneList> microphone_list;
  std::optional<MicrophoneScan> microphone_scan;

  PathPicker pick;
  assets::LocationResolver resolve_locations;
  std::function<void()> request_repaint;  // safe from any thread; may be empty
  WindowState window;
};

LaunchSnapshot launch_snapshot(const settings::Settings& settings);
jobs::RefreshStatus setup_check_request(const LaunchSnapshot& snapshot);

// True when the file name begins with "morvellianz" in any ASCII case: the classic core.
bool is_classic_executable(const fs::path& path);
// Sets `game` and the runtime its file name implies.
void choose_game(settings::Settings& settings, const fs::path& game);

// Starts the job unless one runs already, in which case the request is dropped.
void start_background_job(LauncherApp& app, JobRequest request);
// Forgets the last setup check and requests one for the current settings, at once when no job runs;
// nothing while the window is closing.
void request_setup_check(LauncherApp& app);
// Appends the text's lines to the activity log.
void push_log_lines(LauncherApp& app, std::string_view text);

// Mirrors the classic options into the settings and writes them when their text changed. A failed
// write shows in the status line and is tried again on the next call.
void save_launcher_settings(LauncherApp& app);

}  // namespace launcher::app
